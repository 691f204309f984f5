/*
 * Keeps the visit of one logger: a VisitRecord saved through an optional saver after each change,
 * and a ledger per sensor of which blocks were saved to which file. Downloads go download() →
 * download_one() → note_download(), which updates the ledger through keep() and appends an entry
 * to the record; plan() turns the ledger and fresh block counts into the next plan. judge_erase()
 * reads the logger again, checks that the same ID answers, notes that read-out and judges each
 * sensor against the ledger. Erase, clock setting, recording switch and settings write go through
 * recorded_step(), which saves the entry before sending and fills in the answer afterwards. A
 * failed save sets m_record_failed, which after that blocks every recorded step and the erase
 * judgement.
 */
#include "ops/visit.h"

#include "device/chunk_decoder.h"
#include "device/memory_map.h"
#include "link/line.h"
#include "proto/frames.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace kalvor::ops {

namespace {

bool stop_asked(const std::atomic<bool> *stop) {
    return stop != nullptr && stop->load();
}

// A completed run counts as NoData only when the count lies below the start block and nothing was
// saved: start 10, count 8, saved 0 gives NoData, while count 12 with 2 saved gives Complete. Any
// other failure is Incomplete only when a file exists and next_block is past 0, so there is
// something to continue.
SensorOutcome outcome_of(const DownloadRequest &q, const DownloadResult &r) {
    switch (r.outcome) {
    case DownloadOutcome::Completed:
        return r.block_count < q.start_block && r.blocks_saved == 0 ? SensorOutcome::NoData
                                                                    : SensorOutcome::Complete;
    case DownloadOutcome::Stopped:
        return SensorOutcome::Stopped;
    default:
        return r.file_created && r.next_block > 0 ? SensorOutcome::Incomplete
                                                  : SensorOutcome::Failed;
    }
}

} // namespace

// Only 1 and 0 are read as a state; every other code, or none, stays unknown.
std::optional<bool> recording_of(const DeviceRecord &rec) {
    if (rec.recording_code == 1) {
        return true;
    }
    if (rec.recording_code == 0) {
        return false;
    }
    return std::nullopt; // not reported, or a state the logger does not define
}

BlockCounts counts_of(const DeviceRecord &rec) {
    BlockCounts counts;
    std::copy(rec.block_counts.begin(), rec.block_counts.end(), counts.begin());
    return counts;
}

BlockCounts counts_of(const ReadoutResult &readout) {
    BlockCounts counts;
    std::copy(std::begin(readout.effects.block_count), std::end(readout.effects.block_count),
              counts.begin());
    return counts;
}

const EraseCheck *EraseJudgement::check(int sensor) const {
    for (const EraseCheck &c : checks) {
        if (c.sensor == sensor) {
            return &c;
        }
    }
    return nullptr;
}

