// Device commands: configuration write, activation, clock setting and erase.
#include "app/window/Kalvor_Logger_com_Tool.h"

#include "app/presenters/logger_menu.h"
#include "app/session/fleet.h"
#include "device/clock_offset.h"

#include "app/words/box_texts.h"

#include "device/settings_table.h"
#include "ops/commands.h"
#include "proto/frames.h"

namespace {

// Why the logger did not confirm a command, in plain words ("it did not acknowledge the
// command"); empty when it did.
QString why_unconfirmed(const kalvor::ops::CommandResult &c) {
    using kalvor::ops::CommandOutcome;
    // Any frame other than Handshake is worded as "command".
    const QString frame = c.frame == kalvor::ops::CommandFrame::Handshake
                              ? QStringLiteral("handshake")
                              : QStringLiteral("command");
    // PortLost gives an empty text like Confirmed: each caller runs handle_port_lost first and
    // returns before it uses this text.
    switch (c.outcome) {
    case CommandOutcome::Confirmed:
    case CommandOutcome::PortLost:
        return QString();
    case CommandOutcome::NoAck:
        return QStringLiteral("it did not acknowledge the %1").arg(frame);
    case CommandOutcome::CutAck:
        // The cut acknowledge names how many bytes arrived against kAckSize, e.g. "3 of N bytes".
        return QStringLiteral("its acknowledge of the %1 was cut short, %2 of %3 bytes")
            .arg(frame)
            .arg(c.ack_bytes)
            .arg(kalvor::kAckSize);
    case CommandOutcome::Refused:
        return QStringLiteral("it answered the %1 with status %2")
            .arg(frame)
            .arg(QStringLiteral("%1").arg(c.status, 2, 16, QLatin1Char('0')).toUpper());
    }
    // Reached only if outcome holds a value outside the listed enumerators.
    return QString();
}

// The sensors an erase mask covers, as a sentence names them: "the accelerometer",
// "every sensor".
QString erased_sensors(quint8 mask) {
    // The full mask is tested first, so erasing everything reads "every sensor" instead of a list
    // of names.
    if (mask == kalvor::kEraseAllMask) {
        return QStringLiteral("every sensor");
    }
    QStringList names;
    // Sensor numbers 1 to 5 are tried. A number without info is skipped, and each sensor whose
    // erase bits overlap the mask is named.
    for (int number = 1; number <= 5; ++number) {
        const kalvor::SensorInfo *info = kalvor::sensor_info(number);
        if (info != nullptr && (info->erase_mask & mask) != 0) {
            names << QStringLiteral("the %1").arg(QLatin1String(info->long_name));
        }
    }
    // Two matches give "the X and the Y". A mask that matches nothing gives an empty string.
    return names.join(QStringLiteral(" and "));
}

} // namespace

kalvor::ops::UserSettings GUI_C::settings_in_window() const {
    kalvor::ops::UserSettings settings;
    // The mode starts at 0 and gets one bit per sensor whose ON/OFF box maps to code 1. A sensor
    // without an ON/OFF box never sets its bit.
    settings.device_mode = 0;
    for (const SensorControls &s : sensor_controls()) {
        if (s.on_off != nullptr &&
            kalvor::code_for_index(kalvor::Setting::OnOff, s.on_off->currentIndex()) == 1) {
            settings.device_mode |= s.sensor->bit;
        }
    }
    using kalvor::Setting;
    // The value stored is the device code that code_for_index gives for the box's index, not the
    // index itself.
    settings.acc_rate = kalvor::code_for_index(Setting::AccRate, ui->s_r_a->currentIndex());
    settings.acc_range = kalvor::code_for_index(Setting::AccRange, ui->r_r_a->currentIndex());
    settings.mag_rate = kalvor::code_for_index(Setting::MagRate, ui->s_r_m->currentIndex());
    settings.mag_resolution =
        kalvor::code_for_index(Setting::MagResolution, ui->r_r_m->currentIndex());
    return settings;
}

