/*
 * Holds the far end's bytes in a deque stamped with fractional arrival times, and moves the
 * millisecond clock m_now only forward, through advance(). Reads and drains take every byte whose
 * rounded-up arrival has passed; otherwise they jump to the earliest of the next arrival, the
 * subclass's own event, the loss time or their own end. Loss is set either at a time (lose_at) or
 * by count, once m_taken reaches m_lose_at_taken. Every write is recorded with its time and handed
 * to the responder, which may send() or lose the line.
 */
#include "support/scripted_line.h"

#include <algorithm>
#include <cmath>

void ScriptedLine::send(const QByteArray &bytes, qint64 after_ms, double ms_per_byte) {
    send_at(bytes, static_cast<double>(m_now + after_ms), ms_per_byte);
}

// Clamping to the last queued byte keeps the deque in time order, which next_arrival() relies on
// by looking only at the front; e.g. with the queue ending at 12.5, send_at(x, 10, 0.5) queues
// bytes at 12.5, 13.0, 13.5.
void ScriptedLine::send_at(const QByteArray &bytes, double first_at_ms, double ms_per_byte) {
    double t = first_at_ms;
    if (!m_incoming.empty()) {
        t = std::max(t, m_incoming.back().at_ms);
    }
    for (int i = 0; i < bytes.size(); ++i) {
        m_incoming.push_back({t, bytes.at(i)});
        t += ms_per_byte;
    }
    // Counts every byte sent, for lose_when_taken().
    m_sent += bytes.size();
}

void ScriptedLine::lose_when_taken(qint64 latest_ms, const QString &reason) {
    // With everything already taken the loss is now; otherwise it is at `latest_ms`, or earlier
    // through the count mark in take(), whichever comes first.
    lose_at(m_taken >= m_sent ? m_now : latest_ms, reason);
    m_lose_at_taken = m_sent;
}

void ScriptedLine::lose_at(qint64 at_ms, const QString &reason) {
    m_lose_at = at_ms;
    m_lose_reason = reason;
    if (loses_by(m_now)) {
        mark_lost(reason);
    }
}

QList<QByteArray> ScriptedLine::written() const {
    QList<QByteArray> out;
    for (const Write &w : m_writes) {
        out << w.bytes;
    }
    return out;
}

qint64 ScriptedLine::next_arrival() const {
    // Rounded up, so a byte due at 12.5 can be read at 13.
    return m_incoming.empty() ? -1 : static_cast<qint64>(std::ceil(m_incoming.front().at_ms));
}

qint64 ScriptedLine::next_wake() const {
    const qint64 arrival = next_arrival();
    const qint64 event = next_event_ms();
    return arrival < 0 ? event : event < 0 ? arrival : std::min(arrival, event);
}

char ScriptedLine::take() {
    const char c = m_incoming.front().value;
    m_incoming.pop_front();
    // The loss takes effect after this byte is taken, so the last byte is still returned.
    if (++m_taken == m_lose_at_taken) {
        lose_at(m_now, m_lose_reason);
    }
    return c;
}

void ScriptedLine::advance(qint64 t) {
    // The far end's events up to `t` happen in order, each at its own moment.
    for (qint64 e = next_event_ms(); e >= 0 && e <= t && !loses_by(e); e = next_event_ms()) {
        m_now = std::max(m_now, e);
        run_event();
    }
    m_now = std::max(m_now, t);
    if (loses_by(m_now)) {
        mark_lost(m_lose_reason);
    }
}

QByteArray ScriptedLine::read_bytes(int nbytes, qint64 until_ms) {
    QByteArray out;
    if (nbytes <= 0 || lost()) {
        return out;
    }
    // The deadline is fixed once from the byte count; the idle limit below restarts at each byte.
    const qint64 deadline = m_now + kalvor::read_deadline_ms(nbytes);
    qint64 last_byte = m_now;
    while (out.size() < nbytes && !lost()) {
        const qint64 arrival = next_arrival();
        if (arrival >= 0 && arrival <= m_now) {
            out.append(take());
            // A byte that was waiting already arrived before this read.
            note_arrival_us(arrival * 1000);
            last_byte = m_now;
            if (read_progress()) {
                read_progress()(static_cast<int>(out.size()));
            }
            continue;
        }
        const qint64 next = next_wake();
        qint64 end = std::min(last_byte + kalvor::kReadIdleMs, deadline);
        if (until_ms != kNoLimit) {
            end = std::min(end, until_ms);
        }
        // A loss before the next wake ends the read with what it has.
        if (m_lose_at >= 0 && m_lose_at <= end && (next < 0 || m_lose_at <= next)) {
            advance(std::max(m_now, m_lose_at));
            break;
        }
        if (next >= 0 && next <= end) {
            advance(next);
            continue;
        }
        // Nothing due before the end: the clock moves to the end, and the read returns short.
        advance(end);
        break;
    }
    return out;
}

bool ScriptedLine::write(const QByteArray &bytes) {
    if (lost()) {
        return false;
    }
    m_writes.append({m_now, bytes});
    if (m_responder) {
        m_responder(*this, bytes);
    }
    return true;
}

QByteArray ScriptedLine::drain_bytes(int quiet_ms, int max_ms, bool *quiet,
                                     const std::atomic<bool> *stop) {
    QByteArray out;
    if (lost()) {
        if (quiet) {
            *quiet = true; // nothing more can come
        }
        return out;
    }
    bool fell_quiet = false;
    const qint64 start = m_now;
    qint64 idle_from = m_now;
    while (!lost()) {
        while (!lost() && next_arrival() >= 0 && next_arrival() <= m_now) {
            out.append(take());
            idle_from = m_now;
        }
        // With quiet_ms <= 0 only the bytes already arrived are taken, and the clock does not
        // move.
        if (quiet_ms <= 0 || m_now - idle_from >= quiet_ms) {
            fell_quiet = true;
            break;
        }
        if (m_now - start >= max_ms || (stop && stop->load())) {
            break;
        }
        const qint64 end = std::min(idle_from + quiet_ms, start + max_ms);
        const qint64 next = next_wake();
        advance(next >= 0 && next <= end ? next : end);
    }
    if (quiet) {
        *quiet = fell_quiet;
    }
    return out;
}

void ScriptedLine::sleep_until_ms(qint64 when_ms) {
    // The recorded sleep is the time asked for; the late wakeup moves the clock further without
    // being counted in it.
    m_sleeps << std::max<qint64>(0, when_ms - m_now);
    if (when_ms > m_now) {
        advance(when_ms + m_late_wakeup_ms);
    }
}
