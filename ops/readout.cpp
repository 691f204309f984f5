/*
 * Runs the one parameter read-out exchange. Once the line has settled and old input is dropped, it
 * sends the handshake, reads the acknowledge, and sends the parameter-read command. It then reads
 * an 8-byte reply header whose bytes 3 and 4 give the set's length, followed by the set and a
 * 2-byte CRC. Every read shares one deadline. chop_input decodes the set into the record, and the
 * outcome, warnings and counts go into a ReadoutResult; only a whole set with a matching CRC
 * vouches for the line through the StepGuard.
 */
#include "ops/readout.h"

#include "link/line.h"
#include "ops/quiet_line.h"
#include "proto/diagnostics.h"
#include "proto/frames.h"

namespace kalvor::ops {

// kReadoutLimitMs counts 8 bytes for the acknowledge and 8 for the header, so a change to either
// size must change that limit too.
static_assert(kAckSize == 8 && kReplyHeaderSize == 8, "the read-out limit counts these sizes");

namespace {

ReadoutResult failed(ReadoutOutcome outcome, const Line &line) {
    ReadoutResult r;
    r.outcome = outcome;
    r.lost_reason = line.lost_reason();
    return r;
}

ReadoutResult not_a_logger(NotALogger why, int announced, int arrived) {
    ReadoutResult r;
    r.outcome = ReadoutOutcome::NotALogger;
    r.not_a_logger = why;
    r.announced = announced;
    r.arrived = arrived;
    return r;
}

} // namespace

ReadoutResult read_parameters(Line &line, DeviceRecord &record,
                              const std::function<QDateTime()> &clock) {
    const QDateTime requested = clock();
    settle_line(line);
    discard_pending_input(line);
    // Only a set that came whole with its CRC leaves the line in step.
    StepGuard step(line);
    // One absolute deadline for all reads, so a device that trickles bytes cannot stretch the
    // exchange past about 5.1 seconds.
    const qint64 limit = line.now_ms() + kReadoutLimitMs;
    const auto read = [&](int nbytes) { return line.read(nbytes, limit); };
    line.write(read_handshake(4));
    // The acknowledge's contents are not checked; reading it only takes those bytes off the line
    // before the header.
    read(kAckSize);
    line.write(command_frame(parameter_read_payload()));
    const QByteArray header = read(kReplyHeaderSize);

    // Without the two length bytes the reply cannot be read: treated like no reply.
    if (header.size() < 5) {
        diag_line(QStringLiteral("comm error"));
        return failed(line.lost() ? ReadoutOutcome::PortLost : ReadoutOutcome::NoAnswer, line);
    }

    // Low byte first: header bytes 3 and 4 of 0x10 and 0x02 give 16 + 2 × 256 = 528 bytes.
    const int announced =
        static_cast<quint8>(header.at(3)) + 256 * static_cast<quint8>(header.at(4));
    // A device that announces more than a logger ever sends is not waited for.
    if (announced > kMaxParameterSetSize) {
        diag_line(QStringLiteral("reply header announces %1 bytes: %2")
                      .arg(announced)
                      .arg(hex_bytes(header)));
        diag_line(QStringLiteral("comm error"));
        return not_a_logger(NotALogger::AnnouncedTooMuch, announced, 0);
    }
    const QByteArray set = read(announced);
    // After a set cut short the CRC cannot come any more.
    const QByteArray crc_bytes = set.size() == announced ? read(2) : QByteArray();
    if (line.lost()) {
        return failed(ReadoutOutcome::PortLost, line);
    }
    ReadoutResult result;
    result.requested_utc = requested;
    result.announced = announced;
    result.arrived = set.size();
    // The CRC is checked only on a set that arrived whole; a short set is reported as cut short,
    // never as a CRC mismatch.
    const bool set_checked = set.size() == announced && parameter_set_crc_ok(set, crc_bytes);
    if (set.size() < announced) {
        diag_line(QStringLiteral("parameter set short: %1 of %2 bytes missing")
                      .arg(announced - set.size())
                      .arg(announced));
        result.warnings << ReadoutWarning{ReadoutWarning::Kind::SetCutShort, int(set.size()),
                                          announced, 0};
    } else if (!set_checked) {
        diag_line(
            QStringLiteral("parameter set CRC mismatch: received %1").arg(hex_bytes(crc_bytes)));
        result.warnings << ReadoutWarning{ReadoutWarning::Kind::CrcMismatch, int(set.size()),
                                          announced, 0};
    }
    chop_input(record, set, result.effects);
    // Whatever answered sent something, but not one parameter a logger reports.
    if (announced > 0 && result.effects.decoded == 0) {
        diag_line(QStringLiteral("comm error"));
        return not_a_logger(set.isEmpty() ? NotALogger::SentNothing : NotALogger::NoParameter,
                            announced, set.size());
    }
    if (set.size() == announced && result.effects.cut > 0) {
        result.warnings << ReadoutWarning{ReadoutWarning::Kind::ParametersCut, int(set.size()),
                                          announced, result.effects.cut};
    }
    result.outcome = ReadoutOutcome::Ok;
    if (set_checked) {
        step.ended_as_designed();
    }
    return result;
}

} // namespace kalvor::ops
