/*
 * Decides for each port whether a logger answers. probe_ports starts one QThread per name; each
 * thread opens its line through the opener, runs probe_line and writes only into its own slot of a
 * results vector, so no two threads share an element. The calling thread waits for all of them
 * before copying the vector out in the order of the names. probe_line turns the read-out's outcome
 * into a ProbeOutcome, and loggers_first reorders the finished results.
 */
#include "ops/port_probe.h"

#include "link/line.h"

#include <QThread>
#include <algorithm>
#include <memory>
#include <vector>

namespace kalvor::ops {

ProbeResult probe_line(Line &line, DeviceRecord &record, const std::function<QDateTime()> &clock) {
    ProbeResult p;
    p.readout = read_parameters(line, record, clock);
    switch (p.readout.outcome) {
    case ReadoutOutcome::Ok:
        // An Ok read-out counts as a logger only with a device ID that is present and not empty;
        // an empty ID gives NoId, as a missing one does.
        if (record.qv_device_vl_id && !record.qv_device_vl_id->isEmpty()) {
            p.outcome = ProbeOutcome::Logger;
            p.device_id = *record.qv_device_vl_id;
        } else {
            p.outcome = ProbeOutcome::NoId;
        }
        break;
    case ReadoutOutcome::NoAnswer:
        p.outcome = ProbeOutcome::NoAnswer;
        break;
    case ReadoutOutcome::NotALogger:
        p.outcome = ProbeOutcome::NotALogger;
        break;
    case ReadoutOutcome::PortLost:
        p.outcome = ProbeOutcome::PortLost;
        break;
    }
    return p;
}

QList<ProbeResult> probe_ports(const QStringList &ports, const Session::Opener &opener,
                               const std::function<QDateTime()> &clock) {
    // Sized before any thread starts, so the slot pointers taken below never move while the
    // threads write through them.
    std::vector<ProbeResult> results(static_cast<size_t>(ports.size()));
    // Threads Qt knows: a serial port's notifiers work only there. Each line is opened, used
    // and closed by its own thread.
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < ports.size(); ++i) {
        ProbeResult *slot = &results[static_cast<size_t>(i)];
        const QString name = ports.at(i);
        // opener and clock are captured by reference; they stay valid because every thread is
        // waited for before this function returns.
        threads.emplace_back(QThread::create([slot, name, &opener, &clock] {
            OpenFailure failure;
            std::unique_ptr<Line> line = opener(name, &failure);
            if (!line) {
                slot->port = name;
                slot->outcome = ProbeOutcome::OpenFailed;
                slot->open_failure = failure;
                return;
            }
            DeviceRecord record;
            *slot = probe_line(*line, record, clock);
            slot->port = name;
        }));
        threads.back()->start();
    }
    for (const std::unique_ptr<QThread> &t : threads) {
        t->wait();
    }
    return QList<ProbeResult>(results.begin(), results.end());
}

QList<ProbeResult> loggers_first(const QList<ProbeResult> &results) {
    QList<ProbeResult> ordered = results;
    std::stable_partition(ordered.begin(), ordered.end(),
                          [](const ProbeResult &r) { return r.logger(); });
    return ordered;
}

} // namespace kalvor::ops
