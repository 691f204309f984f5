#pragma once

#include "device/device_record.h"
#include "ops/port.h"
#include "ops/readout.h"
#include "ops/session.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace kalvor {
class Line;
}

// Finding loggers on ports: a port shows a logger when the parameter read-out, the one
// exchange every logger answers without changing anything, delivers a set with a device ID.
// Nothing else is sent.
namespace kalvor::ops {

enum class ProbeOutcome {
    Logger,     // a parameter set with a device ID arrived
    NoId,       // a parameter set arrived, but without a device ID
    NoAnswer,   // nothing usable answered
    NotALogger, // something answered, not as a logger does
    PortLost,   // the port went away during the read-out
    OpenFailed, // the port could not be opened (open_failure says why)
};

struct ProbeResult {
    QString port;
    ProbeOutcome outcome = ProbeOutcome::NoAnswer;
    QString device_id;        // Logger: decimal, as the logger reports it
    ReadoutResult readout;    // the read-out, when the port opened
    OpenFailure open_failure; // OpenFailed
    bool logger() const { return outcome == ProbeOutcome::Logger; }
};

// Reads the parameters on an open line into `record` and says whether a logger answered.
ProbeResult probe_line(Line &line, DeviceRecord &record, const std::function<QDateTime()> &clock);

// Opens each port with `opener` in a thread of its own, probes it and closes it again; all
// at once, so the whole takes about one port's read-out. The results are in the order of
// `ports`.
QList<ProbeResult> probe_ports(const QStringList &ports, const Session::Opener &opener,
                               const std::function<QDateTime()> &clock);

// The ports in the order a technician wants them: the loggers first, then the rest, each
// group in the order given.
QList<ProbeResult> loggers_first(const QList<ProbeResult> &results);

} // namespace kalvor::ops
