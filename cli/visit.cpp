/*
 * Runs the visit command on each port: the logger is read on arrival, then an ops::ServiceVisit is
 * driven one phase at a time, and Visit::tell turns each phase's facts into messages on standard
 * error, a status and the parts of one summary line per logger. Visit keeps its status as the
 * highest code seen, plus lists of steps done and steps skipped, and saves the visit record
 * through a saver that the LoggerVisit calls. cmd_visit collects what each logger left, keyed by
 * port name, then writes one fleet summary into the folder given on the command line.
 */
#include "cli/visit.h"

#include "cli/cli.h"
#include "cli/download_all.h"
#include "cli/info_file_words.h"
#include "cli/output.h"
#include "cli/ports.h"
#include "device/chunk_decoder.h"
#include "device/clock_offset.h"
#include "device/fleet_summary.h"
#include "device/memory_map.h"
#include "device/visit_plan.h"
#include "device/visit_record.h"
#include "kalvor_version.h"
#include "link/line.h"
#include "ops/commands.h"
#include "ops/readout.h"
#include "ops/service_visit.h"
#include "ops/visit.h"
#include "proto/frames.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <mutex>

namespace kalvor::cli {

namespace {

// The shared download options plus one flag per logger-changing step; run copies each flag into
// the ServicePlan.
struct VisitOptions {
    AllOptions all;
    bool set_time = false;
    bool info_file = false;
    bool erase = false;
    bool start = false;
    bool stop_recording = false; // --stop: a recording logger is stopped before its downloads
};

// What a logger's visit leaves for the fleet summary.
struct VisitLeft {
    // Stays default-constructed when the arrival read-out fails or gives no device ID, because run
    // returns before filling it; cmd_visit still builds a row from it.
    VisitRecord record;
    QString record_path;
    bool readout_damaged = false; // a read-out of the visit came cut short or damaged
};

// One part of a length of time as the window says it: "3 days", "1 day", "4 h", "31 s".
QString time_part(const TimeAmount &a) {
    // The unit's value indexes both arrays, so their six entries must follow the order of the unit
    // enumeration; a count of 1 day gives "1 day", 3 gives "3 days", and hours read "4 h" either
    // way.
    static const char *const singular[] = {"year", "month", "day", "h", "min", "s"};
    static const char *const plural[] = {"years", "months", "days", "h", "min", "s"};
    const int u = static_cast<int>(a.unit);
    return QString::number(a.count) + QLatin1Char(' ') +
           QLatin1String(a.count == 1 ? singular[u] : plural[u]);
}

// The clock's offset in the window's words: "clock 3 days 4 h behind the PC", "clock 41 s
// ahead of the PC", "clock on time with the PC".
QString clock_words(qint64 offset) {
    if (offset == 0) {
        return QStringLiteral("clock on time with the PC");
    }
    // The length is split into two parts and the second is dropped when its count is zero; a
    // negative offset is worded as behind the PC, a positive one as ahead.
    const DurationParts parts = split_duration(offset_length(offset));
    QString length = time_part(parts.first);
    if (parts.second.count > 0) {
        length += QLatin1Char(' ') + time_part(parts.second);
    }
    return QStringLiteral("clock %1 %2")
        .arg(length,
             offset < 0 ? QStringLiteral("behind the PC") : QStringLiteral("ahead of the PC"));
}

// How the logger left, for its summary line: "left recording", "left in Standby, clock
// stopped"; empty when it was not read at the end.
QString departure_words(const FleetRow &row) {
    QStringList words;
    // The value inside left_recording chooses recording or Standby; with no value nothing is said
    // about recording.
    if (row.left_recording) {
        words << (*row.left_recording ? QStringLiteral("left recording")
                                      : QStringLiteral("left in Standby"));
    }
    if (row.clock_running == false) {
        words << QStringLiteral("clock stopped");
    }
    return words.join(QStringLiteral(", "));
}

// Why an erase of a sensor was refused, in one line.
QString refusal_text(const EraseCheck &c, const std::optional<bool> &recording) {
    const QString shown = sensor_shown(c.sensor);
    // Each refusing verdict returns its own sentence; Safe breaks out to the empty string at the
    // end.
    switch (c.verdict) {
    case EraseVerdict::Safe:
        break;
    case EraseVerdict::CountUnknown:
        return QStringLiteral("%1 not erased: the logger did not report its block count")
            .arg(shown);
    case EraseVerdict::NotDownloaded:
        return QStringLiteral("%1 not erased: blocks %2 to %3 of %4 are in no file of this "
                              "visit (%5 block(s) on the logger were not downloaded in this "
                              "visit)")
            .arg(shown)
            .arg(c.first_missing)
            .arg(c.last_missing)
            .arg(c.count)
            .arg(c.not_downloaded);
    case EraseVerdict::CountGrown:
        return QStringLiteral("%1 not erased: the logger recorded %2 block(s) since its "
                              "download, which the erase would lose")
            .arg(shown)
            .arg(c.grown_by);
    case EraseVerdict::CountFell:
        return QStringLiteral("%1 not erased: the logger holds %2 block(s), fewer than the %3 "
                              "of its download; its data is not the data downloaded")
            .arg(shown)
            .arg(c.count)
            .arg(c.count_before);
    case EraseVerdict::Recording:
        // A Recording verdict with a known recording state asks for a stop first; with no reported
        // state it only says the state is unknown.
        return recording.has_value()
                   ? QStringLiteral("%1 not erased: recording is active, blocks recorded after "
                                    "the download would be lost; stop recording first")
                         .arg(shown)
                   : QStringLiteral("%1 not erased: the logger did not report whether it "
                                    "records")
                         .arg(shown);
    }
    return QString();
}

// Why no erase was sent at all, in one line; empty when the sensors were judged.
QString erase_blocked_text(const ops::EraseJudgement &j, const QString &id) {
    // None means the sensors were judged; Stopped is shown by tell_erase as a skipped step, not as
    // an error, so neither gets a sentence.
    switch (j.block) {
    case ops::EraseBlock::None:
    case ops::EraseBlock::Stopped:
        return QString();
    case ops::EraseBlock::ReadoutFailed:
        return QStringLiteral("nothing was erased: the block counts could not be read again");
    case ops::EraseBlock::IdUnknown:
        return QStringLiteral("nothing was erased: the logger did not report its device ID when "
                              "read again");
    case ops::EraseBlock::OtherLogger:
        return QStringLiteral("nothing was erased: logger %1 answers now, not logger %2")
            .arg(j.id_now, id);
    case ops::EraseBlock::RecordFailed:
        return QStringLiteral("nothing was erased: the visit record could not be saved");
    }
    return QString();
}

// One logger's visit on one port, built and run once per job. m_code is only ever raised through
// std::max, so a lower code found later cannot replace a higher one.
class Visit {
public:
    Visit(Line &line, const QString &port, const VisitOptions &o)
        : m_line(line), m_port(port), m_o(o), m_prefix(port_prefix(o.all, port)) {}

