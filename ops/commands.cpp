#include "ops/commands.h"

#include "proto/frames.h"

#include <QSerialPort>

namespace kalvor::ops {

namespace {

void note_link(CommandResult &result, const LinkStatus *link) {
    if (link && link->port_lost) {
        result.port_lost = true;
        result.port_lost_reason = link->reason;
    }
}

// Write handshake, acknowledge, command frame, acknowledge. The payload is built only after
// the first acknowledge.
CommandResult write_command(QSerialPort &port, quint16 payload_length,
                            const std::function<QByteArray()> &payload, LinkStatus *link) {
    CommandResult result;
    discard_pending_input(port, link);
    serial_write(port, write_handshake(payload_length), link);
    result.first_ack = serial_read(port, kAckSize, link);
    serial_write(port, command_frame(payload()), link);
    result.second_ack = serial_read(port, kAckSize, link);
    note_link(result, link);
    return result;
}

} // namespace

bool CommandResult::confirmed() const {
    return first_ack.size() >= kAckSize && second_ack.size() >= kAckSize && first_ack.at(7) == 0 &&
           second_ack.at(7) == 0;
}

QString CommandResult::why_unconfirmed() const {
    const QByteArray *acks[2] = {&first_ack, &second_ack};
    const QString frames[2] = {QStringLiteral("handshake"), QStringLiteral("command")};
    for (int i = 0; i < 2; ++i) {
        const QByteArray &ack = *acks[i];
        if (ack.isEmpty()) {
            return QStringLiteral("it did not acknowledge the %1").arg(frames[i]);
        }
        if (ack.size() < kAckSize) {
            return QStringLiteral("its acknowledge of the %1 was cut short, %2 of %3 bytes")
                .arg(frames[i])
                .arg(ack.size())
                .arg(kAckSize);
        }
        if (ack.at(7) != 0) {
            return QStringLiteral("it answered the %1 with status %2")
                .arg(frames[i])
                .arg(QStringLiteral("%1")
                         .arg(static_cast<quint8>(ack.at(7)), 2, 16, QLatin1Char('0'))
                         .toUpper());
        }
    }
    return QString();
}

CommandResult write_config(QSerialPort &port, const UserSettings &s, LinkStatus *link) {
    const QByteArray payload =
        config_payload(s.device_mode, s.acc_rate, s.acc_range, s.mag_rate, s.mag_resolution);
    return write_command(
        port, 20, [&] { return payload; }, link);
}

CommandResult set_recording(QSerialPort &port, bool activate, LinkStatus *link) {
    return write_command(
        port, 4, [&] { return activation_payload(activate); }, link);
}

CommandResult set_clock(QSerialPort &port, const std::function<QDateTime()> &clock_utc,
                        LinkStatus *link) {
    QDateTime when;
    CommandResult result = write_command(
        port, 7,
        [&] {
            when = clock_utc();
            return clock_payload(device_time_from_unix(when.toSecsSinceEpoch()));
        },
        link);
    result.time_set = when;
    return result;
}

CommandResult erase(QSerialPort &port, quint8 mask, LinkStatus *link) {
    CommandResult result;
    serial_write(port, erase_handshake(mask), link);
    result.first_ack = serial_read(port, kAckSize, link);
    result.second_ack = serial_read(port, kAckSize, link);
    note_link(result, link);
    return result;
}

} // namespace kalvor::ops
