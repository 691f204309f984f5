/*
 * Runs one job on several serial ports at once and prints one summary line per port, in the order
 * the ports were given. run_on_ports starts a Qt thread for each port. That thread opens the port
 * and, when set_only_loggers is on, first probes it for a logger; it then runs the job on a
 * SerialLine, closes the port and hands its result over through a shared mutex and condition
 * variable. The main thread waits on the slots in turn, routes each line by exit code and
 * Summaries choice, and returns the highest code. The text helpers turn open failures, failed
 * read-outs and warnings into one-line messages.
 */
#include "cli/ports.h"

#include "cli/cli.h"
#include "cli/output.h"
#include "device/control_characters.h"
#include "link/line.h"
#include "ops/port.h"
#include "ops/port_probe.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace kalvor::cli {

namespace {

// The system's reason, what to check, and how to get access when the system refused it.
QString open_failure_summary(const QString &name, const ops::OpenFailure &f) {
    // A port held by another process gets a message of its own; the holder's process number is
    // added only when it is above 0.
    if (f.in_use) {
        const QString who =
            f.holder_pid > 0 ? QStringLiteral(" (process %1)").arg(f.holder_pid) : QString();
        return QStringLiteral("Could not open the port %1: it is in use by another program%2; "
                              "close that program and run the command again")
            .arg(name, who);
    }
    QString text = QStringLiteral("Could not open the port %1: %2; check the port name "
                                  "(kalvor-cli ports) and that no other program uses it")
                       .arg(name, f.reason);
    // The permission advice is appended to the general message, so the system's reason comes first
    // and the advice follows it.
    if (f.permission_denied) {
#ifdef Q_OS_WIN
        text += QStringLiteral("; Windows refuses a port that another program has open: close "
                               "that program and run the command again");
#else
        // With no owning group known, or with root as the owner, the advice only names dialout as
        // the usual group; otherwise it names the port's actual group in the usermod line.
        if (f.group.isEmpty() || f.group == QLatin1String("root")) {
            text += QStringLiteral("; Your user may not use %1. Add it to the group that owns "
                                   "the port (usually dialout), then log out and log in again.")
                        .arg(f.location);
        } else {
            text += QStringLiteral("; Your user may not use %1: the port belongs to the group "
                                   "%2. Add your user to it (sudo usermod -aG %2 $USER), then "
                                   "log out and log in again.")
                        .arg(f.location, f.group);
        }
#endif
    }
    return text;
}

QString not_a_logger_reason(const ops::ReadoutResult &r) {
    switch (r.not_a_logger) {
    case ops::NotALogger::AnnouncedTooMuch:
        return QStringLiteral("its reply announced %1 bytes of parameters; a logger sends at "
                              "most %2")
            .arg(r.announced)
            .arg(kMaxParameterSetSize);
    case ops::NotALogger::SentNothing:
        return QStringLiteral("it announced %1 bytes of parameters and sent none").arg(r.announced);
    case ops::NotALogger::NoParameter:
    case ops::NotALogger::None:
        break;
    }
    // NoParameter and None both end here, and the message counts the bytes that did arrive.
    return QStringLiteral("none of the %1 bytes it sent holds a parameter a logger reports")
        .arg(r.arrived);
}

// A warning of a read-out that delivered its set.
QString warning_text(const ops::ReadoutWarning &w) {
    switch (w.kind) {
    case ops::ReadoutWarning::Kind::SetCutShort:
        return QStringLiteral("the parameter set was cut short (%1 of %2 bytes arrived); the "
                              "values shown may be incomplete")
            .arg(w.arrived)
            .arg(w.announced);
    case ops::ReadoutWarning::Kind::CrcMismatch:
        return QStringLiteral("the parameter set failed its CRC check; the values shown may be "
                              "corrupted");
    case ops::ReadoutWarning::Kind::ParametersCut:
        return QStringLiteral("%1 parameter(s) of the set arrived cut short and could not be "
                              "read; the values shown may be incomplete")
            .arg(w.cut);
    }
    return QString();
}

// Read once at the start of each run_on_ports call and copied into its threads, so switching it
// during a run leaves ports already started unaffected.
std::atomic<bool> g_only_loggers{false};

} // namespace

void set_only_loggers(bool on) {
    g_only_loggers = on;
}

// The read-out's warnings on standard error, one line each.
void print_readout_warnings(const QString &name, const ops::ReadoutResult &r) {
    for (const ops::ReadoutWarning &w : r.warnings) {
        err(QStringLiteral("kalvor-cli: %1: warning: %2\n").arg(name, warning_text(w)));
    }
}

// Every failed outcome maps to ExitNoAnswer and only the message differs: a lost port, an answer
// unlike a logger's, or, for any other outcome, no answer at all.
JobResult readout_failed(const ops::ReadoutResult &r, const QString &port_name) {
    JobResult j;
    j.code = ExitNoAnswer;
    if (r.outcome == ops::ReadoutOutcome::PortLost) {
        j.summary = QStringLiteral("the connection to %1 was lost (%2); check the cable")
                        .arg(port_name, r.lost_reason);
    } else if (r.outcome == ops::ReadoutOutcome::NotALogger) {
        j.summary = QStringLiteral("the device on %1 did not answer like a Kalvor Drevis logger "
                                   "(%2); check that this is the logger's port")
                        .arg(port_name, not_a_logger_reason(r));
    } else {
        j.summary = QStringLiteral("no answer from the logger on %1; check that it is plugged "
                                   "in and that this is its port")
                        .arg(port_name);
    }
    return j;
}

QDateTime now_utc() {
    return QDateTime::currentDateTimeUtc();
}

