#pragma once

#include "device/device_record.h"
#include "device/info_file.h"
#include "device/visit_plan.h"
#include "device/visit_record.h"
#include "ops/service_visit.h"
#include "ops/session.h"
#include "ops/visit.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// One logger as the window knows it, without a widget: its port and the thread that owns it
// (ops::Session), its last read-out, its visit with the record file, the progress of the job
// under way and its stop. The connected logger, every row of the Loggers panel and every
// service visit use this one class; showing a row's logger in the window hands the object
// itself over, its port open.
namespace kalvor {
class Line;
}

// Where a visit's files go: the data files, the information file and the record. One rule
// for every logger: the data folder (empty: the Documents folder) or, with one folder per
// logger and day, <folder>/<ID>/<YYYY-MM-DD>/ of the visit's first day.
struct FilePlace {
    QString folder;
    bool by_logger = false;
    // The folder of the visit of logger `id` begun at `started_utc`; empty when the home
    // folder is unknown and no folder was chosen.
    QString folder_for(const QString &id, const QDateTime &started_utc) const;
};

// One logger's visit with its record file, kept while the logger is away.
struct KeptVisit {
    std::unique_ptr<kalvor::ops::LoggerVisit> visit;
    std::unique_ptr<kalvor::VisitRecordFile> file;
    bool writing = false;        // the record is saved after every step
    QString save_error;          // why the last save failed; empty when it worked
    QList<int> continue_sensors; // what an interrupted download left for Continue
    QDateTime started_utc;       // the visit's first read-out
};

// The visits of loggers that are not on an open port now, by device ID: a logger met again
// (a pulled cable, a Refresh, another port) goes on with its visit. Any thread.
class VisitStore {
public:
    void put(std::unique_ptr<KeptVisit> kept);
    // The visit of `id`, taken out; null when none is kept.
    std::unique_ptr<KeptVisit> take(const QString &id);

private:
    mutable std::mutex m_mutex;
    std::map<QString, std::unique_ptr<KeptVisit>> m_visits;
};

// What a session is doing.
enum class SessionActivity {
    Closed,   // no port open
    Probing,  // its first read-out runs
    Idle,     // open, nothing runs
    Running,  // a job of the Loggers panel runs on it
    InWindow, // the window shows it: its jobs are the window's
};

// How a session's last job of the Loggers panel ended.
enum class SessionOutcome {
    None,        // no job ran yet
    Done,        // every step of the job ended as it should
    Incomplete,  // a sensor with data was not downloaded whole (the runs say which)
    Stopped,     // a stop came before the job's end
    PortLost,    // the port went away during the job
    NotRead,     // the logger's read-out at the job's start failed
    OtherLogger, // another logger answers on the port now: nothing was done to it
};

// The newest progress of a job, handed over from the session's thread.
struct SessionProgress {
    int sensor = 0;           // the sensor being fetched; 0 before the first
    int index = 0;            // its place among the sensors fetched
    int total = 0;            // sensors fetched by the job
    quint32 blocks_done = 0;  // of this sensor's download
    quint32 blocks_total = 0; // of this sensor's download
    // A service visit's step under way; none while a sensor is being fetched.
    std::optional<kalvor::ops::ServicePhase> phase;
};

class LoggerSession;

// What a job may use, in the session's thread.
struct SessionContext {
    LoggerSession *session = nullptr;
    const std::atomic<bool> *stop = nullptr;
    std::function<QDateTime()> clock_utc;
    int block_attempts = 1; // tries per block
    bool keep_record = false;
    QString tool_version;
    std::function<void(const SessionProgress &progress)> progress;
};

// What a job leaves of one logger.
struct SessionResult {
    SessionOutcome outcome = SessionOutcome::None;
    // The logger's last read-out in the job (its ID, state, voltage and counts).
    std::optional<kalvor::DeviceRecord> readout;
    std::optional<qint64> clock_offset; // of that read-out: logger minus PC, seconds
    // Whether the logger records as the job left it: as last read, or, when the port went
    // away first, as its confirmed steps left it; empty when not known.
    std::optional<bool> recording;
    QString id_now;                     // OtherLogger: the ID that answers now
    QList<kalvor::ops::SensorRun> runs; // the downloads, one per downloadable sensor
    bool record_failed = false;         // the visit record could not be saved
    // A service visit: everything it did and did not do, and whether recording was to be on
    // as the logger leaves.
    std::optional<kalvor::ops::ServiceFacts> service;
    bool start_chosen = false;
    bool waiting_for_erase = false;                 // it waits for the erase's confirmation
    bool info_file_asked = false;                   // an information file was to be written
    std::optional<kalvor::InfoFileWrite> info_file; // when the logger was read for it
    kalvor::ops::LeftToDo left_to_do;               // a service visit: what its end leaves
};

