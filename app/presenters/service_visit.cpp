/*
 * Runs one logger's service visit from the window. It reads the logger on arrival, builds a
 * ServicePlan from the user's choices, and then steps a kalvor::ops::ServiceVisit phase by phase,
 * asking the user wherever the plan leaves a choice open. Each step runs as a session job through
 * `on_session`. Its completion callback (`arrived` or `phase_done`) reports into Messages and
 * calls `next`, so the phases form a chain of callbacks rather than a loop. When the visit is done
 * or a job cannot start, `finish` builds the departure checklist and emits steps_ended; `conclude`
 * then shows the outcome and the checklist and emits finished.
 */
#include "app/presenters/service_visit.h"

#include "app/presenters/download_status.h"
#include "app/presenters/message_log.h"
#include "app/session/logger_session.h"
#include "app/words/clock_words.h"
#include "app/words/visit_words.h"
#include "device/data_file.h"
#include "device/info_file.h"
#include "device/memory_map.h"
#include "device/settings_table.h"
#include "kalvor_version.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

using kalvor::ops::PhaseSkip;
using kalvor::ops::SensorOutcome;
using kalvor::ops::ServicePhase;
using kalvor::ops::StepOutcome;

// The title of every question and checklist box of the visit.
const QString kTitle = QStringLiteral("Service visit");

// What the window is doing now, for the status bar.
QString phase_words(ServicePhase phase) {
    // Done has no words: it returns an empty string.
    switch (phase) {
    case ServicePhase::StopRecording:
        return QStringLiteral("Service visit: stopping recording\u2026");
    case ServicePhase::SetClock:
        return QStringLiteral("Service visit: setting the clock\u2026");
    case ServicePhase::ReadBack:
        return QStringLiteral("Service visit: reading the logger for its information file\u2026");
    case ServicePhase::Downloads:
        return QStringLiteral("Service visit: downloading what this visit does not hold "
                              "whole\u2026");
    case ServicePhase::JudgeErase:
        return QStringLiteral("Service visit: reading the logger again before the erase\u2026");
    case ServicePhase::Erase:
        return QStringLiteral("Service visit: erasing\u2026");
    case ServicePhase::WriteSettings:
        return QStringLiteral("Service visit: writing the settings changed in the window\u2026");
    case ServicePhase::StartRecording:
        return QStringLiteral("Service visit: starting recording\u2026");
    case ServicePhase::Departure:
        return QStringLiteral("Service visit: reading the logger as it leaves\u2026");
    case ServicePhase::Done:
        break;
    }
    return QString();
}

// How a step that changes the logger ended; empty when it was not taken.
QString step_words(const kalvor::ops::PhaseStep &s, const QString &what) {
    // A step that was not taken says nothing, unless it was skipped because the port was lost;
    // then the user learns that the command never went out.
    if (!s.taken()) {
        return s.skip == PhaseSkip::LineLost
                   ? QStringLiteral("%1: not sent, the port was lost.").arg(what)
                   : QString();
    }
    switch (s.step.outcome) {
    case StepOutcome::Confirmed:
        return QStringLiteral("%1: confirmed by the logger.").arg(what);
    case StepOutcome::NotConfirmed:
        return QStringLiteral("%1: the logger did not confirm it.").arg(what);
    case StepOutcome::PortLost:
        // The command may have reached the logger before the port went, so neither outcome is
        // claimed.
        return QStringLiteral("%1: the port was lost; it may or may not have been done.").arg(what);
    case StepOutcome::Stopped:
        return QStringLiteral("%1: not sent, stopped by you.").arg(what);
    case StepOutcome::RecordFailed:
        return QStringLiteral("%1: not sent, the visit record could not be saved.").arg(what);
    }
    return QString();
}

// One sensor's line of the checklist.
QString sensor_line(const kalvor::ops::SensorRun &run, bool erased) {
    // Complete and AlreadyComplete share their wording. For example, a sensor planned at 12
    // blocks, downloaded whole and then erased reads "<name>: downloaded whole (12 block(s));
    // erased".
    const QString name = shown_name(run.plan.sensor);
    QString text;
    switch (run.outcome) {
    case SensorOutcome::Complete:
    case SensorOutcome::AlreadyComplete:
        text = QStringLiteral("%1: downloaded whole (%2 block(s))").arg(name).arg(run.plan.count);
        break;
    case SensorOutcome::NoData:
        text = QStringLiteral("%1: no data").arg(name);
        break;
    case SensorOutcome::Incomplete:
        text =
            QStringLiteral("%1: not whole, continue from block %2").arg(name).arg(run.next_block);
        break;
    case SensorOutcome::Stopped:
        text = QStringLiteral("%1: stopped by you, continue from block %2")
                   .arg(name)
                   .arg(run.next_block);
        break;
    case SensorOutcome::Failed:
        text = QStringLiteral("%1: not downloaded, the download failed").arg(name);
        break;
    case SensorOutcome::NotStarted:
        text = QStringLiteral("%1: not downloaded, the visit ended before it").arg(name);
        break;
    case SensorOutcome::CountUnknown:
        text =
            QStringLiteral("%1: not judged, the logger did not report its block count").arg(name);
        break;
    }
    return erased ? text + QStringLiteral("; erased") : text;
}

} // namespace

