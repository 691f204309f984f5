/*
 * Implements the per-logger session: its port thread, its visit and the jobs run on it. A job
 * starts through probe(), start() or start_window_job(), runs on m_line's thread, and ends in
 * on_line_finished(), which first applies a file rule held back during the job. It then either
 * hands a window job to its `done` or window_job_ended(), or copies the stored result into the
 * session's facts and emits job_ended(). A visit belongs either to a session (m_visit) or to the
 * VisitStore under its device ID. readout() takes it from the store and end_visit() and the
 * destructor put it back, so a logger met again resumes its visit. Progress and results cross
 * threads only under m_progress_mutex.
 */
#include "app/session/logger_session.h"

#include "device/clock_offset.h"
#include "device/data_file.h"
#include "device/logger_folder.h"
#include "link/line.h"
#include "ops/readout.h"

// An empty folder falls back to the Documents folder; if that is empty too, or folders per logger
// are off, the base is returned as is. Otherwise it is <base>/<id>/<day of started_utc>.
QString FilePlace::folder_for(const QString &id, const QDateTime &started_utc) const {
    const QString base = folder.isEmpty() ? kalvor::documents_folder() : folder;
    if (!by_logger || base.isEmpty()) {
        return base;
    }
    return kalvor::logger_day_folder(base, id, started_utc);
}

// A null entry, or one without a visit, is dropped. A second put for the same device ID replaces
// and destroys the visit already kept.
void VisitStore::put(std::unique_ptr<KeptVisit> kept) {
    if (!kept || !kept->visit) {
        return;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_visits[kept->visit->device_id()] = std::move(kept);
}

// Taking removes the entry, so a visit is never held by the store and a session at once.
std::unique_ptr<KeptVisit> VisitStore::take(const QString &id) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_visits.find(id);
    if (it == m_visits.end()) {
        return nullptr;
    }
    std::unique_ptr<KeptVisit> kept = std::move(it->second);
    m_visits.erase(it);
    return kept;
}

// No offset unless the read-out returned the logger's time and the request time is valid; the PC
// side is whole seconds since the epoch.
std::optional<qint64> readout_clock_offset(const kalvor::ops::ReadoutResult &r) {
    if (!r.effects.device_time || !r.requested_utc.isValid()) {
        return std::nullopt;
    }
    return kalvor::clock_offset(*r.effects.device_time, r.requested_utc.toSecsSinceEpoch());
}

LoggerSession::LoggerSession(const QString &port, VisitStore &store, const FilePlace &files,
                             QObject *parent)
    : QObject(parent), m_port(port), m_store(store), m_files(files),
      m_line(std::make_unique<kalvor::ops::Session>()) {
    // Direct: the session says it is free only once its owner has taken the job's end.
    connect(
        m_line.get(), &kalvor::ops::Session::finished, this, [this] { on_line_finished(); },
        Qt::DirectConnection);
}

// Disconnecting first keeps a last finished signal from reaching on_line_finished() on an object
// being destroyed. The visit goes to the store without being ended.
LoggerSession::~LoggerSession() {
    disconnect(m_line.get(), nullptr, this, nullptr);
    m_line->close();
    if (m_visit) {
        m_store.put(std::move(m_visit));
    }
}

bool LoggerSession::open(const kalvor::ops::Session::Opener &opener,
                         kalvor::ops::OpenFailure *failure) {
    if (!m_line->open(m_port, opener, failure)) {
        return false;
    }
    activity = SessionActivity::Idle;
    return true;
}

// m_visit is kept, so a later readout() with the same ID continues it.
void LoggerSession::close() {
    m_line->close();
    m_job = false;
    activity = SessionActivity::Closed;
}

namespace {

// Saves the record into the visit's own file, keeping why it failed. The visit holds its
// saver wherever it is kept: with a session or in the store.
void set_saver(KeptVisit &kept) {
    // The saver captures the KeptVisit's address, not the session's. Moving the unique_ptr between
    // session and store keeps that address, so saving works wherever the visit sits. A failure is
    // kept as "path: reason".
    KeptVisit *k = &kept;
    kept.visit->set_saver([k](const kalvor::VisitRecord &record) {
        const kalvor::WholeFileResult r = k->file->save(record);
        k->save_error = r.ok() ? QString() : r.path + QStringLiteral(": ") + r.reason;
        return r.ok();
    });
}

} // namespace

