// Device commands: configuration write, activation, clock setting and erase.
#include "app/Kalvor_Logger_com_Tool.h"
#include "app/visit_keeper.h"
#include "device/clock_offset.h"

#include "device/settings_table.h"
#include "ops/commands.h"
#include "proto/frames.h"

namespace {

// Why the logger did not confirm a command, in plain words ("it did not acknowledge the
// command"); empty when it did.
QString why_unconfirmed(const kalvor::ops::CommandResult &c) {
    using kalvor::ops::CommandOutcome;
    // Any frame other than the handshake is worded as the command, so the reason reads "did not
    // acknowledge the command".
    const QString frame = c.frame == kalvor::ops::CommandFrame::Handshake
                              ? QStringLiteral("handshake")
                              : QStringLiteral("command");
    // Confirmed and PortLost both give an empty reason, so callers word no "did not confirm"
    // warning for a lost port from this text.
    switch (c.outcome) {
    case CommandOutcome::Confirmed:
    case CommandOutcome::PortLost:
        return QString();
    case CommandOutcome::NoAck:
        return QStringLiteral("it did not acknowledge the %1").arg(frame);
    case CommandOutcome::CutAck:
        // Reports how many acknowledge bytes arrived against the full acknowledge size.
        return QStringLiteral("its acknowledge of the %1 was cut short, %2 of %3 bytes")
            .arg(frame)
            .arg(c.ack_bytes)
            .arg(kalvor::kAckSize);
    case CommandOutcome::Refused:
        // The refusal status is printed as two uppercase hex digits: a status of 10 reads "0A", a
        // status of 255 reads "FF".
        return QStringLiteral("it answered the %1 with status %2")
            .arg(frame)
            .arg(QStringLiteral("%1").arg(c.status, 2, 16, QLatin1Char('0')).toUpper());
    }
    // Reached only for an outcome value outside the listed cases, which then counts as confirmed.
    return QString();
}

} // namespace

// Returns quietly when no free line is available, so nothing is sent and nothing is read back.
void GUI_C::Write_config() {
    kalvor::Line *line = free_line();
    if (line == nullptr) {
        return;
    }
    exchange_io();
    kalvor::ops::UserSettings settings;
    // Starts from zero so that each sensor switched off leaves its bit cleared. Each sensor
    // switched on adds its own bit, so two sensors set to on give a mode with exactly their two
    // bits.
    settings.device_mode = 0;
    for (const SensorControls &s : sensor_controls()) {
        // A sensor without an on/off control never sets its bit, and one whose control maps to any
        // code other than 1 counts as off.
        if (s.on_off != nullptr &&
            kalvor::code_for_index(kalvor::Setting::OnOff, s.on_off->currentIndex()) == 1) {
            settings.device_mode |= s.sensor->bit;
        }
    }
    using kalvor::Setting;
    // Each combo index is turned into the device's code through the settings table; the raw index
    // is never sent.
    settings.acc_rate = kalvor::code_for_index(Setting::AccRate, ui->s_r_a->currentIndex());
    settings.acc_range = kalvor::code_for_index(Setting::AccRange, ui->r_r_a->currentIndex());
    settings.mag_rate = kalvor::code_for_index(Setting::MagRate, ui->s_r_m->currentIndex());
    settings.mag_resolution =
        kalvor::code_for_index(Setting::MagResolution, ui->r_r_m->currentIndex());
    const kalvor::ops::CommandResult result = kalvor::ops::write_config(*line, settings);
    // The read-out comes first either way: it shows what the logger holds now.
    const QString reason = why_unconfirmed(result);
    // The warning needs both a delivered read-out and a non-empty reason. A failed read-out, a
    // confirmed write or a lost port therefore show no box here.
    if (Read_config() && !reason.isEmpty()) {
        show_box(QMessageBox::Warning, QStringLiteral("Update Config"),
                 QStringLiteral("The logger did not confirm the new configuration (%1).\n"
                                "The window shows the settings the logger reports now; check "
                                "them and try again.")
                     .arg(reason));
    }
}

void GUI_C::start_stop_logger() {
    kalvor::Line *line = free_line();
    if (line == nullptr) {
        return;
    }
    exchange_io();
    const QString operation = ui->ss_logger->text();
    // Only the exact caption "Activate Drevis" switches recording on; any other caption switches
    // it off.
    const bool activate = operation == QLatin1String("Activate Drevis");
    const kalvor::ops::CommandResult result = kalvor::ops::set_recording(*line, activate);
    // The attempt is recorded with the PC time, the direction and whether the logger confirmed it,
    // before the read-out.
    visit->activation(clock_utc(), activate, result.confirmed());
    // The read-out comes first either way: it shows the state the logger reports now.
    const QString reason = why_unconfirmed(result);
    if (Read_config() && !reason.isEmpty()) {
        // The box title is the caption read before the read-out, so it names the operation the
        // user pressed.
        show_box(QMessageBox::Warning, operation,
                 QStringLiteral("The logger did not confirm the change of its recording "
                                "state (%1).\nThe window shows the state the logger reports "
                                "now; check it and try again.")
                     .arg(reason));
    }
}

