// Device commands: configuration write, activation, clock setting and erase.
#include "app/Kalvor_Logger_com_Tool.h"

#include "device/settings_table.h"
#include "ops/commands.h"

#include <QSerialPort>

// The GUI thread's exchanges go through the controller's own port, never while a download
// holds it.
bool GUI_C::port_free_for_command() {
    if (Serial == nullptr || download_running()) {
        return false;
    }
    exchange_io();
    return true;
}

void GUI_C::Write_config() {
    if (!port_free_for_command()) {
        return;
    }
    kalvor::ops::UserSettings settings;
    settings.device_mode = 0;
    for (const SensorControls &s : sensor_controls()) {
        if (s.on_off != nullptr &&
            kalvor::code_for_index(kalvor::Setting::OnOff, s.on_off->currentIndex()) == 1) {
            settings.device_mode |= s.sensor->bit;
        }
    }
    using kalvor::Setting;
    settings.acc_rate = kalvor::code_for_index(Setting::AccRate, ui->s_r_a->currentIndex());
    settings.acc_range = kalvor::code_for_index(Setting::AccRange, ui->r_r_a->currentIndex());
    settings.mag_rate = kalvor::code_for_index(Setting::MagRate, ui->s_r_m->currentIndex());
    settings.mag_resolution =
        kalvor::code_for_index(Setting::MagResolution, ui->r_r_m->currentIndex());
    const kalvor::ops::CommandResult result =
        kalvor::ops::write_config(*Serial, settings, &link_status);
    // The read-out comes first either way: it shows what the logger holds now.
    const QString reason = result.why_unconfirmed();
    if (Read_config() && !reason.isEmpty()) {
        show_box(QMessageBox::Warning, QStringLiteral("Update Config"),
                 QStringLiteral("The logger did not confirm the new configuration (%1).\n"
                                "The window shows the settings the logger reports now; check "
                                "them and try again.")
                     .arg(reason));
    }
}

void GUI_C::start_stop_logger() {
    if (!port_free_for_command()) {
        return;
    }
    const QString operation = ui->ss_logger->text();
    const bool activate = operation == QLatin1String("Activate Drevis");
    const kalvor::ops::CommandResult result =
        kalvor::ops::set_recording(*Serial, activate, &link_status);
    // The read-out comes first either way: it shows the state the logger reports now.
    const QString reason = result.why_unconfirmed();
    if (Read_config() && !reason.isEmpty()) {
        show_box(QMessageBox::Warning, operation,
                 QStringLiteral("The logger did not confirm the change of its recording "
                                "state (%1).\nThe window shows the state the logger reports "
                                "now; check it and try again.")
                     .arg(reason));
    }
}

void GUI_C::set_time_gen_info() {
    if (!port_free_for_command()) {
        return;
    }
    const kalvor::ops::CommandResult result =
        kalvor::ops::set_clock(*Serial, clock_utc, &link_status);
    if (handle_port_lost()) {
        return;
    }
    if (!result.confirmed()) {
        show_box(QMessageBox::Critical, QStringLiteral("Set Time and Generate Info File"),
                 QStringLiteral("Something went Wrong"));
        return;
    }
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
    if (Serial == nullptr || download_running()) {
        return;
    }
    if (!confirm_erase_after_incomplete_download(mask)) {
        return;
    }
    const auto answer = QMessageBox::question(this, QStringLiteral("KalvorDrevis"), question,
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        return;
    }
    exchange_io();
    const kalvor::ops::CommandResult result = kalvor::ops::erase(*Serial, mask, &link_status);
    if (handle_port_lost()) {
        return;
    }
    if (!result.confirmed()) {
        show_box(QMessageBox::Critical, title, QStringLiteral("Something went Wrong"));
        return;
    }
    show_box(QMessageBox::Information, title, success);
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
    erase_data(QStringLiteral("Do you want to erase ALL data ?"), kalvor::kEraseAllMask,
               QStringLiteral(" Done "), QStringLiteral("erase_all_data"));
}