// Turns one request and its result into the record's download entry: block count, range, file,
// outcome and cause.
VisitDownload download_entry(const DownloadRequest &q, const DownloadResult &r) {
    VisitDownload d;
    d.time_utc = q.created_utc;
    d.sensor = q.sensor;
    // The block count goes into the entry only when the count was read (none of the four
    // early-failure outcomes), a file was made, and something shows the count means anything: a
    // non-zero count, completion or any block progress. CountMissing with count 0 therefore leaves
    // the entry's count empty.
    const bool counted = r.outcome != DownloadOutcome::LineTalking &&
                         r.outcome != DownloadOutcome::CountMissing &&
                         r.outcome != DownloadOutcome::CountAboveArea &&
                         r.outcome != DownloadOutcome::NotDownloadable && r.file_created &&
                         (r.block_count > 0 || r.outcome == DownloadOutcome::Completed ||
                          r.blocks_saved > 0 || r.failed_block > 0 || r.next_block > 0);
    if (counted) {
        d.block_count = r.block_count;
    }
    d.first_block = q.start_block;
    // The result's count may be negative; the entry takes 0 then.
    d.blocks_saved = static_cast<quint32>(std::max(r.blocks_saved, 0));
    d.retries = r.retries;
    // The retries plus the final failed block: 2 retries ending in BlockFailed give 3 failures.
    d.failures = r.retries + (r.outcome == DownloadOutcome::BlockFailed ? 1 : 0);
    if (r.file_created) {
        // Only the file's name is kept, not its folder.
        d.file = QFileInfo(QDir::fromNativeSeparators(r.native_path)).fileName();
        d.file_bytes = r.file_bytes;
    }
    d.continued = !q.resume_path.isEmpty();
    switch (outcome_of(q, r)) {
    case SensorOutcome::NoData:
        d.outcome = VisitOutcome::NoData;
        break;
    case SensorOutcome::Complete:
        d.outcome = VisitOutcome::Complete;
        break;
    case SensorOutcome::Stopped:
        d.outcome = VisitOutcome::Stopped;
        break;
    case SensorOutcome::Incomplete:
        d.outcome = VisitOutcome::Incomplete;
        break;
    default:
        d.outcome = VisitOutcome::Failed;
        break;
    }
    // next_block is kept only for a failed run that got past block 0.
    if (r.failed && r.next_block > 0) {
        d.next_block = r.next_block;
    }
    switch (r.outcome) {
    case DownloadOutcome::BlockFailed:
        d.cause = VisitCause::BadBlock;
        break;
    case DownloadOutcome::LineTalking:
    case DownloadOutcome::CountMissing:
    case DownloadOutcome::CountAboveArea:
        d.cause = VisitCause::NoCount;
        break;
    case DownloadOutcome::PortLost:
        d.cause = VisitCause::PortLost;
        break;
    case DownloadOutcome::FileFailed:
        // A resume that produced no file is FileMismatch; otherwise a created file means the
        // writing failed and no file means the creating failed.
        d.cause = !q.resume_path.isEmpty() && !r.file_created
                      ? VisitCause::FileMismatch
                      : (r.file_created ? VisitCause::FileWrite : VisitCause::FileCreate);
        break;
    default:
        // Other outcomes get a cause only when the result reports the port lost.
        if (r.port_lost) {
            d.cause = VisitCause::PortLost;
        }
        break;
    }
    return d;
}

// The ID is empty when the first read-out had none; m_last_drift starts from the drift the record
// computes.
LoggerVisit::LoggerVisit(const DeviceRecord &first, std::optional<quint32> logger_time,
                         const QDateTime &asked_utc, const QString &tool_version)
    : m_id(first.qv_device_vl_id.value_or(QString())),
      m_record(start_visit(first, logger_time, asked_utc, tool_version)),
      m_last_drift(m_record.drift_seconds()) {}

// Saves at once, so the record reaches the disk when the saver is set; returns that save's result.
bool LoggerVisit::set_saver(RecordSaver saver) {
    m_saver = std::move(saver);
    return save();
}

// Without a saver, saving counts as done. A failed save sets m_record_failed, and nothing here
// clears it again.
bool LoggerVisit::save() {
    if (!m_saver) {
        return true;
    }
    if (!m_saver(m_record)) {
        m_record_failed = true;
        return false;
    }
    return true;
}

void LoggerVisit::readout(const DeviceRecord &rec, std::optional<quint32> logger_time,
                          const QDateTime &asked_utc) {
    // Each read-out overwrites the departure, so the last one read stands for how the logger left.
    m_record.departure = visit_state(rec);
    VisitReadout last;
    last.pc_time_utc = asked_utc.toUTC();
    last.logger_time = logger_time;
    last.voltage = rec.qv_logger_state_main_voltage;
    last.temperature = rec.qv_logger_statetemperature;
    last.block_counts = visit_block_counts(rec);
    // The clock is judged from the last time it was known for certain: the last confirmed
    // setting, else the first read-out.
    std::optional<quint32> then = m_record.logger_time;
    QDateTime pc_then = m_record.pc_time_utc;
    // Settings are appended in order, so the loop ends on the latest confirmed setting that
    // carried a time.
    for (const VisitClockSetting &c : m_record.clock_settings) {
        if (c.confirmed.value_or(false) && c.time_set) {
            then = c.time_set;
            pc_then = c.time_utc;
        }
    }
    last.clock_running = clock_runs(then, pc_then, logger_time, asked_utc);
    m_record.last_readout = last;
    // Drift is logger time, in PC epoch seconds, minus PC time: a logger 3 s ahead gives 3. It
    // becomes drift_before_seconds of the next clock setting.
    if (logger_time && asked_utc.isValid()) {
        m_last_drift =
            static_cast<qint64>(*logger_time) + kDeviceEpochOffset - asked_utc.toSecsSinceEpoch();
    }
    save();
}

