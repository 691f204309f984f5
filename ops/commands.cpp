/*
 * Sends the logger's commands as handshake-then-frame exchanges and turns the acknowledges into a
 * CommandResult. write_command waits for a quiet line, drops pending input, holds a StepGuard
 * across the exchange and builds the payload only between the first acknowledge and the command
 * frame. erase sends a handshake alone but still reads two acknowledges. judged decides the
 * outcome, and vouched marks the step as ended as designed only for a confirmed command.
 */
#include "ops/commands.h"

#include "link/line.h"
#include "ops/quiet_line.h"
#include "proto/frames.h"

namespace kalvor::ops {

namespace {

// The outcome from the two acknowledges as they arrived.
CommandResult judged(const Line &line, const QByteArray &first_ack, const QByteArray &second_ack) {
    CommandResult result;
    result.first_ack = first_ack;
    result.second_ack = second_ack;
    // A lost port is checked before the acknowledges, so it reports PortLost even when some
    // acknowledge bytes arrived.
    if (line.lost()) {
        result.outcome = CommandOutcome::PortLost;
        result.lost_reason = line.lost_reason();
        return result;
    }
    const QByteArray *acks[2] = {&first_ack, &second_ack};
    const CommandFrame frames[2] = {CommandFrame::Handshake, CommandFrame::Command};
    // The handshake's acknowledge is judged first and the first fault decides; for example, a
    // whole first acknowledge with status 0 and an empty second gives NoAck with frame Command.
    for (int i = 0; i < 2; ++i) {
        const QByteArray &ack = *acks[i];
        result.frame = frames[i];
        if (ack.isEmpty()) {
            result.outcome = CommandOutcome::NoAck;
            return result;
        }
        if (ack.size() < kAckSize) {
            result.outcome = CommandOutcome::CutAck;
            result.ack_bytes = ack.size();
            return result;
        }
        // The byte at index 7 is taken as the status; any nonzero value is a refusal.
        if (ack.at(7) != 0) {
            result.outcome = CommandOutcome::Refused;
            result.status = static_cast<quint8>(ack.at(7));
            return result;
        }
    }
    // The loop left frame at Command, so it is reset for a confirmed result.
    result.frame = CommandFrame::Handshake;
    result.outcome = CommandOutcome::Confirmed;
    return result;
}

// Only a command the logger confirmed leaves the line in step: after a refused or cut
// acknowledge, what else it sends is unknown.
CommandResult vouched(StepGuard &step, const CommandResult &result) {
    if (result.confirmed()) {
        step.ended_as_designed();
    }
    return result;
}

// Write handshake, acknowledge, command frame, acknowledge. The payload is built only after
// the first acknowledge.
CommandResult write_command(Line &line, quint16 payload_length,
                            const std::function<QByteArray()> &payload) {
    settle_line(line);
    discard_pending_input(line);
    StepGuard step(line);
    line.write(write_handshake(payload_length));
    const QByteArray first = line.read(kAckSize);
    // The payload callable runs here, after the first acknowledge was read, whatever it held;
    // set_clock depends on this to read the clock as late as possible.
    line.write(command_frame(payload()));
    const QByteArray second = line.read(kAckSize);
    return vouched(step, judged(line, first, second));
}

} // namespace

CommandResult write_config(Line &line, const UserSettings &s) {
    const QByteArray payload =
        config_payload(s.device_mode, s.acc_rate, s.acc_range, s.mag_rate, s.mag_resolution);
    // 20 is the payload length announced in the handshake; the payload is built up front and the
    // callable only hands it over.
    return write_command(line, 20, [&] { return payload; });
}

CommandResult set_recording(Line &line, bool activate) {
    return write_command(line, 4, [&] { return activation_payload(activate); });
}

CommandResult set_clock(Line &line, const std::function<QDateTime()> &clock_utc) {
    QDateTime when;
    // write_command always calls the payload callable, so `when` is filled before time_set is
    // copied from it.
    CommandResult result = write_command(line, 7, [&] {
        when = clock_utc();
        return clock_payload(device_time_from_unix(when.toSecsSinceEpoch()));
    });
    result.time_set = when;
    return result;
}

CommandResult erase(Line &line, quint8 mask) {
    // Unlike write_command, pending input is not discarded before the erase handshake.
    settle_line(line);
    StepGuard step(line);
    line.write(erase_handshake(mask));
    const QByteArray first = line.read(kAckSize);
    const QByteArray second = line.read(kAckSize);
    return vouched(step, judged(line, first, second));
}

} // namespace kalvor::ops
