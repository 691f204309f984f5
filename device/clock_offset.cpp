/*
 * Splits a length in seconds into the largest unit it fills and the next smaller one, walking the
 * unit table largest first.
 */
#include "device/clock_offset.h"

namespace kalvor {

DurationParts split_duration(quint64 seconds) {
    constexpr int kUnits = static_cast<int>(sizeof(kUnitSeconds) / sizeof(kUnitSeconds[0]));
    DurationParts parts;
    for (int i = 0; i < kUnits; ++i) {
        // Seconds are never skipped, so 0 s still gives 0 s and the loop always returns; 3725 s
        // gives 1 h 2 min.
        if (seconds < kUnitSeconds[i] && i + 1 < kUnits) {
            continue;
        }
        parts.first = {seconds / kUnitSeconds[i], TimeUnit(i)};
        if (i + 1 < kUnits) {
            parts.second = {(seconds % kUnitSeconds[i]) / kUnitSeconds[i + 1], TimeUnit(i + 1)};
        } else {
            parts.second = {0, TimeUnit::Second};
        }
        return parts;
    }
    return parts;
}

} // namespace kalvor