void LoggerVisit::end(const QDateTime &utc) {
    // A visit ended without a later read-out takes its arrival state as its departure.
    if (!m_record.departure) {
        m_record.departure = m_record.arrival; // read once: it left as it came
    }
    m_record.ended_utc = utc;
    save();
}

QList<SensorPlan> LoggerVisit::plan(const BlockCounts &counts, const StartBlocks &starts) const {
    return plan_downloads(m_ledger, counts, starts);
}

void LoggerVisit::keep(const DownloadRequest &q, const DownloadResult &r) {
    SensorLedger &l = m_ledger[static_cast<size_t>(q.sensor)];
    // A completed run, or any non-zero count, tells how many blocks the logger holds now.
    const bool counted = r.outcome == DownloadOutcome::Completed || r.block_count > 0;
    // A shrunk count starts the ledger over before the new blocks are added: 500 blocks at the
    // last download and 20 now resets it.
    if (counted && l.count_at_download && r.block_count < *l.count_at_download) {
        // The logger holds fewer blocks than when they were saved: not the same data.
        l = SensorLedger();
    }
    if (r.blocks_saved > 0) {
        // The range is inclusive: start 100 with 5 saved adds blocks 100 to 104.
        l.blocks.add(q.start_block, q.start_block + static_cast<quint32>(r.blocks_saved) - 1);
    }
    if (counted) {
        l.count_at_download = r.block_count;
    }
    l.last_download_incomplete = r.failed;
    // The file goes on from the block after its last whole one; a file that failed (or
    // could not be continued) is left alone.
    const bool file_usable = r.file_created && r.outcome != DownloadOutcome::FileFailed;
    if (file_usable) {
        // A new file records its first block; a continued file keeps the first block it already
        // had.
        if (q.resume_path.isEmpty()) {
            l.file_first = q.start_block;
        }
        l.file = r.native_path;
        // The next block to write: start 100 plus 5 saved gives 105.
        l.file_next = q.start_block + static_cast<quint32>(std::max(r.blocks_saved, 0));
    } else if (!q.resume_path.isEmpty() || r.outcome == DownloadOutcome::FileFailed) {
        l.file.clear();
        l.file_next = 0;
    }
}

void LoggerVisit::note_download(const DownloadRequest &request, const DownloadResult &result) {
    keep(request, result);
    m_record.downloads << download_entry(request, result);
    save();
}

// Every run is noted in the ledger and the record, whatever its outcome.
DownloadResult LoggerVisit::download_one(Line &line, const DownloadRequest &request,
                                         const DownloadHooks &hooks) {
    const DownloadResult r = run_block_download(line, request, hooks);
    note_download(request, r);
    return r;
}

