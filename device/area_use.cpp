/*
 * Turns a logger read-out into the free share and remaining recording days of one sensor's area.
 * The record overload takes the sensor's written-sector text from written_sectors and its rate box
 * index from effective_rate_index. The other overload divides that count by the area's capacity
 * from area_sectors, then scales the free share by days_when_empty. A sensor whose empty area
 * holds zero days, or whose count is missing or not a decimal, yields an AreaUse with both fields
 * absent.
 */
#include "device/area_use.h"

#include "device/memory_map.h"
#include "device/overview_math.h"
#include "device/settings_table.h"

namespace kalvor {

double days_when_empty(int sensor_number, int rate_index) {
    // An index the box lacks falls back to the box's first choice, so index 9 on a box of four
    // choices reads the days of index 0.
    const auto at_rate = [rate_index](Setting rate) {
        const SettingChoice *c = choice_by_index(rate, rate_index);
        return (c != nullptr ? c : choice_by_index(rate, 0))->days_when_empty;
    };
    switch (sensor_number) {
    case SensorAcc:
        return at_rate(Setting::AccRate);
    case SensorMag:
        return at_rate(Setting::MagRate);
    case SensorLight:
    case SensorTemp:
        return kOneHertzDaysWhenEmpty;
    default:
        return 0.0;
    }
}

double days_left(double free_percent, int sensor_number, int rate_index) {
    return days_available(free_percent, days_when_empty(sensor_number, rate_index));
}

AreaUse area_use(int sensor_number, const DeviceRecord::Text &written_sectors, int rate_index) {
    AreaUse use;
    // Zero days marks a sensor with no area to count, so both fields stay absent instead of
    // reporting 0 days left.
    if (days_when_empty(sensor_number, rate_index) == 0.0) {
        return use; // the pressure sensor, or no sensor at all
    }
    use.free_percent = free_percent(written_sectors, area_sectors(sensor_number));
    // free_percent comes back absent when the written count is not a decimal number; days_left
    // then stays absent too.
    if (use.free_percent) {
        use.days_left = days_left(*use.free_percent, sensor_number, rate_index);
    }
    return use;
}

AreaUse area_use(const DeviceRecord &record, int sensor_number) {
    const DeviceRecord::Text *written = written_sectors(record, sensor_number);
    if (written == nullptr) {
        return AreaUse();
    }
    return area_use(sensor_number, *written, effective_rate_index(record, sensor_number));
}

const DeviceRecord::Text *written_sectors(const DeviceRecord &record, int sensor_number) {
    switch (sensor_number) {
    case SensorAcc:
        return &record.sensor1;
    case SensorMag:
        return &record.sensor2;
    case SensorLight:
        return &record.sensor4;
    case SensorTemp:
        return &record.sensor5;
    default:
        return nullptr;
    }
}

int effective_rate_index(const DeviceRecord &record, int sensor_number) {
    if (sensor_number == SensorAcc) {
        // effective_value settles between the user and the factory parameter; a rate text the
        // table cannot index, or none at all, gives box index 0.
        return acc_rate_index(effective_value(record.qv_user_parameter_acc_sample_rate,
                                              record.qv_factory_parameter_acc_sample_rate))
            .value_or(0);
    }
    if (sensor_number == SensorMag) {
        return mag_rate_index(effective_value(record.qv_user_parameter_mag_sample_rate,
                                              record.qv_factory_parameter_mag_sample_rate))
            .value_or(0);
    }
    return 0;
}

} // namespace kalvor
