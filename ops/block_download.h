#pragma once

#include "ops/download_progress.h"

#include <QDateTime>
#include <QString>
#include <atomic>
#include <functional>

class QSerialPort;

namespace kalvor {

// One download of a sensor's recorded blocks into a new sensor data file, run by the
// thread that owns the port. Only whole blocks whose CRC matched ever reach the file.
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

struct DownloadResult {
    bool file_created = false;
    bool failed = false;    // a block failed, the count did not arrive, or a write failed
    bool stopped = false;   // stopped at a block boundary on request
    bool port_lost = false; // the port went away during the download
    QString port_lost_reason;
    quint32 block_count = 0; // what the logger reported
    int blocks_saved = 0;    // by this download (a continued file held others already)
    int retries = 0;         // blocks asked for again
    quint32 next_block = 0;  // the block to start from to fetch the rest; 0: nothing left
    QString native_path;
    qint64 file_bytes = 0; // size of the file, header included
};

struct DownloadHooks {
    std::function<void(const QString &)> log;          // one item of the log terminal
    const std::atomic<bool> *stop = nullptr;           // set to stop at the next block boundary
    std::atomic<quint32> *block_in_progress = nullptr; // the block being fetched, when set
    // Fixed protocol waits. By default each wait ends its time after the later of the
    // previous wait's end and the last reply's arrival, so work done meanwhile (the file
    // write, the log items) is absorbed while no reply is ever followed by a frame sooner
    // than the designed waits allow. A hook here is called with the designed time instead.
    std::function<void(int ms)> sleep;
    // Progress: called after the count, after saved blocks (at most every
    // progress_interval_ms) and once at the end (finished set).
    std::function<void(const DownloadProgress &)> progress;
    int progress_interval_ms = 250;
    ProgressEstimator::Clock clock_ms; // for the estimate; default a steady clock
};

DownloadResult run_block_download(QSerialPort &port, const DownloadRequest &request,
                                  const DownloadHooks &hooks);

} // namespace kalvor
