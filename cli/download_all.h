#pragma once

#include "cli/arguments.h"
#include "cli/ports.h"
#include "device/visit_plan.h"
#include "ops/block_download.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace kalvor {
class Line;
}

// kalvor-cli download all: every sensor with data, one after another, each into its own
// data file as the single download writes it.
namespace kalvor::cli {

struct AllOptions {
    QString folder;
    int attempts = 3;                        // tries per block
    bool show_progress = false;              // a progress line per sensor on standard output
    bool many = false;                       // several loggers: every line starts with the port
    const std::atomic<bool> *stop = nullptr; // Ctrl-C and the like: ends at a block's end
};

// One sensor's download within a download of all.
struct SensorRun {
    int sensor = 0;
    QDateTime started_utc;
    ops::DownloadResult result;
    JobResult report; // the single download's summary and cause
};

// Downloads each sensor with data in `counts` from block 1, prints one line for it (its
// cause under it when it failed) and calls `done` after it. Stops after a sensor whose
// download lost the port, and once a stop was asked for.
QList<SensorRun> download_all_sensors(Line &line, const QString &port_name,
                                      const BlockCounts &counts, const QString &device_id,
                                      const AllOptions &options,
                                      const std::function<void(const SensorRun &)> &done);

// The block counts of a read-out, by sensor number.
BlockCounts counts_of(const std::optional<quint32> (&block_count)[6]);

// --retries and --out, shared with visit. False (with the message printed) on a bad value.
bool parse_all_options(const Parsed &p, const QString &command, int ports, AllOptions *options);

// The sensor's name as the logger's files show it ("Acc.").
QString sensor_shown(int sensor);

int cmd_download_all(const Parsed &p, const QStringList &ports);

} // namespace kalvor::cli
