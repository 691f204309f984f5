// Device commands: configuration write, activation, clock setting and erase.
#include "app/Kalvor_Logger_com_Tool.h"

#include "link/frames.h"

#include <QSerialPort>

namespace {

// A command succeeded only when both acknowledges arrived whole with status 0.
bool acks_ok(const QByteArray &first, const QByteArray &second) {
    return first.size() >= kalvor::kAckSize && second.size() >= kalvor::kAckSize &&
           first.at(7) == 0 && second.at(7) == 0;
}

} // namespace

// Write handshake, acknowledge, command frame, acknowledge. The payload is built only
// after the first acknowledge (the clock must be read as late as possible).
bool GUI_C::write_command(quint16 payload_length, const std::function<QByteArray()> &payload,
                          QByteArray *first_ack, QByteArray *second_ack) {
    if (Serial == nullptr || download_running()) {
        return false;
    }
    discard_pending_input();
    serial_write(kalvor::write_handshake(payload_length), Serial);
    *first_ack = serial_read(kalvor::kAckSize, Serial);
    serial_write(kalvor::command_frame(payload()), Serial);
    *second_ack = serial_read(kalvor::kAckSize, Serial);
    return true;
}

void GUI_C::Write_config() {
    quint8 mode = 0;
    if (ui->on_off_a->currentIndex() == 1) {
        mode |= 0x01;
    }
    if (ui->on_off_m->currentIndex() == 1) {
        mode |= 0x02;
    }
    if (ui->on_off_l->currentIndex() == 1) {
        mode |= 0x08;
    }
    if (ui->on_off_t->currentIndex() == 1) {
        mode |= 0x10;
    }
    const QByteArray payload =
        kalvor::config_payload(mode, static_cast<quint8>(ui->s_r_a->currentIndex() + 1),
                               static_cast<quint8>(ui->r_r_a->currentIndex()),
                               static_cast<quint8>(ui->s_r_m->currentIndex() + 1),
                               ui->r_r_m->currentIndex() == 1 ? 0x55 : 0xAA);
    QByteArray first, second;
    if (write_command(
            20, [&] { return payload; }, &first, &second)) {
        Read_config();
    }
}

void GUI_C::start_stop_logger() {
    const bool activate = ui->ss_logger->text() == QLatin1String("Activate Drevis");
    QByteArray first, second;
    if (write_command(
            4, [&] { return kalvor::activation_payload(activate); }, &first, &second)) {
        Read_config();
    }
}

void GUI_C::set_time_gen_info() {
    QByteArray first, second;
    const bool sent = write_command(
        7,
        [this] {
            const qint64 now = clock_utc().toSecsSinceEpoch();
            return kalvor::clock_payload(kalvor::device_time_from_unix(now));
        },
        &first, &second);
    if (!sent || handle_port_lost()) {
        return;
    }
    if (!acks_ok(first, second)) {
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
    serial_write(kalvor::erase_handshake(mask), Serial);
    const QByteArray first = serial_read(kalvor::kAckSize, Serial);
    const QByteArray second = serial_read(kalvor::kAckSize, Serial);
    if (handle_port_lost()) {
        return;
    }
    if (!acks_ok(first, second)) {
        show_box(QMessageBox::Critical, title, QStringLiteral("Something went Wrong"));
        return;
    }
    show_box(QMessageBox::Information, title, success);
    Read_config();
}

void GUI_C::erase_acc_data() {
    erase_data(QStringLiteral("Do you want to erase Acc. data ?"), 0x01, QStringLiteral("Done "),
               QStringLiteral("erase_acc_data"));
}

void GUI_C::erase_mag_data() {
    erase_data(QStringLiteral("Do you want to erase Mag. data ?"), 0x02, QStringLiteral("Done "),
               QStringLiteral("erase_mag_data"));
}

void GUI_C::erase_light_data() {
    erase_data(QStringLiteral("Do you want to erase light data ?"), 0x08, QStringLiteral("Done "),
               QStringLiteral("erase_light_data"));
}

void GUI_C::erase_temperature_data() {
    erase_data(QStringLiteral("Do you want to erase temperature data ?"), 0x10,
               QStringLiteral(" Done "), QStringLiteral("erase_temperature_data"));
}

void GUI_C::erase_all_data() {
    erase_data(QStringLiteral("Do you want to erase ALL data ?"), 0xFF, QStringLiteral(" Done "),
               QStringLiteral("erase_all_data"));
}
