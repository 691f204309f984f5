// Parameter read-out: ask the logger for its whole parameter set and decode it.
#include "app/Kalvor_Logger_com_Tool.h"

#include "device/chunk_decoder.h"
#include "ops/readout.h"

#include <QSpinBox>

namespace {

// A warning of a read-out that delivered its set, as the log terminal shows it.
QString readout_warning_item(const kalvor::ops::ReadoutWarning &w) {
    using Kind = kalvor::ops::ReadoutWarning::Kind;
    const auto incomplete = [](const QString &what) {
        return QStringLiteral("Warning: %1; the values shown may be incomplete. Press Reload to "
                              "read them again.\n")
            .arg(what);
    };
    switch (w.kind) {
    case Kind::SetCutShort:
        return incomplete(QStringLiteral("the parameter set was cut short (%1 of %2 bytes arrived)")
                              .arg(w.arrived)
                              .arg(w.announced));
    case Kind::CrcMismatch:
        return QStringLiteral("Warning: the parameter set failed its CRC check; the values shown "
                              "may be corrupted. Press Reload to read them again.\n");
    case Kind::ParametersCut:
        return incomplete(
            QStringLiteral("%1 parameter(s) of the set arrived cut short and could not be read")
                .arg(w.cut));
    }
    return QString();
}

// What a device that is not a logger did instead of answering like one.
QString not_a_logger_reason(const kalvor::ops::ReadoutResult &r) {
    switch (r.not_a_logger) {
    case kalvor::ops::NotALogger::AnnouncedTooMuch:
        return QStringLiteral("its reply announced %1 bytes of parameters; a logger sends at "
                              "most %2")
            .arg(r.announced)
            .arg(kalvor::kMaxParameterSetSize);
    case kalvor::ops::NotALogger::SentNothing:
        return QStringLiteral("it announced %1 bytes of parameters and sent none").arg(r.announced);
    case kalvor::ops::NotALogger::NoParameter:
    case kalvor::ops::NotALogger::None:
        break;
    }
    return QStringLiteral("none of the %1 bytes it sent holds a parameter a logger reports")
        .arg(r.arrived);
}

} // namespace

bool GUI_C::Read_config() {
    kalvor::Line *line = free_line();
    if (line == nullptr) {
        return false;
    }
    exchange_io();
    // The PC's time of the request: with the device time it tells how far the clock drifted.
    const QDateTime asked = clock_utc();
    readout_asked_at = asked;
    const kalvor::ops::ReadoutResult r =
        kalvor::ops::read_parameters(*line, record, [asked] { return asked; });
    switch (r.outcome) {
    case kalvor::ops::ReadoutOutcome::PortLost:
        handle_port_lost();
        return false;
    case kalvor::ops::ReadoutOutcome::NoAnswer:
        show_table_box("no_answer");
        connect_disconnect();
        return false;
    case kalvor::ops::ReadoutOutcome::NotALogger:
        not_a_logger(not_a_logger_reason(r));
        return false;
    case kalvor::ops::ReadoutOutcome::Ok:
        break;
    }
    apply_chunk_effects(r.effects);
    for (const kalvor::ops::ReadoutWarning &warning : r.warnings) {
        println_log(readout_warning_item(warning));
    }
    update_overview();
    config_changed = false;
    ui->update_config->setEnabled(false);
    update_port_controls();
    return !handle_port_lost();
}

// The communication-error path for a device that answers, but not as a logger does.
void GUI_C::not_a_logger(const QString &reason) {
    show_table_box("not_a_logger", {connected_port, reason});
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