QList<SensorRun> LoggerVisit::download(Line &line, const QList<SensorPlan> &plan,
                                       const DownloadSetup &setup, const VisitHooks &hooks) {
    QList<SensorRun> runs;
    // Only sensors to fetch are counted, so the index and total given to the hooks run over those
    // alone.
    int total = 0;
    for (const SensorPlan &p : plan) {
        total += p.to_fetch() ? 1 : 0;
    }
    int index = 0;
    bool go_on = true;
    for (const SensorPlan &p : plan) {
        SensorRun run;
        run.plan = p;
        switch (p.kind) {
        case SensorPlanKind::Complete:
            run.outcome = SensorOutcome::AlreadyComplete;
            break;
        case SensorPlanKind::NoData:
            run.outcome = SensorOutcome::NoData;
            break;
        case SensorPlanKind::CountUnknown:
            run.outcome = SensorOutcome::CountUnknown;
            break;
        case SensorPlanKind::Fresh:
        case SensorPlanKind::Continue:
            // go_on, once false, stays false: after a lost line or a stop, every later sensor to
            // fetch is NotStarted, while the others still get their planned outcome and the done
            // hook.
            go_on = go_on && !line.lost() && !stop_asked(hooks.stop);
            if (!go_on) {
                run.outcome = SensorOutcome::NotStarted;
                break;
            }
            run.started = true;
            run.request.sensor = p.sensor;
            run.request.start_block = p.from;
            run.request.device_id = m_id;
            run.request.created_utc = setup.clock_utc ? setup.clock_utc() : QDateTime();
            run.request.folder = setup.folder;
            run.request.block_attempts = setup.block_attempts;
            run.request.resume_path = p.kind == SensorPlanKind::Continue ? p.file : QString();
            if (hooks.begins) {
                hooks.begins(run, index, total);
            }
            {
                // These lambdas hold references to hooks and run.request; h is used only by
                // download_one inside this block.
                DownloadHooks h;
                h.stop = hooks.stop;
                h.block_in_progress = hooks.block_in_progress;
                h.progress_interval_ms = hooks.progress_interval_ms;
                const DownloadRequest &request = run.request;
                if (hooks.event) {
                    h.event = [&hooks, &request](const DownloadEvent &e) {
                        hooks.event(e, request);
                    };
                }
                if (hooks.progress) {
                    h.progress = [&hooks, index, total](const DownloadProgress &pr) {
                        hooks.progress(pr, index, total);
                    };
                }
                run.result = download_one(line, run.request, h);
            }
            run.outcome = outcome_of(run.request, run.result);
            // next_block is offered for continuing only when a file exists to continue.
            if (run.result.failed && run.result.next_block > 0 && run.result.file_created) {
                run.next_block = run.result.next_block;
            }
            // The index advances only for sensors that were started.
            ++index;
            break;
        }
        if (hooks.done) {
            hooks.done(run);
        }
        runs << run;
    }
    return runs;
}

EraseJudgement LoggerVisit::judge_erase(Line &line, const std::function<QDateTime()> &clock_utc,
                                        const std::atomic<bool> *stop) {
    EraseJudgement j;
    // A record that could not be saved blocks the erase before the logger is even read.
    if (m_record_failed) {
        j.block = EraseBlock::RecordFailed;
        return j;
    }
    if (stop_asked(stop)) {
        j.block = EraseBlock::Stopped;
        return j;
    }
    j.readout = read_parameters(line, j.now, clock_utc);
    if (!j.readout.ok()) {
        j.block = EraseBlock::ReadoutFailed;
        return j;
    }
    // A stop during the read-out still means no erase.
    if (stop_asked(stop)) {
        j.block = EraseBlock::Stopped;
        return j;
    }
    // Without an ID the logger cannot be matched to this visit, so nothing is judged.
    if (!j.now.qv_device_vl_id) {
        j.block = EraseBlock::IdUnknown;
        return j;
    }
    j.id_now = *j.now.qv_device_vl_id;
    if (j.id_now != m_id) {
        j.block = EraseBlock::OtherLogger;
        return j;
    }
    // Only the same logger's read-out reaches the record.
    readout(j.now, j.readout.effects.device_time, j.readout.requested_utc);
    EraseJudgement judged = judge_erase_on(j.now, counts_of(j.readout), recording_of(j.now));
    // judge_erase_on builds a fresh judgement without the read-out, so it is copied in.
    judged.readout = j.readout;
    return judged;
}

QList<int> LoggerVisit::erased() const {
    // The union of confirmed erase masks; unconfirmed and unknown answers are left out.
    quint8 mask = 0;
    for (const VisitErase &e : m_record.erases) {
        if (e.confirmed == true) {
            mask = static_cast<quint8>(mask | e.mask);
        }
    }
    QList<int> sensors;
    for (int n : downloadable_sensors()) {
        const quint8 bit = erase_mask_of({n});
        // A sensor counts as erased only when every bit of its own mask is in the union.
        if (bit != 0 && (mask & bit) == bit) {
            sensors << n;
        }
    }
    return sensors;
}

