#include "cli/visit.h"

#include "cli/cli.h"
#include "cli/download_all.h"
#include "cli/info_file_words.h"
#include "cli/output.h"
#include "cli/ports.h"
#include "device/chunk_decoder.h"
#include "device/fleet_summary.h"
#include "device/memory_map.h"
#include "device/visit_plan.h"
#include "device/visit_record.h"
#include "kalvor_version.h"
#include "link/line.h"
#include "ops/commands.h"
#include "ops/readout.h"
#include "proto/frames.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <mutex>

namespace kalvor::cli {

namespace {

struct VisitOptions {
    AllOptions all;
    bool set_time = false;
    bool info_file = false;
    bool erase = false;
    bool start = false;
};

// What a logger's visit leaves for the fleet summary.
struct VisitLeft {
    VisitRecord record;
    QString record_path;
};

// The record's line for one download of a sensor.
VisitDownload visit_download(const SensorRun &run) {
    using ops::DownloadOutcome;
    const ops::DownloadResult &d = run.result;
    VisitDownload v;
    v.time_utc = run.started_utc;
    v.sensor = run.sensor;
    v.first_block = 1;
    v.blocks_saved = static_cast<quint32>(std::max(d.blocks_saved, 0));
    v.retries = d.retries;
    v.failures = d.retries + (d.outcome == DownloadOutcome::BlockFailed ? 1 : 0);
    if (d.file_created) {
        v.file = QFileInfo(d.native_path).fileName();
        v.file_bytes = d.file_bytes;
    }
    const bool no_count = d.outcome == DownloadOutcome::LineTalking ||
                          d.outcome == DownloadOutcome::CountMissing ||
                          d.outcome == DownloadOutcome::CountAboveArea ||
                          d.outcome == DownloadOutcome::NotDownloadable || !d.file_created;
    if (!no_count) {
        v.block_count = d.block_count;
    }
    if (d.next_block > 0) {
        v.next_block = d.next_block;
    }
    switch (d.outcome) {
    case DownloadOutcome::Completed:
        v.outcome = d.block_count == 0 ? VisitOutcome::NoData : VisitOutcome::Complete;
        break;
    case DownloadOutcome::Stopped:
        v.outcome = VisitOutcome::Stopped;
        break;
    case DownloadOutcome::NotDownloadable:
        v.outcome = VisitOutcome::Failed;
        break;
    case DownloadOutcome::LineTalking:
    case DownloadOutcome::CountMissing:
    case DownloadOutcome::CountAboveArea:
        v.outcome = VisitOutcome::Failed;
        v.cause = VisitCause::NoCount;
        break;
    case DownloadOutcome::FileFailed:
        v.outcome = d.file_created ? VisitOutcome::Incomplete : VisitOutcome::Failed;
        v.cause = d.file_created ? VisitCause::FileWrite : VisitCause::FileCreate;
        break;
    case DownloadOutcome::BlockFailed:
        v.outcome = VisitOutcome::Incomplete;
        v.cause = VisitCause::BadBlock;
        break;
    case DownloadOutcome::PortLost:
        v.outcome = d.file_created ? VisitOutcome::Incomplete : VisitOutcome::Failed;
        v.cause = VisitCause::PortLost;
        break;
    }
    if (!d.file_created) {
        v.outcome = VisitOutcome::Failed;
    }
    return v;
}

// Adds a download to what the visit holds of its sensor: blocks 1..saved are in its file.
void note_download(SensorLedger &ledger, const VisitDownload &d) {
    if (!d.file.isEmpty() && d.blocks_saved > 0) {
        ledger.blocks.add(d.first_block, d.first_block + d.blocks_saved - 1);
    }
    ledger.count_at_download = d.block_count;
    ledger.last_download_incomplete =
        d.outcome != VisitOutcome::Complete && d.outcome != VisitOutcome::NoData;
}

bool is_recording(const DeviceRecord &r) {
    return r.qv_logger_stateactive_standby == decode_recording_state(1);
}

QString sensor_list(const QList<int> &sensors) {
    QStringList names;
    for (int n : sensors) {
        names << sensor_shown(n);
    }
    return names.join(QStringLiteral(", "));
}

// Why an erase of a sensor was refused, in one line.
QString refusal_text(const EraseCheck &c, bool recording_known) {
    const QString shown = sensor_shown(c.sensor);
    switch (c.verdict) {
    case EraseVerdict::Safe:
        break;
    case EraseVerdict::CountUnknown:
        return QStringLiteral("%1 not erased: the logger did not report its block count")
            .arg(shown);
    case EraseVerdict::NotDownloaded:
        return QStringLiteral("%1 not erased: %2 block(s) on the logger were not downloaded in "
                              "this visit")
            .arg(shown)
            .arg(c.not_downloaded);
    case EraseVerdict::CountGrown:
        return QStringLiteral("%1 not erased: the logger recorded %2 block(s) since its "
                              "download, which the erase would lose")
            .arg(shown)
            .arg(c.grown_by);
    case EraseVerdict::Recording:
        return recording_known
                   ? QStringLiteral("%1 not erased: recording is active, blocks recorded after "
                                    "the download would be lost; stop recording first")
                         .arg(shown)
                   : QStringLiteral("%1 not erased: the logger did not report whether it "
                                    "records")
                         .arg(shown);
    }
    return QString();
}

class Visit {
public:
    Visit(Line &line, const QString &port, const VisitOptions &o)
        : m_line(line), m_port(port), m_o(o),
          m_prefix(o.all.many ? port + QStringLiteral(": ") : QString()) {}

