#include "device/number_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace kalvor {

QString format_fixed(double value, int decimals, int min_width) {
    decimals = std::clamp(decimals, 0, 40);
    // The largest double has 309 digits before the point.
    std::array<char, 320 + 40> buffer{};
    // std::to_chars rounds the exact value, ties to even, and never consults the locale.
    const std::to_chars_result r = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                                 value, std::chars_format::fixed, decimals);
    QString text = QString::fromLatin1(buffer.data(), static_cast<int>(r.ptr - buffer.data()));
    if (text.size() < min_width) {
        if (std::isfinite(value)) {
            const int at = text.startsWith(QLatin1Char('-')) ? 1 : 0;
            text.insert(at, QString(min_width - text.size(), QLatin1Char('0')));
        } else {
            text.prepend(QString(min_width - text.size(), QLatin1Char(' ')));
        }
    }
    return text;
}

} // namespace kalvor