ServiceVisitFlow::ServiceVisitFlow(DownloadStatus &status, MessageLog &messages, QWidget *window)
    : QObject(window), m_status(status), m_messages(messages), m_window(window) {}

ServiceVisitFlow::~ServiceVisitFlow() = default;

void ServiceVisitFlow::on_session(const std::function<void(kalvor::Line &)> &job,
                                  const std::function<void()> &done) {
    // Without a session, or when the session refuses the job, the visit ends at once through
    // `finish`. If no ServiceVisit exists yet, that ending has no checklist.
    if (m_session == nullptr || !m_session->start_window_job(job, done)) {
        finish();
        return;
    }
    // Sent only after the job has started, so listeners see the flow as busy.
    emit busy_changed();
}

bool ServiceVisitFlow::start(LoggerSession &session, const Choices &choices) {
    kalvor::ops::LoggerVisit *v = session.visit();
    // A second visit, a closed port, a line already running a job, or a session without a visit is
    // refused before any state is touched.
    if (m_running || !session.is_open() || session.line().running() || v == nullptr) {
        return false;
    }
    m_session = &session;
    m_choices = choices;
    m_running = true;
    // Kept so that `arrived` can check that the same logger still answers on the port.
    m_id = v->device_id();
    // Clears what a previous visit left, so that the checklist and the information-file line
    // describe only this visit.
    m_service.reset();
    m_checklist.clear();
    m_info_path.clear();
    m_info_failure.clear();
    m_start_chosen = false;
    // A service visit always keeps its record.
    session.keep_record();
    emit said(QStringLiteral("Service visit of logger %1: reading the logger\u2026").arg(m_id));
    // The job takes its own copy of the clock rather than reading m_choices while it runs.
    const std::function<QDateTime()> clock = m_choices.clock_utc;
    on_session(
        [this, clock](kalvor::Line &line) { m_arrival = kalvor::ops::read_arrival(line, clock); },
        [this] { arrived(); });
    return true;
}

void ServiceVisitFlow::arrived() {
    // The arrival read-out must succeed and report the device ID seen at start; any other ID means
    // a different logger is now on the port.
    if (!m_arrival.ok() || m_arrival.record.qv_device_vl_id != m_id) {
        // The first failing check gives the reason: the read-out, then a missing ID, then a
        // different ID.
        const QString why = !m_arrival.readout.ok()
                                ? QStringLiteral("the logger could not be read")
                                : (!m_arrival.record.qv_device_vl_id
                                       ? QStringLiteral("the logger did not report its device ID")
                                       : QStringLiteral("logger %1 answers now, not logger %2")
                                             .arg(*m_arrival.record.qv_device_vl_id, m_id));
        // m_service stays empty, because `start` reset it, so nothing was sent to the logger and
        // no checklist follows.
        m_running = false;
        m_status.show_done(
            QStringLiteral("Service visit not begun: %1; nothing was changed.").arg(why));
        emit busy_changed();
        // Tells listeners whether the logger could at least be read.
        emit not_begun(m_arrival.readout.ok());
        emit finished();
        return;
    }
    const kalvor::ops::ReadoutResult &r = m_arrival.readout;
    // The session takes the arrival read-out, so the window shows the logger as it was found.
    m_session->readout(m_arrival.record, r.effects.device_time, r.requested_utc.toUTC(),
                       QStringLiteral(KALVOR_VERSION));

    kalvor::ops::ServicePlan plan;
    // Each Ask choice stays open in the plan, and `ask` settles it with the user when the visit
    // reaches that phase.
    plan.stop_recording = kalvor::ops::Choice::Ask;
    plan.set_clock = true;
    plan.read_back = m_choices.info_file;
    plan.read_back_alone = true; // the information file holds only what that read-out said
    plan.info_file = m_choices.info_file;
    plan.erase = kalvor::ops::Choice::Ask;
    plan.start = kalvor::ops::Choice::Ask;
    // Only settings changed in the window, and only when the last read-out delivered every
    // one of them: a setting not read is never written from what a box shows.
    plan.settings = m_choices.settings;
    plan.setup.folder = m_session->files_folder();
    plan.setup.block_attempts = m_choices.block_attempts;
    plan.setup.clock_utc = m_choices.clock_utc;
    plan.hooks = m_choices.hooks;
    // The visit works on the session's visit, starts from the arrival record, and uses the block
    // counts that the arrival read-out reported.
    m_service = std::make_unique<kalvor::ops::ServiceVisit>(*m_session->visit(), m_arrival.record,
                                                            kalvor::ops::counts_of(r), plan);
    next();
}

