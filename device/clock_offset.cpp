#include "device/clock_offset.h"

namespace kalvor {

namespace {

struct Unit {
    quint64 seconds;
    const char *one;
    const char *many;
};

// Largest first. s, min and h have no plural.
constexpr Unit kUnits[] = {
    {31556952, "year", "years"}, {2629746, "month", "months"},
    {86400, "day", "days"},      {3600, "h", "h"},
    {60, "min", "min"},          {1, "s", "s"},
};
constexpr int kUnitCount = static_cast<int>(sizeof(kUnits) / sizeof(kUnits[0]));

QString amount(quint64 count, const Unit &unit) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? unit.one : unit.many));
}

quint64 magnitude(qint64 offset) {
    // Negating the smallest qint64 would overflow; its magnitude still fits a quint64.
    return offset < 0 ? quint64(0) - static_cast<quint64>(offset) : static_cast<quint64>(offset);
}

} // namespace

QString duration_words(quint64 seconds) {
    for (int i = 0; i < kUnitCount; ++i) {
        const Unit &unit = kUnits[i];
        if (seconds < unit.seconds) {
            continue;
        }
        QString words = amount(seconds / unit.seconds, unit);
        if (i + 1 < kUnitCount) {
            const Unit &next = kUnits[i + 1];
            const quint64 rest = (seconds % unit.seconds) / next.seconds;
            if (rest > 0) {
                words += QLatin1Char(' ') + amount(rest, next);
            }
        }
        return words;
    }
    return QStringLiteral("0 s");
}

QString clock_offset_words(qint64 offset) {
    if (offset == 0) {
        return QStringLiteral("on time");
    }
    return duration_words(magnitude(offset)) +
           (offset < 0 ? QStringLiteral(" behind") : QStringLiteral(" ahead"));
}

QString logger_clock_sentence(qint64 offset) {
    if (offset == 0) {
        return QStringLiteral("Logger clock on time with the PC");
    }
    return QStringLiteral("Logger clock %1 %2")
        .arg(duration_words(magnitude(offset)),
             offset < 0 ? QStringLiteral("behind the PC") : QStringLiteral("ahead of the PC"));
}

} // namespace kalvor
