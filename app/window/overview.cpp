// Overview: the device record shown in the window, and the reactions of the
// configuration controls.
#include "app/window/Kalvor_Logger_com_Tool.h"
#include "ops/visit.h"

#include "device/area_use.h"
#include "device/control_characters.h"
#include "device/overview_math.h"
#include "proto/diagnostics.h"

namespace {

// Display fields are narrow: show the start of a text that does not fit, not its end.
void show_on(QLineEdit *edit, const QString &text) {
    edit->setText(text);
    edit->setCursorPosition(0);
}

// A text from the logger stays in its field: a line feed, a carriage return, an escape or a
// C1 byte becomes a space. A NUL, which the description's eight characters may hold, moves
// nothing and stays as it is.
QString from_logger(const QString &text) {
    QString shown = text;
    for (int i = 0; i < shown.size(); ++i) {
        const char16_t c = shown.at(i).unicode();
        if (c != 0 && kalvor::is_control_character(c)) {
            shown[i] = QLatin1Char(' ');
        }
    }
    return shown;
}

void show_text(QLineEdit *edit, const kalvor::DeviceRecord::Text &value) {
    show_on(edit, from_logger(value.value_or(QString())));
}

// Sets the index only for a known effective value; an absent value leaves the box as it is.
void select(QComboBox *box, const kalvor::DeviceRecord::Text &effective,
            std::optional<int> (*index_of)(const kalvor::DeviceRecord::Text &)) {
    if (const std::optional<int> index = index_of(effective)) {
        box->setCurrentIndex(*index);
    }
}

} // namespace

void GUI_C::update_overview() {
    const kalvor::DeviceRecord &r = record;
    show_text(ui->device_vl_id, r.qv_device_vl_id);
    show_text(ui->device_vl_production_number, r.qv_device_prodution_number);
    show_text(ui->device_vl_type, r.qv_device_pcb_type);
    show_text(ui->time_vl_time, r.qv_time_vl_time_utc);
    show_text(ui->firmware_version, r.qv_firmware_version);
    show_text(ui->firmware_date, r.qv_firmware_date);
    show_text(ui->firmware_description, r.qv_firmware_desctiption);
    show_text(ui->bootloader_version, r.qv_bootloader_version);
    show_text(ui->bootloader_date, r.qv_bootloader_date);
    show_text(ui->bootloader_description, r.qv_bootloader_firmware_desctiption);
    show_text(ui->logger_state_active_standby, r.qv_logger_stateactive_standby);
    show_text(ui->logger_state_temperature, r.qv_logger_statetemperature);
    show_text(ui->logger_state_main_voltage, r.qv_logger_state_main_voltage);

    // Written sectors, and the free share of each area. A count not yet received empties
    // its sector field, like every other display field, and leaves the share as it is.
    struct Area {
        int sensor;
        const kalvor::DeviceRecord::Text &written;
        QLineEdit *written_edit;
        QLineEdit *percent_edit;
        double &percent;
        bool &known;
    };
    const Area areas[] = {
        {kalvor::SensorAcc, r.sensor1, ui->w_s_a, ui->p_a_a, pourcent_acc, percent_known[0]},
        {kalvor::SensorMag, r.sensor2, ui->w_s_m, ui->p_a_m, pourcent_mag, percent_known[1]},
        {kalvor::SensorLight, r.sensor4, ui->w_s_l, ui->p_a_l, pourcent_l, percent_known[2]},
        {kalvor::SensorTemp, r.sensor5, ui->w_s_t, ui->p_a_t, pourcent_t, percent_known[3]},
    };
    for (const Area &a : areas) {
        show_text(a.written_edit, a.written);
        // The days follow the rate boxes (update_days_available); only the share is kept.
        const std::optional<double> free = kalvor::area_use(a.sensor, a.written, 0).free_percent;
        if (!free) {
            continue;
        }
        a.percent = *free;
        a.known = true;
        show_on(a.percent_edit, kalvor::format_percent(*free));
    }
    if (r.sensor1) {
        kalvor::diag_line(QString::number(pourcent_acc));
    }

    // Recording state: colour and the direction of the activation button.
    const std::optional<bool> recording = kalvor::ops::recording_of(r);
    if (recording == true) {
        ui->logger_state_active_standby->setStyleSheet(QStringLiteral("background-color: green"));
        ui->ss_logger->setText(QStringLiteral("Deactivate Drevis"));
    } else if (recording == false) {
        ui->logger_state_active_standby->setStyleSheet(QStringLiteral("background-color: red"));
        ui->ss_logger->setText(QStringLiteral("Activate Drevis"));
    }

    // Sensor switches from the effective device mode; 0xFF leaves them as they are.
    const auto mode = kalvor::effective_value(r.qv_user_parameter_device_mode,
                                              r.qv_factory_parameter_device_mode);
    if (const auto on_off = kalvor::on_off_from_mode(mode)) {
        ui->on_off_a->setCurrentIndex(on_off->acc);
        ui->on_off_m->setCurrentIndex(on_off->mag);
        ui->on_off_l->setCurrentIndex(on_off->light);
        ui->on_off_t->setCurrentIndex(on_off->temp);
    }
    select(ui->s_r_a,
           kalvor::effective_value(r.qv_user_parameter_acc_sample_rate,
                                   r.qv_factory_parameter_acc_sample_rate),
           kalvor::acc_rate_index);
    select(ui->r_r_a,
           kalvor::effective_value(r.qv_user_parameter_acc_range_select,
                                   r.qv_factory_parameter_acc_range_select),
           kalvor::acc_range_index);
    select(ui->s_r_m,
           kalvor::effective_value(r.qv_user_parameter_mag_sample_rate,
                                   r.qv_factory_parameter_mag_sample_rate),
           kalvor::mag_rate_index);
    select(ui->r_r_m,
           kalvor::effective_value(r.qv_user_parameter_mag_resolution,
                                   r.qv_factory_parameter_mag_resolution),
           kalvor::mag_resolution_index);
    update_days_available();
}

void GUI_C::update_days_available() {
    enable_update_config();
    // An area whose free share this connection has not read yet keeps its days field.
    const auto show_days = [this](int area, QLineEdit *edit, double percent, int sensor,
                                  int rate_index) {
        if (percent_known[area]) {
            show_on(edit, kalvor::format_days(kalvor::days_left(percent, sensor, rate_index)));
        }
    };
    show_days(0, ui->d_a_a, pourcent_acc, kalvor::SensorAcc, ui->s_r_a->currentIndex());
    show_days(1, ui->d_a_m, pourcent_mag, kalvor::SensorMag, ui->s_r_m->currentIndex());
    show_days(2, ui->d_a_l, pourcent_l, kalvor::SensorLight, 0);
    show_days(3, ui->d_a_t, pourcent_t, kalvor::SensorTemp, 0);
}

void GUI_C::device_config_acc_status_changed() {
    enable_update_config();
    const bool on = ui->on_off_a->currentIndex() == 1;
    ui->s_r_a->setEnabled(on);
    ui->r_r_a->setEnabled(on);
}

void GUI_C::device_config_mag_status_changed() {
    enable_update_config();
    const bool on = ui->on_off_m->currentIndex() == 1;
    ui->s_r_m->setEnabled(on);
    ui->r_r_m->setEnabled(on);
}