// Example: the visit of A is under way and B answers. A is ended and stored, then B's kept visit
// is taken, or a new one is made with its file folder fixed now. The result is true. If A answers
// again, its read-out is added and the result is false; no ID gives false with nothing changed.
bool LoggerSession::readout(const kalvor::DeviceRecord &rec, std::optional<quint32> logger_time,
                            const QDateTime &asked_utc, const QString &tool_version) {
    if (!rec.qv_device_vl_id) {
        return false;
    }
    const QString id = *rec.qv_device_vl_id;
    if (m_visit && m_visit->visit->device_id() == id) {
        m_visit->visit->readout(rec, logger_time, asked_utc);
        return false;
    }
    if (m_visit) {
        m_visit->visit->end(asked_utc); // another logger answers now
        m_store.put(std::move(m_visit));
    }
    m_visit = m_store.take(id);
    if (!m_visit) {
        m_visit = std::make_unique<KeptVisit>();
        m_visit->visit =
            std::make_unique<kalvor::ops::LoggerVisit>(rec, logger_time, asked_utc, tool_version);
        m_visit->started_utc = asked_utc;
        m_visit->file = std::make_unique<kalvor::VisitRecordFile>(m_files.folder_for(id, asked_utc),
                                                                  id, asked_utc);
    } else {
        // A kept visit may have been ended when it was stored, so it is reopened before this
        // read-out is added.
        m_visit->visit->reopen();
        m_visit->visit->readout(rec, logger_time, asked_utc);
    }
    return true;
}

void LoggerSession::end_visit(const QDateTime &utc) {
    if (m_visit) {
        m_visit->visit->end(utc);
        m_store.put(std::move(m_visit));
    }
}

kalvor::ops::LoggerVisit *LoggerSession::visit() {
    return m_visit ? m_visit->visit.get() : nullptr;
}

const kalvor::ops::LoggerVisit *LoggerSession::visit() const {
    return m_visit ? m_visit->visit.get() : nullptr;
}

// Does nothing without a visit or when it is already writing. An unwritten file (empty path) is
// rebuilt so that it follows the current file rule, keeping the visit's first day.
void LoggerSession::keep_record() {
    if (!m_visit || m_visit->writing) {
        return;
    }
    KeptVisit &k = *m_visit;
    if (k.file->path().isEmpty()) {
        // Not written yet: the record goes where the visit's files go now.
        k.file = std::make_unique<kalvor::VisitRecordFile>(
            m_files.folder_for(k.visit->device_id(), k.started_utc), k.visit->device_id(),
            k.started_utc);
    }
    k.writing = true;
    set_saver(k);
}

bool LoggerSession::writing() const {
    return m_visit && m_visit->writing;
}

QString LoggerSession::record_path() const {
    return m_visit ? m_visit->file->path() : QString();
}

QString LoggerSession::save_error() const {
    return m_visit ? m_visit->save_error : QString();
}

// While the line runs, the job's thread may read m_files, so a new rule waits in m_next_files
// until on_line_finished().
void LoggerSession::set_file_place(const FilePlace &files) {
    if (m_line->running()) {
        m_next_files = files;
    } else {
        m_files = files;
    }
}

// During a job, the snapshot taken at its start is returned instead of the visit's path.
QString LoggerSession::record_path_now() const {
    return m_line->running() ? m_record_at_start : record_path();
}

QList<int> LoggerSession::continue_sensors() const {
    return m_visit ? m_visit->continue_sensors : QList<int>();
}

void LoggerSession::set_continue_sensors(const QList<int> &sensors) {
    if (m_visit) {
        m_visit->continue_sensors = sensors;
    }
}

// Without folders per logger or a visit, the raw folder is returned; it may be empty, meaning the
// Documents folder.
QString LoggerSession::files_folder() const {
    if (!m_files.by_logger || !m_visit) {
        return m_files.folder;
    }
    return m_files.folder_for(m_visit->visit->device_id(), m_visit->started_utc);
}

