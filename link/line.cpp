#include "link/line.h"

#include "proto/diagnostics.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <algorithm>
#include <chrono>
#include <thread>

namespace kalvor {

namespace {

using Steady = std::chrono::steady_clock;

// A sleep overshoots by a fraction of a millisecond; the last moments before a sharp wait's
// end are spent awake instead, so that it ends on time and never early. Awake, not yielded:
// a yield hands the processor to whatever else is ready, often for longer than the wait had
// left (measured on a 2-core machine with a build beside it).
constexpr int kSpinUs = 300;

} // namespace

QByteArray discard_pending_input(Line &line) {
    const QByteArray discarded = line.drain(0, 0);
    diag_line(
        QStringLiteral("discarded %1 byte(s): %2").arg(discarded.size()).arg(hex_bytes(discarded)));
    return discarded;
}

QByteArray Line::read(int nbytes, qint64 until_ms) {
    m_noted_arrival_us = -1;
    QByteArray bytes = read_bytes(nbytes, until_ms);
    const qint64 end = now_us();
    m_arrival_us = m_noted_arrival_us >= 0 ? std::min(m_noted_arrival_us, end) : end;
    if (bytes.size() < nbytes) {
        m_in_step = false;
    }
    return bytes;
}

QByteArray Line::drain(int quiet_ms, int max_ms, bool *quiet, const std::atomic<bool> *stop) {
    bool fell_quiet = false;
    QByteArray bytes = drain_bytes(quiet_ms, max_ms, &fell_quiet, stop);
    // What is waiting right now says nothing about what is still on its way.
    m_in_step = !m_lost && (quiet_ms > 0 ? fell_quiet : m_in_step && bytes.isEmpty());
    if (quiet) {
        *quiet = fell_quiet;
    }
    return bytes;
}

void SerialLine::take_status() {
    if (m_status.port_lost) {
        mark_lost(m_status.reason);
    }
}

void SerialLine::note_intake() {
    m_intake_us = now_us();
    m_buffered = m_port.bytesAvailable();
}

QByteArray SerialLine::read_bytes(int nbytes, qint64 until_ms) {
    // Bytes the port holds already came in no later than now; when the buffer is as the last
    // call left it (only this line takes bytes in from the port), no later than that call's
    // end.
    const qint64 waiting = m_port.bytesAvailable();
    const qint64 start_us = now_us();
    const qint64 waiting_since = waiting == m_buffered ? m_intake_us : start_us;
    QDeadlineTimer limit(QDeadlineTimer::Forever);
    if (until_ms != kNoLimit) {
        limit = QDeadlineTimer(std::max<qint64>(0, until_ms - now_ms()));
    }
    qint64 last_piece_us = start_us;
    const ReadProgress &told = read_progress();
    const QByteArray bytes = serial_read_within(m_port, nbytes, limit, &m_status, [&](int arrived) {
        last_piece_us = now_us();
        if (told) {
            told(arrived);
        }
    });
    note_arrival_us(bytes.size() <= waiting ? waiting_since : last_piece_us);
    note_intake();
    take_status();
    return bytes;
}

bool SerialLine::write(const QByteArray &bytes) {
    const bool written = serial_write(m_port, bytes, &m_status);
    // Waiting for the bytes to go out may take input in as well.
    note_intake();
    take_status();
    return written;
}

QByteArray SerialLine::drain_bytes(int quiet_ms, int max_ms, bool *quiet,
                                   const std::atomic<bool> *stop) {
    const QByteArray bytes = drain_input(m_port, quiet_ms, max_ms, &m_status, quiet, stop);
    note_intake();
    take_status();
    return bytes;
}

// Rounded up: a wait measured from this moment never ends early.
qint64 SerialLine::now_ms() const {
    return (now_us() + 999) / 1000;
}

void SerialLine::sleep_until_ms(qint64 when_ms) {
    sleep_until_us(when_ms * 1000, Wake::Sharp);
}

// Rounded up too.
qint64 SerialLine::now_us() const {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch())
            .count();
    return (ns + 999) / 1000;
}

void SerialLine::sleep_until_us(qint64 when_us, Wake wake) {
    const Steady::time_point deadline{std::chrono::microseconds(when_us)};
    if (wake == Wake::Relaxed) {
        std::this_thread::sleep_until(deadline);
        return;
    }
    const Steady::time_point coarse = deadline - std::chrono::microseconds(kSpinUs);
    if (Steady::now() < coarse) {
        std::this_thread::sleep_until(coarse);
    }
    while (Steady::now() < deadline) {
    }
}

} // namespace kalvor
