#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <atomic>
#include <functional>

class QSerialPort;

namespace kalvor {

// Blocking use of an open serial port by the thread that owns it.
//
// A read waits for `nbytes` bytes. It ends when all of them have arrived, when
// kReadIdleMs pass without a new byte, and at the latest after kReadIdleMs plus the
// time the bytes need at 9600 baud (10 bits a byte). A silent line therefore gives up
// after 2 seconds, while a long block on a slow line still arrives whole. It never
// returns more than `nbytes` bytes, and never reads past what arrived.
constexpr int kReadIdleMs = 2000;
constexpr int kLineBytesPerSecond = 960;

struct LinkStatus {
    bool port_lost = false; // the port reported that it is gone (device unplugged)
    QString reason;         // the system's words for it
};

QByteArray serial_read(QSerialPort &port, int nbytes, LinkStatus *status = nullptr);
// Told the number of bytes of a read that have arrived so far, after each piece. It must
// return quickly: the read goes on after it.
using ReadProgress = std::function<void(int arrived)>;

// The same read, which also ends when `limit` expires: the bound of a whole exchange made
// of several reads, however slowly the bytes come. `progress`, when set, is told of every
// piece as it arrives.
QByteArray serial_read_within(QSerialPort &port, int nbytes, const QDeadlineTimer &limit,
                              LinkStatus *status = nullptr,
                              const ReadProgress &progress = ReadProgress());
// How the reads of this process that ended without all their bytes came to end, counted
// since it started: at their own rules (kReadIdleMs without a byte, or the deadline for
// their length), or at the limit of a whole exchange. A read that got all its bytes, asked
// for none, or ended on a lost port counts in neither. Read from any thread.
struct ReadEnds {
    qint64 timed_out = 0;
    qint64 at_limit = 0;
};
ReadEnds serial_read_ends();
// Writes every byte; false when the port failed.
bool serial_write(QSerialPort &port, const QByteArray &bytes, LinkStatus *status = nullptr);
// Reads what is waiting right now (returns at once) and writes it as one diagnostic line,
// also when nothing was waiting.
QByteArray discard_pending_input(QSerialPort &port, LinkStatus *status = nullptr);

// Deadline for a read of `nbytes`: idle limit plus the bytes' time at 9600 baud.
qint64 read_deadline_ms(int nbytes);

} // namespace kalvor

namespace kalvor {

// Reads and throws away what arrives until the line has been quiet for `quiet_ms`, for at
// most `max_ms`; with `quiet_ms` 0 only what is waiting right now. Writes no diagnostic
// line. *quiet tells whether the line fell quiet in time; `stop`, when set, ends it early.
QByteArray drain_input(QSerialPort &port, int quiet_ms, int max_ms, LinkStatus *status,
                       bool *quiet = nullptr, const std::atomic<bool> *stop = nullptr);

} // namespace kalvor
