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
    int code = 0;    // an ExitCode
    QString summary; // one line, without the port
    QString cause;   // why it failed or is incomplete, on a line of its own; may be empty
};

using Job = std::function<JobResult(Line &line, const QString &port_name)>;

// Opens each port in a thread of its own, runs the job there and prints one summary line
// per logger (and the cause of a failure under it). Returns the highest exit status.
int run_on_ports(const QStringList &ports, const Job &job);

// A read-out that failed is reported the same way by every command.
JobResult readout_failed(const ops::ReadoutResult &r, const QString &port_name);

// The read-out's warnings (cut-short set, bad CRC, cut parameters) on standard error.
void print_readout_warnings(const QString &port_name, const ops::ReadoutResult &r);

QDateTime now_utc();

} // namespace kalvor::cli