bool LoggerSession::probe(const std::function<QDateTime()> &clock_utc) {
    if (m_job || !m_line->is_open()) {
        return false;
    }
    SessionContext context;
    context.clock_utc = clock_utc;
    // The result carries a read-out only when the read succeeded and gave an ID; an empty result
    // makes on_line_finished() close the session.
    const bool started = start_job(
        [](kalvor::Line &line, SessionContext &c) {
            kalvor::DeviceRecord rec;
            const kalvor::ops::ReadoutResult r =
                kalvor::ops::read_parameters(line, rec, c.clock_utc);
            SessionResult res;
            if (r.ok() && rec.qv_device_vl_id) {
                res.readout = rec;
                res.clock_offset = readout_clock_offset(r);
                res.recording = kalvor::ops::recording_of(rec);
            }
            return res;
        },
        context);
    if (started) {
        activity = SessionActivity::Probing;
    }
    return started;
}

// Only an Idle session takes a panel job, so Probing, Running and InWindow sessions are refused.
bool LoggerSession::start(const SessionJob &job, SessionContext context) {
    if (m_job || activity != SessionActivity::Idle || !m_line->is_open()) {
        return false;
    }
    if (!start_job(job, std::move(context))) {
        return false;
    }
    activity = SessionActivity::Running;
    return true;
}

// Progress and result are reset before the start, so nothing from a previous job shows. Each
// progress call overwrites m_pending, so the owner sees only the newest.
bool LoggerSession::start_job(const SessionJob &job, SessionContext context) {
    m_record_at_start = record_path();
    context.session = this;
    context.progress = [this](const SessionProgress &p) {
        const std::lock_guard<std::mutex> lock(m_progress_mutex);
        m_pending = p;
    };
    {
        const std::lock_guard<std::mutex> lock(m_progress_mutex);
        m_pending = SessionProgress();
        m_result = SessionResult();
    }
    const bool started = m_line->start([this, job, context](kalvor::Line &line) mutable {
        SessionResult res = job(line, context);
        const std::lock_guard<std::mutex> lock(m_progress_mutex);
        m_result = std::move(res);
    });
    // m_job is true only when the line accepted the job; on_line_finished() uses it to tell panel
    // jobs from window jobs.
    m_job = started;
    return started;
}

SessionProgress LoggerSession::progress() const {
    const std::lock_guard<std::mutex> lock(m_progress_mutex);
    return m_pending;
}

// m_job stays false here, so the end of this job is treated as the window's.
bool LoggerSession::start_window_job(const kalvor::ops::Session::Job &job,
                                     std::function<void()> done) {
    if (m_job || m_line->running()) {
        return false;
    }
    m_record_at_start = record_path();
    if (!m_line->start(job)) {
        return false;
    }
    m_window_done = std::move(done);
    return true;
}

// The held file rule is applied before anyone hears of the end, so callbacks already see the new
// place.
void LoggerSession::on_line_finished() {
    if (m_next_files) {
        m_files = *m_next_files;
        m_next_files.reset();
    }
    if (!m_job) {
        // A job of the window's.
        if (m_window_done) {
            // `done` is moved out and cleared before the call, so it may start another window job
            // with a new `done`.
            const std::function<void()> done = std::move(m_window_done);
            m_window_done = nullptr;
            done();
        } else {
            emit window_job_ended();
        }
        return;
    }
    m_job = false;
    SessionResult result;
    {
        const std::lock_guard<std::mutex> lock(m_progress_mutex);
        result = m_result;
    }
    if (result.readout) {
        record = *result.readout;
        clock_offset = result.clock_offset;
        recording = result.recording;
    }
    // A probe sets only the activity and never `last`. Other jobs store their result, and only
    // Running returns to Idle; an InWindow session stays InWindow.
    if (activity == SessionActivity::Probing) {
        // Listed only when a logger with an ID answered.
        activity = result.readout ? SessionActivity::Idle : SessionActivity::Closed;
    } else {
        last = result;
        if (activity == SessionActivity::Running) {
            activity = SessionActivity::Idle;
        }
    }
    emit job_ended();
}
