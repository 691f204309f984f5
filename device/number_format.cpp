/*
 * Formats numbers for display with ASCII digits whatever the locale. format_fixed uses
 * std::to_chars and then pads with zeros or spaces. format_bytes scales by 1024 up to GB and uses
 * fewer decimals as the number grows. format_bytes_of picks its unit from the whole and cuts both
 * numbers down to tenths using integer arithmetic only. format_duration gives m:ss, or h:mm:ss
 * from one hour on.
 */
#include "device/number_format.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace kalvor {

QString format_fixed(double value, int decimals, int min_width) {
    // Clamping to 40 decimals keeps the 360-character buffer large enough for the longest output:
    // up to 309 integer digits, a sign, the point and 40 decimals.
    decimals = std::clamp(decimals, 0, 40);
    // The largest double has 309 digits before the point.
    std::array<char, 320 + 40> buffer{};
    // std::to_chars rounds the exact value, ties to even, and never consults the locale.
    const std::to_chars_result r = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                                 value, std::chars_format::fixed, decimals);
    // to_chars writes no terminator; r.ptr marks where the text ends.
    QString text = QString::fromLatin1(buffer.data(), static_cast<int>(r.ptr - buffer.data()));
    if (text.size() < min_width) {
        if (std::isfinite(value)) {
            // Zeros go in after a leading '-'. For example, format_fixed(-1.5, 1, 6) turns "-1.5"
            // into "-001.5".
            const int at = text.startsWith(QLatin1Char('-')) ? 1 : 0;
            text.insert(at, QString(min_width - text.size(), QLatin1Char('0')));
        } else {
            // A non-finite value is padded with spaces in front, so "inf" at width 5 becomes "
            // inf".
            text.prepend(QString(min_width - text.size(), QLatin1Char(' ')));
        }
    }
    return text;
}

QString format_bytes(double bytes) {
    const QLocale c = QLocale::c();
    if (bytes < 1024.0) {
        // Below 1024 the count is truncated to a whole number of bytes: 812.7 gives "812 B".
        return c.toString(static_cast<qint64>(bytes)) + QStringLiteral(" B");
    }
    const char *units[] = {"KB", "MB", "GB"};
    double v = bytes / 1024.0;
    int u = 0;
    // Scaling stops at GB (u = 2). Anything larger stays in GB, so 4096 GB reads "4096 GB".
    while (v >= 1024.0 && u < 2) {
        v /= 1024.0;
        ++u;
    }
    // The decimals fall as the value grows, keeping three digits in most cases: 1.5 gives "1.50",
    // 10.5 gives "10.5", 234.4 gives "234".
    const int decimals = v < 10.0 ? 2 : (v < 100.0 ? 1 : 0);
    return c.toString(v, 'f', decimals) + QLatin1Char(' ') + QLatin1String(units[u]);
}

QString format_bytes_of(qint64 part, qint64 whole) {
    part = std::max<qint64>(part, 0);
    whole = std::max<qint64>(whole, 0);
    if (whole < 1024) {
        return QStringLiteral("%1/%2 B").arg(part).arg(whole);
    }
    const char *units[] = {"KB", "MB", "GB"};
    qint64 unit = 1024;
    int u = 0;
    // The unit comes from the whole alone, and the part shares it. A whole of 16384 stays at unit
    // 1024 (KB), because 16384 / 1024 = 16 is below 1024.
    while (whole / unit >= 1024 && u < 2) {
        unit *= 1024;
        ++u;
    }
    // Tenths of the unit, cut down.
    const auto tenths = [unit](qint64 bytes) {
        // Splitting into quotient and remainder never multiplies the full byte count by 10. For
        // 4812 bytes in KB: 4 * 10 + 716 * 10 / 1024 = 40 + 6 = 46, which reads "4.6".
        return bytes / unit * 10 + bytes % unit * 10 / unit;
    };
    const qint64 p = tenths(part);
    const qint64 w = tenths(whole);
    const QString whole_text =
        w % 10 == 0 ? QString::number(w / 10) : QStringLiteral("%1.%2").arg(w / 10).arg(w % 10);
    return QStringLiteral("%1.%2/%3 %4")
        .arg(p / 10)
        .arg(p % 10)
        .arg(whole_text, QLatin1String(units[u]));
}

QString format_duration(qint64 ms) {
    // Negative milliseconds count as 0, and the seconds are rounded down: 1999 ms is 1 s.
    const qint64 s = ms < 0 ? 0 : ms / 1000;
    const qint64 h = s / 3600;
    const qint64 m = (s / 60) % 60;
    const qint64 sec = s % 60;
    if (h > 0) {
        // 10929000 ms is 10929 s: 3 h, then 129 s is 2 min 9 s, so the text is "3:02:09".
        return QString::asprintf("%lld:%02lld:%02lld", h, m, sec);
    }
    return QString::asprintf("%lld:%02lld", m, sec);
}

} // namespace kalvor
