#pragma once

#include "cli/arguments.h"
#include "cli/ports.h"
#include "device/visit_plan.h"
#include "ops/visit.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>

namespace kalvor {
class Line;
}

// kalvor-cli download all: every sensor with data that the visit does not hold whole, one
// after another, each into its own data file as the single download writes it.
namespace kalvor::cli {

struct AllOptions {
    QString folder; // --out, or the Documents folder
    // --by-logger: a logger's files go to <folder>/<ID>/<YYYY-MM-DD>/ (logger_folder.h).
    bool by_logger = false;
    int attempts = 3;                        // tries per block
    bool show_progress = false;              // a progress line per sensor on standard output
    bool many = false;                       // several loggers: every line starts with the port
    const std::atomic<bool> *stop = nullptr; // Ctrl-C and the like: ends at a block's end
};

// How the downloads of a visit are set up, and the hooks that say each sensor's outcome as
// download_all_sensors does; `visit` outlives the hooks.
ops::DownloadSetup download_setup(const AllOptions &options);
ops::VisitHooks download_hooks(const QString &port_name, const ops::LoggerVisit &visit,
                               const AllOptions &options);

// Runs the downloads `visit` plans for `counts`: one line for each sensor fetched (its
// cause under it when it failed) and one for each sensor whose count was not read.
QList<ops::SensorRun> download_all_sensors(Line &line, const QString &port_name,
                                           ops::LoggerVisit &visit, const BlockCounts &counts,
                                           const AllOptions &options);

// What the downloads came to, for the logger's summary line.
struct DownloadsSummary {
    int code = 0; // the worst ExitCode of the downloads
    QString text; // "3 of 4 sensor(s) downloaded completely (not complete: Temp.)"
};
DownloadsSummary summarise_downloads(const QList<ops::SensorRun> &runs);

// --retries and --out, shared with visit. False (with the message printed) on a bad value.
bool parse_all_options(const Parsed &p, const QString &command, int ports, AllOptions *options);

// The sensor's name as the logger's files show it ("Acc."), and a list of them.
QString sensor_shown(int sensor);
QString sensors_shown(const QList<int> &sensors);

// The start of every line about one logger's port when several are served.
QString port_prefix(const AllOptions &options, const QString &port_name);

int cmd_download_all(const Parsed &p, const QStringList &ports);

// Where a logger's files go: the folder, or with --by-logger the logger's folder of the day
// its visit began (`visit_start_utc`, the first read-out's time).
QString files_folder(const QString &folder, bool by_logger, const QString &device_id,
                     const QDateTime &visit_start_utc);

} // namespace kalvor::cli
