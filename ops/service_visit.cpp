/*
 * Drives one service visit at a logger as a sequence of phases. The constructor notes the
 * recording state at arrival and passes over phases that do not apply. Each run call performs the
 * current phase on the line, records the result in m_facts and advances to the next phase that
 * applies, until Done. Phases left to the technician wait, through needs_decision, for decide or
 * confirm_erase. A lost line or a stop request turns later steps into recorded skips instead of
 * sends. left_to_do turns the finished facts into the work still open.
 */
#include "ops/service_visit.h"

#include "device/data_file.h"
#include "device/memory_map.h"
#include "device/visit_plan.h"
#include "link/line.h"

namespace kalvor::ops {

Arrival read_arrival(Line &line, const std::function<QDateTime()> &clock_utc) {
    Arrival a;
    a.readout = read_parameters(line, a.record, clock_utc);
    if (!a.readout.ok()) {
        a.outcome = ArrivalOutcome::ReadoutFailed;
    } else if (!a.record.qv_device_vl_id) {
        a.outcome = ArrivalOutcome::NoId;
    } else {
        a.outcome = ArrivalOutcome::Read;
    }
    return a;
}

ServiceVisit::ServiceVisit(LoggerVisit &visit, const DeviceRecord &arrival,
                           const BlockCounts &counts, ServicePlan plan)
    : m_visit(visit), m_arrival(arrival), m_counts(counts), m_plan(std::move(plan)) {
    // recording_of gives an optional, unset when the arrival record does not tell; applies and the
    // skip below treat unset apart from false.
    m_facts.recording_at_arrival = recording_of(arrival);
    m_facts.info_file_asked = m_plan.info_file;
    m_phase = ServicePhase::StopRecording;
    // StopRecording is the first phase, so it is tested here. Plan Yes or Ask with recording false
    // gives NotRecording; plan Yes with the state unknown gives StateUnknown.
    if (!applies(m_phase)) {
        if (m_plan.stop_recording != Choice::No) {
            m_facts.stop_recording.skip = m_facts.recording_at_arrival == false
                                              ? PhaseSkip::NotRecording
                                              : PhaseSkip::StateUnknown;
        }
        advance();
    }
}

bool ServiceVisit::stop_asked() const {
    return m_plan.hooks.stop != nullptr && m_plan.hooks.stop->load();
}

QDateTime ServiceVisit::now() const {
    return m_plan.setup.clock_utc ? m_plan.setup.clock_utc() : QDateTime::currentDateTimeUtc();
}

bool ServiceVisit::applies(ServicePhase phase) const {
    switch (phase) {
    case ServicePhase::StopRecording:
        return m_plan.stop_recording != Choice::No &&
               (m_facts.recording_at_arrival == true ||
                (!m_facts.recording_at_arrival && m_plan.stop_recording == Choice::Ask));
    case ServicePhase::SetClock:
        return m_plan.set_clock;
    case ServicePhase::ReadBack:
        // Without a clock setting the information file is the arrival's, written here too.
        return m_plan.set_clock ? (m_plan.read_back || m_plan.info_file) && m_facts.clock.taken()
                                : m_plan.info_file;
    case ServicePhase::Downloads:
        return true;
    case ServicePhase::JudgeErase:
        return m_plan.erase != Choice::No;
    case ServicePhase::Erase:
        return m_facts.judge_skip == PhaseSkip::None && m_facts.judgement.go();
    case ServicePhase::WriteSettings:
        return m_plan.settings.has_value();
    case ServicePhase::StartRecording:
        return m_plan.start != Choice::No;
    case ServicePhase::Departure:
        return true;
    case ServicePhase::Done:
        return true;
    }
    return false;
}

// Moves to the next phase that applies; those passed keep (or get) the reason they were not
// taken.
void ServiceVisit::advance() {
    // An answer belongs to one phase only; clearing it here keeps it from carrying over into the
    // next question.
    m_decision.reset();
    m_confirmed_mask.reset();
    while (m_phase != ServicePhase::Done) {
        // Phases follow their enum values, so the enum order is the visit's order; the loop ends
        // at Done, which always applies.
        m_phase = static_cast<ServicePhase>(static_cast<int>(m_phase) + 1);
        if (applies(m_phase)) {
            return;
        }
        switch (m_phase) {
        case ServicePhase::Erase:
            // When the judgement ran but did not say go, the skipped Erase is recorded as
            // NothingSafe; a skipped judgement keeps its own reason in judge_skip.
            if (m_facts.judge_skip == PhaseSkip::None) {
                m_facts.erase.skip = PhaseSkip::NothingSafe;
            }
            break;
        default:
            break;
        }
    }
}

bool ServiceVisit::needs_decision() const {
    // Nothing is asked once the line went away or a stop came: the step would not be sent.
    if (m_decision.has_value() || m_confirmed_mask.has_value() || m_facts.line_lost ||
        stop_asked()) {
        return false;
    }
    switch (m_phase) {
    case ServicePhase::StopRecording:
        return m_plan.stop_recording == Choice::Ask;
    case ServicePhase::Erase:
        return m_plan.erase == Choice::Ask;
    case ServicePhase::StartRecording:
        return m_plan.start == Choice::Ask && !m_facts.other_logger;
    default:
        return false;
    }
}

void ServiceVisit::decide(bool yes) {
    m_decision = yes;
}

void ServiceVisit::confirm_erase(quint8 mask) {
    m_confirmed_mask = mask;
}

// A decision left to the caller that was not asked because a stop came first.
bool ServiceVisit::unasked_stop(Choice choice) const {
    // True only for an Ask choice still unanswered when a stop arrived, so the phase records
    // Stopped instead of NotPlanned.
    return choice == Choice::Ask && !m_decision && !m_confirmed_mask && stop_asked();
}

// Whether a planned phase may begin: not on a line that went away.
PhaseSkip ServiceVisit::gate(bool planned) const {
    if (!planned) {
        return PhaseSkip::NotPlanned;
    }
    if (m_facts.line_lost) {
        return PhaseSkip::LineLost;
    }
    return PhaseSkip::None;
}

void ServiceVisit::read_again(Line &line, PhaseReadout &out, const DeviceRecord &seed) {
    out.skip = PhaseSkip::None;
    out.record = seed;
    out.readout = read_parameters(line, out.record, m_plan.setup.clock_utc);
    if (!out.readout.ok()) {
        return;
    }
    // A device ID other than the visit's marks another logger: its record stays in out but is not
    // given to m_visit.
    if (out.record.qv_device_vl_id != m_visit.device_id()) {
        out.other_logger = true; // nothing of another logger goes into this visit
        return;
    }
    m_visit.readout(out.record, out.readout.effects.device_time, out.readout.requested_utc);
}

// The information file beside the visit's data files; never one with a value left out.
void ServiceVisit::write_info_file(const DeviceRecord &record) {
    const QString folder = m_plan.setup.folder.isEmpty() ? documents_folder() : m_plan.setup.folder;
    m_facts.info_file = kalvor::write_info_file(record, now(), folder, IncompleteRecord::Refuse);
}

void ServiceVisit::run(Line &line) {
    // Each step gets now(), so an unset clock_utc falls back to the system's UTC time.
    const std::function<QDateTime()> clock = [this] { return now(); };
    const std::atomic<bool> *stop = m_plan.hooks.stop;
    // Loss is gathered before and after each phase: a line lost earlier gates this phase, and one
    // lost during it gates the next.
    m_facts.line_lost = m_facts.line_lost || line.lost();
    switch (m_phase) {
    case ServicePhase::StopRecording: {
        // With Yes, the stop is sent only when the logger was known to be recording; with Ask, the
        // answer decides, and no answer means no.
        const bool yes = m_plan.stop_recording == Choice::Yes ? m_facts.recording_at_arrival == true
                                                              : m_decision.value_or(false);
        m_facts.stop_recording.skip =
            unasked_stop(m_plan.stop_recording) ? PhaseSkip::Stopped : gate(yes);
        if (m_facts.stop_recording.taken()) {
            m_facts.stop_recording.step = m_visit.set_recording(line, false, clock, stop);
        }
        break;
    }
    case ServicePhase::SetClock:
        m_facts.clock.skip = gate(true);
        if (m_facts.clock.taken()) {
            m_facts.clock.step = m_visit.set_clock(line, clock, stop);
        }
        break;
    case ServicePhase::ReadBack:
        // Without a clock setting there is no read-back; the arrival record goes to the
        // information file unless a stop was asked.
        if (!m_plan.set_clock) {
            if (!stop_asked()) {
                write_info_file(m_arrival);
            }
            break;
        }
        m_facts.read_back.skip = gate(true);
        if (m_facts.read_back.skip == PhaseSkip::None) {
            if (stop_asked()) {
                m_facts.read_back.skip = PhaseSkip::Stopped;
            } else {
                read_again(line, m_facts.read_back,
                           m_plan.read_back_alone ? DeviceRecord() : m_arrival);
                if (m_plan.info_file && m_facts.read_back.read()) {
                    write_info_file(m_facts.read_back.record);
                }
            }
        }
        break;
    case ServicePhase::Downloads:
        // A lost line or a stop starts no download: every sensor with data is then told as
        // not started.
        m_facts.downloads =
            m_visit.download(line, m_visit.plan(m_counts), m_plan.setup, m_plan.hooks);
        break;
    case ServicePhase::JudgeErase:
        m_facts.judge_skip = gate(true);
        if (m_facts.judge_skip == PhaseSkip::None) {
            m_facts.judgement = m_visit.judge_erase(line, clock, stop);
            m_facts.other_logger = m_facts.judgement.block == EraseBlock::OtherLogger;
        }
        break;
    case ServicePhase::Erase: {
        const quint8 safe = erase_mask_of(m_facts.judgement.safe);
        // The mask is cut to the safe bits. For example, safe 0b0101 with a confirmed 0b0111 gives
        // 0b0101, and with no confirmation it gives 0, so the phase becomes NotPlanned.
        const quint8 mask =
            m_plan.erase == Choice::Yes ? safe : (m_confirmed_mask.value_or(0) & safe);
        // Right after the judgement: a line lost since shows in the step itself.
        m_facts.erase.skip = unasked_stop(m_plan.erase) ? PhaseSkip::Stopped
                             : mask == 0                ? PhaseSkip::NotPlanned
                                                        : PhaseSkip::None;
        if (m_facts.erase.taken()) {
            m_facts.erase_mask = mask;
            m_facts.erase.step = m_visit.erase(line, mask, clock, stop);
            // A sensor is listed as erased only after a confirmed step, and only when its bit was
            // in the mask sent.
            if (m_facts.erase.confirmed()) {
                for (int n : m_facts.judgement.safe) {
                    if ((sensor_info(n)->bit & mask) != 0) {
                        m_facts.erased << n;
                    }
                }
            }
        }
        break;
    }
    case ServicePhase::WriteSettings:
        m_facts.settings.skip = m_facts.other_logger ? PhaseSkip::OtherLogger : gate(true);
        if (m_facts.settings.taken()) {
            m_facts.settings.step = m_visit.write_config(line, *m_plan.settings, clock, stop);
        }
        break;
    case ServicePhase::StartRecording: {
        const bool yes = m_plan.start == Choice::Yes || m_decision.value_or(false);
        // The order of the tests sets the reason: a lost line outranks another logger, which
        // outranks a stop.
        m_facts.start.skip = m_facts.line_lost            ? PhaseSkip::LineLost
                             : m_facts.other_logger       ? PhaseSkip::OtherLogger
                             : unasked_stop(m_plan.start) ? PhaseSkip::Stopped
                                                          : gate(yes);
        if (m_facts.start.taken()) {
            m_facts.start.step = m_visit.set_recording(line, true, clock, stop);
        }
        break;
    }
    case ServicePhase::Departure:
        // The logger as it leaves, read once more; never another logger's state.
        m_facts.departure.skip = m_facts.other_logger ? PhaseSkip::OtherLogger : gate(true);
        if (m_facts.departure.skip == PhaseSkip::None) {
            read_again(line, m_facts.departure, DeviceRecord());
        }
        // The visit is ended unless the line was lost, including after an OtherLogger skip or a
        // failed departure read-out.
        if (m_facts.departure.skip != PhaseSkip::LineLost) {
            m_visit.end(now());
        }
        break;
    case ServicePhase::Done:
        return;
    }
    m_facts.line_lost = m_facts.line_lost || line.lost();
    m_facts.stopped = m_facts.stopped || stop_asked();
    advance();
}

// Recording advice is given only while this logger is still on the line. A departure that was not
// read asks for a read, and a recording state opposite to the start choice asks to stop or to
// start.
LeftToDo left_to_do(const ServiceFacts &f, const VisitRecord &record,
                    const VisitEndChoices &choices) {
    using Item = LeftToDo::Item;
    LeftToDo l;
    const bool departed = f.departure.read();
    const bool elsewhere = f.line_lost || f.other_logger || f.departure.other_logger;
    if (!elsewhere) {
        const std::optional<bool> recording =
            departed ? recording_of(f.departure.record) : std::nullopt;
        if (!recording) {
            l.items << Item::ReadLogger;
        } else if (*recording && !choices.start_chosen) {
            l.items << Item::StopRecording;
        } else if (!*recording && choices.start_chosen) {
            l.items << Item::StartRecording;
        }
    }
    // The clock stands only when the logger as it left said so.
    const bool clock_stands = departed && record.last_readout &&
                              record.last_readout->clock_running.has_value() &&
                              !*record.last_readout->clock_running;
    // SetClock is listed whenever the clock step was not confirmed; CheckClock is listed only
    // after a confirmed step whose departing logger reported its clock standing.
    if (!f.clock.confirmed()) {
        l.items << Item::SetClock;
    } else if (clock_stands) {
        l.items << Item::CheckClock;
    }
    l.download = sensors_left(f.downloads);
    if (!l.download.isEmpty()) {
        l.items << Item::Download;
    }
    if (choices.record_failed) {
        l.items << Item::SaveRecord;
    }
    // Listed when an information file was asked for and none was written, whether it was refused,
    // failed or never tried.
    if (f.info_file_asked && !(f.info_file && f.info_file->written())) {
        l.items << Item::WriteInfoFile;
    }
    if (f.settings.taken() && !f.settings.confirmed()) {
        l.items << Item::WriteSettings;
    } else if (choices.settings_held) {
        l.items << Item::SettingsHeld;
    }
    if (f.line_lost) {
        l.items << Item::ConnectAgain;
    }
    return l;
}

void ServiceVisit::run_all(Line &line) {
    // Runs phase after phase without waiting on needs_decision, so an Ask left unanswered goes
    // ahead as no, or as Stopped after a stop request.
    while (!done()) {
        run(line);
    }
}

} // namespace kalvor::ops
