/*
 * Carries out `kalvor-cli download all`: for each logger it reads the parameters and requires the
 * device ID. It then builds an ops::LoggerVisit and lets it plan and run one download per sensor
 * from the read-out's block counts. download_hooks reports each sensor as it finishes, using
 * download_words from the single download. summarise_downloads then folds all the runs into one
 * exit code and one summary line. AllOptions, filled once by parse_all_options, is copied for each
 * port so that each logger can get its own folder.
 */
#include "cli/download_all.h"

#include "cli/cli.h"
#include "cli/download.h"
#include "cli/output.h"
#include "cli/stop_signals.h"
#include "cli/terminal.h"
#include "device/logger_folder.h"
#include "device/memory_map.h"
#include "kalvor_version.h"
#include "link/line.h"
#include "ops/readout.h"

#include <algorithm>

namespace kalvor::cli {

QString files_folder(const QString &folder, bool by_logger, const QString &device_id,
                     const QDateTime &visit_start_utc) {
    // Without --by-logger every logger writes into the same folder.
    return by_logger ? logger_day_folder(folder, device_id, visit_start_utc) : folder;
}

QString port_prefix(const AllOptions &o, const QString &port_name) {
    // With one port the lines carry no prefix.
    return o.many ? port_name + QStringLiteral(": ") : QString();
}

QString sensor_shown(int sensor) {
    const SensorInfo *s = sensor_info(sensor);
    // A sensor number without an entry is shown as the number itself.
    return s != nullptr ? QLatin1String(s->shown) : QString::number(sensor);
}

QString sensors_shown(const QList<int> &sensors) {
    QStringList names;
    for (int n : sensors) {
        names << sensor_shown(n);
    }
    return names.join(QStringLiteral(", "));
}

ops::DownloadSetup download_setup(const AllOptions &options) {
    ops::DownloadSetup setup;
    setup.folder = options.folder;
    setup.block_attempts = options.attempts;
    setup.clock_utc = now_utc;
    return setup;
}

// The returned `done` hook keeps a reference to `visit`, so the visit must outlive every call of
// it.
ops::VisitHooks download_hooks(const QString &port_name, const ops::LoggerVisit &visit,
                               const AllOptions &options) {
    const QString prefix = port_prefix(options, port_name);
    ops::VisitHooks hooks;
    hooks.stop = options.stop;
    if (options.show_progress) {
        // The two int arguments are ignored, and each update builds a new printer for the run's
        // sensor, so one hook serves every sensor.
        hooks.progress = [](const ops::DownloadProgress &p, int, int) {
            progress_printer(p.sensor)(p);
        };
    }
    hooks.done = [prefix, port_name, &visit](const ops::SensorRun &run) {
        // A sensor whose count was not read never starts, so it gets its own line on standard
        // error here.
        if (run.outcome == ops::SensorOutcome::CountUnknown) {
            err(QStringLiteral("kalvor-cli: %1%2 not downloaded: the read-out did not give its "
                               "block count\n")
                    .arg(prefix, sensor_shown(run.plan.sensor)));
            return;
        }
        // A run that never started prints nothing here; summarise_downloads counts it as not
        // started.
        if (!run.started) {
            return;
        }
        // A continued file holds the blocks from its first one up to where it goes on.
        const quint32 before = run.plan.kind == SensorPlanKind::Continue
                                   ? run.plan.from - visit.sensor(run.plan.sensor).file_first
                                   : 0;
        const JobResult report = download_words(port_name, run.request, run.result, before);
        // Successes go to standard output; failures go to standard error, with the cause on a
        // second line.
        if (report.code == ExitOk) {
            out(prefix + report.summary + QLatin1Char('\n'));
            return;
        }
        QString text = QStringLiteral("kalvor-cli: ") + prefix + report.summary + QLatin1Char('\n');
        if (!report.cause.isEmpty()) {
            text += QStringLiteral("kalvor-cli: ") + prefix + report.cause + QLatin1Char('\n');
        }
        err(text);
    };
    return hooks;
}

QList<ops::SensorRun> download_all_sensors(Line &line, const QString &port_name,
                                           ops::LoggerVisit &visit, const BlockCounts &counts,
                                           const AllOptions &options) {
    return visit.download(line, visit.plan(counts), download_setup(options),
                          download_hooks(port_name, visit, options));
}

// Each run counts once: NoData and CountUnknown runs are left out of the sensors with data, and
// every other outcome counts toward it. Any outcome that is not a full download raises the code to
// at least ExitDownload.
DownloadsSummary summarise_downloads(const QList<ops::SensorRun> &runs) {
    using ops::SensorOutcome;
    DownloadsSummary s;
    int with_data = 0;
    int complete = 0;
    QList<int> not_complete;
    QList<int> not_started;
    QList<int> unjudged;
    for (const ops::SensorRun &run : runs) {
        switch (run.outcome) {
        case SensorOutcome::NoData:
            break;
        case SensorOutcome::Complete:
        case SensorOutcome::AlreadyComplete:
            ++with_data;
            ++complete;
            break;
        case SensorOutcome::CountUnknown:
            unjudged << run.plan.sensor;
            s.code = std::max<int>(s.code, ExitDownload);
            break;
        case SensorOutcome::NotStarted:
            ++with_data;
            not_started << run.plan.sensor;
            s.code = std::max<int>(s.code, ExitDownload);
            break;
        case SensorOutcome::Incomplete:
        case SensorOutcome::Stopped:
        case SensorOutcome::Failed:
            ++with_data;
            not_complete << run.plan.sensor;
            s.code = std::max<int>(s.code, ExitDownload);
            break;
        }
    }
    // With 3 complete runs and 1 failed one, the text is "3 of 4 sensor(s) downloaded completely
    // (not complete: …)". If every run has an unknown count, the text is "0 of 0 …" with the
    // block-count note.
    s.text = with_data == 0 && unjudged.isEmpty()
                 ? QStringLiteral("no sensor held data")
                 : QStringLiteral("%1 of %2 sensor(s) downloaded completely")
                       .arg(complete)
                       .arg(with_data);
    QStringList notes;
    if (!not_complete.isEmpty()) {
        notes << QStringLiteral("not complete: %1").arg(sensors_shown(not_complete));
    }
    if (!not_started.isEmpty()) {
        notes << QStringLiteral("not started: %1").arg(sensors_shown(not_started));
    }
    if (!unjudged.isEmpty()) {
        notes << QStringLiteral("block count not read: %1").arg(sensors_shown(unjudged));
    }
    if (!notes.isEmpty()) {
        s.text += QStringLiteral(" (%1)").arg(notes.join(QStringLiteral("; ")));
    }
    return s;
}

// Uses the same --retries range as the single download (0 to 10, giving 1 to 11 tries). It prints
// its error with the given command name.
bool parse_all_options(const Parsed &p, const QString &command, int ports, AllOptions *options) {
    if (p.has(QStringLiteral("retries"))) {
        bool ok = false;
        const int retries = p.value(QStringLiteral("retries")).toInt(&ok);
        if (!ok || retries < 0 || retries > 10) {
            err(QStringLiteral("kalvor-cli %1: --retries takes 0 to 10\n").arg(command));
            return false;
        }
        options->attempts = retries + 1;
    }
    options->folder = folder_option(p);
    options->by_logger = p.has(QStringLiteral("by-logger"));
    options->many = ports > 1;
    // A progress line only for a person watching one logger; scripts get results only.
    options->show_progress = ports == 1 && is_terminal(stdout);
    options->stop = catch_stop_requests();
    return true;
}

int cmd_download_all(const Parsed &p, const QStringList &ports) {
    // All three options concern one sensor's file, and every sensor here starts from block 1 into
    // a new file.
    for (const char *option : {"start-block", "resume", "first-block"}) {
        if (p.has(QLatin1String(option))) {
            err(QStringLiteral("kalvor-cli download all: every sensor is downloaded from block "
                               "1 into a new file; --%1 goes with one sensor\n")
                    .arg(QLatin1String(option)));
            return ExitUsage;
        }
    }
    AllOptions options;
    if (!parse_all_options(p, QStringLiteral("download all"), ports.size(), &options)) {
        return ExitUsage;
    }
    return run_on_ports(ports, [options](Line &line, const QString &name) {
        DeviceRecord record;
        const ops::ReadoutResult r = ops::read_parameters(line, record, now_utc);
        if (!r.ok()) {
            return readout_failed(r, name);
        }
        print_readout_warnings(name, r);
        JobResult j;
        if (!record.qv_device_vl_id) {
            j.code = ExitNoAnswer;
            j.summary = QStringLiteral("the logger did not report its device ID; nothing was "
                                       "downloaded");
            return j;
        }
        const QString id = *record.qv_device_vl_id;
        ops::LoggerVisit visit(record, r.effects.device_time, r.requested_utc,
                               QLatin1String(KALVOR_VERSION));
        // Each port gets its own copy, so one logger's day folder does not leak to another.
        AllOptions mine = options;
        mine.folder = files_folder(options.folder, options.by_logger, id, r.requested_utc);
        const QList<ops::SensorRun> runs =
            download_all_sensors(line, name, visit, ops::counts_of(r), mine);
        const DownloadsSummary s = summarise_downloads(runs);
        j.code = s.code;
        // This test relies on the exact text summarise_downloads gives for no data, so a change to
        // that wording must be made in both places.
        j.summary =
            s.text == QLatin1String("no sensor held data")
                ? QStringLiteral("logger %1: no sensor holds data; nothing was downloaded").arg(id)
                : QStringLiteral("logger %1: %2").arg(id, s.text);
        // A lost port keeps the larger of the two codes and says why the other sensors are
        // missing.
        if (line.lost()) {
            j.code = std::max<int>(j.code, ExitNoAnswer);
            j.summary += QStringLiteral("; the port was lost, the other sensors were not "
                                        "downloaded");
        }
        return j;
    });
}

} // namespace kalvor::cli
