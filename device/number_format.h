#pragma once

#include <QString>

// Numbers as the window and the files show them: ASCII digits and a point as decimal
// separator, whatever the user's locale.
namespace kalvor {

// The fixed-point forms "{:.Nf}" (min_width 0) and "{:0W.Nf}" (min_width W): the exact
// binary value of `value` rounded to `decimals` decimals (0..40), a value exactly halfway
// going to the even last digit, as printf and std::format round. A negative value keeps
// its '-' even when it rounds to zero (-0.001 -> "-0.00"). Zeros are filled in after the
// sign up to `min_width` characters. Infinity and NaN read "inf", "-inf" and "nan",
// filled with spaces instead.
//   format_fixed(98.125, 2) -> "98.12"      format_fixed(5.25, 2, 5) -> "05.25"
//   format_fixed(-1.9, 2, 5) -> "-1.90"     format_fixed(1265.625, 2) -> "1265.62"
QString format_fixed(double value, int decimals, int min_width = 0);

// 812 B, 10.5 KB, 1.00 MB, 2.34 GB (1 KB = 1024 bytes): three digits at most from 1 KB on.
QString format_bytes(double bytes);

// Part of a whole, both in the whole's unit, the unit once: "4.7/16 KB", "0.5/1 KB",
// "812/1000 B". Each is cut down to a tenth of the unit (never rounded up), so the part reads
// as the whole only once it is whole; a whole number of units drops its ".0" ("16", "1.5").
// The units are format_bytes' units.
QString format_bytes_of(qint64 part, qint64 whole);

// 0:07, 12:05, 3:02:09 (hours:minutes:seconds, seconds rounded down; below 0 as 0).
QString format_duration(qint64 ms);

} // namespace kalvor
