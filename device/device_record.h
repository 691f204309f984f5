#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

namespace kalvor {

// The decoded device values, each held as the exact display string the window and the
// information file show, or absent when no read-out since the last reset delivered it.
// The two geometry fields are plain numbers and survive a reset.
struct DeviceRecord {
    using Text = std::optional<QString>;

    Text qv_device_vl_id;
    Text qv_device_prodution_number;
    Text qv_device_pcb_type;
    Text ef_production_date;
    Text qv_time_vl_time_utc;
    Text qv_firmware_version;
    Text qv_firmware_date;
    Text qv_firmware_desctiption;
    Text qv_bootloader_version;
    Text qv_bootloader_date;
    Text qv_bootloader_firmware_desctiption;
    Text qv_logger_stateactive_standby;
    Text qv_logger_statetemperature;
    Text qv_logger_state_main_voltage;

    Text qv_factory_parameter_device_mode;
    Text qv_factory_parameter_acc_sample_rate;
    Text qv_factory_parameter_acc_range_select;
    Text qv_factory_parameter_mag_sample_rate;
    Text qv_factory_parameter_mag_resolution;
    Text qv_factory_parameter_start_time;

    Text qv_user_parameter_device_mode;
    Text qv_user_parameter_acc_sample_rate;
    Text qv_user_parameter_acc_range_select;
    Text qv_user_parameter_mag_sample_rate;
    Text qv_user_parameter_mag_resolution;

    // Reset and fault counters.
    Text iwrc, porc, wwrc, brrc, srrc, ewrc, eprc;
    Text nmic, hfic, mfic, bfic, ufic, svcc, psvic;

    // Written sectors per sensor (block count x sectors per block), decimal.
    Text sensor1, sensor2, sensor4, sensor5;

    // The facts the code decides on, beside their display text: the recording state's code
    // as the logger sent it (0 Standby, 1 Active) and each sensor's block count, by sensor
    // number (1..5). Absent when the read-out did not deliver them.
    std::optional<quint8> recording_code;
    std::array<std::optional<quint32>, 6> block_counts;

    // Memory geometry: not cleared by a reset.
    std::optional<quint32> mem_sector_nr;
    std::optional<quint16> mem_sector_size;

    // Every display field absent again; the geometry stays.
    void clear() {
        const auto nr = mem_sector_nr;
        const auto size = mem_sector_size;
        *this = DeviceRecord();
        mem_sector_nr = nr;
        mem_sector_size = size;
    }
};

// The effective value of a setting: the user parameter's display string unless it is
// exactly "0xFF" (nothing set by the user); then the factory parameter's string.
// Any other user string, "undefined" included, is itself the effective value.
inline DeviceRecord::Text effective_value(const DeviceRecord::Text &user,
                                          const DeviceRecord::Text &factory) {
    if (user && *user != QLatin1String("0xFF")) {
        return user;
    }
    if (!user) {
        return std::nullopt;
    }
    return factory;
}

} // namespace kalvor
