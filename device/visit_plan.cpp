/*
 * Decides what a visit may do next with each sensor's data: whether to fetch it, from which block
 * and into which file, and whether erasing would lose blocks. DownloadedBlocks keeps the saved
 * blocks as sorted, merged ranges. Its missing and first_gap walk those ranges against a count.
 * check_erase and plan_downloads judge a SensorLedger through them, together with the count seen
 * at the sensor's last download. Per-sensor data sits in six-slot arrays indexed by sensor number,
 * and erase_mask_of ORs the chosen sensors' masks.
 */
#include "device/visit_plan.h"

#include "device/memory_map.h"

#include <algorithm>
#include <array>

namespace kalvor {

QList<int> downloadable_sensors() {
    QList<int> sensors;
    for (int n = SensorAcc; n <= SensorTemp; ++n) {
        // sensor_info may return null for a number in the loop; such numbers are skipped.
        const SensorInfo *s = sensor_info(n);
        if (s != nullptr && downloadable(*s)) {
            sensors << n;
        }
    }
    return sensors;
}

QList<int> sensors_with_data(const BlockCounts &counts) {
    QList<int> sensors;
    for (int n : downloadable_sensors()) {
        if (counts[static_cast<size_t>(n)].value_or(0) > 0) {
            sensors << n;
        }
    }
    return sensors;
}

void DownloadedBlocks::add(quint32 first, quint32 last) {
    // Blocks count from 1, so a first of 0 is raised to 1; a last of 0 then makes the range empty.
    first = std::max<quint32>(first, 1);
    if (last < first) {
        return;
    }
    QList<QPair<quint32, quint32>> merged;
    bool placed = false;
    // A single pass keeps the list sorted: ranges wholly below stay in place, the new range goes
    // in before the first range wholly above, and the rest are absorbed into it.
    for (const auto &r : m_ranges) {
        // Ranges that overlap or touch the new one (r.second + 1 == first) become one.
        const bool before = r.second < first && first - r.second > 1;
        // Mirrors the test above: a range starting at last + 1 still touches and is merged.
        const bool after = r.first > last && r.first - last > 1;
        if (before) {
            merged << r;
        } else if (after) {
            if (!placed) {
                merged << qMakePair(first, last);
                placed = true;
            }
            merged << r;
        } else {
            // Example: ranges (3,6),(8,9), add (5,7): (3,6) overlaps, giving 3..7; (8,9) starts at
            // 7 + 1, so it touches, giving the single range (3,9).
            first = std::min(first, r.first);
            last = std::max(last, r.second);
        }
    }
    // No range lay wholly above, so the merged range goes last.
    if (!placed) {
        merged << qMakePair(first, last);
    }
    m_ranges = merged;
}

// Sums the held blocks that fall within 1..count and stops at the first range past count, which
// sorting allows. Example: ranges (1,5),(8,20), count 10: held = 5 + 3 = 8, so missing is 2.
quint32 DownloadedBlocks::missing(quint32 count) const {
    quint32 held = 0;
    for (const auto &r : m_ranges) {
        if (r.first > count) {
            break;
        }
        held += std::min(r.second, count) - r.first + 1;
    }
    return count - held;
}

// Example: ranges (1,5),(8,20), count 10: range (1,5) moves next to 6, then 8 > 6 gives the gap
// (6,7). With no ranges and count 3 the answer is (1,3).
std::optional<QPair<quint32, quint32>> DownloadedBlocks::first_gap(quint32 count) const {
    quint32 next = 1; // the first block not known to be held
    for (const auto &r : m_ranges) {
        if (next > count) {
            break;
        }
        if (r.first > next) {
            return qMakePair(next, std::min(r.first - 1, count));
        }
        // A range reaching count covers every block from next onward.
        if (r.second >= count) {
            return std::nullopt;
        }
        next = std::max(next, r.second + 1);
    }
    if (next > count) {
        return std::nullopt;
    }
    return qMakePair(next, count);
}

EraseCheck check_erase(int sensor, std::optional<quint32> count_now, const SensorLedger &ledger,
                       std::optional<bool> recording) {
    EraseCheck c;
    c.sensor = sensor;
    if (!count_now.has_value()) {
        c.verdict = EraseVerdict::CountUnknown;
        return c;
    }
    c.count = *count_now;
    if (c.count == 0) {
        return c; // nothing to lose
    }
    // Checked before the blocks: blocks saved up to a larger count would otherwise make the
    // smaller count look fully held.
    if (ledger.count_at_download && c.count < *ledger.count_at_download) {
        c.verdict = EraseVerdict::CountFell;
        c.count_before = *ledger.count_at_download;
        return c;
    }
    // Growth is reported only for a complete ledger; an incomplete one falls through to the
    // missing count, which then includes the new blocks.
    if (ledger.complete() && c.count > *ledger.count_at_download) {
        c.verdict = EraseVerdict::CountGrown;
        c.grown_by = c.count - *ledger.count_at_download;
        return c;
    }
    c.not_downloaded = ledger.blocks.missing(c.count);
    if (c.not_downloaded > 0) {
        c.verdict = EraseVerdict::NotDownloaded;
        const auto gap = ledger.blocks.first_gap(c.count);
        c.first_missing = gap ? gap->first : 0;
        c.last_missing = gap ? gap->second : 0;
        return c;
    }
    // An unknown recording state counts as recording, so Safe needs a known false.
    if (recording.value_or(true)) {
        c.verdict = EraseVerdict::Recording;
    }
    return c;
}

QList<SensorPlan> plan_downloads(const VisitLedger &ledger, const BlockCounts &counts,
                                 const StartBlocks &starts) {
    QList<SensorPlan> plans;
    for (int n : downloadable_sensors()) {
        const size_t i = static_cast<size_t>(n);
        const SensorLedger &l = ledger[i];
        SensorPlan p;
        p.sensor = n;
        if (!counts[i]) {
            p.kind = SensorPlanKind::CountUnknown;
            plans << p;
            continue;
        }
        p.count = *counts[i];
        const bool fell = l.count_at_download && p.count < *l.count_at_download;
        if (p.count == 0) {
            p.kind = SensorPlanKind::NoData;
        } else if (!fell && l.blocks.holds_all(p.count) && !l.blocks.empty()) {
            p.kind = SensorPlanKind::Complete;
        } else if (!fell && !l.file.isEmpty() && l.file_next >= 1 && l.file_next <= p.count) {
            p.kind = SensorPlanKind::Continue;
            p.from = l.file_next;
            p.file = l.file;
        } else {
            p.kind = SensorPlanKind::Fresh;
            // A start block of 0 is raised to 1.
            p.from = std::max<quint32>(1, starts[i].value_or(1));
        }
        plans << p;
    }
    return plans;
}

QList<int> completely_downloaded(const VisitLedger &ledger) {
    QList<int> sensors;
    for (int n : downloadable_sensors()) {
        const SensorLedger &l = ledger[static_cast<size_t>(n)];
        // complete() guarantees count_at_download is set, so the dereference is valid; a count of
        // 0 is left out.
        if (l.complete() && *l.count_at_download > 0) {
            sensors << n;
        }
    }
    return sensors;
}

quint8 erase_mask_of(const QList<int> &sensors) {
    quint8 mask = 0;
    for (int n : sensors) {
        if (const SensorInfo *s = sensor_info(n)) {
            // Sensor numbers without info add no bits.
            mask = static_cast<quint8>(mask | s->erase_mask);
        }
    }
    return mask;
}

} // namespace kalvor
