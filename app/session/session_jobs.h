#pragma once

#include "app/session/logger_session.h"
#include "ops/service_visit.h"

// The jobs a session runs in its thread for the Loggers panel, and the parts they share. Each
// is a plan of the visit engine (ops/service_visit.h); the panel only words the facts.
namespace kalvor {
class Line;
}

// The logger's visit begun with its read-out, or gone on with (another logger on the port
// puts the old one's visit into the store first); its record kept when the context says so.
kalvor::ops::LoggerVisit &begin_session_visit(SessionContext &context,
                                              const kalvor::DeviceRecord &record,
                                              const kalvor::ops::ReadoutResult &readout);
// Where the visit's downloads go, their tries per block and their clock.
kalvor::ops::DownloadSetup session_download_setup(const SessionContext &context);
// The stop and progress of a job's downloads.
kalvor::ops::VisitHooks session_hooks(SessionContext &context);
// Whether a sensor with data was left not whole.
bool session_sensors_left(const QList<kalvor::ops::SensorRun> &runs);

// Whether a service visit of Service all has ended with its logger ready to unplug: nothing
// left to do, and neither cut short, stopped nor with another logger on the port.
bool service_ready(const SessionResult &result);

// What a visit of the engine left of one logger: its outcome, the logger as last read, the
// downloads and everything the visit did. `arrival` is the visit's first read-out.
SessionResult session_result(kalvor::Line &line, kalvor::ops::ServiceVisit &service,
                             const kalvor::DeviceRecord &arrival);

// Download all: the logger read, its visit begun or gone on with, every sensor with data
// that the visit does not hold whole downloaded, the logger read again as it leaves.
SessionResult download_all_job(kalvor::Line &line, SessionContext &context);
