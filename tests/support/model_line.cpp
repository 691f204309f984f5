/*
 * Connects the tool's scripted line to a simulated logger model. Each write is fed to the model at
 * the line's current time, and the model's answer is turned into timed byte deliveries, notes or a
 * delayed loss of the line. Line milliseconds map onto model time from a zero TimePoint, so both
 * clocks advance together. next_event_ms and run_event let the line's scheduler wake the model for
 * expiries and for the streaming-text fault. exchanges reduces a list of sent frames to short
 * labels.
 */
#include "support/model_line.h"

#include "proto/frames.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace sim = kalvor::sim;

namespace {

// A dropped logger lets the tool take what it sent for at most this long.
constexpr qint64 kDropWaitMs = 2000;

} // namespace

const QString ModelLine::kDroppedReason =
    QStringLiteral("the port stopped working; was the logger unplugged?");

ModelLine::ModelLine(const sim::Options &options) : m_model(options, sim::TimePoint()) {}

sim::TimePoint ModelLine::model_time() const {
    return sim::TimePoint() + std::chrono::milliseconds(now_ms());
}

bool ModelLine::streaming() const {
    return m_model.options().fault == sim::Fault::StreamingText;
}

// Bytes the scripted line refuses never reach the model.
bool ModelLine::write(const QByteArray &bytes) {
    if (!ScriptedLine::write(bytes)) {
        return false;
    }
    perform(m_model.feed(bytes, model_time()));
    return true;
}

void ModelLine::perform(const QList<sim::LineAction> &actions) {
    for (const sim::LineAction &a : actions) {
        switch (a.kind) {
        case sim::LineAction::Note:
            m_notes << a.note;
            break;
        case sim::LineAction::DropLine: {
            // The loss lands 2000 ms after the later of now and the last scheduled byte, rounded
            // up. For example, sends ending at 1234.5 give a loss at 3235. Actions after the drop
            // are skipped.
            const double last = std::max(m_sends_end, static_cast<double>(now_ms()));
            lose_when_taken(static_cast<qint64>(std::ceil(last)) + kDropWaitMs, kDroppedReason);
            return;
        }
        case sim::LineAction::Send: {
            // Sends queue after earlier ones: each starts at the later of now and the previous
            // end, plus its delay.
            const double start = std::max(m_sends_end, static_cast<double>(now_ms())) + a.delay_ms;
            const int rate = a.rate >= 0 ? a.rate : m_model.options().byte_rate;
            // The per-byte step is the action's gap if positive, else 1000/rate; at 100 bytes/s
            // that is 10 ms. A rate of 0 delivers all bytes at once. Five bytes from 50 arrive at
            // 60..100, and the sends then end at 100.
            const double step = a.gap_ms > 0 ? a.gap_ms : rate > 0 ? 1000.0 / rate : 0.0;
            send_at(a.bytes, start + step, step);
            m_sends_end = start + step * a.bytes.size();
            break;
        }
        }
    }
}

qint64 ModelLine::next_event_ms() const {
    // Returns the earlier of the model's expiry and the next stream tick as line time, or -1 if
    // neither is pending.
    const int to_expiry = m_model.ms_to_expiry(model_time());
    qint64 next = to_expiry < 0 ? -1 : now_ms() + to_expiry;
    // The stream is looked at every millisecond; once the fault is gone, once more, so that
    // it starts over when the fault comes back.
    qint64 stream = -1;
    if (streaming()) {
        stream = m_streamed_at < 0 ? now_ms() : m_streamed_at + 1;
    } else if (m_streamed_at >= 0) {
        stream = now_ms();
    }
    if (stream >= 0 && (next < 0 || stream < next)) {
        next = stream;
    }
    return next;
}

void ModelLine::run_event() {
    const sim::TimePoint t = model_time();
    // Expiry runs only when exactly due, since the scheduler wakes the line at the time
    // next_event_ms gave.
    if (m_model.ms_to_expiry(t) == 0) {
        perform(m_model.expire(t));
    }
    if (streaming()) {
        // Due stream bytes are sent at most once per millisecond.
        if (m_streamed_at < now_ms()) {
            send_at(m_model.stream_due(t), static_cast<double>(now_ms()), 0.0);
            m_streamed_at = now_ms();
        }
    } else if (m_streamed_at >= 0) {
        m_model.stream_due(t); // starts the stream over
        m_streamed_at = -1;
    }
}

QStringList exchanges(const QList<QByteArray> &frames) {
    using namespace kalvor;
    QStringList seen;
    for (const QByteArray &f : frames) {
        const auto b = [&f](int i) { return static_cast<quint8>(f.at(i)); };
        QString what;
        // Plain read and write handshakes are skipped; block-read and erase handshakes are
        // labelled.
        if (f.size() == kHandshakeSize && (b(0) == OpReadHandshake || b(0) == OpWriteHandshake)) {
            continue;
        }
        if (f.size() == kHandshakeSize && b(0) == OpBlockReadHandshake) {
            what = QStringLiteral("download");
        } else if (f.size() == kHandshakeSize && b(0) == OpEraseHandshake) {
            // The erase label shows byte 3 as two hex digits, such as "erase 05".
            what = QStringLiteral("erase %1").arg(b(3), 2, 16, QLatin1Char('0'));
        } else if (f.startsWith(QByteArray::fromHex("00008000"))) {
            what = QStringLiteral("read");
        } else if (f.startsWith(QByteArray::fromHex("0F"))) {
            what = QStringLiteral("download"); // a sensor's block count
        } else if (f.startsWith(QByteArray::fromHex("011301"))) {
            what = b(3) == 1 ? QStringLiteral("start") : QStringLiteral("stop");
        } else if (f.startsWith(QByteArray::fromHex("010504"))) {
            what = QStringLiteral("clock");
        } else {
            what = QStringLiteral("settings");
        }
        // Consecutive "download" entries collapse into one; every other label is kept each time it
        // appears.
        if (seen.isEmpty() || seen.last() != what || what != QLatin1String("download")) {
            seen << what;
        }
    }
    return seen;
}
