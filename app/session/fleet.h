#pragma once

#include "app/session/logger_session.h"
#include "device/fleet_summary.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Every logger the window knows: the sessions of the Loggers panel, one per port where a
// logger answers, and the session the window shows; the visits of loggers unplugged
// meanwhile, by ID; where their files go. A job runs on every listed session at once, each at
// its own pace. Closing the panel or the window ends the sessions and closes their ports.
class Fleet : public QObject {
    Q_OBJECT

public:
    // The port names to look at: by default every port the system lists (and those named in
    // KALVOR_PORTS).
    using PortLister = std::function<QStringList()>;

    explicit Fleet(QObject *parent = nullptr);
    ~Fleet() override; // stops the jobs, waits for them and closes every port

    PortLister list_ports;
    kalvor::ops::Session::Opener opener; // opens a port in its session's thread
    std::function<QDateTime()> clock_utc;
    int block_attempts = 3;
    bool keep_record = false;
    bool info_file = false; // Service all: each logger read after its clock setting, for its file
    QString tool_version;

    // ---- the Loggers panel ----

    // Closes every listed session and probes every port again but the window's; the
    // sessions whose read-out gives a logger with an ID stay listed. Not while a job runs.
    bool refresh();
    // Ends every listed session but the window's and closes its port (the panel closed).
    // Not while a job runs.
    bool close_listed();
    bool probing() const;
    bool running() const;

    // Starts `job` on every listed session that is idle; false when none is or a job or a
    // probe runs. finished() comes when every one has ended.
    bool start(const SessionJob &job);
    // No new block begins on any session; each ends after its current one.
    void stop() { m_stop = true; }
    bool stopping() const { return m_stop; }

    // The listed sessions, in the order of the ports.
    const std::vector<std::unique_ptr<LoggerSession>> &rows() const { return m_rows; }
    LoggerSession *row(const QString &port) const;
    int index_of(const LoggerSession *session) const;

    // The fleet summary's rows of the last job, in the order of the rows.
    QList<kalvor::FleetRow> fleet_rows() const;

    // ---- the window ----

    // The session the window shows: never null; without a port when nothing is connected.
    LoggerSession &shown() { return *m_shown; }
    const LoggerSession &shown() const { return *m_shown; }
    // The window shows the logger on `port`: the listed session of that port, handed over
    // with its port open and its visit, or a new session whose port is opened with
    // `opener`. Null, with *failure, when the port cannot be opened; null without a failure
    // while a job runs on that session.
    LoggerSession *show(const QString &port, kalvor::ops::OpenFailure *failure);
    // Disconnect: the shown session ends its visit and closes its port; the window shows no
    // session then.
    void unshow(const QDateTime &utc);
    // The port the window shows; empty when none.
    QString shown_port() const;

    VisitStore &store() { return m_store; }
    // Where the visits' files go: every session follows it (one running a job, once its job
    // has ended).
    const FilePlace &files() const { return m_files; }
    void set_files(const FilePlace &files);
    // The records of the visits under way: those of the sessions whose port is open.
    QStringList open_records() const;

signals:
    void listed();         // the listed sessions changed
    void row_changed(int); // a listed session's facts or outcome changed
    void progressed();     // newer progress is waiting (at most every 100 ms)
    void finished();       // every listed session's job has ended
    void shown_changed();  // the window shows another session
    // A job of the window's on the shown session has ended (LoggerSession::window_job_ended).
    void shown_job_ended();

private:
    void session_ended(LoggerSession *session);
    std::unique_ptr<LoggerSession> make(const QString &port);
    void close_all_but_shown();
    void retire(std::vector<std::unique_ptr<LoggerSession>> gone);
    std::unique_ptr<LoggerSession> take_row(int index);

    VisitStore m_store;
    FilePlace m_files;
    // Sessions whose probe found no logger: closed once they have left their own signal.
    std::vector<std::unique_ptr<LoggerSession>> m_retired;
    std::vector<std::unique_ptr<LoggerSession>> m_rows;
    std::unique_ptr<LoggerSession> m_own; // the shown session when it is not listed
    LoggerSession *m_shown = nullptr;
    std::atomic<bool> m_stop{false};
    bool m_running = false;
    QTimer m_progress_timer;
};
