#pragma once

#include "device/device_record.h"

#include <optional>

// How much of each sensor's recording area is still free and how many days of recording
// that leaves: the one computation behind the window's fields, kalvor-cli and the
// information file.
namespace kalvor {

struct AreaUse {
    // 100 - written / capacity * 100; negative when more is written than the area holds.
    // Absent without a decimal count of written sectors.
    std::optional<double> free_percent;
    // free_percent / 100 * the days an empty area holds at the sensor's rate.
    std::optional<double> days_left;
};

// Days an empty area holds: the accelerometer and the magnetometer at the choice of their
// rate box (an index outside the box counts as index 0), light and temperature 1358 (they
// record at 1 Hz only); 0 for the pressure sensor and numbers outside 1..5.
double days_when_empty(int sensor_number, int rate_index);

// Days left in an area with `free_percent` free.
double days_left(double free_percent, int sensor_number, int rate_index);

// The use of a sensor's area from its written-sector count, at the rate box's index; nothing
// for the pressure sensor (the logger reports no count of it) and numbers outside 1..5.
AreaUse area_use(int sensor_number, const DeviceRecord::Text &written_sectors, int rate_index);

// The use of a sensor's area as a read-out reports it: its written sectors at its effective
// rate (a rate the table does not know counts as the box's first choice).
AreaUse area_use(const DeviceRecord &record, int sensor_number);

// The record's written-sector count of a sensor; nullptr where the logger reports none
// (the pressure sensor, numbers outside 1..5).
const DeviceRecord::Text *written_sectors(const DeviceRecord &record, int sensor_number);

// The box index of the sensor's effective rate in a read-out: acc and mag only, 0 for a rate
// not in the table, an absent rate or another sensor.
int effective_rate_index(const DeviceRecord &record, int sensor_number);

} // namespace kalvor
