#pragma once

#include "device/data_file.h"
#include "ops/download_progress.h"

#include <QDateTime>
#include <QString>
#include <atomic>
#include <functional>

namespace kalvor {
class Line;
}

namespace kalvor::ops {

// One download of a sensor's recorded blocks into a new sensor data file, run by the
// thread that owns the line. Only whole blocks whose CRC matched ever reach the file.
struct DownloadRequest {
    int sensor = 0;          // sensor number: 1, 2, 4 or 5
    quint32 start_block = 1; // first block, at least 1
    QString device_id;       // decimal, from the last read-out
    QDateTime created_utc;   // the time stamp of the file name
    QString folder;          // where the file goes; empty: the user's Documents folder
    // Tries per block: 1 asks once and ends at the first failed block; with more, a block
    // that fails its check (bad CRC, cut short, nothing) is asked for again once the line
    // has been quiet. A lost port is never retried.
    int block_attempts = 1;
    // Continue this earlier file of the same logger and sensor instead of creating one: its
    // blocks end right before start_block. Its header and whole blocks are checked first.
    QString resume_path;
};

// Attempts per block when the user asks for failed blocks to be retried.
constexpr int kRetryAttempts = 3;
// Before the block-count request, input is thrown away until the line has been quiet for
// kDrainQuietMs, for at most kDrainMaxMs; before a block is asked for again, until it has
// been quiet for kRetryQuietMs. Within a reply a line at 9600 baud is never that quiet.
constexpr int kDrainQuietMs = 200;
constexpr int kRetryQuietMs = 100;
constexpr int kDrainMaxMs = 2000;

// How a download ended.
enum class DownloadOutcome {
    Completed,       // every block from the start block to the count is in the file
    Stopped,         // stopped on request at a block boundary
    NotDownloadable, // the sensor has no download (pressure, or no such sensor)
    FileFailed,      // the data file could not be created, continued or written
    LineTalking,     // the line did not fall quiet before the count could be asked
    CountMissing,    // the logger did not report its block count
    CountAboveArea,  // the count is more than the sensor's area holds
    BlockFailed,     // a block failed its check on every attempt
    PortLost,        // the port went away
};

// What was wrong with one attempt at a block.
enum class BlockFault { None, Crc, Incomplete, PortLost };

struct DownloadResult {
    DownloadOutcome outcome = DownloadOutcome::Completed;
    bool file_created = false;
    bool failed = false;    // any outcome but Completed
    bool stopped = false;   // Stopped
    bool port_lost = false; // the port went away during the download
    QString port_lost_reason;
    quint32 block_count = 0;    // what the logger reported, once it was taken as the count
    quint32 reported_count = 0; // CountAboveArea: the count the logger sent
    quint32 capacity = 0;       // CountAboveArea: blocks the sensor's area holds
    int blocks_saved = 0;       // by this download (a continued file held others already)
    int blocks_in_file = 0;     // whole blocks in the file at the end
    int retries = 0;            // blocks asked for again
    quint32 next_block = 0;     // the block to start from to fetch the rest; 0: nothing left
    // BlockFailed, PortLost during a block: the block, what was wrong with its last attempt,
    // and the bytes of its reply that arrived of those expected (data and CRC).
    quint32 failed_block = 0;
    BlockFault fault = BlockFault::None;
    int reply_bytes = 0;
    int reply_expected = 0;
    // FileFailed: what failed with the data file (its path, the system's reason, the blocks
    // it kept).
    DataFileFailure file_failure;
    QString native_path;
    // The name the file was meant to have, native separators; it differs from native_path
    // when that name was taken and the file got a numbered one (took_free_name).
    QString requested_native_path;
    bool took_free_name = false;
    qint64 file_bytes = 0; // size of the file, header included
};

// The download's steps as they happen, for a log.
struct DownloadEvent {
    enum class Kind {
        Begin, // the file is open, `block` is the start block; the count is asked for next
        Count, // the count arrived (count)
        Block, // block `block` of `count` is asked for
        Retry, // block `block` failed with `fault` (reply_bytes of reply_expected arrived)
               // and is asked for again: attempt `attempt` of `attempts`
        End,   // the download is over: `result`
    };
    Kind kind = Kind::Begin;
    quint32 block = 0;
    quint32 count = 0;
    BlockFault fault = BlockFault::None;
    int reply_bytes = 0;
    int reply_expected = 0;
    int attempt = 0;
    int attempts = 0;
    const DownloadResult *result = nullptr; // End only
};

struct DownloadHooks {
    std::function<void(const DownloadEvent &)> event;  // each step, in order
    const std::atomic<bool> *stop = nullptr;           // set to stop at the next block boundary
    std::atomic<quint32> *block_in_progress = nullptr; // the block being fetched, when set
    // Fixed protocol waits. By default each wait ends its time after the later of the
    // previous wait's end and the last reply's arrival (Line::arrival_us), to the
    // microsecond on the line's clock, so work done meanwhile (the file write, the log
    // items, a late wake-up) is absorbed while no reply is ever followed by a frame sooner
    // than the protocol's waits allow. A hook here is called with the wait's length instead.
    std::function<void(int ms)> sleep;
    // Progress: called after the count, after saved blocks (at most every
    // progress_interval_ms) and once at the end (finished set).
    std::function<void(const DownloadProgress &)> progress;
    int progress_interval_ms = 250;
    ProgressEstimator::Clock clock_ms; // for the estimate; default a steady clock
};

DownloadResult run_block_download(Line &line, const DownloadRequest &request,
                                  const DownloadHooks &hooks);

} // namespace kalvor::ops
