#pragma once

#include "device/device_record.h"
#include "device/info_file.h"
#include "device/visit_record.h"
#include "ops/commands.h"
#include "ops/readout.h"
#include "ops/visit.h"

#include <QDateTime>
#include <QList>
#include <atomic>
#include <functional>
#include <optional>

namespace kalvor {
class Line;
}

// The service visit of one logger, in the order a technician works: stop recording, set the
// clock, read the logger again for its information file, download what the visit does not
// hold whole, judge and erase what is safe, write the settings, start recording, and read the
// logger once more as it leaves. kalvor-cli and the window run the same sequence; they only
// decide (up front or by asking) and word the facts.
//
// The caller drives it phase by phase, each on the logger's line: run() takes the current
// phase and moves on to the next one that applies. Where the plan leaves a decision open
// (Choice::Ask) the sequence waits at that phase until the caller has decided, so a caller
// serving several loggers can bring each to its erase, gather every judgement, ask once and
// go on with each. Nothing here blocks waiting for a person.
namespace kalvor::ops {

// A decision of the plan: taken up front, or left to the caller when the phase comes.
enum class Choice { No, Yes, Ask };

// The phases, in the order they run.
enum class ServicePhase {
    StopRecording,  // the logger records (or did not say): switch it off first
    SetClock,       // the PC's time to the logger
    ReadBack,       // the logger read again after the clock setting, for the information file
    Downloads,      // every sensor the visit does not hold whole
    JudgeErase,     // the logger read again and each sensor judged for its erase
    Erase,          // the sensors judged safe, as far as the caller confirmed them
    WriteSettings,  // the user settings the caller gave
    StartRecording, // recording switched on
    Departure,      // the logger as it leaves
    Done,
};

struct ServicePlan {
    // A logger that reports recording is stopped on Yes; one that did not report its state is
    // only ever asked about (Ask), never stopped or passed by assumption.
    Choice stop_recording = Choice::No;
    bool set_clock = false;
    bool read_back = false; // after the clock setting (a plan without one reads nothing)
    // The read-back's record holds only what it delivered; otherwise what it leaves out keeps
    // what the arrival read.
    bool read_back_alone = false;
    // The logger's information file, in the folder of the visit's data files (setup.folder;
    // empty: the Documents folder): with a clock setting planned, of the read-out after it
    // (the logger is read back for it); without one, of the arrival's. A read-out that left
    // a value out gives no file.
    bool info_file = false;
    // Yes: every sensor judged safe is erased. Ask: those the caller confirms.
    Choice erase = Choice::No;
    std::optional<UserSettings> settings; // written when given
    Choice start = Choice::No;
    DownloadSetup setup; // its clock is the visit's clock for every step
    VisitHooks hooks;    // its stop ends the visit's steps too
};

// Why a phase was not taken.
enum class PhaseSkip {
    None,         // taken
    NotPlanned,   // the plan (or the caller's answer) left it out
    LineLost,     // the line went away before it
    Stopped,      // a stop came first
    OtherLogger,  // another logger answers now
    NotRecording, // stop recording: the logger reported that it does not record
    StateUnknown, // stop recording: the logger did not say whether it records, and the plan
                  // did not leave it to be asked
    NothingSafe,  // erase: the judgement let no sensor go (or it was not judged)
};

// A phase that sends a step to the logger.
struct PhaseStep {
    PhaseSkip skip = PhaseSkip::NotPlanned;
    Step step; // when taken
    bool taken() const { return skip == PhaseSkip::None; }
    bool confirmed() const { return taken() && step.outcome == StepOutcome::Confirmed; }
};

// A read-out between the steps, or at the departure.
struct PhaseReadout {
    PhaseSkip skip = PhaseSkip::NotPlanned;
    ReadoutResult readout;
    DeviceRecord record;       // what it delivered
    bool other_logger = false; // read, but another ID answered: the visit took nothing of it
    bool read() const { return skip == PhaseSkip::None && readout.ok() && !other_logger; }
};

// The first read-out of a visit.
enum class ArrivalOutcome {
    Read,          // with the device ID
    ReadoutFailed, // readout says how
    NoId,          // read, without the device ID: nothing can be kept of it
};

struct Arrival {
    ArrivalOutcome outcome = ArrivalOutcome::ReadoutFailed;
    ReadoutResult readout;
    DeviceRecord record;
    bool ok() const { return outcome == ArrivalOutcome::Read; }
};

Arrival read_arrival(Line &line, const std::function<QDateTime()> &clock_utc);

// Everything the visit did and did not do, as facts.
struct ServiceFacts {
    std::optional<bool> recording_at_arrival;
    PhaseStep stop_recording;
    PhaseStep clock;
    PhaseReadout read_back;
    bool info_file_asked = false;           // the plan asked for the information file
    std::optional<InfoFileWrite> info_file; // when it was tried: written, or why not
    QList<SensorRun> downloads;
    PhaseSkip judge_skip = PhaseSkip::NotPlanned;
    EraseJudgement judgement; // when judged
    PhaseStep erase;
    quint8 erase_mask = 0; // what the erase sent
    QList<int> erased;     // sensors whose erase the logger confirmed
    PhaseStep settings;
    PhaseStep start;
    PhaseReadout departure;
    bool other_logger = false; // another logger answered the check before the erase
    bool stopped = false;      // a stop came during the visit
    bool line_lost = false;    // the line went away during the visit
};

// What a visit's end leaves to do before the logger is unplugged, in the order it is told.
struct LeftToDo {
    enum class Item {
        ReadLogger,     // how it left is not known: it was not read as it left
        StopRecording,  // it records though recording was not to be started
        StartRecording, // it does not record though the start was chosen
        SetClock,       // the clock setting was not confirmed
        CheckClock,     // the clock was set but does not run
        Download,       // `download` are not whole in this visit's files
        SaveRecord,     // the visit record is not on the disk
        WriteInfoFile,  // the information file asked for was not written
        WriteSettings,  // the settings were sent and not confirmed
        SettingsHeld,   // settings changed but held back until every one has been read
        ConnectAgain,   // the line went away during the visit
    };
    QList<Item> items;
    QList<int> download; // Download: the sensors, in the logger's order
    bool ready() const { return items.isEmpty(); }
    bool has(Item item) const { return items.contains(item); }
};

// What the caller decided and knows beyond the visit's facts.
struct VisitEndChoices {
    bool start_chosen = false;  // recording was to be on as the logger leaves
    bool settings_held = false; // settings changed that were not written: not all were read
    bool record_failed = false; // the visit record could not be saved (or has no place)
};

// What is left to do, from the visit's facts and record. The logger's recording state is
// judged only on the same logger's departure read-out; after a lost line or with another
// logger on the port, reconnecting comes first.
LeftToDo left_to_do(const ServiceFacts &facts, const VisitRecord &record,
                    const VisitEndChoices &choices);

class ServiceVisit {
public:
    // `visit` is the logger's visit (its first read-out is `arrival`); it outlives this.
    ServiceVisit(LoggerVisit &visit, const DeviceRecord &arrival, const BlockCounts &counts,
                 ServicePlan plan);

