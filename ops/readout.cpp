#include "ops/readout.h"

#include "link/diagnostics.h"
#include "link/frames.h"

#include <QSerialPort>

namespace kalvor::ops {

ReadoutResult read_parameters(QSerialPort &port, DeviceRecord &record, LinkStatus *link,
                              const std::function<QDateTime()> &clock) {
    ReadoutResult result;
    discard_pending_input(port, link);
    serial_write(port, read_handshake(4), link);
    serial_read(port, kAckSize, link);
    serial_write(port, command_frame(parameter_read_payload()), link);
    const QByteArray header = serial_read(port, kReplyHeaderSize, link);

    // Without the two length bytes the reply cannot be read: treated like no reply.
    if (header.size() < 5) {
        diag_line(QStringLiteral("comm error"));
        if (link && link->port_lost) {
            result.status = ReadoutStatus::PortLost;
            result.message = link->reason;
        } else {
            result.status = ReadoutStatus::NoAnswer;
            result.message = QStringLiteral("The logger did not answer. Check that the right port "
                                            "is chosen and that the logger is awake.");
        }
        return result;
    }

    const int announced =
        static_cast<quint8>(header.at(3)) + 256 * static_cast<quint8>(header.at(4));
    const QByteArray set = serial_read(port, announced, link);
    const QByteArray crc_bytes = serial_read(port, 2, link);
    result.received_utc = clock();
    if (set.size() < announced) {
        diag_line(QStringLiteral("parameter set short: %1 of %2 bytes missing")
                      .arg(announced - set.size())
                      .arg(announced));
    } else if (!parameter_set_crc_ok(set, crc_bytes)) {
        diag_line(
            QStringLiteral("parameter set CRC mismatch: received %1").arg(hex_bytes(crc_bytes)));
        result.warnings.append(
            QStringLiteral("Warning: the parameter set failed its CRC check; the values shown "
                           "may be corrupted. Press Reload to read them again.\n"));
    }
    chop_input(record, set, result.effects);
    if (link && link->port_lost) {
        result.status = ReadoutStatus::PortLost;
        result.message = link->reason;
        return result;
    }
    result.status = ReadoutStatus::Ok;
    return result;
}

} // namespace kalvor::ops
