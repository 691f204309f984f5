#pragma once

#include "device/device_record.h"
#include "device/memory_map.h"
#include "device/settings_table.h"

#include <QString>
#include <QtGlobal>
#include <optional>

// Memory use, days of recording left and the configuration-box indexes that the overview
// derives from a DeviceRecord. No widgets here: the window copies these results.
namespace kalvor {

// Capacity of each recording area in 512-byte sectors.
constexpr quint32 sector_available_acc = kAccAreaSectors;     // 7028736
constexpr quint32 sector_available_mag = kMagAreaSectors;     // 7028736
constexpr quint32 sector_available_light = kLightAreaSectors; // 471040
constexpr quint32 sector_available_temp = kTempAreaSectors;   // 471040

// Days of recording an empty light or temperature area holds.
constexpr double light_temp_days_factor = kOneHertzDaysWhenEmpty;

// Percentage of an area still free: 100 - written / capacity * 100. Negative when more
// sectors are written than the area holds. Absent or non-decimal counts (and a zero
// capacity) give no value.
std::optional<double> free_percent(const DeviceRecord::Text &written_sectors, quint32 capacity);

// "{:05.2f}" followed by "%": 100.00%, 99.95%, 05.25%, 00.00%, -1.90%, and 98.12% for
// exactly 98.125 (format_fixed: ties to the even digit, ASCII whatever the locale).
QString format_percent(double percent);
// "{:.2f}": 1350.00, 269.88, -25.83, and 1265.62 for exactly 1265.625.
QString format_days(double days);

// Days of recording an empty area holds at the rate box's current index (the settings
// table's days_when_empty). Accelerometer: 0 -> 1350, 1 -> 540, 2 -> 270. Magnetometer: 0 -> 1350,
// 1 -> 675, 2 -> 270. An index outside 0..2 counts as index 0.
double acc_days_factor(int rate_index);
double mag_days_factor(int rate_index);

// percent / 100 * factor
double days_available(double percent, double factor);

// Combo-box index for an effective setting (its read-out text in the settings table);
// anything not in the table gives 0, an absent setting gives no value (the box stays as it is).
std::optional<int> acc_rate_index(const DeviceRecord::Text &effective);  // s_r_a
std::optional<int> acc_range_index(const DeviceRecord::Text &effective); // r_r_a
std::optional<int> mag_rate_index(const DeviceRecord::Text &effective);  // s_r_m
std::optional<int>
mag_resolution_index(const DeviceRecord::Text &effective); // r_r_m: Half 0, Full 1

// The byte of a device-mode display string: "0x" and exactly two hex digits (0xFF
// included). Absent or malformed strings give no value. The overview and the
// information file both read the mode through this one function.
std::optional<quint8> mode_byte(const DeviceRecord::Text &effective_mode);

// Index of each on/off box (0 "[0] OFF", 1 "[1] ON") from the sensor bits of a mode byte.
struct OnOffIndexes {
    int acc;   // bit 0
    int mag;   // bit 1
    int light; // bit 3
    int temp;  // bit 4
};
OnOffIndexes on_off_indexes(quint8 mode);

// The whole rule for the on/off boxes: no value when the mode is absent, malformed or
// 0xFF (the boxes keep what they show), else the indexes of the mode's bits.
std::optional<OnOffIndexes> on_off_from_mode(const DeviceRecord::Text &effective_mode);

} // namespace kalvor
