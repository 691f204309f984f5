#include "sim/logger_emulator.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace kalvor::sim {

struct LoggerEmulator::Impl {
    // The model is shared with the caller's thread, guarded by `m`; the emulator thread
    // holds the lock only to hand it bytes and take its actions, never while it waits.
    mutable std::mutex m;
    LoggerModel model;
    bool dropped = false;
    QString port;

    int master = -1;
    int slave = -1;
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    std::thread thread;

    // Emulator thread only: when the line is free for the next byte at the line's rate.
    TimePoint line_free;

    explicit Impl(const Options &o) : model(o, Clock::now()) {}

    void log(const QString &line) {
        std::function<void(const QString &)> sink;
        {
            std::lock_guard<std::mutex> lock(m);
            sink = model.options().log;
        }
        if (sink) {
            sink(line);
        }
    }

    // Waits until `until` or a stop request; false on stop.
    bool wait_until(TimePoint until) {
        for (;;) {
            if (stopping) {
                return false;
            }
            const auto now = Clock::now();
            if (now >= until) {
                return true;
            }
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
            pollfd p = {wake[0], POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::min<long long>(ms, 1000))) > 0) {
                return false;
            }
        }
    }

    bool write_all(const char *data, int size) {
        int done = 0;
        while (done < size) {
            if (stopping) {
                return false;
            }
            const ssize_t n = ::write(master, data + done, static_cast<size_t>(size - done));
            if (n > 0) {
                done += static_cast<int>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p[2] = {{master, POLLOUT, 0}, {wake[0], POLLIN, 0}};
                ::poll(p, 2, -1);
                if (p[1].revents != 0) {
                    return false;
                }
                continue;
            }
            log(QStringLiteral("write failed: %1").arg(QString::fromLocal8Bit(strerror(errno))));
            return false;
        }
        return true;
    }

    // Sends bytes at the line's byte rate (or at `fixed_rate` when it is not negative), as a
    // serial line would.
    bool send(const QByteArray &bytes, int fixed_rate) {
        int pos = 0;
        while (pos < bytes.size()) {
            int rate = fixed_rate;
            if (rate < 0) {
                std::lock_guard<std::mutex> lock(m);
                rate = model.options().byte_rate;
            }
            int piece = bytes.size() - pos;
            if (rate > 0) {
                piece = std::min(piece, std::max(1, rate / 100));
                const auto now = Clock::now();
                if (line_free < now) {
                    line_free = now;
                }
                if (!wait_until(line_free)) {
                    return false;
                }
                line_free += std::chrono::microseconds(1000000LL * piece / rate);
            }
            if (!write_all(bytes.constData() + pos, piece)) {
                return false;
            }
            pos += piece;
        }
        return true;
    }

    // Sends bytes one at a time, `gap_ms` before each, as a line that only trickles.
    void trickle(const QByteArray &bytes, int gap_ms) {
        log(QStringLiteral("-> %1 byte(s), one every %2 ms").arg(bytes.size()).arg(gap_ms));
        for (int i = 0; i < bytes.size(); ++i) {
            if (!wait_until(Clock::now() + std::chrono::milliseconds(gap_ms)) ||
                !write_all(bytes.constData() + i, 1)) {
                return;
            }
        }
    }

    void drop_line() {
        // Let the tool take what is still waiting on its side before the line goes.
        const auto until = Clock::now() + std::chrono::seconds(2);
        wait_until(Clock::now() + std::chrono::milliseconds(20));
        while (Clock::now() < until) {
            int waiting = 0;
            if (::ioctl(slave, FIONREAD, &waiting) != 0 || waiting == 0) {
                break;
            }
            if (!wait_until(Clock::now() + std::chrono::milliseconds(10))) {
                break;
            }
        }
        log(QStringLiteral("line dropped"));
        std::lock_guard<std::mutex> lock(m);
        ::close(master);
        ::close(slave);
        master = -1;
        slave = -1;
        dropped = true;
    }

    // Carries out the model's actions in order; false once the line is gone or a stop came.
    bool perform(const QList<LineAction> &actions) {
        for (const LineAction &a : actions) {
            if (stopping || master < 0) {
                return false;
            }
            switch (a.kind) {
            case LineAction::Note:
                log(a.note);
                break;
            case LineAction::DropLine:
                drop_line();
                return false;
            case LineAction::Send:
                if (a.delay_ms > 0 &&
                    !wait_until(Clock::now() + std::chrono::milliseconds(a.delay_ms))) {
                    return false;
                }
                if (a.gap_ms > 0) {
                    trickle(a.bytes, a.gap_ms);
                    break;
                }
                log(QStringLiteral("-> %1%2")
                        .arg(QString::fromLatin1(a.bytes.left(24).toHex(' ').toUpper()))
                        .arg(a.bytes.size() > 24
                                 ? QStringLiteral(" ... (%1 bytes)").arg(a.bytes.size())
                                 : QString()));
                send(a.bytes, a.rate);
                break;
            }
        }
        return !stopping && master >= 0;
    }

    // Answers the frames that wait, one after the other, each once the previous one's
    // answer has gone out.
    void serve() {
        for (;;) {
            QList<LineAction> actions;
            {
                std::lock_guard<std::mutex> lock(m);
                if (!model.answer_next(Clock::now(), &actions)) {
                    return;
                }
            }
            if (!perform(actions)) {
                return;
            }
        }
    }

    void run() {
        char buf[4096];
        while (!stopping && master >= 0) {
            int timeout;
            QByteArray streamed;
            {
                std::lock_guard<std::mutex> lock(m);
                timeout = model.ms_to_expiry(Clock::now());
                if (model.options().fault == Fault::StreamingText) {
                    streamed = model.stream_due(Clock::now());
                    timeout = timeout < 0 ? 10 : std::min(timeout, 10);
                } else {
                    model.stream_due(Clock::now()); // the stream starts over next time
                }
            }
            if (!streamed.isEmpty()) {
                write_all(streamed.constData(), streamed.size());
            }
            pollfd p[2] = {{master, POLLIN, 0}, {wake[0], POLLIN, 0}};
            const int r = ::poll(p, 2, timeout);
            if (r < 0 && errno != EINTR) {
                log(QStringLiteral("poll failed: %1").arg(QString::fromLocal8Bit(strerror(errno))));
                return;
            }
            if (p[1].revents != 0) {
                return;
            }
            if (p[0].revents & POLLIN) {
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0) {
                    {
                        std::lock_guard<std::mutex> lock(m);
                        model.receive(QByteArray(buf, static_cast<int>(n)), Clock::now());
                    }
                    serve();
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                    continue;
                }
                log(QStringLiteral("read failed: %1").arg(QString::fromLocal8Bit(strerror(errno))));
                return;
            }
            if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                // Cannot happen while our own slave descriptor is open; avoid spinning.
                if (!wait_until(Clock::now() + std::chrono::milliseconds(50))) {
                    return;
                }
                continue;
            }
            QList<LineAction> expired;
            {
                std::lock_guard<std::mutex> lock(m);
                expired = model.expire(Clock::now());
            }
            perform(expired);
        }
    }
};

