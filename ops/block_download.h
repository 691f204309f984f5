#pragma once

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
};

struct DownloadResult {
    bool file_created = false;
    bool failed = false;    // a block failed, the count did not arrive, or a write failed
    bool stopped = false;   // stopped at a block boundary on request
    bool port_lost = false; // the port went away during the download
    QString port_lost_reason;
    quint32 block_count = 0; // what the logger reported
    int blocks_saved = 0;
    QString native_path;
};

struct DownloadHooks {
    std::function<void(const QString &)> log; // one item of the log terminal
    const std::atomic<bool> *stop = nullptr;  // set to stop at the next block boundary
    std::function<void(int ms)> sleep;        // fixed protocol waits; default QThread::msleep
};

DownloadResult run_block_download(QSerialPort &port, const DownloadRequest &request,
                                  const DownloadHooks &hooks);

} // namespace kalvor
