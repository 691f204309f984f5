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

class OwnedSerialLine : private PortHolder, public SerialLine {
public:
    explicit OwnedSerialLine(std::unique_ptr<QSerialPort> p)
        : PortHolder{std::move(p)}, SerialLine(*PortHolder::port) {}
    ~OwnedSerialLine() override { PortHolder::port->close(); }
};

// Runs `f` in the thread of `context` and waits for it.
void run_blocking(QObject *context, const std::function<void()> &f) {
    QMetaObject::invokeMethod(context, f, Qt::BlockingQueuedConnection);
}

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

Session::Session(QObject *parent) : QObject(parent) {}

Session::~Session() {
    close();
}

bool Session::open(const QString &name, const Opener &opener, OpenFailure *failure) {
    close();
    m_thread = new QThread;
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    m_thread->start();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_lost = false;
        m_lost_reason.clear();
    }
    std::unique_ptr<Line> line;
    run_blocking(m_context, [&] { line = opener(name, failure); });
    if (line == nullptr) {
        close();
        return false;
    }
    m_line = std::move(line);
    return true;
}

void Session::close() {
    if (m_thread == nullptr) {
        return;
    }
    if (m_running) {
        // A started job ends by itself (its owner asks it to stop first); wait for it.
        QEventLoop loop;
        connect(this, &Session::finished, &loop, &QEventLoop::quit);
        while (m_running) {
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
    }
    if (m_line != nullptr) {
        run_blocking(m_context, [this] { m_line.reset(); });
    }
    m_thread->quit();
    m_thread->wait();
    delete m_context;
    delete m_thread;
    m_context = nullptr;
    m_thread = nullptr;
}

void Session::note_line_state() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_lost = m_line->lost();
    m_lost_reason = m_line->lost_reason();
}

void Session::run(const Job &job) {
    if (m_line == nullptr || m_running) {
        return;
    }
    QEventLoop loop;
    std::atomic<bool> done{false};
    QMetaObject::invokeMethod(m_context, [this, &job, &loop, &done] {
        job(*m_line);
        note_line_state();
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    while (!done) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

bool Session::start(const Job &job) {
    if (m_line == nullptr || m_running) {
        return false;
    }
    m_running = true;
    QMetaObject::invokeMethod(m_context, [this, job] {
        job(*m_line);
        note_line_state();
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_running = false;
                emit finished();
            },
            Qt::QueuedConnection);
    });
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
