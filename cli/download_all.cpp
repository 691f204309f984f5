#include "cli/download_all.h"

#include "cli/cli.h"
#include "cli/download.h"
#include "cli/output.h"
#include "cli/stop_signals.h"
#include "cli/terminal.h"
#include "device/memory_map.h"
#include "link/line.h"
#include "ops/readout.h"

#include <algorithm>

namespace kalvor::cli {

namespace {

QString prefix_of(const AllOptions &o, const QString &port_name) {
    return o.many ? port_name + QStringLiteral(": ") : QString();
}

} // namespace

QString sensor_shown(int sensor) {
    const SensorInfo *s = sensor_info(sensor);
    return s != nullptr ? QLatin1String(s->shown) : QString::number(sensor);
}

BlockCounts counts_of(const std::optional<quint32> (&block_count)[6]) {
    BlockCounts counts;
    std::copy(std::begin(block_count), std::end(block_count), counts.begin());
    return counts;
}

QList<SensorRun> download_all_sensors(Line &line, const QString &port_name,
                                      const BlockCounts &counts, const QString &device_id,
                                      const AllOptions &options,
                                      const std::function<void(const SensorRun &)> &done) {
    QList<SensorRun> runs;
    const QString prefix = prefix_of(options, port_name);
    for (int sensor : sensors_with_data(counts)) {
        SensorRun run;
        run.sensor = sensor;
        run.started_utc = now_utc();
        SensorDownload what;
        what.sensor = sensor;
        what.folder = options.folder;
        what.attempts = options.attempts;
        what.show_progress = options.show_progress;
        what.stop = options.stop;
        run.report = download_sensor(line, port_name, what, device_id, &run.result);
        if (run.report.code == ExitOk) {
            out(prefix + run.report.summary + QLatin1Char('\n'));
        } else {
            QString text =
                QStringLiteral("kalvor-cli: ") + prefix + run.report.summary + QLatin1Char('\n');
            if (!run.report.cause.isEmpty()) {
                text +=
                    QStringLiteral("kalvor-cli: ") + prefix + run.report.cause + QLatin1Char('\n');
            }
            err(text);
        }
        runs << run;
        if (done) {
            done(run);
        }
        if (line.lost() || (options.stop != nullptr && options.stop->load())) {
            break;
        }
    }
    return runs;
}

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
    options->many = ports > 1;
    // A progress line only for a person watching one logger; scripts get results only.
    options->show_progress = ports == 1 && is_terminal(stdout);
    options->stop = catch_stop_requests();
    return true;
}

int cmd_download_all(const Parsed &p, const QStringList &ports) {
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
        JobResult j;
        if (!record.qv_device_vl_id) {
            j.code = ExitNoAnswer;
            j.summary = QStringLiteral("the logger did not report its device ID; nothing was "
                                       "downloaded");
            return j;
        }
        const QString id = *record.qv_device_vl_id;
        const QList<SensorRun> runs =
            download_all_sensors(line, name, counts_of(r.effects.block_count), id, options, {});
        if (runs.isEmpty()) {
            j.summary =
                QStringLiteral("logger %1: no sensor holds data; nothing was downloaded").arg(id);
            return j;
        }
        QStringList left;
        for (const SensorRun &run : runs) {
            j.code = std::max(j.code, run.report.code);
            if (run.result.failed) {
                left << sensor_shown(run.sensor);
            }
        }
        const int complete = static_cast<int>(runs.size()) - static_cast<int>(left.size());
        j.summary = QStringLiteral("logger %1: %2 of %3 sensor(s) downloaded completely")
                        .arg(id)
                        .arg(complete)
                        .arg(runs.size());
        if (!left.isEmpty()) {
            j.summary += QStringLiteral("; not complete: %1").arg(left.join(QStringLiteral(", ")));
        }
        if (line.lost()) {
            j.summary += QStringLiteral("; the port was lost, the other sensors were not "
                                        "downloaded");
        }
        return j;
    });
}

} // namespace kalvor::cli
