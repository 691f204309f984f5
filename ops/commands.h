#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <functional>

namespace kalvor {
class Line;
}

// The logger's commands, one exchange each: writing the user parameters, switching recording
// on or off, setting the clock and erasing data.
namespace kalvor::ops {

enum class CommandOutcome {
    Confirmed, // both acknowledges arrived whole with status 0
    NoAck,     // an acknowledge did not come (see `frame`)
    CutAck,    // an acknowledge came cut short: `ack_bytes` of kAckSize
    Refused,   // an acknowledge carried status `status`
    PortLost,  // the port went away (lost_reason says why)
};

// The frame whose acknowledge was missing, cut or refused.
enum class CommandFrame { Handshake, Command };

struct CommandResult {
    CommandOutcome outcome = CommandOutcome::NoAck;
    CommandFrame frame = CommandFrame::Handshake;
    int ack_bytes = 0;     // CutAck: the bytes that came
    quint8 status = 0;     // Refused: the acknowledge's status
    QByteArray first_ack;  // as it arrived, possibly short or empty
    QByteArray second_ack; // as it arrived, possibly short or empty
    QString lost_reason;   // PortLost: the system's reason
    QDateTime time_set;    // set_clock only: the UTC time written to the logger
    bool confirmed() const { return outcome == CommandOutcome::Confirmed; }
    bool port_lost() const { return outcome == CommandOutcome::PortLost; }
};

// The five user parameters as the logger stores them.
struct UserSettings {
    quint8 device_mode = 0;       // sensor bits
    quint8 acc_rate = 1;          // 1 10 Hz, 2 25 Hz, 3 50 Hz
    quint8 acc_range = 0;         // 0 ±2 g .. 3 ±16 g
    quint8 mag_rate = 1;          // 1 10 Hz, 2 20 Hz, 3 50 Hz
    quint8 mag_resolution = 0xAA; // 0xAA half, 0x55 full
};

// Each first waits for a quiet line (quiet_line.h) and discards pending input (the erase
// only waits), then sends its frames on `line` and judges the
// logger's acknowledges.
CommandResult write_config(Line &line, const UserSettings &settings);
CommandResult set_recording(Line &line, bool activate);
// The clock is read after the first acknowledge, as late as possible before the frame; the
// time sent is in the result.
CommandResult set_clock(Line &line, const std::function<QDateTime()> &clock_utc);
// `mask`: the sensor bits to erase, 0xFF for all data.
CommandResult erase(Line &line, quint8 mask);

} // namespace kalvor::ops
