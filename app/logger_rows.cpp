/*
 * Runs logger work on every serial port at once. refresh opens each listed port in its own session
 * and probes it with a parameter read-out in that session's thread, keeping only rows whose logger
 * reports an ID. start then hands one RowJob, such as download_row, to every idle row. Each thread
 * writes its progress and result into the row under progress_mutex. The session's finished signal,
 * queued to the owner's thread, brings probe_ended or job_ended to copy them out. Visits and
 * record files survive close_all by being parked under the device ID, and come back when that ID
 * is probed again on any port.
 */
#include "app/logger_rows.h"

#include "device/clock_offset.h"
#include "device/data_file.h"
#include "device/fleet_summary.h"
#include "device/logger_folder.h"
#include "link/line.h"
#include "ops/port.h"
#include "ops/readout.h"

#include <QDir>

namespace {

// Where a row's visit keeps its files: the data folder, or with one folder per logger and day
// the folder of the logger and the visit's first day.
QString files_folder(const RowContext &c, const QString &id, const QDateTime &started_utc) {
    const QString base = c.folder.isEmpty() ? kalvor::documents_folder() : c.folder;
    // Without per-logger folders, or when no base folder is known at all, files go straight into
    // the base, which may then be empty.
    if (!c.by_logger || base.isEmpty()) {
        return base;
    }
    return kalvor::logger_day_folder(base, id, started_utc);
}

} // namespace

std::optional<qint64> row_clock_offset(const kalvor::ops::ReadoutResult &r) {
    // Both the logger's time and the PC's request time are needed to compare. Without either there
    // is no offset rather than a wrong one.
    if (!r.effects.device_time || !r.requested_utc.isValid()) {
        return std::nullopt;
    }
    return kalvor::clock_offset(*r.effects.device_time, r.requested_utc.toSecsSinceEpoch());
}

bool row_sensors_left(const QList<kalvor::ops::SensorRun> &runs) {
    return !kalvor::ops::sensors_left(runs).isEmpty();
}

kalvor::ops::LoggerVisit &begin_row_visit(RowContext &c, const kalvor::DeviceRecord &rec,
                                          const kalvor::ops::ReadoutResult &r, bool keep) {
    using namespace kalvor;
    const QString id = rec.qv_device_vl_id.value_or(QString());
    // Dereferenced unchecked: the context must carry both pointers, which start points at the
    // row's own members, so a visit made here outlives the job.
    std::unique_ptr<ops::LoggerVisit> &visit = *c.visit;
    std::unique_ptr<VisitRecordFile> &file = *c.record_file;
    if (visit && visit->device_id() != id) {
        // Another logger was plugged into the port: the old one's visit is over.
        visit->end(r.requested_utc);
        visit.reset();
        file.reset();
    }
    if (!visit) {
        visit = std::make_unique<ops::LoggerVisit>(rec, r.effects.device_time, r.requested_utc,
                                                   c.tool_version);
        // The visit and its file are made, reset, moved and parked together, so the saver's raw
        // file pointer below always belongs to the same visit.
        file = std::make_unique<VisitRecordFile>(files_folder(c, id, r.requested_utc), id,
                                                 r.requested_utc);
    } else {
        // An ended or parked visit is reopened and fed the new read-out instead of starting a
        // second record.
        visit->reopen();
        visit->readout(rec, r.effects.device_time, r.requested_utc);
    }
    // The saver is set once per visit. A later call with keep false leaves an existing saver in
    // place.
    if (keep && !visit->saving()) {
        VisitRecordFile *f = file.get();
        visit->set_saver([f](const VisitRecord &v) { return f->save(v).ok(); });
    }
    return *visit;
}

kalvor::ops::DownloadSetup row_download_setup(const RowContext &c,
                                              const kalvor::ops::LoggerVisit &visit) {
    kalvor::ops::DownloadSetup setup;
    setup.folder =
        c.by_logger ? files_folder(c, visit.device_id(), visit.record().pc_time_utc) : c.folder;
    setup.block_attempts = c.block_attempts;
    setup.clock_utc = c.clock_utc;
    return setup;
}