LoggerEmulator::LoggerEmulator() : LoggerEmulator(Options()) {}

LoggerEmulator::LoggerEmulator(const Options &options) : d(std::make_unique<Impl>(options)) {}

LoggerEmulator::~LoggerEmulator() {
    stop();
}

bool LoggerEmulator::start(QString *error) {
    auto fail = [error](const QString &what) {
        if (error != nullptr) {
            *error = what;
        }
        return false;
    };
    if (d->thread.joinable()) {
        return fail(QStringLiteral("The logger emulator is already running; stop it first."));
    }
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        return fail(QStringLiteral("Could not open a pseudo-terminal (%1); check that /dev/ptmx "
                                   "is available.")
                        .arg(QString::fromLocal8Bit(strerror(errno))));
    }
    termios t;
    if (::tcgetattr(slave, &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B9600);
        ::cfsetospeed(&t, B9600);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    char name[128] = {};
    if (::ptsname_r(master, name, sizeof name) != 0) {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        ::close(master);
        ::close(slave);
        return fail(QStringLiteral("Could not name the pseudo-terminal (%1).").arg(why));
    }
    if (::pipe2(d->wake, O_CLOEXEC) != 0) {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        ::close(master);
        ::close(slave);
        return fail(QStringLiteral("Could not create the emulator's wake-up pipe (%1).").arg(why));
    }
    {
        std::lock_guard<std::mutex> lock(d->m);
        d->master = master;
        d->slave = slave;
        d->port = QString::fromLocal8Bit(name);
        d->dropped = false;
        d->model.restart();
    }
    d->stopping = false;
    d->line_free = Clock::now();
    d->thread = std::thread([this] { d->run(); });
    return true;
}

