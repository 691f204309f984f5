#pragma once

#include "link/serial_link.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <functional>

class QSerialPort;

// The logger's commands, one exchange each: writing the user parameters, switching recording
// on or off, setting the clock and erasing data.
namespace kalvor::ops {

struct CommandResult {
    QByteArray first_ack;  // as it arrived, possibly short or empty
    QByteArray second_ack; // as it arrived, possibly short or empty
    bool port_lost = false;
    QString port_lost_reason;
    QDateTime time_set; // set_clock only: the UTC time written to the logger
    // Both acknowledges arrived whole with status 0.
    bool confirmed() const;
    // Why the logger did not confirm, in plain words ("it did not acknowledge the command");
    // empty when it did.
    QString why_unconfirmed() const;
};

// The five user parameters as the logger stores them.
struct UserSettings {
    quint8 device_mode = 0;       // sensor bits
    quint8 acc_rate = 1;          // 1 10 Hz, 2 25 Hz, 3 50 Hz
    quint8 acc_range = 0;         // 0 ±2 g .. 3 ±16 g
    quint8 mag_rate = 1;          // 1 10 Hz, 2 20 Hz, 3 50 Hz
    quint8 mag_resolution = 0xAA; // 0xAA half, 0x55 full
};

// Each discards pending input first, then sends its frames on `port` (owned by the calling
// thread). The logger's acknowledges come back unexamined in the result.
CommandResult write_config(QSerialPort &port, const UserSettings &settings, LinkStatus *link);
CommandResult set_recording(QSerialPort &port, bool activate, LinkStatus *link);
// The clock is read after the first acknowledge, as late as possible before the frame.
CommandResult set_clock(QSerialPort &port, const std::function<QDateTime()> &clock_utc,
                        LinkStatus *link);
// `mask`: the sensor bits to erase, 0xFF for all data.
CommandResult erase(QSerialPort &port, quint8 mask, LinkStatus *link);

} // namespace kalvor::ops