    JobResult run(VisitLeft *left);

private:
    void fail(int code, const QString &text) {
        // Keeps the highest status seen; every message carries the port prefix.
        m_code = std::max(m_code, code);
        err(QStringLiteral("kalvor-cli: ") + m_prefix + text + QLatin1Char('\n'));
    }
    bool save(const VisitRecord &record);
    bool lost() const { return m_line.lost(); }
    // A null stop pointer means stop requests are not watched, so the visit never counts as
    // stopped.
    bool stopped() const { return m_o.all.stop != nullptr && m_o.all.stop->load(); }
    // A step that was asked for and not taken: said in the summary.
    void skipped(const QString &what) { m_skipped << what; }
    // A read-out's warnings: said on standard error, the status at least 1.
    void warnings(const ops::ReadoutResult &r) {
        print_readout_warnings(m_port, r);
        // print_readout_warnings is called either way; only a read-out with warnings raises the
        // status to ExitFailed and marks the visit's read-out damaged for the fleet summary.
        if (!r.warnings.isEmpty()) {
            m_code = std::max<int>(m_code, ExitFailed);
            m_readout_damaged = true;
        }
    }
    // What the phase just taken came to, in the summary and on standard error.
    void tell(ops::ServicePhase phase, const ops::ServiceFacts &f);
    // A step that changes the logger: done, not sent (why, in the summary and status) or
    // not confirmed.
    void tell_step(const ops::PhaseStep &s, const QString &done, const QString &not_sent,
                   const QString &unconfirmed);
    void tell_info_file(const ops::ServiceFacts &f);
    void tell_erase(const ops::ServiceFacts &f);

