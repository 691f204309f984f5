#pragma once

#include "device/device_record.h"
#include "device/visit_plan.h"
#include "device/visit_record.h"
#include "ops/block_download.h"
#include "ops/commands.h"
#include "ops/readout.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

namespace kalvor {
class Line;
}

// One service visit of one logger: what the logger reported on arrival, what this visit
// holds of each sensor, and every step that changed the logger, in its record. Both front
// ends run their downloads of all sensors, their continues and their erases of downloaded
// sensors through it, so one logger's state always gives the same steps.
//
// A visit belongs to one logger: its device ID is fixed when it begins, and every check
// before an erase reads the ID again.
namespace kalvor::ops {

// Whether the logger records, as a read-out reported it; empty when it did not.
std::optional<bool> recording_of(const DeviceRecord &rec);

// The block counts a read-out delivered, by sensor number; a count not read stays empty.
BlockCounts counts_of(const ReadoutResult &readout);
// The block counts a record holds, by sensor number; a count not read stays empty.
BlockCounts counts_of(const DeviceRecord &rec);

// How one sensor of a download of all ended.
enum class SensorOutcome {
    Complete,        // every block up to the logger's count is in a file of this visit
    AlreadyComplete, // nothing to fetch: an earlier download of this visit holds it all
    NoData,          // the logger holds no block of it (from the first block asked on)
    Incomplete,      // ended early: `next_block` on can be fetched into `file`
    Stopped,         // stopped on request after a whole block
    Failed,          // nothing could be fetched (no count, no file)
    NotStarted,      // a stop, a lost port or an earlier failure came first
    CountUnknown,    // the read-out did not give its count: it could not be judged
};

struct SensorRun {
    SensorPlan plan;
    SensorOutcome outcome = SensorOutcome::NotStarted;
    bool started = false;
    DownloadRequest request; // when started
    DownloadResult result;   // when started
    quint32 next_block = 0;  // Incomplete, Stopped: where the sensor goes on
};

// Whether a download of all left the sensor whole: every block on the logger in a file of
// this visit, or no block at all.
bool sensor_whole(SensorOutcome outcome);
// The sensors a download of all left to do, in its order: what Continue goes on with and
// what a visit's end names to download. A count not read is left to do: it is not zero.
QList<int> sensors_left(const QList<SensorRun> &runs);

// What the downloads of a visit take from the front end.
struct DownloadSetup {
    QString folder;         // empty: the user's Documents folder
    int block_attempts = 1; // tries per block
    std::function<QDateTime()> clock_utc;
};

struct VisitHooks {
    const std::atomic<bool> *stop = nullptr;           // set: no new step begins
    std::atomic<quint32> *block_in_progress = nullptr; // the block being fetched
    // Before each sensor that is fetched: its place among those fetched (index, total).
    std::function<void(const SensorRun &run, int index, int total)> begins;
    // The download's steps and progress, as run_block_download reports them.
    std::function<void(const DownloadEvent &event, const DownloadRequest &request)> event;
    std::function<void(const DownloadProgress &progress, int index, int total)> progress;
    int progress_interval_ms = 250;
    // After each sensor, fetched or not.
    std::function<void(const SensorRun &run)> done;
};

// Why an erase cannot go ahead at all, before any sensor is judged.
enum class EraseBlock {
    None,
    Stopped,       // a stop came before the logger was read again
    ReadoutFailed, // the logger could not be read again (readout says how)
    OtherLogger,   // another logger answers: its ID is `id_now`
    IdUnknown,     // the read-out gave no device ID
    RecordFailed,  // the visit record could not be saved
};

// Which sensors an erase may let go.
enum class EraseRule {
    Safe, // only those whose erase loses nothing
    // Also those downloaded completely in this visit whose erase loses only blocks recorded
    // since (the count grew, or the logger records): only after the user was warned.
    AnywayAfterWarning,
};

// The logger read again right before an erase, and every sensor judged on it.
struct EraseJudgement {
    EraseBlock block = EraseBlock::None;
    ReadoutResult readout;
    DeviceRecord now; // what the read-out delivered
    QString id_now;
    std::optional<bool> recording;
    QList<EraseCheck> checks; // one per downloadable sensor, in the logger's order
    QList<int> safe;          // sensors with blocks whose erase loses nothing
    // AnywayAfterWarning: sensors with blocks whose erase loses the blocks recorded since
    // their complete download (their check says how many, or that the logger records).
    QList<int> anyway;
    bool go() const { return block == EraseBlock::None && !safe.isEmpty(); }
    const EraseCheck *check(int sensor) const;
    // The sensors the rule lets go: those safe and those anyway, in the logger's order.
    QList<int> let_go() const;
};

// What stays on the logger after an erase of what the judgement lets go, and why: the check
// of each sensor not let go that holds blocks or whose count was not read, in the logger's
// order.
QList<EraseCheck> staying_on_logger(const EraseJudgement &judgement);

// How a step that changes the logger ended.
enum class StepOutcome {
    Confirmed,    // the logger confirmed it
    NotConfirmed, // sent; the logger refused it or did not confirm it (result says how)
    PortLost,     // sent, or about to be, when the port went away
    Stopped,      // not sent: a stop came first
    RecordFailed, // not sent: the visit record could not be saved first
};

struct Step {
    StepOutcome outcome = StepOutcome::Stopped;
    CommandResult result; // when sent
    bool sent() const {
        return outcome != StepOutcome::Stopped && outcome != StepOutcome::RecordFailed;
    }
};

// Keeps the record safe before a step that changes the logger: true when the record is on
// the disk (or not kept at all), false when it could not be saved.
using RecordSaver = std::function<bool(const VisitRecord &record)>;

class LoggerVisit {
public:
    // The first read-out of the visit: it must have delivered the device ID.
    LoggerVisit(const DeviceRecord &first, std::optional<quint32> logger_time,
                const QDateTime &asked_utc, const QString &tool_version);