    ServicePhase phase() const { return m_phase; }
    // The current phase waits for the caller's decision (decide(), confirm_erase()).
    bool needs_decision() const;
    // StopRecording, StartRecording: the caller's answer.
    void decide(bool yes);
    // Erase: the sensors the caller lets go (sensor bits); only those judged safe are erased.
    void confirm_erase(quint8 mask);
    // Takes the current phase on `line` and moves on; a phase waiting for a decision not
    // given is left out as the plan's No.
    void run(Line &line);
    // Every phase to the end, a decision not given taken as No.
    void run_all(Line &line);
    bool done() const { return m_phase == ServicePhase::Done; }

    const ServiceFacts &facts() const { return m_facts; }
    LoggerVisit &visit() { return m_visit; }

private:
    bool stop_asked() const;
    QDateTime now() const;
    bool applies(ServicePhase phase) const;
    void advance();
    PhaseSkip gate(bool planned) const;
    bool unasked_stop(Choice choice) const;
    void read_again(Line &line, PhaseReadout &out, const DeviceRecord &seed);
    void write_info_file(const DeviceRecord &record);

    LoggerVisit &m_visit;
    DeviceRecord m_arrival;
    BlockCounts m_counts;
    ServicePlan m_plan;
    ServicePhase m_phase = ServicePhase::StopRecording;
    std::optional<bool> m_decision; // for the current phase
    std::optional<quint8> m_confirmed_mask;
    ServiceFacts m_facts;
};

} // namespace kalvor::ops
