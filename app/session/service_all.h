#pragma once

#include "app/session/fleet.h"
#include "ops/service_visit.h"

#include <QString>
#include <atomic>
#include <map>
#include <memory>
#include <optional>

// "Service all" in the Loggers panel: the service visit of every listed logger at once, each
// in its row's session. A row runs its visit up to the erase and waits there; once every row
// waits or has ended, the panel asks one confirmation for all and each row goes on from its
// erase to its departure.

// The choices taken once for every logger, before the run.
struct ServiceAllChoices {
    bool stop_recording = false; // stop a logger that records before its downloads
    bool start = true;           // start recording at the end; otherwise leave it in Standby
    bool info_file = false; // the logger read after its clock setting, for its information file
};

// One row's service visit, kept between its part before the erase and the part after.
struct ServiceRowState {
    std::unique_ptr<kalvor::ops::ServiceVisit> service;
    kalvor::DeviceRecord arrival;
    std::optional<quint8> erase_mask; // what the confirmation let go
    SessionResult result;             // of the part before the erase
    bool waiting() const {
        return service != nullptr && service->phase() == kalvor::ops::ServicePhase::Erase;
    }
};

// Everything a run shares between the panel and the rows' threads. Each row touches only its
// own entry; the panel reads them only between the two parts, when no row runs.
struct ServiceAllRun {
    ServiceAllChoices choices;
    std::map<QString, std::shared_ptr<ServiceRowState>> rows; // by port, filled before the run
    std::atomic<bool> stop{false};
};

// The part up to the erase's confirmation: the logger read, its visit begun or gone on with,
// recording stopped if chosen, the clock set, the downloads, the judgement of the erase.
SessionResult service_row_to_erase(kalvor::Line &line, SessionContext &context, ServiceAllRun &run);
// The part after it: the erase of what was confirmed, recording started if chosen, the
// departure read-out.
SessionResult service_row_on(kalvor::Line &line, SessionContext &context, ServiceAllRun &run);
