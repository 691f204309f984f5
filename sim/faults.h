#pragma once

// The logger's failure modes: each a named way in which the emulated logger misbehaves, so
// that every path the tool takes on a faulty line can be tried on purpose. A fault is set
// with its argument (`fault_arg`, 0 for its default) and holds until another is set.

#include <QList>
#include <QString>

namespace kalvor::sim {

enum class Fault {
    None,
    // Answers nothing at all (frames are still recorded, nothing is applied).
    Silent,
    // Acknowledges the read handshake, then sends nothing to the parameter read command.
    NoReplyHeader,
    // Sends only `fault_arg` (default 3, at most 7) bytes of the parameter read's reply header.
    ShortReplyHeader,
    // Announces the full length, sends `fault_arg` (default 10) bytes fewer and no CRC.
    ShortParameterSet,
    // Status 01 in the acknowledge of every handshake. A write or erase is then refused (its
    // second acknowledge carries 01 too) and not applied; reads carry on.
    FirstAckFails,
    // Status 01 in the acknowledge of a write command frame and in the second erase
    // acknowledge; the write or erase is not applied.
    SecondAckFails,
    // Block number `fault_arg` (default 1) of any sensor is sent with a wrong CRC.
    BadBlockCrc,
    // Block number `fault_arg` (default 1): only half its data, then nothing.
    CutBlock,
    // The block-count request (read payload 0F ii) gets its acknowledge and nothing more.
    SilentBlockCount,
    // After `fault_arg` complete block replies (0: at the next block-read handshake) the line
    // is closed, once the tool has taken what was sent (at most 2 s): the port is gone.
    DropLineAfterBlocks,
    // The parameter set is sent whole, followed by a wrong CRC.
    BadParameterSetCrc,
    // A line that trickles, each read kept within its 2 seconds: the acknowledge of every
    // read handshake and the parameter read's reply header go out `fault_arg` ms (default
    // 1500) after their frame, the parameter set and its CRC one byte every `fault_arg` ms.
    TrickleReadout,
    // The parameter read's reply header announces `fault_arg` bytes (default 65535); the
    // set and its CRC follow one byte every 1.5 s.
    OversizedReplyHeader,
    // Not a logger at all: a line of text over and over at 960 bytes a second, whatever
    // arrives; no frame is answered (frames are still recorded).
    StreamingText,
    // The acknowledge of a write command frame is cut to `fault_arg` bytes (default 5,
    // at most 7); the write itself is applied.
    ShortCommandAck,
    // Every block whose number is a multiple of `fault_arg` (default 1) is sent with a wrong
    // CRC on its first `fault_sends` sends (Options, default 1), then as it should be.
    FlakyBlockCrc,
    // As FlakyBlockCrc, but those sends carry only half the block's data, then nothing.
    FlakyCutBlock,
    // Block number `fault_arg` (default 1): its whole reply, closing bytes included, is sent
    // twice, one right after the other.
    RepeatedBlockReply,
    // Block number `fault_arg` (default 1): its reply goes at kSlowBlockRate bytes a second,
    // slower than the tool's read allows for, so it keeps arriving after the read gave up.
    SlowBlock,
};

// Bytes per second of the reply of the SlowBlock fault: a quarter of a 9600-baud line.
constexpr int kSlowBlockRate = 240;

// Fault names as the program takes them: "none", "silent", "no-reply-header",
// "short-reply-header", "short-parameter-set", "first-ack-fails", "second-ack-fails",
// "bad-block-crc", "cut-block", "silent-block-count", "drop-line-after-blocks",
// "bad-parameter-set-crc", "trickle-readout", "oversized-reply-header",
// "streaming-text", "short-command-ack", "flaky-block-crc", "flaky-cut-block",
// "repeated-block-reply", "slow-block".
QString fault_name(Fault fault);
bool fault_from_name(const QString &name, Fault *fault);
QList<Fault> all_faults();

// One row of the fault table.
struct FaultInfo {
    Fault fault;
    const char *name;     // as kalvor-sim's --fault takes it
    const char *argument; // what the fault argument counts; nullptr when it takes none
};

// The whole table, in the order of the enum: *count is set to the number of rows.
const FaultInfo *fault_table(int *count);

} // namespace kalvor::sim