kalvor::ops::VisitHooks row_hooks(RowContext &c) {
    kalvor::ops::VisitHooks hooks;
    hooks.stop = c.stop;
    if (c.progress) {
        // The hooks capture c by reference, so they may only be called while the job that owns c
        // runs.
        hooks.begins = [&c](const kalvor::ops::SensorRun &run, int index, int total) {
            RowProgress p;
            p.sensor = run.plan.sensor;
            p.index = index;
            p.total = total;
            p.blocks_total =
                run.plan.count >= run.plan.from ? run.plan.count - run.plan.from + 1 : 0;
            c.progress(p);
        };
        hooks.progress = [&c](const kalvor::ops::DownloadProgress &d, int index, int total) {
            RowProgress p;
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

RowResult download_row(kalvor::Line &line, RowContext &c) {
    using namespace kalvor;
    RowResult res;
    DeviceRecord rec;
    // Without a successful read-out carrying an ID, no visit is begun. A lost line marks the port
    // gone; otherwise the logger simply was not read.
    const ops::ReadoutResult r = ops::read_parameters(line, rec, c.clock_utc);
    if (!r.ok() || !rec.qv_device_vl_id) {
        res.outcome = line.lost() ? RowOutcome::PortLost : RowOutcome::NotRead;
        return res;
    }
    res.readout = rec;
    res.clock_offset = row_clock_offset(r);
    const QString id = *rec.qv_device_vl_id;
    ops::LoggerVisit *visit = &begin_row_visit(c, rec, r, c.keep_record);
    const ops::VisitHooks hooks = row_hooks(c);
    res.runs =
        visit->download(line, visit->plan(ops::counts_of(r)), row_download_setup(c, *visit), hooks);
    // Sampled right after the downloads, so a stop that arrives during the leaving read-out does
    // not change the outcome.
    const bool stopped = c.stop != nullptr && c.stop->load();
    if (!line.lost()) {
        // The logger as it leaves, read once more.
        DeviceRecord last;
        const ops::ReadoutResult again = ops::read_parameters(line, last, c.clock_utc);
        // A failed leaving read-out keeps the first read-out in the result. A different ID yields
        // OtherLogger, and the visit is still ended below.
        if (again.ok() && last.qv_device_vl_id == id) {
            visit->readout(last, again.effects.device_time, again.requested_utc);
            res.readout = last;
            res.clock_offset = row_clock_offset(again);
        } else if (again.ok() && last.qv_device_vl_id) {
            res.outcome = RowOutcome::OtherLogger;
            res.id_now = *last.qv_device_vl_id;
        }
    }
    // Checked again because the leaving read-out may itself have lost the port.
    if (line.lost()) {
        // The visit did not end: its record says so, and holds every block saved until then.
        res.outcome = RowOutcome::PortLost;
        if (visit->saving()) {
            // Saving happens only if a saver was set when the visit began, that is with
            // keep_record.
            visit->save();
        }
    } else {
        visit->end(c.clock_utc());
        if (res.outcome == RowOutcome::None) {
            // OtherLogger is kept as set. Otherwise Stopped wins over Incomplete, which wins over
            // Done: a stop with sensors left gives Stopped.
            res.outcome = stopped                      ? RowOutcome::Stopped
                          : row_sensors_left(res.runs) ? RowOutcome::Incomplete
                                                       : RowOutcome::Done;
        }
    }
    res.record_failed = visit->record_failed();
    return res;
}

RowProgress LoggerRow::progress() const {
    // pending is written from the session thread, so it is copied out under the same lock.
    const std::lock_guard<std::mutex> lock(progress_mutex);
    return pending;
}

LoggerRows::LoggerRows(QObject *parent) : QObject(parent) {
    // These defaults are public members that callers may replace before refresh.
    list_ports = [] {
        QStringList names;
        for (const kalvor::ops::PortEntry &p : kalvor::ops::list_ports()) {
            names << p.name;
        }
        return names;
    };
    opener = kalvor::ops::open_serial_line;
    clock_utc = [] { return QDateTime::currentDateTimeUtc(); };
    // Progress reaches the UI at most every 100 ms, however often the threads update pending.
    m_progress_timer.setInterval(100);
    connect(&m_progress_timer, &QTimer::timeout, this, &LoggerRows::progressed);
}

LoggerRows::~LoggerRows() {
    // The flag is raised first so jobs still running see the stop while their sessions close.
    m_stop = true;
    close_all();
}

void LoggerRows::close_all() {
    for (const std::unique_ptr<LoggerRow> &row : m_rows) {
        if (row->session) {
            // Disconnecting first keeps the session's finished from reaching probe_ended or
            // job_ended with a row that is about to be destroyed.
            disconnect(row->session.get(), nullptr, this, nullptr);
            row->session->close();
        }
        if (row->visit) {
            // An entry already parked under the same ID is replaced by this one.
            Parked &p = m_parked[row->visit->device_id()];
            p.visit = std::move(row->visit);
            p.record_file = std::move(row->record_file);
        }
    }
    m_rows.clear();
}

bool LoggerRows::probing() const {
    for (const std::unique_ptr<LoggerRow> &row : m_rows) {
        if (row->activity == RowActivity::Probing) {
            return true;
        }
    }
    return false;
}

bool LoggerRows::running() const {
    return m_running;
}

LoggerRow *LoggerRows::row(const QString &port) const {
    for (const std::unique_ptr<LoggerRow> &row : m_rows) {
        if (row->port == port) {
            return row.get();
        }
    }
    return nullptr;
}

bool LoggerRows::refresh() {
    // close_all would tear down sessions that a probe or job is still using.
    if (m_running || probing()) {
        return false;
    }
    close_all();
    const QString in_use = port_in_use ? port_in_use() : QString();
    QStringList names;
    for (const QString &name : list_ports()) {
        // Empty names, the window's own port and duplicates are left out.
        if (!name.isEmpty() && name != in_use && !names.contains(name)) {
            names << name;
        }
    }
    // Every port is opened first, then all are read at once.
    std::vector<std::unique_ptr<LoggerRow>> opened;
    for (const QString &name : names) {
        auto row = std::make_unique<LoggerRow>();
        row->port = name;
        row->session = std::make_unique<kalvor::ops::Session>();
        kalvor::ops::OpenFailure failure;
        // A port that fails to open is dropped without a row, and the failure details go unused.
        if (!row->session->open(name, opener, &failure)) {
            continue; // busy, gone or refused: no logger to list
        }
        opened.push_back(std::move(row));
    }
    m_rows = std::move(opened);
    for (const std::unique_ptr<LoggerRow> &r : m_rows) {
        LoggerRow *row = r.get();
        connect(
            row->session.get(), &kalvor::ops::Session::finished, this,
            [this, row] { probe_ended(row); }, Qt::QueuedConnection);
        // The clock is copied so the probe thread never reads the member from another thread.
        const std::function<QDateTime()> clock = clock_utc;
        row->session->start([row, clock](kalvor::Line &line) {
            kalvor::DeviceRecord rec;
            const kalvor::ops::ReadoutResult r = kalvor::ops::read_parameters(line, rec, clock);
            RowResult res;
            // A result with no read-out tells probe_ended that no logger with an ID answered.
            if (r.ok() && rec.qv_device_vl_id) {
                res.readout = rec;
                res.clock_offset = row_clock_offset(r);
            }
            const std::lock_guard<std::mutex> lock(row->progress_mutex);
            row->job_result = res;
        });
    }
    // The rows are listed here still Probing, before any read-out is done.
    emit listed();
    return true;
}

void LoggerRows::probe_ended(LoggerRow *row) {
    // The probe's connection is removed so the next finished goes to job_ended instead.
    disconnect(row->session.get(), nullptr, this, nullptr);
    RowResult res;
    {
        const std::lock_guard<std::mutex> lock(row->progress_mutex);
        res = row->job_result;
    }
    if (!res.readout) {
        // Not a logger, or none that tells its ID: the port is given free again.
        row->session->close();
        // Erasing the unique_ptr destroys the row and its session. The pointer captured in the
        // lambdas is not used again because its connection was removed.
        for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
            if (it->get() == row) {
                m_rows.erase(it);
                break;
            }
        }
        emit listed();
        return;
    }
    row->record = *res.readout;
    row->clock_offset = res.clock_offset;
    row->activity = RowActivity::Idle;
    // A parked visit is matched by logger ID alone, so it follows the logger to any port.
    const auto parked = m_parked.find(row->id());
    if (parked != m_parked.end()) {
        row->visit = std::move(parked->second.visit);
        row->record_file = std::move(parked->second.record_file);
        m_parked.erase(parked);
    }
    connect(
        row->session.get(), &kalvor::ops::Session::finished, this, [this, row] { job_ended(row); },
        Qt::QueuedConnection);
    emit listed();
}

bool LoggerRows::start(const RowJob &job) {
    if (m_running || probing()) {
        return false;
    }
    QList<LoggerRow *> ready;
    for (const std::unique_ptr<LoggerRow> &row : m_rows) {
        // Released rows have no session and are skipped, as are rows not yet probed.
        if (row->session && row->session->is_open() && row->activity == RowActivity::Idle) {
            ready << row.get();
        }
    }
    if (ready.isEmpty()) {
        return false;
    }
    // The stop flag is cleared before any thread can read it, so a stop from the last job does not
    // end this one at once.
    m_stop = false;
    m_running = true;
    for (LoggerRow *row : ready) {
        RowContext c;
        c.port = row->port;
        c.stop = &m_stop;
        c.clock_utc = clock_utc;
        c.folder = folder;
        c.by_logger = by_logger;
        c.block_attempts = block_attempts;
        c.keep_record = keep_record;
        c.tool_version = tool_version;
        c.visit = &row->visit;
        c.record_file = &row->record_file;
        // The callback runs in the row's thread and only stores the newest progress, which the
        // timer then announces.
        c.progress = [row](const RowProgress &p) {
            const std::lock_guard<std::mutex> lock(row->progress_mutex);
            row->pending = p;
        };
        {
            // Both are cleared so neither the UI nor job_ended sees leftovers of an earlier job.
            const std::lock_guard<std::mutex> lock(row->progress_mutex);
            row->pending = RowProgress();
            row->job_result = RowResult();
        }
        row->activity = RowActivity::Running;
        // The context is copied into each thread and made mutable because a job takes it by
        // non-const reference.
        row->session->start([row, c, job](kalvor::Line &line) mutable {
            RowResult res = job(line, c);
            const std::lock_guard<std::mutex> lock(row->progress_mutex);
            row->job_result = std::move(res);
        });
    }
    m_progress_timer.start();
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        emit row_changed(i);
    }
    return true;
}

void LoggerRows::job_ended(LoggerRow *row) {
    {
        const std::lock_guard<std::mutex> lock(row->progress_mutex);
        // The result is copied under the lock. The row's record and offset change only if the job
        // got a read-out.
        row->last = row->job_result;
    }
    if (row->last.readout) {
        row->record = *row->last.readout;
        row->clock_offset = row->last.clock_offset;
    }
    row->activity = RowActivity::Idle;
    int index = 0;
    bool any_running = false;
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        if (m_rows[static_cast<size_t>(i)].get() == row) {
            index = i;
        }
        any_running =
            any_running || m_rows[static_cast<size_t>(i)]->activity == RowActivity::Running;
    }
    emit row_changed(index);
    // finished comes once, when the last running row ends. One last progressed lets the UI show
    // the final progress first.
    if (!any_running) {
        m_running = false;
        m_progress_timer.stop();
        emit progressed();
        emit finished();
    }
}