void GUI_C::set_time_gen_info() {
    kalvor::Line *line = free_line();
    if (line == nullptr) {
        return;
    }
    exchange_io();
    const kalvor::ops::CommandResult result = kalvor::ops::set_clock(*line, clock_utc);
    // The time sent is stored as seconds since the device epoch, so a time 100 seconds after that
    // epoch is recorded as 100. When no time was sent, nothing is recorded.
    visit->clock_setting(clock_utc(),
                         result.time_set.isValid() ? std::optional<quint32>(static_cast<quint32>(
                                                         result.time_set.toSecsSinceEpoch() -
                                                         kalvor::kDeviceEpochUnixSeconds))
                                                   : std::nullopt,
                         readout_clock, result.confirmed());
    // The previous sent time is kept when this attempt sent none.
    if (result.time_set.isValid()) {
        clock_sent = result.time_set;
    }
    // The lost port is handled before confirmation is judged, so a vanished port gets its own box
    // rather than "Something went Wrong".
    if (handle_port_lost()) {
        return;
    }
    if (!result.confirmed()) {
        show_box(QMessageBox::Critical, QStringLiteral("Set Time and Generate Info File"),
                 QStringLiteral("Something went Wrong"));
        return;
    }
    // The info file is written only from a fresh, delivered read-out and only when the checkbox
    // asks for it.
    if (Read_config() && ui->gen_files->isChecked()) {
        export_info();
    }
}

void GUI_C::update_setime_button() {
    ui->button_set_time_gen_info->setText(ui->gen_files->isChecked()
                                              ? QStringLiteral("Set Time and Generate Info file")
                                              : QStringLiteral("Set Time"));
}

void GUI_C::erase_data(const QString &question, quint8 mask, const QString &success,
                       const QString &title) {
    // The first check only avoids asking questions while the line is busy.
    if (free_line() == nullptr) {
        return;
    }
    // Declining either the incomplete-download warning or the yes/no question cancels the erase.
    if (!confirm_erase_after_incomplete_download(mask)) {
        return;
    }
    // No is the default button, so pressing Enter does not erase.
    const auto answer = QMessageBox::question(this, QStringLiteral("KalvorDrevis"), question,
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        return;
    }
    // Checked again after the boxes, so the command goes out only on a line that is free at that
    // moment.
    kalvor::Line *line = free_line();
    if (line == nullptr) {
        return;
    }
    exchange_io();
    const kalvor::ops::CommandResult result = kalvor::ops::erase(*line, mask);
    // The erase attempt is recorded before the port-lost check, so a failed or lost exchange is
    // still recorded.
    visit->erase(clock_utc(), mask, result.confirmed());
    if (handle_port_lost()) {
        return;
    }
    if (!result.confirmed()) {
        show_box(QMessageBox::Critical, title, QStringLiteral("Something went Wrong"));
        return;
    }
    show_box(QMessageBox::Information, title, success);
    // Reads the configuration back so the window shows the counts after the erase.
    Read_config();
}

void GUI_C::erase_acc_data() {
    erase_data(QStringLiteral("Do you want to erase Acc. data ?"),
               kalvor::sensor_info(kalvor::SensorAcc)->erase_mask, QStringLiteral("Done "),
               QStringLiteral("erase_acc_data"));
}

void GUI_C::erase_mag_data() {
    erase_data(QStringLiteral("Do you want to erase Mag. data ?"),
               kalvor::sensor_info(kalvor::SensorMag)->erase_mask, QStringLiteral("Done "),
               QStringLiteral("erase_mag_data"));
}

void GUI_C::erase_light_data() {
    erase_data(QStringLiteral("Do you want to erase light data ?"),
               kalvor::sensor_info(kalvor::SensorLight)->erase_mask, QStringLiteral("Done "),
               QStringLiteral("erase_light_data"));
}

void GUI_C::erase_temperature_data() {
    erase_data(QStringLiteral("Do you want to erase temperature data ?"),
               kalvor::sensor_info(kalvor::SensorTemp)->erase_mask, QStringLiteral(" Done "),
               QStringLiteral("erase_temperature_data"));
}

void GUI_C::erase_all_data() {
    // Uses the all-sensor mask instead of one sensor's erase mask; each sensor wrapper passes the
    // mask from its sensor table entry.
    erase_data(QStringLiteral("Do you want to erase ALL data ?"), kalvor::kEraseAllMask,
               QStringLiteral(" Done "), QStringLiteral("erase_all_data"));
}
