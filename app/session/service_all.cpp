/*
 * Runs one row of a Service all in two calls that share the row's ServiceRowState, found in
 * run.rows by the session's port. service_row_to_erase reads the logger, builds a plan whose erase
 * is asked, and drives the ServiceVisit until it stops at that question. service_row_on applies
 * the confirmed mask and drives the same visit to its end. go_on does the stepping and reports
 * each phase. result_of turns the visit's facts into a SessionResult. For a given row,
 * service_row_to_erase must run before service_row_on.
 */
#include "app/session/service_all.h"

#include "app/session/session_jobs.h"
#include "link/line.h"
#include "ops/readout.h"

namespace {

using kalvor::ops::ServicePhase;

// Takes the row's phases until it waits for the erase's confirmation or has ended.
void go_on(kalvor::Line &line, SessionContext &c, ServiceRowState &st, bool to_the_end) {
    // st.service must already be set, which service_row_to_erase does before its first call here.
    kalvor::ops::ServiceVisit &s = *st.service;
    while (!s.done()) {
        // In the first part this is the only way out before done(), and it leaves st.waiting()
        // true. With to_the_end set, the loop runs until done().
        if (!to_the_end && s.phase() == ServicePhase::Erase && s.needs_decision()) {
            return;
        }
        // Downloads is left out because its progress comes per sensor through the hooks from
        // session_hooks.
        if (c.progress && s.phase() != ServicePhase::Downloads) {
            SessionProgress p;
            p.phase = s.phase();
            c.progress(p);
        }
        s.run(line);
    }
}

SessionResult result_of(kalvor::Line &line, const ServiceRowState &st, const ServiceAllRun &run) {
    const kalvor::ops::ServiceFacts &f = st.service->facts();
    // While the visit waits at the erase, s.done() is false, so the outcome here is None.
    SessionResult res = session_result(line, *st.service, st.arrival);
    res.start_chosen = run.choices.start;
    res.waiting_for_erase = st.waiting();
    res.info_file_asked = f.info_file_asked;
    res.info_file = f.info_file;
    kalvor::ops::VisitEndChoices choices;
    choices.start_chosen = run.choices.start;
    choices.record_failed = res.record_failed;
    res.left_to_do = kalvor::ops::left_to_do(f, st.service->visit().record(), choices);
    return res;
}

} // namespace

SessionResult service_row_to_erase(kalvor::Line &line, SessionContext &c, ServiceAllRun &run) {
    using namespace kalvor;
    // at() throws std::out_of_range if the port has no row.
    ServiceRowState &st = *run.rows.at(c.session->port());
    if (c.progress) {
        SessionProgress p;
        p.phase = ops::ServicePhase::StopRecording; // the arrival's read-out comes first
        c.progress(p);
    }
    const ops::Arrival arrival = ops::read_arrival(line, c.clock_utc);
    if (!arrival.ok()) {
        // st.service stays null, so st.waiting() is false and service_row_on returns this stored
        // result.
        st.result.outcome = line.lost() ? SessionOutcome::PortLost : SessionOutcome::NotRead;
        return st.result;
    }
    // Kept for result_of in both parts; session_result falls back to it when no departure was
    // read.
    st.arrival = arrival.record;
    ops::LoggerVisit &visit = begin_session_visit(c, arrival.record, arrival.readout);
    ops::ServicePlan plan;
    plan.stop_recording = run.choices.stop_recording ? ops::Choice::Yes : ops::Choice::No;
    plan.set_clock = true;
    plan.read_back = run.choices.info_file;
    // The information file goes beside the visit's data files (the logger's folder when each
    // logger has its own).
    plan.info_file = run.choices.info_file;
    plan.read_back_alone = true; // the information file holds only what that read-out said
    // Ask is what makes the engine stop at the erase with needs_decision(), where go_on returns.
    plan.erase = ops::Choice::Ask;
    plan.start = run.choices.start ? ops::Choice::Yes : ops::Choice::No;
    plan.setup = session_download_setup(c);
    plan.hooks = session_hooks(c);
    // Replaces the context's stop from session_hooks, so the one flag of the run stops every row.
    plan.hooks.stop = &run.stop;
    st.service = std::make_unique<ops::ServiceVisit>(visit, arrival.record,
                                                     ops::counts_of(arrival.readout), plan);
    go_on(line, c, st, false);
    // Stored so that service_row_on can return it unchanged for a row that ended before the erase.
    st.result = result_of(line, st, run);
    return st.result;
}

SessionResult service_row_on(kalvor::Line &line, SessionContext &c, ServiceAllRun &run) {
    ServiceRowState &st = *run.rows.at(c.session->port());
    if (!st.waiting()) {
        return st.result; // it ended before the erase
    }
    if (st.erase_mask) {
        // Without a mask, confirm_erase is not called and go_on still runs the rest of the visit.
        st.service->confirm_erase(*st.erase_mask);
    }
    go_on(line, c, st, true);
    // This second result is returned but not stored in st.result.
    return result_of(line, st, run);
}
