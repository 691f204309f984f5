#pragma once

#include "link/serial_link.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <atomic>

class QSerialPort;

namespace kalvor {

// The line to the logger as the exchanges use it: read, write, drain, and the clock the
// exchanges' waits are measured on. The serial port is one implementation; tests script
// another in memory, with a clock of their own.
//
// A line that is lost stays lost: every later read returns nothing and every write fails.
class Line {
public:
    Line() = default;
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;
    virtual ~Line() = default;

    // No bound but the read's own rules.
    static constexpr qint64 kNoLimit = -1;

    // Reads up to `nbytes` bytes under the read rules of serial_link.h: it ends when all
    // have arrived, after kReadIdleMs without a byte, at read_deadline_ms(nbytes), and at
    // `until_ms` on the line's clock unless that is kNoLimit. Never more than `nbytes`.
    QByteArray read(int nbytes, qint64 until_ms = kNoLimit);
    // Writes every byte; false when the line failed.
    virtual bool write(const QByteArray &bytes) = 0;
    // Reads and throws away what arrives until the line has been quiet for `quiet_ms`, for
    // at most `max_ms`; with `quiet_ms` 0 only what is waiting right now. *quiet tells whether
    // the line fell quiet in time; `stop`, when set, ends it early.
    QByteArray drain(int quiet_ms, int max_ms, bool *quiet = nullptr,
                     const std::atomic<bool> *stop = nullptr);

    // True while every read since the line last fell quiet got all it asked for and every
    // exchange since ended as designed: no reply was cut short, late or judged wrong, so
    // nothing of an earlier reply can still be on its way. False on a line not yet drained
    // (what came before it is unknown), after a short read and after fall_out_of_step().
    bool in_step() const { return m_in_step; }
    // The exchange just made did not end as designed (a reply failed its check, was refused,
    // or was given up half way): what the logger still sends after it is unknown, so the
    // line stays out of step until it has been drained quiet again.
    void fall_out_of_step() { m_in_step = false; }
    // A steady clock in milliseconds, and a wait until one of its moments.
    virtual qint64 now_ms() const = 0;
    virtual void sleep_until_ms(qint64 when_ms) = 0;
    // How soon after its moment a wait ends; never before it. Relaxed: when the system's sleep
    // ends, for a wait whose lateness the next wait absorbs. Sharp: its last moments are spent
    // awake, for the wait right before a frame.
    enum class Wake { Relaxed, Sharp };
    // The same clock to the microsecond, and a wait until one of its moments; by default the
    // millisecond clock's, for a line whose clock counts whole milliseconds.
    virtual qint64 now_us() const { return now_ms() * 1000; }
    virtual void sleep_until_us(qint64 when_us, Wake /*wake*/ = Wake::Sharp) {
        sleep_until_ms((when_us + 999) / 1000);
    }
    // When the last byte of the last read had arrived, on the clock of now_us(), as far as the
    // line can tell: never later than the read's end, earlier when the bytes were waiting
    // already (taken in from the system with an earlier reply) or the read went on after them.
    qint64 arrival_us() const { return m_arrival_us; }

    // Told how many bytes of each later read have arrived, piece by piece, until it is
    // cleared with an empty function. It changes nothing about when a read ends.
    void set_read_progress(ReadProgress progress) { m_read_progress = std::move(progress); }

    bool lost() const { return m_lost; }
    // The system's reason for the loss, empty while the line works.
    QString lost_reason() const { return m_reason; }

protected:
    virtual QByteArray read_bytes(int nbytes, qint64 until_ms) = 0;
    virtual QByteArray drain_bytes(int quiet_ms, int max_ms, bool *quiet,
                                   const std::atomic<bool> *stop) = 0;

    const ReadProgress &read_progress() const { return m_read_progress; }
    // Called by read_bytes when it knows the bytes it returns had all arrived by `when_us`.
    void note_arrival_us(qint64 when_us) { m_noted_arrival_us = when_us; }
    void mark_lost(const QString &reason) {
        if (!m_lost) {
            m_lost = true;
            m_reason = reason;
        }
    }

private:
    ReadProgress m_read_progress;
    qint64 m_arrival_us = 0;
    qint64 m_noted_arrival_us = -1;
    bool m_in_step = false;
    bool m_lost = false;
    QString m_reason;
};

// Reads what is waiting right now (returns at once) and writes it as one diagnostic line,
// also when nothing was waiting.
QByteArray discard_pending_input(Line &line);

// An open serial port as a line, used only by the thread the port belongs to.
class SerialLine : public Line {
public:
    explicit SerialLine(QSerialPort &port) : m_port(port) {}

    bool write(const QByteArray &bytes) override;
    qint64 now_ms() const override;
    void sleep_until_ms(qint64 when_ms) override;
    qint64 now_us() const override;
    void sleep_until_us(qint64 when_us, Wake wake = Wake::Sharp) override;

    QSerialPort &port() { return m_port; }

protected:
    QByteArray read_bytes(int nbytes, qint64 until_ms) override;
    QByteArray drain_bytes(int quiet_ms, int max_ms, bool *quiet,
                           const std::atomic<bool> *stop) override;

private:
    void take_status();
    // At the end of every call that may have taken bytes in from the system: when, and how
    // many bytes the port's buffer held then.
    void note_intake();

    QSerialPort &m_port;
    LinkStatus m_status;
    qint64 m_intake_us = 0;
    qint64 m_buffered = -1;
};

} // namespace kalvor