void GUI_C::Write_config() {
    // Settings the last read-out did not deliver are never written from what the boxes show.
    if (!line_free() || !unread_settings.isEmpty()) {
        return;
    }
    // Starts the exchange's busy display before the blocking write.
    exchange_io();
    const kalvor::ops::UserSettings settings = settings_in_window();
    kalvor::ops::CommandResult result;
    exchange_on_line(
        [&](kalvor::Line &line) { result = kalvor::ops::write_config(line, settings); });
    // The write is noted in the visit record whether or not the logger confirmed it; the
    // confirmation goes in as a flag.
    if (kalvor::ops::LoggerVisit *v = logger().visit()) {
        v->note_config_write(clock_utc(),
                             kalvor::written_settings(settings.device_mode, settings.acc_rate,
                                                      settings.acc_range, settings.mag_rate,
                                                      settings.mag_resolution),
                             result.confirmed());
    }
    // After a lost port no read-out is tried; the given text explains what to check.
    if (handle_port_lost(QStringLiteral(
            "The new configuration may or may not have been written. After connecting again, "
            "the sensor settings the window shows are the ones the logger uses."))) {
        return;
    }
    // The read-out comes first either way: it shows what the logger holds now.
    const QString reason = why_unconfirmed(result);
    // The unconfirmed box appears only when the read-out succeeded and there is a reason to show.
    if (Read_config() && !reason.isEmpty()) {
        show_table_box("config_unconfirmed", {reason});
    }
}

void GUI_C::start_stop_logger() {
    // The button text gives the direction: "Activate Drevis" means activate, and any other text
    // means stop.
    switch_recording(ui->ss_logger->text() == QLatin1String("Activate Drevis"));
}

void GUI_C::switch_recording(bool activate) {
    if (!line_free()) {
        return;
    }
    exchange_io();
    kalvor::ops::CommandResult result;
    // False means the visit record could not be written, so nothing was sent and nothing more is
    // done.
    if (!send_changing_command(
            [&](kalvor::ops::LoggerVisit &v, kalvor::Line &line) {
                return v.set_recording(line, activate, clock_utc);
            },
            [&](kalvor::Line &line) { return kalvor::ops::set_recording(line, activate); },
            &result)) {
        return;
    }
    if (handle_port_lost(
            activate ? QStringLiteral("The logger may or may not have started recording. After "
                                      "connecting again, its state (Active or Standby) shows "
                                      "whether it did.")
                     : QStringLiteral("The logger may or may not have stopped recording. After "
                                      "connecting again, its state (Active or Standby) shows "
                                      "whether it did."))) {
        return;
    }
    // The read-out comes first either way: it shows the state the logger reports now.
    const QString reason = why_unconfirmed(result);
    if (Read_config() && !reason.isEmpty()) {
        show_table_box(activate ? "activate_unconfirmed" : "deactivate_unconfirmed", {reason});
    }
}

void GUI_C::set_time_gen_info() {
    if (!line_free()) {
        return;
    }
    exchange_io();
    kalvor::ops::CommandResult result;
    if (!send_changing_command(
            [&](kalvor::ops::LoggerVisit &v, kalvor::Line &line) {
                return v.set_clock(line, clock_utc);
            },
            [&](kalvor::Line &line) { return kalvor::ops::set_clock(line, clock_utc); }, &result)) {
        return;
    }
    // The time sent is kept before the port-lost check, so it survives even an unconfirmed or
    // interrupted exchange.
    if (result.time_set.isValid()) {
        clock_sent = result.time_set;
    }
    if (handle_port_lost(QStringLiteral(
            "The clock may or may not have been set. After connecting again, the logger's time "
            "(Drevis Time) shows whether it was."))) {
        return;
    }
    // An unconfirmed clock gets its box and no read-out or information file.
    if (!result.confirmed()) {
        show_table_box("clock_not_set");
        return;
    }
    // The information file is written only after a successful read-out, and only when the generate
    // box is checked.
    if (Read_config() && ui->gen_files->isChecked()) {
        export_info();
    }
}