// A kind of job: runs in the session's thread, on its line.
using SessionJob = std::function<SessionResult(kalvor::Line &line, SessionContext &context)>;

// The clock offset of a read-out: logger minus PC, seconds.
std::optional<qint64> readout_clock_offset(const kalvor::ops::ReadoutResult &readout);

class LoggerSession : public QObject {
    Q_OBJECT

public:
    // `store` keeps the visits of loggers that leave this session and outlives it; `files`
    // says where a visit's files go.
    LoggerSession(const QString &port, VisitStore &store, const FilePlace &files,
                  QObject *parent = nullptr);
    ~LoggerSession() override; // waits for a job under way, closes the port, keeps the visit

    const QString &port() const { return m_port; }
    // The port and the thread that owns it.
    kalvor::ops::Session &line() { return *m_line; }
    const kalvor::ops::Session &line() const { return *m_line; }
    bool open(const kalvor::ops::Session::Opener &opener, kalvor::ops::OpenFailure *failure);
    // Closes the port (waits for a job under way); the visit stays with the session.
    void close();
    bool is_open() const { return m_line->is_open(); }

    // The last read-out, as facts.
    kalvor::DeviceRecord record;
    std::optional<qint64> clock_offset;
    // Whether the logger records, as last known (see SessionResult::recording).
    std::optional<bool> recording;
    QString id() const { return record.qv_device_vl_id.value_or(QString()); }

    SessionActivity activity = SessionActivity::Closed;
    SessionResult last; // of the last job of the Loggers panel

    // ---- the visit: in the owner's thread while no job runs, or in the job itself ----

    // A read-out of the logger on this port: begins its visit, or goes on with it when the
    // logger was met before (its visit kept in the store). A read-out with another ID first
    // puts the visit under way into the store, ended. True when it begins or resumes the
    // visit of another logger than the one under way.
    bool readout(const kalvor::DeviceRecord &rec, std::optional<quint32> logger_time,
                 const QDateTime &asked_utc, const QString &tool_version);
    // Disconnect, closing: the visit under way ends with its departure and goes into the
    // store; the same logger read again goes on with it.
    void end_visit(const QDateTime &utc);
    // The visit of the logger on the port now; null before a read-out gave an ID.
    kalvor::ops::LoggerVisit *visit();
    const kalvor::ops::LoggerVisit *visit() const;
    // From now on the visit's record is written (the first time creates its file).
    void keep_record();
    bool writing() const;
    // The record file's path once written; empty before.
    QString record_path() const;
    // Why the record's last save failed; empty when it worked.
    QString save_error() const;
    // The record's path as the owner's thread may read it at any time: while a job runs, as
    // it was when the job started (the job's thread has the visit meanwhile).
    QString record_path_now() const;
    // What an interrupted download of the visit left for Continue.
    QList<int> continue_sensors() const;
    void set_continue_sensors(const QList<int> &sensors);
    // Where the visit's files go now: the data folder, or its logger's folder of the visit's
    // first day (empty: the Documents folder, as a download's request takes it).
    QString files_folder() const;
    // The rule this session's files follow. A new rule given while a job runs applies once
    // the job has ended: the job's thread reads the rule meanwhile.
    const FilePlace &file_place() const { return m_files; }
    void set_file_place(const FilePlace &files);

    // ---- jobs ----

    // A job of the window's on the line: `done` is called in the owner's thread once it has
    // ended, before anything else hears of it; without `done`, window_job_ended() says so.
    // False when no line is open or a job runs.
    bool start_window_job(const kalvor::ops::Session::Job &job, std::function<void()> done = {});

    // The first read-out of a logger on the port: the session becomes Idle with the
    // logger's record when it gave an ID, Closed otherwise; job_ended() says when.
    bool probe(const std::function<QDateTime()> &clock_utc);
    // Starts `job` in the session's thread; job_ended() comes in the owner's thread.
    bool start(const SessionJob &job, SessionContext context);
    bool job_running() const { return m_job; }
    // The newest progress of the job under way.
    SessionProgress progress() const;

signals:
    // A job started with start() has ended; `last` holds its result.
    void job_ended();
    // A job of the window's without its own `done` has ended (a download from a read
    // button, Download all); the session is free again.
    void window_job_ended();

private:
    bool start_job(const SessionJob &job, SessionContext context);
    void on_line_finished();

    QString m_port;
    VisitStore &m_store;
    FilePlace m_files;
    std::optional<FilePlace> m_next_files; // given while a job ran
    std::unique_ptr<kalvor::ops::Session> m_line;
    std::unique_ptr<KeptVisit> m_visit;
    bool m_job = false;                  // a job of start() runs
    std::function<void()> m_window_done; // of the window's job under way
    QString m_record_at_start;           // record_path() as the job under way started

    // Between the session's thread and the owner's.
    mutable std::mutex m_progress_mutex;
    SessionProgress m_pending;
    SessionResult m_result;
};