void LoggerEmulator::stop() {
    if (!d->thread.joinable()) {
        return;
    }
    d->stopping = true;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(d->wake[1], &c, 1);
    d->thread.join();
    std::lock_guard<std::mutex> lock(d->m);
    if (d->master >= 0) {
        ::close(d->master);
    }
    if (d->slave >= 0) {
        ::close(d->slave);
    }
    d->master = -1;
    d->slave = -1;
    ::close(d->wake[0]);
    ::close(d->wake[1]);
    d->wake[0] = d->wake[1] = -1;
}

bool LoggerEmulator::running() const {
    std::lock_guard<std::mutex> lock(d->m);
    return d->thread.joinable() && d->master >= 0 && !d->stopping;
}

QString LoggerEmulator::port_name() const {
    std::lock_guard<std::mutex> lock(d->m);
    return d->port;
}

void LoggerEmulator::set_fault(Fault f, int fault_arg) {
    std::lock_guard<std::mutex> lock(d->m);
    d->model.set_fault(f, fault_arg);
}

void LoggerEmulator::set_fault_sends(int sends) {
    std::lock_guard<std::mutex> lock(d->m);
    d->model.set_fault_sends(sends);
}

Fault LoggerEmulator::fault() const {
    std::lock_guard<std::mutex> lock(d->m);
    return d->model.options().fault;
}

void LoggerEmulator::set_byte_rate(int bytes_per_second) {
    std::lock_guard<std::mutex> lock(d->m);
    d->model.set_byte_rate(bytes_per_second);
}

LoggerState LoggerEmulator::state() const {
    std::lock_guard<std::mutex> lock(d->m);
    return d->model.state(Clock::now());
}

void LoggerEmulator::set_state(const LoggerState &s) {
    std::lock_guard<std::mutex> lock(d->m);
    d->model.set_state(s, Clock::now());
}

void LoggerEmulator::set_block_count(int sensor, quint32 count) {
    std::lock_guard<std::mutex> lock(d->m);
    d->model.set_block_count(sensor, count);
}

void LoggerEmulator::set_descriptions(const QByteArray &firmware, const QByteArray &bootloader) {
    std::lock_guard<std::mutex> lock(d->m);
    d->model.set_descriptions(firmware, bootloader);
}

void LoggerEmulator::set_omitted_chunks(QList<QByteArray> ids) {
    std::lock_guard<std::mutex> lock(d->m);
    d->model.set_omitted_chunks(std::move(ids));
}

QList<QByteArray> LoggerEmulator::received_frames() const {
    std::lock_guard<std::mutex> lock(d->m);
    // A list of its own: the emulator thread keeps appending to the model's.
    QList<QByteArray> copy;
    copy.reserve(d->model.received_frames().size());
    for (const QByteArray &f : d->model.received_frames()) {
        copy.append(f);
    }
    return copy;
}

void LoggerEmulator::clear_received_frames() {
    std::lock_guard<std::mutex> lock(d->m);
    d->model.clear_received_frames();
}

QByteArray LoggerEmulator::parameter_set() const {
    std::lock_guard<std::mutex> lock(d->m);
    return d->model.parameter_set(Clock::now());
}

int LoggerEmulator::blocks_sent() const {
    std::lock_guard<std::mutex> lock(d->m);
    return d->model.blocks_sent();
}

bool LoggerEmulator::line_dropped() const {
    std::lock_guard<std::mutex> lock(d->m);
    return d->dropped;
}

} // namespace kalvor::sim
