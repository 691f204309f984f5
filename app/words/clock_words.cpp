/*
 * Turns a count of seconds into words from the two units split_duration returns, then wraps that
 * into an offset phrase and a status-bar sentence. Both offset functions handle zero themselves
 * and take the length from offset_length, so only the sign decides "behind" or "ahead".
 */
#include "app/words/clock_words.h"

#include "device/clock_offset.h"

namespace kalvor {

namespace {

// One and many of each unit, in the order of TimeUnit.
constexpr const char *kUnitNames[][2] = {{"year", "years"}, {"month", "months"}, {"day", "days"},
                                         {"h", "h"},        {"min", "min"},      {"s", "s"}};

// Indexes kUnitNames by the integer value of the TimeUnit, so the table's rows must keep that
// enum's order. The singular column is used only for a count of exactly 1: "1 day" but "0 days"
// and "2 days".
QString amount(const TimeAmount &a) {
    return QStringLiteral("%1 %2").arg(a.count).arg(
        QLatin1String(kUnitNames[static_cast<int>(a.unit)][a.count == 1 ? 0 : 1]));
}

} // namespace

QString duration_words(quint64 seconds) {
    const DurationParts parts = split_duration(seconds);
    QString words = amount(parts.first);
    // A second unit of zero is dropped, so 3600 s gives "1 h", not "1 h 0 min".
    if (parts.second.count > 0) {
        words += QLatin1Char(' ') + amount(parts.second);
    }
    return words;
}

QString clock_offset_words(qint64 offset) {
    if (offset == 0) {
        return QStringLiteral("on time");
    }
    return duration_words(offset_length(offset)) +
           (offset < 0 ? QStringLiteral(" behind") : QStringLiteral(" ahead"));
}

QString logger_clock_sentence(qint64 offset) {
    if (offset == 0) {
        return QStringLiteral("Logger clock on time with the PC");
    }
    return QStringLiteral("Logger clock %1 %2")
        .arg(duration_words(offset_length(offset)),
             offset < 0 ? QStringLiteral("behind the PC") : QStringLiteral("ahead of the PC"));
}

} // namespace kalvor