int run_on_ports(const QStringList &ports, const Job &job, Summaries summaries) {
    // Each result is handed over under the mutex and announced on the condition; this thread
    // waits there, not in the threads' own end, so that a signal (Ctrl-C) reaches its handler
    // at once and the hand-over is one that the race checkers see.
    struct Slot {
        QString port;
        // Set last under the mutex, after result and skipped, so a waiter that sees true also sees
        // both of them.
        bool finished = false;
        JobResult result;
        QString skipped; // --all-ports: why the port was skipped; empty: served
    };
    const bool only_loggers = g_only_loggers;
    std::mutex mutex;
    std::condition_variable finished;
    // Sized once before any thread starts; the threads hold raw pointers into it, so it must not
    // grow or reallocate afterwards.
    std::vector<Slot> runs(static_cast<size_t>(ports.size()));
    // Threads Qt knows: a port's notifiers work only there. Each port is created, used and
    // destroyed by its thread.
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < ports.size(); ++i) {
        Slot *slot = &runs[static_cast<size_t>(i)];
        slot->port = ports.at(i);
        // job, mutex and finished are captured by reference; they outlive every thread because the
        // loop below waits for each thread before this function returns.
        threads.emplace_back(QThread::create([slot, &job, &mutex, &finished, only_loggers] {
            JobResult result;
            QString skipped;
            ops::OpenFailure failure;
            std::unique_ptr<QSerialPort> port = ops::open_port(slot->port, &failure);
            if (!port) {
                result.code = ExitPort;
                result.summary = open_failure_summary(slot->port, failure);
                // An unopened port is marked skipped as well; with --all-ports it is then named
                // and left out, and otherwise its ExitPort result is reported.
                skipped = result.summary;
            } else {
                SerialLine line(*port);
                if (only_loggers) {
                    DeviceRecord record;
                    // The probe fills a record of its own, which is then dropped; the job
                    // afterwards works on the same open line.
                    const ops::ProbeResult probe = ops::probe_line(line, record, now_utc);
                    // Both a missing device ID and any other non-logger outcome mark the port
                    // skipped, each with its own reason.
                    if (probe.outcome == ops::ProbeOutcome::NoId) {
                        skipped = QStringLiteral("the device on %1 did not report a logger's "
                                                 "device ID")
                                      .arg(slot->port);
                    } else if (!probe.logger()) {
                        skipped = readout_failed(probe.readout, slot->port).summary;
                    }
                }
                // Without --all-ports the job always runs on an opened port; with it, the job runs
                // only when the probe found a logger.
                if (!only_loggers || skipped.isEmpty()) {
                    result = job(line, slot->port);
                }
                port->close();
            }
            // Without --all-ports nothing counts as skipped, so an open failure is reported as the
            // port's ExitPort result.
            if (!only_loggers) {
                skipped.clear();
            }
            // Announced under the lock: once the waiter has it back, this thread no longer
            // touches the condition.
            const std::lock_guard<std::mutex> hand_over(mutex);
            slot->result = std::move(result);
            slot->skipped = skipped;
            slot->finished = true;
            finished.notify_all();
        }));
        threads.back()->start();
    }
    int code = ExitOk;
    int served = 0;
    // Results are taken in port order, not in finishing order, so the output follows the arguments
    // even when a later port finishes first.
    for (size_t i = 0; i < runs.size(); ++i) {
        const Slot &s = runs[i];
        {
            std::unique_lock<std::mutex> lock(mutex);
            finished.wait(lock, [&s] { return s.finished; });
        }
        // Joining the thread after its announcement ensures it has ended before its QThread is
        // destroyed on return.
        threads[i]->wait();
        // A skipped port is named on standard error; it neither raises the exit code nor counts as
        // served.
        if (!s.skipped.isEmpty()) {
            err(QStringLiteral("kalvor-cli: %1: skipped, no logger: %2\n")
                    .arg(s.port, replace_control_characters(s.skipped)));
            continue;
        }
        ++served;
        // The port prefix is added only when more than one port was given, so a single-port run
        // prints the bare summary.
        const QString prefix = runs.size() > 1 ? s.port + QStringLiteral(": ") : QString();
        // Summaries carry the logger's texts (its state, its settings): no control character
        // of theirs reaches the terminal.
        const QString line =
            (s.result.bare ? s.result.summary
                           : replace_control_characters(prefix + s.result.summary)) +
            QLatin1Char('\n');
        // Successes always go to standard output. Under AllToOutput a failure's line goes there
        // too, with its cause on standard error; otherwise the line and the cause both go to
        // standard error.
        if (s.result.code == ExitOk) {
            out(line);
        } else if (summaries == Summaries::AllToOutput) {
            out(line);
            if (!s.result.cause.isEmpty()) {
                err(QStringLiteral("kalvor-cli: ") +
                    replace_control_characters(prefix + s.result.cause) + QLatin1Char('\n'));
            }
        } else {
            // The line and its cause are joined into a single err call, so they are written
            // together under the print lock.
            QString text = QStringLiteral("kalvor-cli: ") + line;
            if (!s.result.cause.isEmpty()) {
                text += QStringLiteral("kalvor-cli: ") +
                        replace_control_characters(prefix + s.result.cause) + QLatin1Char('\n');
            }
            err(text);
        }
        // Of the served ports, the highest exit code wins.
        code = std::max(code, s.result.code);
    }
    // With --all-ports and every port skipped, the result is ExitNoAnswer whatever codes the ports
    // gave.
    if (only_loggers && served == 0) {
        err(QStringLiteral("kalvor-cli: no port shows a logger; nothing was done\n"));
        return ExitNoAnswer;
    }
    return code;
}

} // namespace kalvor::cli
