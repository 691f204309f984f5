// Parameter read-out: ask the logger for its whole parameter set and decode it.
#include "app/Kalvor_Logger_com_Tool.h"

#include "device/chunk_decoder.h"
#include "ops/readout.h"

#include <QSerialPort>
#include <QSpinBox>

bool GUI_C::Read_config() {
    if (Serial == nullptr) {
        return false;
    }
    exchange_io();
    // The PC's time of the request: with the device time it tells how far the clock drifted.
    const QDateTime asked = clock_utc();
    readout_asked_at = asked;
    const kalvor::ops::ReadoutResult r =
        kalvor::ops::read_parameters(*Serial, record, &link_status, [asked] { return asked; });
    switch (r.status) {
    case kalvor::ops::ReadoutStatus::PortLost:
        handle_port_lost();
        return false;
    case kalvor::ops::ReadoutStatus::NoAnswer:
        show_box(QMessageBox::Critical, QStringLiteral("Something went Wrong :("),
                 QStringLiteral("Communication error!!!\nPlease make sure you choose the right "
                                "Comport"));
        connect_disconnect();
        return false;
    case kalvor::ops::ReadoutStatus::NotALogger:
        not_a_logger(r.message);
        return false;
    case kalvor::ops::ReadoutStatus::Ok:
        break;
    }
    apply_chunk_effects(r.effects);
    for (const QString &warning : r.warnings) {
        println_log(warning);
    }
    update_overview();
    config_changed = false;
    ui->update_config->setEnabled(false);
    update_port_controls();
    return !handle_port_lost();
}

// The communication-error path for a device that answers, but not as a logger does.
void GUI_C::not_a_logger(const QString &reason) {
    show_box(QMessageBox::Critical, QStringLiteral("Something went Wrong :("),
             QStringLiteral("The device on %1 did not answer like a Kalvor Drevis logger (%2).\n"
                            "Please make sure you choose the right Comport.")
                 .arg(connected_port, reason));
    connect_disconnect();
}

kalvor::ChunkEffects GUI_C::chop_input(const QByteArray &input) {
    kalvor::ChunkEffects effects;
    kalvor::chop_input(record, input, effects);
    apply_chunk_effects(effects);
    return effects;
}

void GUI_C::process_chunk(const QByteArray &entry) {
    kalvor::ChunkEffects effects;
    kalvor::process_chunk(record, entry, effects);
    apply_chunk_effects(effects);
}

// A block count becomes the maximum of the sensor's start-block spin box.
void GUI_C::apply_chunk_effects(const kalvor::ChunkEffects &effects) {
    if (effects.device_time.has_value()) {
        readout_device_time = effects.device_time;
    }
    for (const SensorControls &s : sensor_controls()) {
        if (const auto &count = effects.block_count[s.sensor->number]) {
            s.start_block->setMaximum(
                *count > static_cast<quint32>(INT_MAX) ? INT_MAX : static_cast<int>(*count));
        }
    }
}