// Asks what the plan leaves open at `phase`. False when the user cancelled the visit.
bool ServiceVisitFlow::ask(ServicePhase phase) {
    // Only three phases ask anything; every other phase returns true without a box.
    const kalvor::ops::ServiceFacts &f = m_service->facts();
    switch (phase) {
    case ServicePhase::StopRecording: {
        const QString text =
            f.recording_at_arrival
                ? QStringLiteral("Logger %1 is recording. Blocks it records during the download "
                                 "will be in no file, and its sensors cannot be erased safely "
                                 "afterwards.\nStop recording first?")
                      .arg(m_id)
                : QStringLiteral("Logger %1 did not report whether it records. Blocks it might "
                                 "record during the download would be in no file.\nStop "
                                 "recording first?")
                      .arg(m_id);
        QMessageBox box(QMessageBox::Question, kTitle, text, QMessageBox::Yes | QMessageBox::No,
                        m_window);
        // "No" is the default, so pressing Enter leaves the logger recording.
        box.setDefaultButton(QMessageBox::No);
        m_service->decide(box.exec() == QMessageBox::Yes);
        return true;
    }
    case ServicePhase::Erase: {
        // The reasons why each sensor that is not safe to erase stays on the logger.
        const QStringList staying = erase_stay_reasons(kalvor::ops::staying_on_logger(f.judgement));
        const QString text =
            QStringLiteral("Every block of these sensors is in a file of this visit. Erase them "
                           "from logger %1?\nErased: %2\nThese stay on the logger: %3")
                .arg(m_id, shown_names(f.judgement.safe),
                     staying.isEmpty() ? QStringLiteral("none")
                                       : QLatin1Char('\n') + staying.join(QLatin1Char('\n')));
        QMessageBox box(QMessageBox::Question, kTitle, text, QMessageBox::Yes | QMessageBox::No,
                        m_window);
        // "No" is the default, so pressing Enter erases nothing.
        box.setDefaultButton(QMessageBox::No);
        m_service->confirm_erase(
            box.exec() == QMessageBox::Yes ? kalvor::erase_mask_of(f.judgement.safe) : quint8(0));
        return true;
    }
    case ServicePhase::StartRecording: {
        QMessageBox box(QMessageBox::Question, kTitle,
                        QStringLiteral("Start recording on logger %1 now, or leave it in "
                                       "Standby?")
                            .arg(m_id),
                        QMessageBox::Yes | QMessageBox::No, m_window);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Start recording"));
        box.button(QMessageBox::No)->setText(QStringLiteral("Leave in Standby"));
        box.setDefaultButton(QMessageBox::Yes);
        // Enter starts recording, while Escape or closing the box leaves the logger in Standby.
        box.setEscapeButton(QMessageBox::No);
        // Kept for the checklist's "Left to do" judgement.
        m_start_chosen = box.exec() == QMessageBox::Yes;
        m_service->decide(m_start_chosen);
        return true;
    }
    default:
        return true;
    }
}

void ServiceVisitFlow::next() {
    if (m_service->done()) {
        finish();
        return;
    }
    const ServicePhase phase = m_service->phase();
    // The decision is made before that phase's job runs, because the job acts on it.
    if (m_service->needs_decision()) {
        ask(phase);
    }
    // During downloads the status line is cleared, since the download's own line shows progress;
    // Messages still records the step.
    if (phase == ServicePhase::Downloads) {
        // The download's own line shows its progress; Messages keeps the step.
        m_messages.add(phase_words(phase));
        emit said(QString());
    } else if (phase == ServicePhase::Erase) {
        emit said(QStringLiteral("Service visit: erasing %1\u2026")
                      .arg(shown_names(m_service->facts().judgement.safe)));
    } else {
        emit said(phase_words(phase));
    }
    // The phase is captured by value, so `phase_done` reports the phase that just ran even after
    // m_service has moved on.
    on_session([this](kalvor::Line &line) { m_service->run(line); },
               [this, phase] { phase_done(phase); });
}

