#pragma once

#include "ops/readout.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace kalvor {
class Line;
}

// Running one job on several loggers at once: each port is opened, used and closed in a
// thread of its own, and each logger's result becomes one summary line.
namespace kalvor::cli {

// What a job reports back to the main thread.
struct JobResult {
    int code = 0;      // an ExitCode
    QString summary;   // one line, without the port
    QString cause;     // why it failed or is incomplete, on a line of its own; may be empty
    bool bare = false; // the summary is data (a JSON line): printed as it is, without the port
};

using Job = std::function<JobResult(Line &line, const QString &port_name)>;

// Where the summary lines go: a logger that failed to standard error with its cause, the
// others to standard output; or every logger's line to standard output and only the causes
// of failures to standard error.
enum class Summaries { ByOutcome, AllToOutput };

// --all-ports: every port is read first, and one whose read-out does not show a logger (it
// cannot be opened, does not answer, answers as something else or gives no device ID) is
// named on standard error and skipped; its status does not count. When no port shows a
// logger, the status is 4.
void set_only_loggers(bool on);

// Opens each port in a thread of its own, runs the job there and prints one summary line
// per logger (and the cause of a failure under it). Returns the highest exit status.
int run_on_ports(const QStringList &ports, const Job &job,
                 Summaries summaries = Summaries::ByOutcome);

// A read-out that failed is reported the same way by every command.
JobResult readout_failed(const ops::ReadoutResult &r, const QString &port_name);

// The read-out's warnings (cut-short set, bad CRC, cut parameters) on standard error.
void print_readout_warnings(const QString &port_name, const ops::ReadoutResult &r);

QDateTime now_utc();

} // namespace kalvor::cli
