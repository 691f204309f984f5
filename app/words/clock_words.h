#pragma once

#include <QString>
#include <QtGlobal>

// The logger clock's offset from the PC in the window's words, for the status bar: the two
// largest units that fit (device/clock_offset.h), "s", "min" and "h" without a plural.
namespace kalvor {

// The length `seconds` in words: "59 s", "1 min 1 s", "3 days 4 h", "4 years 9 months"; a
// second unit of 0 is left out ("1 h"); 0 gives "0 s".
QString duration_words(quint64 seconds);

// `offset` is the logger's time minus the PC's time, in seconds: "2 min 31 s behind" (the
// logger's clock is late, offset < 0), "41 s ahead" (offset > 0) or "on time" (0).
QString clock_offset_words(qint64 offset);

// The whole sentence: "Logger clock 2 min 31 s behind the PC", "Logger clock 41 s ahead of
// the PC" or "Logger clock on time with the PC".
QString logger_clock_sentence(qint64 offset);

} // namespace kalvor
