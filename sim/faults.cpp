/*
 * Holds the fault table, which gives each fault's command-line name and, for a fault that takes an
 * argument, what that argument counts. It looks faults up by value or by name. Every lookup is a
 * linear scan of the table.
 */
#include "sim/faults.h"

namespace kalvor::sim {

namespace {

// Rows follow the enum's order. fault_table hands out the rows as they stand, so a row added here
// is listed and parsed with no other change.
constexpr FaultInfo kFaults[] = {
    {Fault::None, "none", nullptr},
    {Fault::Silent, "silent", nullptr},
    {Fault::NoReplyHeader, "no-reply-header", nullptr},
    {Fault::ShortReplyHeader, "short-reply-header", "bytes of the header sent (default 3)"},
    {Fault::ShortParameterSet, "short-parameter-set", "bytes left out (default 10)"},
    {Fault::FirstAckFails, "first-ack-fails", nullptr},
    {Fault::SecondAckFails, "second-ack-fails", nullptr},
    {Fault::BadBlockCrc, "bad-block-crc", "the block number (default 1)"},
    {Fault::CutBlock, "cut-block", "the block number (default 1)"},
    {Fault::SilentBlockCount, "silent-block-count", nullptr},
    {Fault::DropLineAfterBlocks, "drop-line-after-blocks", "blocks sent before the line goes"},
    {Fault::BadParameterSetCrc, "bad-parameter-set-crc", nullptr},
    {Fault::TrickleReadout, "trickle-readout", "milliseconds between bytes (default 1500)"},
    {Fault::OversizedReplyHeader, "oversized-reply-header", "the announced length (default 65535)"},
    {Fault::StreamingText, "streaming-text", nullptr},
    {Fault::ShortCommandAck, "short-command-ack", "bytes of the acknowledge sent (default 5)"},
    {Fault::FlakyBlockCrc, "flaky-block-crc", "every n-th block (default 1)"},
    {Fault::FlakyCutBlock, "flaky-cut-block", "every n-th block (default 1)"},
    {Fault::RepeatedBlockReply, "repeated-block-reply", "the block number (default 1)"},
    {Fault::SlowBlock, "slow-block", "the block number (default 1)"},
};

} // namespace

// The row count comes from the array's size, so it always matches the table.
const FaultInfo *fault_table(int *count) {
    *count = static_cast<int>(sizeof kFaults / sizeof kFaults[0]);
    return kFaults;
}

// A fault with no row gives an empty string.
QString fault_name(Fault fault) {
    for (const FaultInfo &f : kFaults) {
        if (f.fault == fault) {
            return QString::fromLatin1(f.name);
        }
    }
    return QString();
}

// Names compare exactly and case-sensitively; *fault is written only on a match.
bool fault_from_name(const QString &name, Fault *fault) {
    for (const FaultInfo &f : kFaults) {
        if (name == QLatin1String(f.name)) {
            *fault = f.fault;
            return true;
        }
    }
    return false;
}

// Every fault of the table, in table order.
QList<Fault> all_faults() {
    QList<Fault> list;
    for (const FaultInfo &f : kFaults) {
        list.append(f.fault);
    }
    return list;
}

} // namespace kalvor::sim