void GUI_C::update_setime_button() {
    ui->button_set_time_gen_info->setText(ui->gen_files->isChecked()
                                              ? QStringLiteral("Set Time and Generate Info file")
                                              : QStringLiteral("Set Time"));
}

// `which`: acc, mag, light, temperature or all; it picks the boxes of the table.
void GUI_C::erase_sensor_data(const char *which, quint8 mask) {
    const QByteArray suffix(which);
    if (!line_free()) {
        return;
    }
    // This check and the question box come before any byte goes to the logger.
    if (!logger_menu->confirm_erase_after_incomplete_download(mask)) {
        return;
    }
    // The box keys come from `which`: "acc" gives "erase_question_acc", and later
    // "erase_failed_acc" or "erase_done_acc".
    const QByteArray question = "erase_question_" + suffix;
    const auto answer = QMessageBox::question(this, box_title(question.constData()),
                                              box_message(question.constData()),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        return;
    }
    // Checked again because the modal question runs its own event loop, and the line's state can
    // change while it is open.
    if (!line_free()) {
        return;
    }
    exchange_io();
    kalvor::ops::CommandResult result;
    if (!send_changing_command([&](kalvor::ops::LoggerVisit &v,
                                   kalvor::Line &line) { return v.erase(line, mask, clock_utc); },
                               [&](kalvor::Line &line) { return kalvor::ops::erase(line, mask); },
                               &result)) {
        return;
    }
    // The message names the sensors the mask covers, e.g. "0 for every sensor" for the full mask.
    if (handle_port_lost(
            QStringLiteral("The erase may or may not have taken place. After connecting again, "
                           "the written sectors show whether it did: 0 for %1 when the data "
                           "was erased.")
                .arg(erased_sensors(mask)))) {
        return;
    }
    if (!result.confirmed()) {
        show_table_box(("erase_failed_" + suffix).constData());
        return;
    }
    show_table_box(("erase_done_" + suffix).constData());
    // The done box comes first, then the read-out refreshes the window.
    Read_config();
}

void GUI_C::erase_acc_data() {
    erase_sensor_data("acc", kalvor::sensor_info(kalvor::SensorAcc)->erase_mask);
}

void GUI_C::erase_mag_data() {
    erase_sensor_data("mag", kalvor::sensor_info(kalvor::SensorMag)->erase_mask);
}

void GUI_C::erase_light_data() {
    erase_sensor_data("light", kalvor::sensor_info(kalvor::SensorLight)->erase_mask);
}

void GUI_C::erase_temperature_data() {
    erase_sensor_data("temperature", kalvor::sensor_info(kalvor::SensorTemp)->erase_mask);
}

void GUI_C::erase_all_data() {
    // The full mask makes erased_sensors say "every sensor".
    erase_sensor_data("all", kalvor::kEraseAllMask);
}

bool GUI_C::send_changing_command(
    const std::function<kalvor::ops::Step(kalvor::ops::LoggerVisit &, kalvor::Line &)> &recorded,
    const std::function<kalvor::ops::CommandResult(kalvor::Line &)> &plain,
    kalvor::ops::CommandResult *result) {
    // With no visit open, the plain command is sent and nothing is recorded.
    kalvor::ops::LoggerVisit *v = logger().visit();
    if (v == nullptr) {
        exchange_on_line([&](kalvor::Line &line) { *result = plain(line); });
        return true;
    }
    // In the record as sent before it goes out.
    kalvor::ops::Step step;
    exchange_on_line([&](kalvor::Line &line) { step = recorded(*v, line); });
    // On RecordFailed the command was not sent, `*result` stays untouched, and the caller stops.
    if (step.outcome == kalvor::ops::StepOutcome::RecordFailed) {
        show_table_box("record_failed_not_sent", {logger().save_error()});
        return false;
    }
    *result = step.result;
    return true;
}

// Erase downloaded sensors, inside the status bar's report of the erase.
void GUI_C::erase_downloaded_now() {
    logger_menu->erase_downloaded_now();
}

bool GUI_C::confirm_deactivate() {
    return logger_menu->confirm_deactivate(ui->ss_logger->text());
}