bool LoggerRows::release(const QString &port) {
    LoggerRow *r = row(port);
    // Refused during any row's job or this row's probe, since closing the session would pull the
    // line from under it.
    if (r == nullptr || m_running || r->activity == RowActivity::Probing) {
        return false;
    }
    if (r->session) {
        disconnect(r->session.get(), nullptr, this, nullptr);
        r->session->close();
        r->session.reset();
    }
    // The row stays listed but takes no job until the next refresh rebuilds the rows.
    r->activity = RowActivity::Released;
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        if (m_rows[static_cast<size_t>(i)].get() == r) {
            emit row_changed(i);
        }
    }
    return true;
}

QList<kalvor::FleetRow> LoggerRows::fleet_rows() const {
    QList<kalvor::FleetRow> rows;
    for (const std::unique_ptr<LoggerRow> &row : m_rows) {
        // Rows whose last outcome is None are left out, so a summary right after refresh is empty.
        if (row->last.outcome == RowOutcome::None) {
            continue; // no job ran on it
        }
        // The record file's path is shown only if records are kept now and the row has a file, in
        // the platform's separators.
        const QString path = keep_record && row->record_file ? row->record_file->path() : QString();
        rows << kalvor::fleet_row(row->port,
                                  row->visit ? row->visit->record() : kalvor::VisitRecord(),
                                  QDir::toNativeSeparators(path));
    }
    return rows;
}