EraseJudgement LoggerVisit::judge_erase_on(const DeviceRecord &now, const BlockCounts &counts,
                                           std::optional<bool> recording, EraseRule rule) const {
    EraseJudgement j;
    j.now = now;
    j.id_now = now.qv_device_vl_id.value_or(QString());
    j.recording = recording;
    // Every downloadable sensor gets a check; one with count 0 is listed but goes into neither
    // safe nor anyway.
    for (int n : downloadable_sensors()) {
        const size_t i = static_cast<size_t>(n);
        const EraseCheck c = check_erase(n, counts[i], m_ledger[i], j.recording);
        j.checks << c;
        if (c.count == 0) {
            continue;
        }
        const SensorLedger &l = m_ledger[i];
        // The count has grown, or the logger records, while the ledger holds a complete, non-empty
        // download: only blocks newer than it would be lost, so AnywayAfterWarning lets such a
        // sensor go.
        const bool only_newer =
            (c.verdict == EraseVerdict::CountGrown || c.verdict == EraseVerdict::Recording) &&
            l.complete() && !l.blocks.empty();
        if (c.safe()) {
            j.safe << n;
        } else if (rule == EraseRule::AnywayAfterWarning && only_newer) {
            j.anyway << n;
        }
    }
    return j;
}

// In the order of the checks, not of the two lists.
QList<int> EraseJudgement::let_go() const {
    QList<int> out;
    for (const EraseCheck &c : checks) {
        if (safe.contains(c.sensor) || anyway.contains(c.sensor)) {
            out << c.sensor;
        }
    }
    return out;
}

QList<EraseCheck> staying_on_logger(const EraseJudgement &judgement) {
    QList<EraseCheck> out;
    const QList<int> going = judgement.let_go();
    for (const EraseCheck &c : judgement.checks) {
        // A sensor stays when it is not let go and either holds blocks or its count is unknown.
        if (!going.contains(c.sensor) && (c.count > 0 || c.verdict == EraseVerdict::CountUnknown)) {
            out << c;
        }
    }
    return out;
}

bool sensor_whole(SensorOutcome outcome) {
    switch (outcome) {
    case SensorOutcome::Complete:
    case SensorOutcome::AlreadyComplete:
    case SensorOutcome::NoData:
        return true;
    case SensorOutcome::Incomplete:
    case SensorOutcome::Stopped:
    case SensorOutcome::Failed:
    case SensorOutcome::NotStarted:
    case SensorOutcome::CountUnknown:
        break;
    }
    return false;
}

QList<int> sensors_left(const QList<SensorRun> &runs) {
    QList<int> left;
    for (const SensorRun &r : runs) {
        if (!sensor_whole(r.outcome)) {
            left << r.plan.sensor;
        }
    }
    return left;
}

// Resets the ledger of each sensor whose bit is in the mask and records its count as 0, so a later
// count is never below it and plan() starts from a known empty sensor.
void LoggerVisit::forget_erased(quint8 mask) {
    for (int n : downloadable_sensors()) {
        const SensorInfo *info = sensor_info(n);
        if (info != nullptr && (mask & info->bit) != 0) {
            // What was erased is no longer on the logger: nothing to continue or to hold.
            SensorLedger &l = m_ledger[static_cast<size_t>(n)];
            l = SensorLedger();
            l.count_at_download = 0;
        }
    }
}

// A step that changes the logger: `entry` goes into `list` and the record is saved before
// `send` sends it; `answer` then fills the entry in from the logger's answer, and the record
// is saved again. Not sent when a stop came first or the record could not be saved.
template <class Entry>
Step LoggerVisit::recorded_step(QList<Entry> &list, const Entry &entry,
                                const std::atomic<bool> *stop,
                                const std::function<CommandResult()> &send,
                                const std::function<void(Entry &, const CommandResult &)> &answer) {
    Step s;
    // A stop returns the Step untouched, before anything is recorded or sent.
    if (stop_asked(stop)) {
        return s;
    }
    if (m_record_failed) {
        s.outcome = StepOutcome::RecordFailed;
        return s;
    }
    // The entry is saved before sending, so the record shows the attempt even when the answer
    // never comes; if that save fails, the entry is removed and nothing is sent.
    list << entry;
    if (!save()) {
        list.removeLast();
        s.outcome = StepOutcome::RecordFailed;
        return s;
    }
    s.result = send();
    // A lost line leaves the answer unknown: it may or may not have been applied.
    list.last().confirmed =
        s.result.port_lost() ? std::nullopt : std::optional<bool>(s.result.confirmed());
    if (answer) {
        answer(list.last(), s.result);
    }
    // This save's result is not checked here; a failure still sets m_record_failed for later
    // steps.
    save();
    s.outcome = s.result.confirmed()   ? StepOutcome::Confirmed
                : s.result.port_lost() ? StepOutcome::PortLost
                                       : StepOutcome::NotConfirmed;
    return s;
}

