#pragma once

#include "link/line.h"
#include "ops/port.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace kalvor {
class Line;
}

namespace kalvor::ops {

// One connected logger's line, owned by a thread of its own for the whole connection: the
// port is opened, used and closed there, and every exchange with the logger runs there,
// one at a time. Nothing is lent back and forth; the owner hands jobs over and is told when
// they are done.
class Session : public QObject {
    Q_OBJECT

public:
    using Job = std::function<void(Line &line)>;
    // Opens the line in the session's thread; null with *failure filled in when it cannot.
    using Opener = std::function<std::unique_ptr<Line>(const QString &name, OpenFailure *failure)>;

    explicit Session(QObject *parent = nullptr);
    ~Session() override; // waits for a job under way, then closes

    // Opens `name` with `opener` in a new thread of the session. False, with *failure, when
    // it cannot be opened (the thread is gone again then).
    bool open(const QString &name, const Opener &opener, OpenFailure *failure);
    // Closes the line and ends the thread; waits for a job under way.
    void close();
    bool is_open() const { return m_open; }

    // Runs `job` in the session's thread and returns when it is done. Meanwhile the calling
    // thread's events go on (the window repaints and its timers run), user input aside.
    // Not while a started job runs.
    void run(const Job &job);
    // Starts `job` and returns at once; finished() comes, in the owner's thread, when it has
    // ended. False when no line is open or a job runs.
    bool start(const Job &job);
    // A started job has not finished yet.
    bool running() const { return m_running; }

    // Whether the line went away, and the system's reason; as of the last job's end.
    bool lost() const;
    QString lost_reason() const;

signals:
    void finished();
    // The job under way has ended (emitted in the session's thread).
    void job_ended();

private:
    // Hands `task` to the session's thread; false when it is busy or gone.
    bool post(std::function<void()> task);
    // Posts `task` and waits for it, the calling thread's events going on, user input aside.
    void post_and_wait(std::function<void()> task);
    void serve(); // the session's thread: runs each task handed over, until told to stop
    void on_job_ended();

    QThread *m_thread = nullptr;
    std::unique_ptr<Line> m_line; // used only in m_thread
    bool m_open = false;          // owner's thread only
    bool m_running = false;       // a started job runs (owner's thread only)

    // Guards everything below: the hand-over between the owner and the session's thread.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<void()> m_task;
    bool m_has_task = false;
    bool m_task_done = true;
    bool m_stop = false;
    bool m_exited = false; // the session's thread has left its loop
    bool m_lost = false;
    QString m_lost_reason;
};

// The logger's port as a line that owns it: the default opener of a session.
std::unique_ptr<Line> open_serial_line(const QString &name, OpenFailure *failure);
// An open port as a line that owns it (and closes it at its end).
std::unique_ptr<Line> serial_line_owning(std::unique_ptr<QSerialPort> port);

} // namespace kalvor::ops