void ServiceVisitFlow::phase_done(ServicePhase phase) {
    const kalvor::ops::ServiceFacts &f = m_service->facts();
    QString said;
    switch (phase) {
    case ServicePhase::StopRecording:
        said = step_words(f.stop_recording, QStringLiteral("Stop recording"));
        break;
    case ServicePhase::SetClock:
        said = step_words(f.clock, QStringLiteral("Clock setting"));
        break;
    case ServicePhase::ReadBack:
        // This must run first: it fills m_info_path or m_info_failure, and the line below reads
        // them.
        take_info_file();
        said = !m_info_path.isEmpty()
                   ? QStringLiteral("Information file written: %1")
                         .arg(QDir::toNativeSeparators(m_info_path))
                   : QStringLiteral("Information file not written: %1").arg(m_info_failure);
        break;
    case ServicePhase::Downloads: {
        const QList<int> left = kalvor::ops::sensors_left(f.downloads);
        // Sensors not yet whole are handed to the session so that Continue can finish them after
        // the visit.
        m_session->set_continue_sensors(left); // Continue finishes them after the visit
        said = left.isEmpty()
                   ? QStringLiteral("Downloads: every sensor with data is whole in this visit's "
                                    "files.")
                   : QStringLiteral("Downloads: not whole: %1.").arg(shown_names(left));
        break;
    }
    // Saying nothing is deliberate: the judgement shows up in the erase question and the erase
    // line.
    case ServicePhase::JudgeErase:
        break;
    case ServicePhase::Erase:
        said =
            step_words(f.erase, QStringLiteral("Erase of %1").arg(shown_names(f.judgement.safe)));
        break;
    case ServicePhase::WriteSettings:
        said = step_words(f.settings, QStringLiteral("Settings"));
        break;
    case ServicePhase::StartRecording:
        said = step_words(f.start, QStringLiteral("Start of recording"));
        break;
    case ServicePhase::Departure:
    case ServicePhase::Done:
        break;
    }
    if (!said.isEmpty()) {
        m_messages.add(said);
    }
    // Continues the chain; `next` ends the visit through `finish` once the ServiceVisit is done.
    next();
}

// The visit wrote the information file beside its data files, or says why not.
void ServiceVisitFlow::take_info_file() {
    const kalvor::ops::ServiceFacts &f = m_service->facts();
    // When no information file was asked for, neither the path nor the failure is set.
    if (!f.info_file_asked) {
        return;
    }
    const kalvor::ops::PhaseReadout &rb = f.read_back;
    // No write result means the read-back never delivered: either the user stopped it or the
    // logger could not be read.
    if (!f.info_file) {
        m_info_failure = rb.skip == PhaseSkip::Stopped ? QStringLiteral("stopped by you")
                                                       : QStringLiteral("the logger could not be "
                                                                        "read after the clock "
                                                                        "setting");
        return;
    }
    const kalvor::InfoFileWrite &file = *f.info_file;
    if (file.written()) {
        m_info_path = file.path;
        emit info_file_written(file.path);
    } else if (file.outcome == kalvor::InfoFileWrite::Outcome::Incomplete) {
        // For example, three missing rows give "the read-out did not deliver 3 value(s)".
        m_info_failure = QStringLiteral("the read-out did not deliver %1 value(s)")
                             .arg(file.missing_rows.size());
    } else {
        m_info_failure = file.reason;
    }
}