    JobResult run(VisitLeft *left);

private:
    void fail(int code, const QString &text) {
        m_code = std::max(m_code, code);
        err(QStringLiteral("kalvor-cli: ") + m_prefix + text + QLatin1Char('\n'));
    }
    void save();
    bool lost() const { return m_line.lost(); }
    bool stopped() const { return m_o.all.stop != nullptr && m_o.all.stop->load(); }
    void set_clock();
    void export_info_file(const DeviceRecord &record);
    void erase_complete_sensors();
    void start_recording();

    Line &m_line;
    QString m_port;
    VisitOptions m_o;
    QString m_prefix;
    int m_code = ExitOk;
    VisitRecord m_record;
    std::optional<VisitRecordFile> m_file;
    bool m_save_failed = false;
    VisitLedger m_ledger;
    QStringList m_done; // what the summary line tells besides the downloads
};

void Visit::save() {
    const WholeFileResult r = m_file->save(m_record);
    if (!r.ok() && !m_save_failed) {
        m_save_failed = true; // said once; later saves try again quietly
        fail(ExitFailed, QStringLiteral("the visit record could not be written to %1: %2")
                             .arg(QDir::toNativeSeparators(r.path), r.reason));
    }
}

void Visit::set_clock() {
    VisitClockSetting s;
    s.time_utc = now_utc();
    s.drift_before_seconds = m_record.drift_seconds();
    const ops::CommandResult c = ops::set_clock(m_line, now_utc);
    s.confirmed = c.confirmed();
    if (c.time_set.isValid()) {
        s.time_set = static_cast<quint32>(c.time_set.toSecsSinceEpoch() - kDeviceEpochOffset);
    }
    m_record.clock_settings << s;
    save();
    if (c.confirmed()) {
        m_done << QStringLiteral("clock set");
    } else if (!lost()) {
        fail(ExitFailed, QStringLiteral("the logger did not confirm the clock setting"));
    }
}

void Visit::export_info_file(const DeviceRecord &record) {
    const InfoFileWrite f =
        write_info_file(record, now_utc(), m_o.all.folder, IncompleteRecord::Write);
    if (!f.written()) {
        fail(ExitFailed, info_file_failure(f));
        return;
    }
    m_done << QStringLiteral("information file %1").arg(QDir::toNativeSeparators(f.path));
}

void Visit::erase_complete_sensors() {
    const QList<int> complete = completely_downloaded(m_ledger);
    // The counts as they are now: the logger may have recorded since the downloads.
    DeviceRecord now;
    const ops::ReadoutResult r = ops::read_parameters(m_line, now, now_utc);
    if (!r.ok()) {
        fail(ExitNoAnswer, QStringLiteral("nothing was erased: the block counts could not be "
                                          "read again"));
        return;
    }
    m_record.departure = visit_state(now);
    const BlockCounts counts = counts_of(r.effects.block_count);
    const bool recording_known = now.qv_logger_stateactive_standby.has_value();
    const bool recording = !recording_known || is_recording(now);
    QList<int> safe;
    for (int sensor : complete) {
        const EraseCheck c = check_erase(sensor, counts[static_cast<size_t>(sensor)],
                                         m_ledger[static_cast<size_t>(sensor)], recording);
        if (c.safe()) {
            safe << sensor;
        } else {
            fail(ExitFailed, refusal_text(c, recording_known));
        }
    }
    QList<int> kept;
    for (int sensor : downloadable_sensors()) {
        if (!safe.contains(sensor) && !m_ledger[static_cast<size_t>(sensor)].blocks.empty()) {
            kept << sensor;
        }
    }
    if (safe.isEmpty()) {
        m_done << QStringLiteral("nothing erased");
        return;
    }
    VisitErase e;
    e.time_utc = now_utc();
    e.mask = erase_mask_of(safe);
    const ops::CommandResult c = ops::erase(m_line, e.mask);
    e.confirmed = c.confirmed();
    m_record.erases << e;
    save();
    if (!c.confirmed()) {
        if (!lost()) {
            fail(ExitFailed, QStringLiteral("the logger did not confirm the erase of %1")
                                 .arg(sensor_list(safe)));
        }
        return;
    }
    m_done << QStringLiteral("erased %1").arg(sensor_list(safe)) +
                  (kept.isEmpty() ? QString()
                                  : QStringLiteral(" (kept %1)").arg(sensor_list(kept)));
}

void Visit::start_recording() {
    VisitActivation a;
    a.time_utc = now_utc();
    a.recording_on = true;
    const ops::CommandResult c = ops::set_recording(m_line, true);
    a.confirmed = c.confirmed();
    m_record.activations << a;
    save();
    if (c.confirmed()) {
        m_done << QStringLiteral("recording started");
    } else if (!lost()) {
        fail(ExitFailed, QStringLiteral("the logger did not confirm the start of recording"));
    }
}

JobResult Visit::run(VisitLeft *left) {
    DeviceRecord record;
    const ops::ReadoutResult r = ops::read_parameters(m_line, record, now_utc);
    if (!r.ok()) {
        return readout_failed(r, m_port);
    }
    JobResult j;
    if (!record.qv_device_vl_id) {
        j.code = ExitNoAnswer;
        j.summary = QStringLiteral("the logger did not report its device ID; nothing was done");
        return j;
    }
    const QString id = *record.qv_device_vl_id;
    m_record =
        start_visit(record, r.effects.device_time, r.requested_utc, QLatin1String(KALVOR_VERSION));
    m_file.emplace(m_o.all.folder, id, r.requested_utc);
    save();

    if (m_o.set_time) {
        set_clock();
        if (!lost() && m_o.info_file) {
            // The information file shows the clock as it is after the setting.
            if (ops::read_parameters(m_line, record, now_utc).ok()) {
                export_info_file(record);
            }
        }
    } else if (m_o.info_file) {
        export_info_file(record);
    }

    QList<SensorRun> runs;
    if (!lost()) {
        runs = download_all_sensors(m_line, m_port, counts_of(r.effects.block_count), id, m_o.all,
                                    [this](const SensorRun &run) {
                                        m_record.downloads << visit_download(run);
                                        note_download(m_ledger[static_cast<size_t>(run.sensor)],
                                                      m_record.downloads.last());
                                        save();
                                    });
    }
    for (const SensorRun &run : runs) {
        m_code = std::max(m_code, run.report.code);
    }
    // A stop asked for (Ctrl-C) ends the visit after the download: nothing is erased or
    // started on a logger the technician is leaving.
    if (stopped()) {
        m_code = std::max<int>(m_code, ExitDownload);
        m_done << QStringLiteral("stopped") +
                      (m_o.erase ? QStringLiteral(", nothing erased") : QString()) +
                      (m_o.start ? QStringLiteral(", recording not started") : QString());
    }
    if (!lost() && !stopped() && m_o.erase) {
        erase_complete_sensors();
    }
    if (!lost() && !stopped() && m_o.start) {
        start_recording();
    }
    if (!lost()) {
        DeviceRecord last;
        if (ops::read_parameters(m_line, last, now_utc).ok()) {
            m_record.departure = visit_state(last);
        }
        m_record.ended_utc = now_utc();
        save();
    }
    left->record = m_record;
    left->record_path = m_file->path();

    // logger 1234: drift +3 s, 3.60 V; 3 of 4 sensor(s) complete; erased Acc.; record PATH
    QStringList parts;
    const std::optional<qint64> drift = m_record.drift_seconds();
    parts << (drift ? QStringLiteral("drift %1%2 s").arg(*drift > 0 ? "+" : "").arg(*drift)
                    : QStringLiteral("drift unknown"));
    if (m_record.voltage) {
        parts.last() += QStringLiteral(", %1").arg(*m_record.voltage);
    }
    int complete = 0;
    QStringList not_complete;
    for (const VisitDownload &d : m_record.downloads) {
        if (d.outcome == VisitOutcome::Complete) {
            ++complete;
        } else {
            not_complete << sensor_shown(d.sensor);
        }
    }
    QString downloads = m_record.downloads.isEmpty()
                            ? QStringLiteral("no sensor held data")
                            : QStringLiteral("%1 of %2 sensor(s) downloaded completely")
                                  .arg(complete)
                                  .arg(m_record.downloads.size());
    if (!not_complete.isEmpty()) {
        downloads += QStringLiteral(" (not complete: %1)").arg(not_complete.join(", "));
    }
    parts << downloads;
    parts << m_done;
    if (lost()) {
        m_code = std::max<int>(m_code, ExitNoAnswer);
        parts << QStringLiteral("the port was lost, the visit was cut short");
    }
    if (!m_file->path().isEmpty()) {
        parts << QStringLiteral("record %1").arg(QDir::toNativeSeparators(m_file->path()));
    }
    j.code = m_code;
    j.summary = QStringLiteral("logger %1: %2").arg(id, parts.join(QStringLiteral("; ")));
    return j;
}

} // namespace

int cmd_visit(const Parsed &p, const QStringList &ports) {
    VisitOptions o;
    if (!parse_all_options(p, QStringLiteral("visit"), ports.size(), &o.all)) {
        return ExitUsage;
    }
    o.set_time = p.has(QStringLiteral("set-time"));
    o.info_file = p.has(QStringLiteral("info-file"));
    o.erase = p.has(QStringLiteral("erase"));
    o.start = p.has(QStringLiteral("start"));

    std::mutex mutex;
    std::map<QString, VisitLeft> left;
    int code = run_on_ports(ports, [&](Line &line, const QString &name) {
        VisitLeft mine;
        Visit visit(line, name, o);
        const JobResult j = visit.run(&mine);
        const std::lock_guard<std::mutex> lock(mutex);
        left[name] = mine;
        return j;
    });
    if (ports.size() < 2) {
        return code;
    }
    QList<FleetRow> rows;
    for (const QString &port : ports) {
        const VisitLeft &l = left[port];
        rows << fleet_row(port, l.record, QDir::toNativeSeparators(l.record_path));
    }
    const WholeFileResult w = write_fleet_summary(o.all.folder, now_utc(), rows);
    if (!w.ok()) {
        err(QStringLiteral("kalvor-cli: the fleet summary could not be written to %1: %2\n")
                .arg(QDir::toNativeSeparators(w.path), w.reason));
        return std::max<int>(code, ExitFailed);
    }
    out(QStringLiteral("fleet summary: %1\n").arg(QDir::toNativeSeparators(w.path)));
    return code;
}

} // namespace kalvor::cli
