#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

// What a service visit may do next with the logger's data: which sensors a "download all"
// fetches, which blocks this visit holds in whole, verified files, and whether erasing a
// sensor would lose blocks that no file of this visit holds.
namespace kalvor {

// Block counts by sensor number (index 1..5) as a read-out gave them; absent: not reported.
using BlockCounts = std::array<std::optional<quint32>, 6>;

// The sensors that can be downloaded, in the logger's order: acc, mag, light, temp.
QList<int> downloadable_sensors();

// The sensors a "download all" fetches, in the logger's order: every downloadable sensor
// whose count is above zero.
QList<int> sensors_with_data(const BlockCounts &counts);

// The blocks of one sensor that this visit saved in whole, verified files.
class DownloadedBlocks {
public:
    // Blocks first..last (counted from 1, both included) are in a file. An empty range
    // (last < first) adds nothing.
    void add(quint32 first, quint32 last);
    // Blocks of 1..count that no file of this visit holds.
    quint32 missing(quint32 count) const;
    bool holds_all(quint32 count) const { return missing(count) == 0; }
    bool empty() const { return m_ranges.isEmpty(); }
    // The first run of blocks of 1..count that no file holds; empty when none is missing.
    std::optional<QPair<quint32, quint32>> first_gap(quint32 count) const;

private:
    QList<QPair<quint32, quint32>> m_ranges; // sorted, disjoint and not touching
};

// One sensor in this visit: the blocks saved and the logger's count at its last download.
struct SensorLedger {
    DownloadedBlocks blocks;
    std::optional<quint32> count_at_download;
    // The last download of the sensor did not reach its count (stopped, failed, cut).
    bool last_download_incomplete = false;
    // The data file the sensor goes on in: its whole blocks end right before `file_next`.
    // Empty when no file of this visit can be continued (none yet, or it failed).
    QString file;
    quint32 file_first = 0; // the block the file begins with
    quint32 file_next = 0;
    // Every block up to the count of the last download is in a file of this visit.
    bool complete() const {
        return count_at_download.has_value() && !last_download_incomplete &&
               blocks.holds_all(*count_at_download);
    }
};

using VisitLedger = std::array<SensorLedger, 6>; // by sensor number, 1..5

enum class EraseVerdict {
    Safe,          // every block on the logger is in a file of this visit, or there is none
    CountUnknown,  // the logger did not report the sensor's count
    NotDownloaded, // `not_downloaded` blocks on the logger are in no file of this visit
    CountGrown,    // downloaded completely, but `grown_by` blocks were recorded since
    CountFell,     // the logger holds fewer blocks than at the download: not the same data
    Recording,     // downloaded completely, but recording is on: blocks keep coming
};

struct EraseCheck {
    int sensor = 0;
    EraseVerdict verdict = EraseVerdict::Safe;
    quint32 count = 0;          // the logger's count now
    quint32 not_downloaded = 0; // NotDownloaded: blocks in no file of this visit
    quint32 first_missing = 0;  // NotDownloaded: the first run of them, first..last
    quint32 last_missing = 0;
    quint32 grown_by = 0;     // CountGrown: blocks recorded since the download
    quint32 count_before = 0; // CountFell: the count at the download
    bool safe() const { return verdict == EraseVerdict::Safe; }
};

// Whether erasing `sensor` now loses blocks: `count_now` is the logger's count as just
// read, `recording` whether the logger records (unknown counts as recording: blocks may
// keep coming).
EraseCheck check_erase(int sensor, std::optional<quint32> count_now, const SensorLedger &ledger,
                       std::optional<bool> recording);

// What a download of every sensor does with one sensor, given what this visit holds.
enum class SensorPlanKind {
    Fresh,        // download into a new file from `from`
    Continue,     // go on in `file` from block `from`
    Complete,     // every block on the logger is in a file of this visit already
    NoData,       // the logger holds no block of it
    CountUnknown, // the logger did not report its count: it cannot be judged
};

struct SensorPlan {
    int sensor = 0;
    SensorPlanKind kind = SensorPlanKind::Fresh;
    quint32 count = 0; // the logger's count (not for CountUnknown)
    quint32 from = 1;  // Fresh, Continue: the first block to fetch
    QString file;      // Continue: the file to go on in
    bool to_fetch() const {
        return kind == SensorPlanKind::Fresh || kind == SensorPlanKind::Continue;
    }
};

// The first block of each sensor's new file when one is started (index 1..5); absent: 1.
using StartBlocks = std::array<std::optional<quint32>, 6>;

// A download of every sensor: each downloadable sensor, in the logger's order, with what
// to do about it. A sensor whose count fell since its download starts over in a new file;
// a sensor whose file can be continued goes on there; a new file starts at the sensor's
// start block, or at block 1.
QList<SensorPlan> plan_downloads(const VisitLedger &ledger, const BlockCounts &counts,
                                 const StartBlocks &starts = {});

// The sensors whose last download in this visit reached its count and found blocks: the
// ones "Erase downloaded sensors" and the command line's visit --erase may erase.
QList<int> completely_downloaded(const VisitLedger &ledger);

// The erase mask of exactly these sensors (their bits ORed); never the all-data mask, so a
// subset never erases the pressure area or a sensor left out. 0 for no sensor.
quint8 erase_mask_of(const QList<int> &sensors);

} // namespace kalvor