QStringList ServiceVisitFlow::checklist_lines() const {
    const kalvor::ops::ServiceFacts &f = m_service->facts();
    const kalvor::VisitRecord &record = m_service->visit().record();
    QStringList lines;
    // Recording state, whether the clock runs, and the clock offset come only from the departure
    // read-out; without it they are reported as not known.
    const bool departed = f.departure.read();
    const std::optional<bool> recording =
        departed ? kalvor::ops::recording_of(f.departure.record) : std::nullopt;
    if (!recording) {
        lines << QStringLiteral("Recording: not known, the logger was not read as it left");
    } else if (*recording) {
        lines << QStringLiteral("Recording: on");
    } else {
        lines << QStringLiteral("Recording: not recording (Standby)");
    }

    const std::optional<bool> running =
        departed && record.last_readout ? record.last_readout->clock_running : std::nullopt;
    // The offset as the logger left, not as it came.
    const std::optional<qint64> offset =
        departed && record.last_readout ? record.last_readout->drift_seconds() : std::nullopt;
    QString clock =
        f.clock.confirmed() ? QStringLiteral("Clock: set") : QStringLiteral("Clock: not set");
    // The comparisons match only when `running` holds a value. Unknown after departure adds
    // "running not judged yet", and unknown without a departure read-out adds nothing. For
    // example, a confirmed clock that runs gives "Clock: set and running (…)".
    if (running == true) {
        clock += QStringLiteral(" and running");
    } else if (running == false) {
        clock += QStringLiteral(", stopped");
    } else if (departed) {
        // Too little time since it was last known to judge whether it runs.
        clock += QStringLiteral(", running not judged yet");
    }
    if (offset) {
        clock += QStringLiteral(" (%1)").arg(kalvor::logger_clock_sentence(*offset));
    }
    lines << clock;

    for (const kalvor::ops::SensorRun &run : f.downloads) {
        lines << sensor_line(run, f.erased.contains(run.plan.sensor));
    }
    lines << (f.erased.isEmpty() ? QStringLiteral("Erased: nothing")
                                 : QStringLiteral("Erased: %1").arg(shown_names(f.erased)));
    const kalvor::VisitText voltage =
        departed && record.last_readout ? record.last_readout->voltage : record.voltage;
    lines << QStringLiteral("Battery: %1").arg(voltage.value_or(QStringLiteral("not known")));
    const QString record_path = m_session != nullptr ? m_session->record_path() : QString();
    const QString save_error = m_session != nullptr ? m_session->save_error() : QString();
    // The record counts as saved only with a known path and no save error.
    const bool record_saved = save_error.isEmpty() && !record_path.isEmpty();
    if (record_saved) {
        lines << QStringLiteral("Record: %1").arg(QDir::toNativeSeparators(record_path));
    } else {
        lines << QStringLiteral("Record: not saved (%1)").arg(save_error);
    }
    // The last line weighs the visit's facts, its record and the user's start choice; an empty
    // list means "Ready to unplug".
    kalvor::ops::VisitEndChoices choices;
    choices.start_chosen = m_start_chosen;
    choices.settings_held = m_choices.settings_held;
    choices.record_failed = !record_saved;
    const QStringList left = left_to_do_words(kalvor::ops::left_to_do(f, record, choices));
    lines << (left.isEmpty()
                  ? QStringLiteral("Ready to unplug")
                  : QStringLiteral("Left to do: %1").arg(left.join(QStringLiteral(", "))));
    return lines;
}

void ServiceVisitFlow::finish() {
    m_running = false;
    const bool have = m_service != nullptr;
    if (have) {
        // The checklist exists only if the visit got past arrival; its last line, "Ready to
        // unplug" or "Left to do", becomes part of the outcome.
        m_checklist = checklist_lines();
    }
    const bool stopped = have && m_service->facts().stopped;
    // For example, a visit stopped with sensors left gives "Service visit stopped by you: Left to
    // do: …".
    const QString outcome = !have ? QStringLiteral("Service visit ended.")
                                  : (stopped ? QStringLiteral("Service visit stopped by you: %1")
                                             : QStringLiteral("Service visit ended: %1"))
                                        .arg(m_checklist.last());
    // The window shows the logger as it left, or says that the port went away; then
    // conclude() shows the visit's outcome line, which stays until the next exchange.
    m_outcome = outcome;
    emit steps_ended();
}

void ServiceVisitFlow::conclude(bool closing) {
    const bool have = m_service != nullptr;
    // The outcome line is shown even when the panel is closing; only the checklist box is skipped
    // then.
    m_status.show_done(m_outcome);
    emit busy_changed();
    if (have && !closing) {
        QMessageBox box(QMessageBox::Information, kTitle,
                        QStringLiteral("Logger %1 as it leaves:\n%2")
                            .arg(m_id, m_checklist.join(QLatin1Char('\n'))),
                        QMessageBox::Ok, m_window);
        box.setObjectName(QStringLiteral("service_visit_checklist"));
        // The record's path does not wrap: the text takes the width of its widest line, as far
        // as the screen has room beside the box's icon and margins.
        if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
            int widest = 0;
            for (const QString &line : box.text().split(QLatin1Char('\n'))) {
                widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
            }
            // For example, a widest line of 900 px on a 1920 px-wide screen gives a room of 1440,
            // so the label is 900 px wide.
            const int room = m_window->screen()->availableGeometry().width() * 3 / 4;
            label->setMinimumWidth(std::min(widest, room));
        }
        box.exec();
    }
    // Sent last, after the checklist box is closed, so listeners see the visit ended only once the
    // user has read it.
    emit finished();
}