    QString device_id() const { return m_id; }
    const VisitRecord &record() const { return m_record; }
    const VisitLedger &ledger() const { return m_ledger; }
    const SensorLedger &sensor(int n) const { return m_ledger[static_cast<size_t>(n)]; }

    // From now on every change is saved through `saver`; it is called at once.
    bool set_saver(RecordSaver saver);
    bool saving() const { return static_cast<bool>(m_saver); }
    // Saves the record; false when the saver failed (and from then on record_failed()).
    bool save();
    bool record_failed() const { return m_record_failed; }

    // A later read-out of the same logger: the state on departure, and the clock's offset
    // the next clock setting starts from (`logger_time` as the logger sent it, `asked_utc`
    // the PC's time when it was asked).
    void readout(const DeviceRecord &rec, std::optional<quint32> logger_time = std::nullopt,
                 const QDateTime &asked_utc = QDateTime());
    // The visit is over (Disconnect, another logger, the end of a command): the departure is
    // the logger as last read. A later read-out of the same logger opens it again.
    void end(const QDateTime &utc);
    void reopen() { m_record.ended_utc = QDateTime(); }

    // What a download of all does with each sensor now (visit_plan.h).
    QList<SensorPlan> plan(const BlockCounts &counts, const StartBlocks &starts = {}) const;
    // Runs the plan's downloads one after another, each into its own file or on in the file
    // it continues, and records each. A stop or a lost port ends it before the next sensor.
    QList<SensorRun> download(Line &line, const QList<SensorPlan> &plan, const DownloadSetup &setup,
                              const VisitHooks &hooks);
    // One download the user started with its own request: kept and recorded as the
    // downloads of all are.
    DownloadResult download_one(Line &line, const DownloadRequest &request,
                                const DownloadHooks &hooks);
    // Keeps a download run elsewhere (the window's download thread) as download_one does.
    void note_download(const DownloadRequest &request, const DownloadResult &result);

    // The downloadable sensors whose erase the logger confirmed in this visit, in the
    // logger's order.
    QList<int> erased() const;

    // Reads the logger again and judges each sensor's erase: the same ID, and each count
    // neither grown nor fallen, every block in a file of this visit, recording off.
    EraseJudgement judge_erase(Line &line, const std::function<QDateTime()> &clock_utc,
                               const std::atomic<bool> *stop = nullptr);
    // The same judgement on a read-out made elsewhere (the window's), whose ID the caller
    // has checked.
    // With AnywayAfterWarning it also lets go what that rule allows (the caller warns first).
    EraseJudgement judge_erase_on(const DeviceRecord &now, const BlockCounts &counts,
                                  std::optional<bool> recording,
                                  EraseRule rule = EraseRule::Safe) const;
    // The steps that change the logger: each is in the record as sent before it is sent,
    // and with its answer after. Not sent when a stop came first or the record failed.
    Step erase(Line &line, quint8 mask, const std::function<QDateTime()> &clock_utc,
               const std::atomic<bool> *stop = nullptr);
    Step set_clock(Line &line, const std::function<QDateTime()> &clock_utc,
                   const std::atomic<bool> *stop = nullptr);
    Step set_recording(Line &line, bool on, const std::function<QDateTime()> &clock_utc,
                       const std::atomic<bool> *stop = nullptr);
    Step write_config(Line &line, const UserSettings &settings,
                      const std::function<QDateTime()> &clock_utc,
                      const std::atomic<bool> *stop = nullptr);
    // A step a front end sent by itself (the window's buttons), kept in the record.
    void note_erase(const QDateTime &utc, quint8 mask, bool confirmed);
    void note_clock_setting(const QDateTime &utc, std::optional<quint32> time_set,
                            std::optional<qint64> drift_before, bool confirmed);
    void note_activation(const QDateTime &utc, bool on, std::optional<bool> confirmed);
    void note_config_write(const QDateTime &utc, const VisitSettings &written,
                           std::optional<bool> confirmed);

private:
    template <class Entry>
    Step recorded_step(QList<Entry> &list, const Entry &entry, const std::atomic<bool> *stop,
                       const std::function<CommandResult()> &send,
                       const std::function<void(Entry &, const CommandResult &)> &answer);
    void keep(const DownloadRequest &request, const DownloadResult &result);
    void forget_erased(quint8 mask);

    QString m_id;
    VisitRecord m_record;
    VisitLedger m_ledger;
    RecordSaver m_saver;
    bool m_record_failed = false;
    std::optional<qint64> m_last_drift; // logger minus PC at the last read-out, seconds
};

// The record's entry for one download.
VisitDownload download_entry(const DownloadRequest &request, const DownloadResult &result);

} // namespace kalvor::ops
