/*
 * Holds the pieces every session job shares, and the job Download all, which uses them in order.
 * The job reads the arrival, begins or resumes the visit with begin_session_visit, and builds a
 * plan from session_download_setup and session_hooks. It then runs a ServiceVisit and condenses
 * its facts with session_result. session_result ranks the outcomes: port lost, then another
 * logger, then still waiting, then stopped, then incomplete or done. service_ready judges such a
 * result for Service all.
 */
#include "app/session/session_jobs.h"

#include "link/line.h"
#include "ops/readout.h"

kalvor::ops::LoggerVisit &begin_session_visit(SessionContext &c, const kalvor::DeviceRecord &rec,
                                              const kalvor::ops::ReadoutResult &r) {
    LoggerSession &s = *c.session;
    // s.visit() is dereferenced right after this call, so readout is expected to leave the session
    // with a visit.
    s.readout(rec, r.effects.device_time, r.requested_utc, c.tool_version);
    s.visit()->reopen(); // a job of the panel goes on with the visit
    if (c.keep_record) {
        s.keep_record();
    }
    return *s.visit();
}

kalvor::ops::DownloadSetup session_download_setup(const SessionContext &c) {
    kalvor::ops::DownloadSetup setup;
    setup.folder = c.session->files_folder();
    setup.block_attempts = c.block_attempts;
    setup.clock_utc = c.clock_utc;
    return setup;
}

kalvor::ops::VisitHooks session_hooks(SessionContext &c) {
    kalvor::ops::VisitHooks hooks;
    hooks.stop = c.stop;
    if (c.progress) {
        // Both lambdas capture the context by reference, so the hooks must not be called after the
        // context is gone.
        hooks.begins = [&c](const kalvor::ops::SensorRun &run, int index, int total) {
            SessionProgress p;
            p.sensor = run.plan.sensor;
            p.index = index;
            p.total = total;
            // The block range runs from `from` to `count` inclusive: from 3 and count 10 give 8
            // blocks. A count below `from` gives 0 instead of a negative total.
            p.blocks_total =
                run.plan.count >= run.plan.from ? run.plan.count - run.plan.from + 1 : 0;
            c.progress(p);
        };
        hooks.progress = [&c](const kalvor::ops::DownloadProgress &d, int index, int total) {
            SessionProgress p;
            p.sensor = d.sensor;
            p.index = index;
            p.total = total;
            p.blocks_done = d.blocks_done;
            p.blocks_total = d.blocks_total;
            c.progress(p);
        };
    }
    return hooks;
}

bool session_sensors_left(const QList<kalvor::ops::SensorRun> &runs) {
    return !kalvor::ops::sensors_left(runs).isEmpty();
}

namespace {

// Whether the logger records as the visit left it.
std::optional<bool> recording_left(const kalvor::ops::ServiceFacts &f,
                                   const kalvor::DeviceRecord &arrival) {
    // A read departure is the surest evidence, so it decides before any step.
    if (f.departure.read()) {
        return kalvor::ops::recording_of(f.departure.record);
    }
    // Not read as it left: its last step that changed the recording tells, as far as the
    // logger confirmed it; a step sent without an answer leaves it unknown.
    for (const kalvor::ops::PhaseStep *step : {&f.start, &f.stop_recording}) {
        if (step->confirmed()) {
            return step == &f.start;
        }
        // A step that was sent but never confirmed may or may not have taken effect, so the answer
        // is unknown rather than the arrival's state.
        if (step->taken() && step->step.sent()) {
            return std::nullopt;
        }
    }
    // No step touched the recording, so the logger still records as it arrived.
    return kalvor::ops::recording_of(arrival);
}

} // namespace

SessionResult session_result(kalvor::Line &line, kalvor::ops::ServiceVisit &s,
                             const kalvor::DeviceRecord &arrival) {
    const kalvor::ops::ServiceFacts &f = s.facts();
    SessionResult res;
    res.service = f;
    res.runs = f.downloads;
    if (f.departure.read()) {
        res.readout = f.departure.record;
        // The clock offset is known only from a departure read-out; otherwise it stays at its
        // default.
        res.clock_offset = readout_clock_offset(f.departure.readout);
    } else {
        res.readout = arrival;
    }
    res.recording = recording_left(f, arrival);
    // The line's own lost state counts too, in case the visit's facts did not record the loss.
    if (f.line_lost || line.lost()) {
        res.outcome = SessionOutcome::PortLost;
        // The visit did not end: its record says so, and holds every step taken until then.
        if (s.visit().saving()) {
            s.visit().save();
        }
    } else if (f.other_logger || f.departure.other_logger) {
        res.outcome = SessionOutcome::OtherLogger;
        // When only the departure read-out saw the other logger, its ID is used, and it is empty
        // if that read-out gave none.
        res.id_now = f.other_logger ? f.judgement.id_now
                                    : f.departure.record.qv_device_vl_id.value_or(QString());
    } else if (!s.done()) {
        res.outcome = SessionOutcome::None; // it waits for a decision
    } else if (f.stopped) {
        res.outcome = SessionOutcome::Stopped;
    } else {
        res.outcome =
            session_sensors_left(f.downloads) ? SessionOutcome::Incomplete : SessionOutcome::Done;
    }
    res.record_failed = s.visit().record_failed();
    return res;
}

bool service_ready(const SessionResult &r) {
    // A result whose service was reset, as download_all_job does, is never ready.
    return r.service && !r.waiting_for_erase && r.outcome != SessionOutcome::None &&
           r.outcome != SessionOutcome::PortLost && r.outcome != SessionOutcome::Stopped &&
           r.outcome != SessionOutcome::OtherLogger && r.left_to_do.ready();
}

SessionResult download_all_job(kalvor::Line &line, SessionContext &c) {
    using namespace kalvor;
    const ops::Arrival arrival = ops::read_arrival(line, c.clock_utc);
    if (!arrival.ok()) {
        SessionResult res;
        res.outcome = line.lost() ? SessionOutcome::PortLost : SessionOutcome::NotRead;
        return res;
    }
    ops::LoggerVisit &visit = begin_session_visit(c, arrival.record, arrival.readout);
    // Nothing but the downloads and the departure: the plan decides nothing else.
    ops::ServicePlan plan;
    plan.setup = session_download_setup(c);
    plan.hooks = session_hooks(c);
    ops::ServiceVisit service(visit, arrival.record, ops::counts_of(arrival.readout), plan);
    // run_all goes through every phase without pausing, unlike the stepped run of Service all.
    service.run_all(line);
    SessionResult res = session_result(line, service, arrival.record);
    // Clearing the service facts makes the result read as a download and keeps service_ready
    // false.
    res.service.reset(); // a download, worded as one
    return res;
}
