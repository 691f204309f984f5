#pragma once

#include <QtGlobal>

// The logger clock's offset from the PC, and a length of time in the units it is told in.
//
// A length of time is given in the largest unit it fills and the next smaller one, truncated
// (never rounded up): 59 s, 1 min 1 s, 2 h 5 min, 3 days 4 h, 2 months 3 days, 4 years 9
// months. A year is the mean Gregorian year of 365.2425 days (31556952 s) and a month a
// twelfth of it (2629746 s, 30 days 10 h 29 min 6 s), so that the parts depend on the length
// alone, not on the dates.
namespace kalvor {

// Seconds since 1970-01-01 00:00:00 UTC of the logger's epoch, 2000-01-01 00:00:00 UTC.
constexpr qint64 kDeviceEpochUnixSeconds = 946684800;

// The units, largest first.
enum class TimeUnit { Year, Month, Day, Hour, Minute, Second };

// The seconds of each unit, in the order of TimeUnit.
constexpr quint64 kUnitSeconds[] = {31556952, 2629746, 86400, 3600, 60, 1};

struct TimeAmount {
    quint64 count = 0;
    TimeUnit unit = TimeUnit::Second;
};

// A length in the largest unit it fills (first) and the next smaller one (second, truncated).
// 0 s gives 0 seconds; a second part of 0 is there with count 0 (1 h 0 min is 1 h).
struct DurationParts {
    TimeAmount first;
    TimeAmount second;
};
DurationParts split_duration(quint64 seconds);

// The length of an offset, whichever way it goes; the smallest qint64 too.
inline quint64 offset_length(qint64 offset) {
    return offset < 0 ? quint64(0) - static_cast<quint64>(offset) : static_cast<quint64>(offset);
}

// Logger time minus PC time for a logger time read as seconds since 2000-01-01 00:00:00 UTC
// and the PC's UTC as seconds since 1970-01-01 00:00:00 UTC: negative when the logger's clock
// is behind the PC's, positive when ahead.
inline qint64 clock_offset(quint32 device_time, qint64 pc_unix_seconds) {
    return kDeviceEpochUnixSeconds + static_cast<qint64>(device_time) - pc_unix_seconds;
}

} // namespace kalvor
