/*
 * Runs one logger's line on a worker thread of its own and hands it tasks one at a time. open()
 * starts a QThread running serve() and then posts the opener, so the port is created in that
 * thread. run() and start() pass jobs through a single-slot hand-over guarded by m_mutex; after
 * each task serve() copies the line's lost state and emits job_ended, which reaches on_job_ended
 * queued in the owner's thread. close() waits for a started job, destroys the line in the worker,
 * then tells serve() to leave and joins the thread.
 */
#include "ops/session.h"

#include "link/line.h"

#include <QEventLoop>
#include <QThread>

namespace kalvor::ops {

namespace {

// A serial line that owns its port: both live and die in the thread that opened them.
struct PortHolder {
    std::unique_ptr<QSerialPort> port;
};

// PortHolder comes first among the bases, so the port exists before SerialLine's constructor takes
// a reference to it and is destroyed only after SerialLine; the destructor body closes it before
// either base goes.
class OwnedSerialLine : private PortHolder, public SerialLine {
public:
    explicit OwnedSerialLine(std::unique_ptr<QSerialPort> p)
        : PortHolder{std::move(p)}, SerialLine(*PortHolder::port) {}
    ~OwnedSerialLine() override { PortHolder::port->close(); }
};

} // namespace

std::unique_ptr<Line> serial_line_owning(std::unique_ptr<QSerialPort> port) {
    return std::make_unique<OwnedSerialLine>(std::move(port));
}

std::unique_ptr<Line> open_serial_line(const QString &name, OpenFailure *failure) {
    std::unique_ptr<QSerialPort> port = open_port(name, failure);
    if (port == nullptr) {
        return nullptr;
    }
    return serial_line_owning(std::move(port));
}

Session::Session(QObject *parent) : QObject(parent) {
    // Queued, so on_job_ended runs in this object's thread even though job_ended is emitted from
    // the worker.
    connect(this, &Session::job_ended, this, &Session::on_job_ended, Qt::QueuedConnection);
}

Session::~Session() {
    close();
}

// The session's thread: a Qt thread (the port's notifiers need one), without an event loop
// of its own; it waits for the next task on the hand-over's condition.
void Session::serve() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // m_has_task is tested first, so a task handed over before a stop still runs before
            // the loop leaves.
            m_wake.wait(lock, [this] { return m_has_task || m_stop; });
            if (!m_has_task) {
                // Said under the lock: the owner may destroy the hand-over once it sees it.
                m_exited = true;
                m_wake.notify_all();
                return;
            }
            task = std::move(m_task);
            m_has_task = false;
        }
        task();
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            // Copied under the lock so lost() and lost_reason(), called from the owner's thread,
            // report the state as of the last task's end.
            if (m_line != nullptr) {
                m_lost = m_line->lost();
                m_lost_reason = m_line->lost_reason();
            }
            m_task_done = true;
        }
        emit job_ended();
    }
}

bool Session::post(std::function<void()> task) {
    if (m_thread == nullptr) {
        return false;
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // One task at a time: while the previous task has not finished, nothing new is accepted
        // and the caller gets false.
        if (!m_task_done) {
            return false;
        }
        m_task = std::move(task);
        m_has_task = true;
        m_task_done = false;
    }
    m_wake.notify_one();
    return true;
}

void Session::post_and_wait(std::function<void()> task) {
    if (!post(std::move(task))) {
        return;
    }
    QEventLoop loop;
    connect(this, &Session::job_ended, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // m_task_done is checked before each exec, so a task that has already ended returns at once; a
    // quit from any other job_ended only leads to another check.
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_task_done) {
                return;
            }
        }
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

void Session::on_job_ended() {
    // Jobs posted by run() or open() leave m_running false and end here without finished(); only a
    // job from start() raises it.
    if (!m_running) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_task_done) {
            return;
        }
    }
    m_running = false;
    emit finished();
}

bool Session::open(const QString &name, const Opener &opener, OpenFailure *failure) {
    // Any previous thread is ended first; the hand-over is then reset so the new thread starts
    // idle and accepts a task.
    close();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = false;
        m_exited = false;
        m_task_done = true;
        m_has_task = false;
        m_lost = false;
        m_lost_reason.clear();
    }
    m_thread = QThread::create([this] { serve(); });
    m_thread->start();
    bool opened = false;
    // The opener runs in the worker, where the line will live; capturing name, opener and opened
    // by reference is fine because post_and_wait returns only after the task has run.
    post_and_wait([this, &name, &opener, failure, &opened] {
        m_line = opener(name, failure);
        opened = m_line != nullptr;
    });
    m_open = opened;
    if (!opened) {
        close();
    }
    return opened;
}

void Session::close() {
    if (m_thread == nullptr) {
        return;
    }
    // finished() arrives through on_job_ended, which clears m_running, so this loop runs until the
    // started job has ended.
    if (m_running) {
        // A started job ends by itself (its owner asks it to stop first); wait for it.
        QEventLoop loop;
        connect(this, &Session::finished, &loop, &QEventLoop::quit);
        while (m_running) {
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
    }
    // The line, and with it an owned port, is destroyed in the thread that opened it, before the
    // thread is told to stop.
    post_and_wait([this] { m_line.reset(); });
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stop = true;
        m_wake.notify_all();
        // close() waits until serve() has set m_exited under the lock before it deletes the
        // thread.
        m_wake.wait(lock, [this] { return m_exited; });
    }
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_open = false;
}

void Session::run(const Job &job) {
    if (!m_open || m_running) {
        return;
    }
    // Capturing job by reference holds only because post_and_wait blocks until the task is done;
    // start() below copies it instead, since it returns at once.
    post_and_wait([this, &job] { job(*m_line); });
}

bool Session::start(const Job &job) {
    if (!m_open || m_running) {
        return false;
    }
    if (!post([this, job] { job(*m_line); })) {
        return false;
    }
    // Set only after the post succeeded; on_job_ended clears it and emits finished().
    m_running = true;
    return true;
}

bool Session::lost() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_lost;
}

QString Session::lost_reason() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_lost_reason;
}

} // namespace kalvor::ops
