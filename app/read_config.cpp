// Parameter read-out: ask the logger for its whole parameter set and decode it.
#include "app/Kalvor_Logger_com_Tool.h"

#include "device/chunk_decoder.h"
#include "link/diagnostics.h"
#include "link/frames.h"

#include <QSerialPort>
#include <QSpinBox>

bool GUI_C::Read_config() {
    if (Serial == nullptr) {
        return false;
    }
    discard_pending_input();
    serial_write(kalvor::read_handshake(4), Serial);
    serial_read(kalvor::kAckSize, Serial);
    serial_write(kalvor::command_frame(kalvor::parameter_read_payload()), Serial);
    const QByteArray header = serial_read(kalvor::kReplyHeaderSize, Serial);

    // Without the two length bytes the reply cannot be read: treated like no reply.
    if (header.size() < 5) {
        kalvor::diag_line(QStringLiteral("comm error"));
        if (handle_port_lost()) {
            return false;
        }
        show_box(QMessageBox::Critical, QStringLiteral("Something went Wrong :("),
                 QStringLiteral("Communication error!!!\nPlease make sure you choose the right "
                                "Comport"));
        connect_disconnect();
        return false;
    }

    const int announced =
        static_cast<quint8>(header.at(3)) + 256 * static_cast<quint8>(header.at(4));
    const QByteArray set = serial_read(announced, Serial);
    const QByteArray crc_bytes = serial_read(2, Serial);
    if (set.size() < announced) {
        kalvor::diag_line(QStringLiteral("parameter set short: %1 of %2 bytes missing")
                              .arg(announced - set.size())
                              .arg(announced));
    } else if (!kalvor::parameter_set_crc_ok(set, crc_bytes)) {
        kalvor::diag_line(QStringLiteral("parameter set CRC mismatch: received %1")
                              .arg(kalvor::hex_bytes(crc_bytes)));
        println_log(QStringLiteral("Warning: the parameter set failed its CRC check; the values "
                                   "shown may be corrupted. Press Reload to read them again.\n"));
    }
    chop_input(set);
    update_overview();
    config_changed = false;
    ui->update_config->setEnabled(false);
    update_port_controls();
    if (handle_port_lost()) {
        return false;
    }
    return true;
}

void GUI_C::chop_input(const QByteArray &input) {
    kalvor::ChunkEffects effects;
    kalvor::chop_input(record, input, effects);
    apply_chunk_effects(effects);
}

void GUI_C::process_chunk(const QByteArray &entry) {
    kalvor::ChunkEffects effects;
    kalvor::process_chunk(record, entry, effects);
    apply_chunk_effects(effects);
}

// A block count becomes the maximum of the sensor's start-block spin box.
void GUI_C::apply_chunk_effects(const kalvor::ChunkEffects &effects) {
    QSpinBox *const boxes[6] = {nullptr, ui->spinBox,   ui->spinBox_2,
                                nullptr, ui->spinBox_4, ui->spinBox_5};
    for (int sensor = 1; sensor <= 5; ++sensor) {
        if (boxes[sensor] != nullptr && effects.block_count[sensor].has_value()) {
            const quint32 c = *effects.block_count[sensor];
            boxes[sensor]->setMaximum(c > static_cast<quint32>(INT_MAX) ? INT_MAX
                                                                        : static_cast<int>(c));
        }
    }
}
