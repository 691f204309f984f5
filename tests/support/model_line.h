#pragma once

// ModelLine: the emulator's logger model at the far end of a line in memory, on a virtual
// clock. An operation runs against the same logger as on the pseudo-terminal, faults
// included, without a pseudo-terminal and without waiting: time passes only when the
// exchange waits (a read that runs out of bytes, a drain, sleep_until_ms), as on a
// ScriptedLine, whose reads, drains, writes() and sleeps() it shares.
//
//     sim::Options o;                          // the logger's state, fault, byte rate...
//     o.state.block_counts = {3, 0, 0, 5, 0};
//     ModelLine line(o);
//     ops::DownloadResult r = ops::run_block_download(line, request, hooks);
//     line.now_ms();                           // virtual milliseconds the download took
//     line.received_frames();                  // every frame the logger received
//     line.model().set_fault(sim::Fault::BadBlockCrc, 2);   // between two exchanges
//     line.model().set_block_count(4, 7);      // or any other change of the model
//     line.set_state(s);                       // a new state from now; state() reads it
//     line.model().clear_received_frames();    // to look at the next exchange alone
//
// writes() and sleeps() (ScriptedLine) give the tool's writes with their times and its fixed
// waits; send() puts bytes of the test's own on the line beside the logger's.
//
// How the logger's answers arrive (the model's LineActions):
//   - every write goes to the model at once, at the line's time (model_time(): a fixed base
//     plus the virtual milliseconds), so a model with Options::clock_runs follows the
//     virtual clock;
//   - a Send starts when the one before it has ended (or now), after its delay_ms of
//     silence; its bytes come at its rate, or the model's byte rate when it has none, each
//     1000/rate ms after the one before (byte k of a send starting at t arrives at
//     t + (k + 1) * 1000/rate), and all at once at rate 0 (unlimited); a trickle (gap_ms)
//     brings each byte gap_ms after the one before, the first gap_ms after the start;
//   - a Note goes into notes() (Options::log is not called);
//   - DropLine: the line is lost, with kDroppedReason, when the tool has taken every byte
//     sent before it, or 2 s after the last of them arrived if it leaves them waiting;
//   - a frame left incomplete expires when the virtual clock passes the moment the model
//     names (ms_to_expiry), and its notes are kept;
//   - StreamingText: the text comes as the model hands it out (stream_due), looked at every
//     virtual millisecond while the fault is set.
// The line is lost for good: for a new connection make a new ModelLine.

#include "sim/logger_model.h"
#include "support/scripted_line.h"

#include <QStringList>

class ModelLine : public ScriptedLine {
public:
    // The reason of a line the logger dropped: the serial line's words for a hang-up.
    static const QString kDroppedReason;

    explicit ModelLine(const kalvor::sim::Options &options = kalvor::sim::Options());

    // The logger: its faults, block counts, byte rate... may be changed between exchanges.
    kalvor::sim::LoggerModel &model() { return m_model; }
    const kalvor::sim::LoggerModel &model() const { return m_model; }
    // The line's time on the model's clock.
    kalvor::sim::TimePoint model_time() const;
    // The logger's state now (its clock as it reads now), and a new one from now on.
    kalvor::sim::LoggerState state() const { return m_model.state(model_time()); }
    void set_state(const kalvor::sim::LoggerState &s) { m_model.set_state(s, model_time()); }

    // Every frame the logger received, incomplete ones that expired included.
    const QList<QByteArray> &received_frames() const { return m_model.received_frames(); }
    // The logger's log notes, in order.
    const QStringList &notes() const { return m_notes; }

    bool write(const QByteArray &bytes) override;

protected:
    qint64 next_event_ms() const override;
    void run_event() override;

private:
    void perform(const QList<kalvor::sim::LineAction> &actions);
    bool streaming() const;

    kalvor::sim::LoggerModel m_model;
    QStringList m_notes;
    double m_sends_end = 0.0;  // when the logger's last send ends, line time
    qint64 m_streamed_at = -1; // StreamingText: when the text was last handed out
};

// The frames a logger received, by what they ask: "read" (the parameter set), "stop",
// "start", "clock", "settings", "erase 09" (its mask), and "download" for a run of block
// counts and block reads. Handshakes other than those of block reads and erases are left out:
// the command frame after them tells what they were for.
QStringList exchanges(const QList<QByteArray> &frames);
inline QStringList exchanges(const ModelLine &line) {
    return exchanges(line.received_frames());
}
