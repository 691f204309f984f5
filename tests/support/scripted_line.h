#pragma once

#include "link/line.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <deque>
#include <functional>

// A line in memory with a clock of its own: the far end is a script, and time passes only
// when the exchange waits (a read that runs out of bytes, a drain, a fixed wait), so a test
// sees the exact bytes and the exact waits without waiting itself.
//
// A read takes the bytes that have arrived by now; when more are needed it moves the clock
// to the next byte's arrival, or to the end the read rules give it (kReadIdleMs after the
// last byte, read_deadline_ms(n), the caller's limit) and returns what it has.
//
// A far end that also acts on time, not only on writes (ModelLine), names its next moment
// (next_event_ms) and acts in run_event: reads, drains and waits stop there first.
class ScriptedLine : public kalvor::Line {
public:
    struct Write {
        qint64 at_ms;
        QByteArray bytes;
    };
    // Called with every write; it answers with send() (and may lose the line).
    using Responder = std::function<void(ScriptedLine &line, const QByteArray &written)>;

    explicit ScriptedLine(Responder responder = Responder()) : m_responder(std::move(responder)) {}

    // Bytes from the far end: the first arrives `after_ms` from now, each further one
    // `ms_per_byte` after the one before.
    void send(const QByteArray &bytes, qint64 after_ms = 0, double ms_per_byte = 0.0);
    // From `at_ms` on (line time) the line is gone with `reason`.
    void lose_at(qint64 at_ms, const QString &reason);
    // Every fixed wait that sleeps wakes up this much after the moment it was asked to end,
    // as a thread of a busy machine does.
    void set_late_wakeup_ms(qint64 late_ms) { m_late_wakeup_ms = late_ms; }

    // Every write, when it was made.
    const QList<Write> &writes() const { return m_writes; }
    QList<QByteArray> written() const;
    // Every fixed wait (sleep_until_ms), as the milliseconds from its start to the moment it
    // was asked to end (0 when that had passed already).
    const QList<qint64> &sleeps() const { return m_sleeps; }
    qint64 bytes_pending() const { return static_cast<qint64>(m_incoming.size()); }

    bool write(const QByteArray &bytes) override;
    qint64 now_ms() const override { return m_now; }
    void sleep_until_ms(qint64 when_ms) override;

protected:
    QByteArray read_bytes(int nbytes, qint64 until_ms) override;
    QByteArray drain_bytes(int quiet_ms, int max_ms, bool *quiet,
                           const std::atomic<bool> *stop) override;

    // Bytes from the far end: the first arrives at `first_at_ms` (line time, never before a
    // byte sent earlier), each further one `ms_per_byte` after the one before.
    void send_at(const QByteArray &bytes, double first_at_ms, double ms_per_byte);
    // The line is gone with `reason` once every byte sent so far has been read, or at
    // `latest_ms` if they are left waiting.
    void lose_when_taken(qint64 latest_ms, const QString &reason);
    // The far end's next moment of its own (-1: none); when the clock reaches it, run_event()
    // is called, which must move that moment past now or clear it.
    virtual qint64 next_event_ms() const { return -1; }
    virtual void run_event() {}

private:
    struct Byte {
        double at_ms;
        char value;
    };
    // Moves the clock to `t` (never back); the loss takes effect when its time is reached.
    void advance(qint64 t);
    bool loses_by(qint64 t) const { return m_lose_at >= 0 && m_lose_at <= t; }
    // The next byte's arrival, rounded up to the millisecond; -1 when none is coming.
    qint64 next_arrival() const;
    // The next moment something happens: a byte's arrival or the far end's event; -1: none.
    qint64 next_wake() const;
    // Takes the next byte, which has arrived.
    char take();

    Responder m_responder;
    std::deque<Byte> m_incoming;
    QList<Write> m_writes;
    QList<qint64> m_sleeps;
    qint64 m_now = 0;
    qint64 m_lose_at = -1;
    qint64 m_late_wakeup_ms = 0;
    QString m_lose_reason;
    qint64 m_sent = 0;           // bytes the far end sent
    qint64 m_taken = 0;          // of those, read or thrown away
    qint64 m_lose_at_taken = -1; // the line goes once this many were taken
};
