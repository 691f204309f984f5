#include "ops/readout.h"

#include "proto/diagnostics.h"
#include "proto/frames.h"

#include <QDeadlineTimer>
#include <QSerialPort>

namespace kalvor::ops {

static_assert(kAckSize == 8 && kReplyHeaderSize == 8, "the read-out limit counts these sizes");

namespace {

QString readout_warning(const QString &what) {
    return QStringLiteral("Warning: %1; the values shown may be incomplete. Press Reload to read "
                          "them again.\n")
        .arg(what);
}

ReadoutResult failed(ReadoutStatus status, const QString &message = QString()) {
    ReadoutResult r;
    r.status = status;
    r.message = message;
    return r;
}

} // namespace

ReadoutResult read_parameters(QSerialPort &port, DeviceRecord &record, LinkStatus *link,
                              const std::function<QDateTime()> &clock) {
    const QDateTime requested = clock();
    discard_pending_input(port, link);
    const QDeadlineTimer limit(kReadoutLimitMs);
    const auto read = [&](int nbytes) { return serial_read_within(port, nbytes, limit, link); };
    const auto lost = [link] { return link != nullptr && link->port_lost; };
    serial_write(port, read_handshake(4), link);
    read(kAckSize);
    serial_write(port, command_frame(parameter_read_payload()), link);
    const QByteArray header = read(kReplyHeaderSize);

    // Without the two length bytes the reply cannot be read: treated like no reply.
    if (header.size() < 5) {
        diag_line(QStringLiteral("comm error"));
        return lost() ? failed(ReadoutStatus::PortLost, link->reason)
                      : failed(ReadoutStatus::NoAnswer);
    }

    const int announced =
        static_cast<quint8>(header.at(3)) + 256 * static_cast<quint8>(header.at(4));
    // A device that announces more than a logger ever sends is not waited for.
    if (announced > kMaxParameterSetSize) {
        diag_line(QStringLiteral("reply header announces %1 bytes: %2")
                      .arg(announced)
                      .arg(hex_bytes(header)));
        diag_line(QStringLiteral("comm error"));
        return failed(ReadoutStatus::NotALogger,
                      QStringLiteral("its reply announced %1 bytes of parameters; a logger sends "
                                     "at most %2")
                          .arg(announced)
                          .arg(kMaxParameterSetSize));
    }
    const QByteArray set = read(announced);
    // After a set cut short the CRC cannot come any more.
    const QByteArray crc_bytes = set.size() == announced ? read(2) : QByteArray();
    if (lost()) {
        return failed(ReadoutStatus::PortLost, link->reason);
    }
    ReadoutResult result;
    result.requested_utc = requested;
    if (set.size() < announced) {
        diag_line(QStringLiteral("parameter set short: %1 of %2 bytes missing")
                      .arg(announced - set.size())
                      .arg(announced));
        result.warnings << readout_warning(
            QStringLiteral("the parameter set was cut short (%1 of %2 bytes arrived)")
                .arg(set.size())
                .arg(announced));
    } else if (!parameter_set_crc_ok(set, crc_bytes)) {
        diag_line(
            QStringLiteral("parameter set CRC mismatch: received %1").arg(hex_bytes(crc_bytes)));
        result.warnings << QStringLiteral("Warning: the parameter set failed its CRC check; the "
                                          "values shown may be corrupted. Press Reload to read "
                                          "them again.\n");
    }
    chop_input(record, set, result.effects);
    // Whatever answered sent something, but not one parameter a logger reports.
    if (announced > 0 && result.effects.decoded == 0) {
        diag_line(QStringLiteral("comm error"));
        return failed(
            ReadoutStatus::NotALogger,
            set.isEmpty()
                ? QStringLiteral("it announced %1 bytes of parameters and sent none").arg(announced)
                : QStringLiteral("none of the %1 bytes it sent holds a parameter a "
                                 "logger reports")
                      .arg(set.size()));
    }
    if (set.size() == announced && result.effects.cut > 0) {
        result.warnings << readout_warning(
            QStringLiteral("%1 parameter(s) of the set arrived cut short and could not be read")
                .arg(result.effects.cut));
    }
    result.status = ReadoutStatus::Ok;
    return result;
}

} // namespace kalvor::ops
