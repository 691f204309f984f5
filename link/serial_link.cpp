#include "link/serial_link.h"

#include "proto/diagnostics.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <algorithm>
#include <atomic>

namespace kalvor {

namespace {

// The port is gone (device unplugged, driver error): every later call would fail too.
// A hang-up shows as a read or write error (EIO) on Linux, as a resource error elsewhere.
bool port_is_lost(QSerialPort &port) {
    switch (port.error()) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::PermissionError:
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::NotOpenError:
        return true;
    default:
        return !port.isOpen();
    }
}

void mark_lost(QSerialPort &port, LinkStatus *status) {
    if (status && !status->port_lost) {
        status->port_lost = true;
        // After a hang-up the system's text is often left over from an earlier call.
        switch (port.error()) {
        case QSerialPort::DeviceNotFoundError:
            status->reason = QStringLiteral("the port no longer exists");
            break;
        case QSerialPort::PermissionError:
            status->reason = QStringLiteral("access to the port was refused");
            break;
        default:
            status->reason = QStringLiteral("the port stopped working; was the logger unplugged?");
            break;
        }
    }
}

std::atomic<qint64> g_reads_timed_out{0};
std::atomic<qint64> g_reads_at_limit{0};

} // namespace

ReadEnds serial_read_ends() {
    ReadEnds ends;
    ends.timed_out = g_reads_timed_out.load();
    ends.at_limit = g_reads_at_limit.load();
    return ends;
}

qint64 read_deadline_ms(int nbytes) {
    if (nbytes <= 0) {
        return 0;
    }
    return kReadIdleMs +
           (static_cast<qint64>(nbytes) * 1000 + kLineBytesPerSecond - 1) / kLineBytesPerSecond;
}

QByteArray serial_read(QSerialPort &port, int nbytes, LinkStatus *status) {
    return serial_read_within(port, nbytes, QDeadlineTimer(QDeadlineTimer::Forever), status);
}

QByteArray serial_read_within(QSerialPort &port, int nbytes, const QDeadlineTimer &limit,
                              LinkStatus *status, const ReadProgress &progress) {
    QByteArray out;
    if (nbytes <= 0) {
        return out;
    }
    if (status && status->port_lost) {
        return out;
    }
    out.reserve(nbytes);
    const qint64 deadline = read_deadline_ms(nbytes);
    QElapsedTimer total;
    total.start();
    QElapsedTimer idle;
    idle.start();
    while (out.size() < nbytes) {
        if (port.bytesAvailable() > 0) {
            const QByteArray chunk = port.read(nbytes - out.size());
            if (!chunk.isEmpty()) {
                out.append(chunk);
                idle.restart();
                if (progress) {
                    progress(static_cast<int>(out.size()));
                }
                continue;
            }
        }
        const qint64 own = std::min(kReadIdleMs - idle.elapsed(), deadline - total.elapsed());
        qint64 wait = own;
        if (!limit.isForever()) {
            wait = std::min(wait, limit.remainingTime());
        }
        if (wait <= 0) {
            ++(own <= 0 ? g_reads_timed_out : g_reads_at_limit);
            break;
        }
        if (!port.waitForReadyRead(static_cast<int>(wait))) {
            if (port_is_lost(port)) {
                mark_lost(port, status);
                break;
            }
            port.clearError();
        }
    }
    return out;
}

bool serial_write(QSerialPort &port, const QByteArray &bytes, LinkStatus *status) {
    if (status && status->port_lost) {
        return false;
    }
    if (port.write(bytes) != bytes.size()) {
        if (port_is_lost(port)) {
            mark_lost(port, status);
        }
        return false;
    }
    // A write has no timeout of its own; it only gives up when the bytes make no
    // progress for as long as a read would wait, or when the port is gone.
    qint64 left = port.bytesToWrite();
    while (left > 0) {
        if (!port.waitForBytesWritten(kReadIdleMs)) {
            if (port_is_lost(port)) {
                mark_lost(port, status);
                return false;
            }
            port.clearError();
            if (port.bytesToWrite() >= left) {
                return false;
            }
        }
        left = port.bytesToWrite();
    }
    return true;
}

QByteArray discard_pending_input(QSerialPort &port, LinkStatus *status) {
    QByteArray discarded;
    // Pull what the system already holds into the port's buffer without waiting.
    // Bounded, so that a logger that never stops talking cannot hold the caller here.
    for (int i = 0; i < 64 && port.waitForReadyRead(0); ++i) {
    }
    if (port_is_lost(port)) {
        mark_lost(port, status);
    } else {
        port.clearError();
    }
    discarded = port.readAll();
    diag_line(
        QStringLiteral("discarded %1 byte(s): %2").arg(discarded.size()).arg(hex_bytes(discarded)));
    return discarded;
}

} // namespace kalvor

namespace kalvor {

QByteArray drain_input(QSerialPort &port, int quiet_ms, int max_ms, LinkStatus *status, bool *quiet,
                       const std::atomic<bool> *stop) {
    QByteArray discarded;
    bool fell_quiet = false;
    if (status && status->port_lost) {
        if (quiet) {
            *quiet = true;
        }
        return discarded;
    }
    QElapsedTimer total;
    total.start();
    QElapsedTimer idle;
    idle.start();
    for (;;) {
        // What the system already holds, without waiting (bounded like a discard).
        for (int i = 0; i < 64 && port.waitForReadyRead(0); ++i) {
        }
        const QByteArray chunk = port.readAll();
        if (!chunk.isEmpty()) {
            discarded.append(chunk);
            idle.restart();
        }
        if (port_is_lost(port)) {
            mark_lost(port, status);
            break;
        }
        port.clearError();
        if (quiet_ms <= 0) {
            fell_quiet = true;
            break;
        }
        if (idle.elapsed() >= quiet_ms) {
            fell_quiet = true;
            break;
        }
        if (total.elapsed() >= max_ms || (stop && stop->load())) {
            break;
        }
        const qint64 wait =
            std::min<qint64>({quiet_ms - idle.elapsed(), max_ms - total.elapsed(), qint64(50)});
        if (wait > 0 && !port.waitForReadyRead(static_cast<int>(wait))) {
            if (port_is_lost(port)) {
                mark_lost(port, status);
                break;
            }
            port.clearError();
        }
    }
    if (quiet) {
        *quiet = fell_quiet;
    }
    return discarded;
}

} // namespace kalvor