Step LoggerVisit::erase(Line &line, quint8 mask, const std::function<QDateTime()> &clock_utc,
                        const std::atomic<bool> *stop) {
    // The entry's answer stays empty until recorded_step fills it from the logger's reply.
    const Step s =
        recorded_step<VisitErase>(m_record.erases, VisitErase{clock_utc(), mask, std::nullopt},
                                  stop, [&line, mask] { return ops::erase(line, mask); }, {});
    if (s.outcome == StepOutcome::Confirmed) {
        forget_erased(mask); // the visit's own memory; the record is saved already
    }
    return s;
}

Step LoggerVisit::set_clock(Line &line, const std::function<QDateTime()> &clock_utc,
                            const std::atomic<bool> *stop) {
    // The clock given is read as late as possible, by the setting itself; until its answer
    // the entry has the system's time.
    VisitClockSetting c;
    c.time_utc = QDateTime::currentDateTimeUtc();
    // The drift of the last read-out, before this setting changes it.
    c.drift_before_seconds = m_last_drift;
    return recorded_step<VisitClockSetting>(
        m_record.clock_settings, c, stop,
        [&line, &clock_utc] { return ops::set_clock(line, clock_utc); },
        [&clock_utc](VisitClockSetting &done, const CommandResult &r) {
            // The time the logger confirmed replaces the provisional time; without one, the clock
            // at the answer is used.
            done.time_utc = r.time_set.isValid() ? r.time_set.toUTC() : clock_utc();
            if (r.time_set.isValid()) {
                // Stored in the logger's epoch seconds, the base readout() compares against.
                done.time_set =
                    static_cast<quint32>(r.time_set.toSecsSinceEpoch() - kDeviceEpochOffset);
            }
        });
}

Step LoggerVisit::set_recording(Line &line, bool on, const std::function<QDateTime()> &clock_utc,
                                const std::atomic<bool> *stop) {
    return recorded_step<VisitActivation>(m_record.activations,
                                          VisitActivation{clock_utc(), on, std::nullopt}, stop,
                                          [&line, on] { return ops::set_recording(line, on); }, {});
}

Step LoggerVisit::write_config(Line &line, const UserSettings &settings,
                               const std::function<QDateTime()> &clock_utc,
                               const std::atomic<bool> *stop) {
    // Only these five settings go into the record's entry.
    const VisitSettings written =
        written_settings(settings.device_mode, settings.acc_rate, settings.acc_range,
                         settings.mag_rate, settings.mag_resolution);
    return recorded_step<VisitConfigWrite>(
        m_record.config_writes, VisitConfigWrite{clock_utc(), written, std::nullopt}, stop,
        [&line, &settings] { return ops::write_config(line, settings); }, {});
}

// The note_ methods record steps taken outside recorded_step; each appends and saves, and a
// confirmed erase also clears the ledger like erase().
void LoggerVisit::note_erase(const QDateTime &utc, quint8 mask, bool confirmed) {
    m_record.erases << VisitErase{utc, mask, confirmed};
    if (confirmed) {
        forget_erased(mask);
    }
    save();
}

void LoggerVisit::note_clock_setting(const QDateTime &utc, std::optional<quint32> time_set,
                                     std::optional<qint64> drift_before, bool confirmed) {
    m_record.clock_settings << VisitClockSetting{utc, time_set, drift_before, confirmed};
    save();
}

void LoggerVisit::note_activation(const QDateTime &utc, bool on, std::optional<bool> confirmed) {
    m_record.activations << VisitActivation{utc, on, confirmed};
    save();
}

void LoggerVisit::note_config_write(const QDateTime &utc, const VisitSettings &written,
                                    std::optional<bool> confirmed) {
    m_record.config_writes << VisitConfigWrite{utc, written, confirmed};
    save();
}

} // namespace kalvor::ops