    // Held by reference: the Line must outlive the Visit, as it does inside the job lambda of
    // cmd_visit.
    Line &m_line;
    QString m_port;
    VisitOptions m_o;
    QString m_prefix;
    int m_code = ExitOk;
    // Both are set in run only once the logger has given its ID; save and tell_erase dereference
    // them, so neither may run before that.
    std::optional<ops::LoggerVisit> m_visit;
    std::optional<VisitRecordFile> m_file;
    bool m_save_failed = false;
    bool m_readout_damaged = false;
    QStringList m_done;    // what the summary line tells besides the downloads
    QStringList m_skipped; // steps asked for and not taken
};

bool Visit::save(const VisitRecord &record) {
    const WholeFileResult r = m_file->save(record);
    // Only the first failure prints; m_save_failed also makes the summary say the record could not
    // be saved instead of giving its path. Each save's own result is still returned to the visit.
    if (!r.ok() && !m_save_failed) {
        m_save_failed = true; // said once; later saves try again quietly
        fail(ExitFailed, QStringLiteral("the visit record could not be written to %1: %2; "
                                        "nothing more is changed on the logger")
                             .arg(QDir::toNativeSeparators(r.path), r.reason));
    }
    return r.ok();
}

void Visit::tell_step(const ops::PhaseStep &s, const QString &done, const QString &not_sent,
                      const QString &unconfirmed) {
    // A step not taken gives no message here; the lost port is told once, in the summary.
    if (!s.taken()) {
        return; // the line was lost before it: the summary says so
    }
    // A step not sent is a skipped step: ExitFailed when the record save failed, ExitDownload
    // otherwise. A step sent but not confirmed is an error only while the port is still there.
    if (!s.step.sent()) {
        m_code = std::max<int>(
            m_code, s.step.outcome == ops::StepOutcome::RecordFailed ? ExitFailed : ExitDownload);
        skipped(not_sent);
    } else if (s.step.outcome == ops::StepOutcome::Confirmed) {
        m_done << done;
    } else if (!lost()) {
        fail(ExitFailed, unconfirmed);
    }
}

// The information file the visit wrote beside its data files, or why there is none.
void Visit::tell_info_file(const ops::ServiceFacts &f) {
    if (!f.info_file_asked) {
        return;
    }
    if (!f.info_file) {
        // A stop request, during the read-back or since, makes the missing file a skipped step,
        // not an error.
        if (f.read_back.skip == ops::PhaseSkip::Stopped || stopped()) {
            skipped(QStringLiteral("information file not written"));
        } else if (f.read_back.skip == ops::PhaseSkip::None && !lost()) {
            // Another logger answering is ExitFailed; no answer at all is ExitNoAnswer.
            if (f.read_back.other_logger) {
                fail(ExitFailed, QStringLiteral("the information file was not written: another "
                                                "logger answered after the clock setting"));
            } else {
                fail(ExitNoAnswer, QStringLiteral("the information file was not written: the "
                                                  "logger could not be read after the clock "
                                                  "setting"));
            }
        }
        return;
    }
    const InfoFileWrite &w = *f.info_file;
    // Checked before written(), so an incomplete read-out gets its own message listing the rows
    // that would be empty.
    if (w.outcome == InfoFileWrite::Outcome::Incomplete) {
        fail(ExitFailed, QStringLiteral("the information file was not written: the read-out did "
                                        "not deliver every value, so these rows would be empty: "
                                        "%1; read the logger again")
                             .arg(info_file_empty_rows(w)));
        return;
    }
    if (!w.written()) {
        fail(ExitFailed, info_file_failure(w));
        return;
    }
    m_done << QStringLiteral("information file %1").arg(QDir::toNativeSeparators(w.path));
}

void Visit::tell_erase(const ops::ServiceFacts &f) {
    const ops::EraseJudgement &j = f.judgement;
    // Stopped and RecordFailed are skipped steps, not messages: a stop raises the status to
    // ExitDownload, a failed record save to ExitFailed, its message already printed by save.
    if (j.block == ops::EraseBlock::Stopped) {
        m_code = std::max<int>(m_code, ExitDownload);
        skipped(QStringLiteral("nothing erased"));
        return;
    }
    if (j.block == ops::EraseBlock::RecordFailed) {
        m_code = std::max<int>(m_code, ExitFailed);
        skipped(QStringLiteral("nothing erased"));
        return;
    }
    if (j.block != ops::EraseBlock::None) {
        // A failed re-read is ExitNoAnswer and only has its warnings printed, without marking the
        // read-out damaged; an unknown ID or another logger is ExitFailed.
        fail(j.block == ops::EraseBlock::ReadoutFailed ? ExitNoAnswer : ExitFailed,
             erase_blocked_text(j, m_visit->device_id()));
        if (j.block == ops::EraseBlock::ReadoutFailed) {
            print_readout_warnings(m_port, j.readout);
        }
        return;
    }
    // Warnings from the re-read taken for the judgement count like arrival warnings.
    warnings(j.readout);
    for (const EraseCheck &c : j.checks) {
        // A sensor with no blocks gives no message; the Erase phase leaves it out of the kept list
        // by the same test.
        if (c.count == 0 && c.verdict == EraseVerdict::Safe) {
            continue; // nothing on the logger
        }
        if (!c.safe()) {
            fail(ExitFailed, refusal_text(c, j.recording));
        }
    }
    // With no sensor cleared for erasing, the summary says so from here.
    if (j.safe.isEmpty()) {
        m_done << QStringLiteral("nothing erased");
    }
}

// Called once after each phase with service.facts(); each case reads only the part of the facts
// that belongs to its phase.
void Visit::tell(ops::ServicePhase phase, const ops::ServiceFacts &f) {
    switch (phase) {
    case ops::ServicePhase::StopRecording:
        tell_step(f.stop_recording, QStringLiteral("recording stopped"),
                  QStringLiteral("recording not stopped"),
                  QStringLiteral("the logger did not confirm the stop of recording"));
        break;
    case ops::ServicePhase::SetClock:
        tell_step(f.clock, QStringLiteral("clock set"), QStringLiteral("clock not set"),
                  QStringLiteral("the logger did not confirm the clock setting"));
        break;
    case ops::ServicePhase::ReadBack:
        // The information file shows the clock as it is after the setting (without one, as
        // the logger arrived).
        if (f.read_back.skip == ops::PhaseSkip::None && f.read_back.readout.ok()) {
            // A read-back that failed is not printed here; tell_info_file says what it meant for
            // the file.
            warnings(f.read_back.readout);
        }
        tell_info_file(f);
        break;
    case ops::ServicePhase::Downloads:
        break;
    case ops::ServicePhase::JudgeErase:
        // The judgement is read only when the JudgeErase phase ran.
        if (f.judge_skip == ops::PhaseSkip::None) {
            tell_erase(f);
        }
        break;
    case ops::ServicePhase::Erase: {
        // The sensors with blocks that were refused, so a summary reads "erased A (kept B)" with
        // the lists from sensors_shown.
        QList<int> kept;
        for (const EraseCheck &c : f.judgement.checks) {
            if (!(c.count == 0 && c.verdict == EraseVerdict::Safe) && !c.safe()) {
                kept << c.sensor;
            }
        }
        const QString shown = sensors_shown(f.judgement.safe);
        tell_step(f.erase,
                  QStringLiteral("erased %1").arg(shown) +
                      (kept.isEmpty() ? QString()
                                      : QStringLiteral(" (kept %1)").arg(sensors_shown(kept))),
                  QStringLiteral("nothing erased"),
                  QStringLiteral("the logger did not confirm the erase of %1").arg(shown));
        break;
    }
    case ops::ServicePhase::WriteSettings:
        break;
    case ops::ServicePhase::StartRecording:
        // A start skipped because another logger answered is listed as not done.
        if (f.start.skip == ops::PhaseSkip::OtherLogger) {
            skipped(QStringLiteral("recording not started"));
        }
        tell_step(f.start, QStringLiteral("recording started"),
                  QStringLiteral("recording not started"),
                  QStringLiteral("the logger did not confirm the start of recording"));
        break;
    case ops::ServicePhase::Departure:
        // A departure read-out shows its warnings; when it ran unskipped and failed with the port
        // still there, how the logger left is unknown and the status is ExitNoAnswer.
        if (f.departure.read()) {
            warnings(f.departure.readout);
        } else if (f.departure.skip == ops::PhaseSkip::None && !f.departure.readout.ok() &&
                   !lost()) {
            fail(ExitNoAnswer, QStringLiteral("the logger could not be read at the end of the "
                                              "visit; how it left is not known"));
        }
        break;
    case ops::ServicePhase::Done:
        break;
    }
}

// Reads the arrival, identifies the logger, runs the plan's phases in order and builds the
// summary; fills *left for the fleet summary.
JobResult Visit::run(VisitLeft *left) {
    const ops::Arrival arrival = ops::read_arrival(m_line, now_utc);
    const ops::ReadoutResult &r = arrival.readout;
    // The failed read-out's own summary becomes the cause, and *left stays default.
    if (arrival.outcome == ops::ArrivalOutcome::ReadoutFailed) {
        JobResult failed = readout_failed(r, m_port);
        failed.cause = failed.summary;
        failed.summary = QStringLiteral("logger not read; nothing was done");
        return failed;
    }
    warnings(r); // said; the visit goes on
    // Set here too, so that a logger returned early for want of an ID still carries its damaged
    // read-out.
    left->readout_damaged = m_readout_damaged;
    JobResult j;
    // Without an ID no folder or record can be named, so the visit stops with ExitNoAnswer before
    // anything is created.
    if (arrival.outcome == ops::ArrivalOutcome::NoId) {
        j.code = ExitNoAnswer;
        j.summary = QStringLiteral("logger not identified; nothing was done");
        j.cause = QStringLiteral("the logger did not report its device ID");
        return j;
    }
    const QString id = *arrival.record.qv_device_vl_id;
    m_visit.emplace(arrival.record, r.effects.device_time, r.requested_utc,
                    QLatin1String(KALVOR_VERSION));
    // Every file of this logger's visit goes to its own folder with --by-logger; the fleet
    // summary stays in the folder given.
    m_o.all.folder = files_folder(m_o.all.folder, m_o.all.by_logger, id, r.requested_utc);
    m_file.emplace(m_o.all.folder, id, r.requested_utc);
    // Every record save of the visit goes through save, so a failure is told once and recorded in
    // m_save_failed.
    m_visit->set_saver([this](const VisitRecord &v) { return save(v); });

    // Every decision is taken up front, by the options.
    ops::ServicePlan plan;
    plan.stop_recording = m_o.stop_recording ? ops::Choice::Yes : ops::Choice::No;
    plan.set_clock = m_o.set_time;
    plan.read_back = m_o.set_time && m_o.info_file;
    plan.info_file = m_o.info_file;
    plan.erase = m_o.erase ? ops::Choice::Yes : ops::Choice::No;
    plan.start = m_o.start ? ops::Choice::Yes : ops::Choice::No;
    plan.setup = download_setup(m_o.all);
    plan.hooks = download_hooks(m_port, *m_visit, m_o.all);
    ops::ServiceVisit service(*m_visit, arrival.record, ops::counts_of(r), plan);
    // The phase is taken before run, which moves the service on; tell then reports that phase.
    while (!service.done()) {
        const ops::ServicePhase phase = service.phase();
        service.run(m_line);
        tell(phase, service.facts());
    }
    const DownloadsSummary downloads = summarise_downloads(service.facts().downloads);
    m_code = std::max(m_code, downloads.code);
    // A stop request raises the status to at least ExitDownload even when every phase finished.
    if (stopped()) {
        m_code = std::max<int>(m_code, ExitDownload);
    }
    left->record = m_visit->record();
    left->record_path = m_file->path();
    left->readout_damaged = m_readout_damaged;
    // Built as cmd_visit builds it, so this logger's summary shows the same attention flags as the
    // fleet summary.
    FleetRow row = fleet_row(m_port, left->record, left->record_path);
    if (m_readout_damaged) {
        row.flag(FleetAttention::ReadoutCutShort);
    }

    // logger 1234: clock 3 s ahead of the PC, 3.60 V; 3 of 4 sensor(s) downloaded
    // completely; erased Acc.; left recording; record PATH
    QStringList parts;
    const std::optional<qint64> drift = m_visit->record().drift_seconds();
    // With a drift of 41 the part reads "clock 41 s ahead of the PC"; the voltage, when known, is
    // appended to that same part.
    parts << (drift ? clock_words(*drift) : QStringLiteral("clock unknown"));
    if (m_visit->record().voltage) {
        parts.last() += QStringLiteral(", %1").arg(*m_visit->record().voltage);
    }
    parts << downloads.text;
    parts << m_done;
    QString cause;
    if (stopped() || !m_skipped.isEmpty()) {
        // Example: stopped with "clock not set" skipped gives "stopped, clock not set", which also
        // becomes the cause.
        parts << (stopped() ? QStringLiteral("stopped") : QStringLiteral("not done")) +
                     (m_skipped.isEmpty()
                          ? QString()
                          : QStringLiteral(", ") + m_skipped.join(QStringLiteral(", ")));
        cause = parts.last();
    }
    if (lost()) {
        m_code = std::max<int>(m_code, ExitNoAnswer);
        parts << QStringLiteral("the port was lost, the visit was cut short");
        // A lost port replaces any earlier cause, being the later assignment.
        cause = parts.last();
    }
    if (!departure_words(row).isEmpty()) {
        parts << departure_words(row);
    }
    if (!row.attention.isEmpty()) {
        QStringList flags;
        for (const FleetAttention f : row.attention) {
            flags << QLatin1String(attention_key(f));
        }
        parts << QStringLiteral("needs attention: %1").arg(flags.join(QStringLiteral(", ")));
    }
    // A failed save replaces the record's path in the summary.
    if (m_save_failed) {
        parts << QStringLiteral("the visit record could not be saved");
    } else if (!m_file->path().isEmpty()) {
        parts << QStringLiteral("record %1").arg(QDir::toNativeSeparators(m_file->path()));
    }
    j.code = m_code;
    j.summary = QStringLiteral("logger %1: %2").arg(id, parts.join(QStringLiteral("; ")));
    // The cause stays empty unless the visit was stopped, skipped a step or lost its port.
    j.cause = cause.isEmpty() ? QString() : QStringLiteral("logger %1: %2").arg(id, cause);
    return j;
}

} // namespace

// Parses the shared and visit options, runs one Visit per port, then sums the loggers up in the
// fleet summary; the status is the one from run_on_ports, raised when that summary cannot be
// written.
int cmd_visit(const Parsed &p, const QStringList &ports) {
    VisitOptions o;
    if (!parse_all_options(p, QStringLiteral("visit"), ports.size(), &o.all)) {
        return ExitUsage;
    }
    o.set_time = p.has(QStringLiteral("set-time"));
    o.info_file = p.has(QStringLiteral("info-file"));
    o.erase = p.has(QStringLiteral("erase"));
    o.start = p.has(QStringLiteral("start"));
    o.stop_recording = p.has(QStringLiteral("stop"));

    // The lock keeps the jobs' writes to left from overlapping if they run at the same time.
    std::mutex mutex;
    std::map<QString, VisitLeft> left;
    int code = run_on_ports(
        ports,
        [&](Line &line, const QString &name) {
            VisitLeft mine;
            Visit visit(line, name, o);
            const JobResult j = visit.run(&mine);
            const std::lock_guard<std::mutex> lock(mutex);
            left[name] = mine;
            return j;
        },
        Summaries::AllToOutput);
    QList<FleetRow> rows;
    for (const QString &port : ports) {
        // With --all-ports a port without an entry had no logger and is left out; otherwise
        // operator[] gives a port without an entry a default row.
        if (p.has(QStringLiteral("all-ports")) && left.count(port) == 0) {
            continue; // skipped: no logger there
        }
        const VisitLeft &l = left[port];
        rows << fleet_row(port, l.record, QDir::toNativeSeparators(l.record_path));
        if (l.readout_damaged) {
            rows.last().flag(FleetAttention::ReadoutCutShort);
        }
    }
    if (rows.isEmpty()) {
        return code; // --all-ports found no logger: nothing to sum up
    }
    // Written to o.all.folder, which no Visit changed, even with --by-logger.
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
