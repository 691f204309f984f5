#pragma once

#include <QString>
#include <QtGlobal>

// The logger clock's offset from the PC in words, for the status bar.
//
// A length of time is given in the largest unit it fills and the next smaller one, truncated
// (never rounded up): "59 s", "1 min 1 s", "2 h 5 min", "3 days 4 h", "2 months 3 days",
// "4 years 9 months". The units are s, min, h, day(s), month(s) and year(s); a year is the
// mean Gregorian year of 365.2425 days (31556952 s) and a month a twelfth of it (2629746 s,
// 30 days 10 h 29 min 6 s), so that the words depend on the length alone, not on the dates.
// A second unit of 0 is left out ("1 h", not "1 h 0 min").
namespace kalvor {

// Seconds since 1970-01-01 00:00:00 UTC of the logger's epoch, 2000-01-01 00:00:00 UTC.
constexpr qint64 kDeviceEpochUnixSeconds = 946684800;

// The length `seconds` (> 0) in words; 0 gives "0 s".
QString duration_words(quint64 seconds);

// `offset` is the logger's time minus the PC's time, in seconds: "2 min 31 s behind" (the
// logger's clock is late, offset < 0), "41 s ahead" (offset > 0) or "on time" (0).
QString clock_offset_words(qint64 offset);

// The whole sentence: "Logger clock 2 min 31 s behind the PC", "Logger clock 41 s ahead of
// the PC" or "Logger clock on time with the PC".
QString logger_clock_sentence(qint64 offset);

// Logger time minus PC time for a logger time read as seconds since 2000-01-01 00:00:00 UTC
// and the PC's UTC as seconds since 1970-01-01 00:00:00 UTC.
inline qint64 clock_offset(quint32 device_time, qint64 pc_unix_seconds) {
    return kDeviceEpochUnixSeconds + static_cast<qint64>(device_time) - pc_unix_seconds;
}

} // namespace kalvor
