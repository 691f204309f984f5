// Parameter read-out: ask the logger for its whole parameter set and decode it.
#include "app/window/Kalvor_Logger_com_Tool.h"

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

using Text = kalvor::DeviceRecord::Text;
using kalvor::DeviceRecord;

// Every display field a parameter set can carry. A read-out overwrites those its set
// delivered; the others keep the value of an earlier read-out.
constexpr Text DeviceRecord::*kDisplayFields[] = {
    &DeviceRecord::qv_device_vl_id,
    &DeviceRecord::qv_device_prodution_number,
    &DeviceRecord::qv_device_pcb_type,
    &DeviceRecord::ef_production_date,
    &DeviceRecord::qv_time_vl_time_utc,
    &DeviceRecord::qv_firmware_version,
    &DeviceRecord::qv_firmware_date,
    &DeviceRecord::qv_firmware_desctiption,
    &DeviceRecord::qv_bootloader_version,
    &DeviceRecord::qv_bootloader_date,
    &DeviceRecord::qv_bootloader_firmware_desctiption,
    &DeviceRecord::qv_logger_stateactive_standby,
    &DeviceRecord::qv_logger_statetemperature,
    &DeviceRecord::qv_logger_state_main_voltage,
    &DeviceRecord::qv_factory_parameter_device_mode,
    &DeviceRecord::qv_factory_parameter_acc_sample_rate,
    &DeviceRecord::qv_factory_parameter_acc_range_select,
    &DeviceRecord::qv_factory_parameter_mag_sample_rate,
    &DeviceRecord::qv_factory_parameter_mag_resolution,
    &DeviceRecord::qv_factory_parameter_start_time,
    &DeviceRecord::qv_user_parameter_device_mode,
    &DeviceRecord::qv_user_parameter_acc_sample_rate,
    &DeviceRecord::qv_user_parameter_acc_range_select,
    &DeviceRecord::qv_user_parameter_mag_sample_rate,
    &DeviceRecord::qv_user_parameter_mag_resolution,
    &DeviceRecord::iwrc,
    &DeviceRecord::porc,
    &DeviceRecord::wwrc,
    &DeviceRecord::brrc,
    &DeviceRecord::srrc,
    &DeviceRecord::ewrc,
    &DeviceRecord::eprc,
    &DeviceRecord::nmic,
    &DeviceRecord::hfic,
    &DeviceRecord::mfic,
    &DeviceRecord::bfic,
    &DeviceRecord::ufic,
    &DeviceRecord::svcc,
    &DeviceRecord::psvic,
    &DeviceRecord::sensor1,
    &DeviceRecord::sensor2,
    &DeviceRecord::sensor4,
    &DeviceRecord::sensor5,
};

// What one read-out delivered, laid over what the record held.
void take_delivered(DeviceRecord &record, const DeviceRecord &delivered) {
    for (Text DeviceRecord::*field : kDisplayFields) {
        if (delivered.*field) {
            record.*field = delivered.*field;
        }
    }
    if (delivered.mem_sector_nr) {
        record.mem_sector_nr = delivered.mem_sector_nr;
    }
    if (delivered.mem_sector_size) {
        record.mem_sector_size = delivered.mem_sector_size;
    }
    if (delivered.recording_code) {
        record.recording_code = delivered.recording_code;
    }
    for (size_t n = 0; n < delivered.block_counts.size(); ++n) {
        if (delivered.block_counts[n]) {
            record.block_counts[n] = delivered.block_counts[n];
        }
    }
}

} // namespace

// The settings Update Config writes whose effective value a read-out did not deliver: the
// user parameter is missing, or it is "0xFF" (not set) and the factory parameter is missing.
static QStringList settings_not_read(const kalvor::DeviceRecord &delivered) {
    const struct {
        const char *name;
        const Text &user;
        const Text &factory;
    } settings[] = {
        {"sensors ON/OFF (device mode)", delivered.qv_user_parameter_device_mode,
         delivered.qv_factory_parameter_device_mode},
        {"accelerometer sample rate", delivered.qv_user_parameter_acc_sample_rate,
         delivered.qv_factory_parameter_acc_sample_rate},
        {"accelerometer range", delivered.qv_user_parameter_acc_range_select,
         delivered.qv_factory_parameter_acc_range_select},
        {"magnetometer sample rate", delivered.qv_user_parameter_mag_sample_rate,
         delivered.qv_factory_parameter_mag_sample_rate},
        {"magnetometer resolution", delivered.qv_user_parameter_mag_resolution,
         delivered.qv_factory_parameter_mag_resolution},
    };
    QStringList names;
    for (const auto &s : settings) {
        if (!kalvor::effective_value(s.user, s.factory)) {
            names << QLatin1String(s.name);
        }
    }
    return names;
}

bool GUI_C::Read_config() {
    if (!line_free()) {
        return false;
    }
    exchange_io();
    // The PC's time of the request: with the device time it tells how far the clock drifted.
    const QDateTime asked = clock_utc();
    readout_asked_at = asked;
    // Decoded apart first: what this read-out delivered decides what may be written next.
    kalvor::DeviceRecord delivered;
    kalvor::ops::ReadoutResult r;
    exchange_on_line([&](kalvor::Line &line) {
        r = kalvor::ops::read_parameters(line, delivered, [asked] { return asked; });
    });
    take_delivered(record, delivered);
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
    readout_delivered = delivered;
    unread_settings = settings_not_read(delivered);
    note_unread_settings();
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
