/*
 * Writes the words for a logger session's row: its state, its block counts per sensor, its
 * progress and its outcome. Progress prefers a service visit's current step over download figures.
 * row_outcome_words sends a service visit that has an outcome, or is waiting for an erase, to
 * service_outcome_words, which builds on what is left to do. Every other row joins the sensor_left
 * words of each sensor run. Both paths read the SessionResult only and return a new string.
 */
#include "app/words/session_words.h"

#include "app/session/session_jobs.h"
#include "app/words/visit_words.h"
#include "device/fleet_summary.h"
#include "device/memory_map.h"

#include <QStringList>

QString row_state_words(const LoggerSession &row) {
    // A row open in the window shows that, whatever its recording state.
    if (row.activity == SessionActivity::InWindow) {
        return QStringLiteral("in the window");
    }
    const std::optional<bool> &on = row.recording;
    // An unknown recording state shows "?".
    if (!on) {
        return QStringLiteral("?");
    }
    return *on ? QStringLiteral("recording") : QStringLiteral("Standby");
}

QString row_blocks_words(const kalvor::DeviceRecord &record) {
    QStringList parts;
    // One figure per fleet sensor in kFleetSensors order, with "?" for a count not yet read, as in
    // "12 / ? / 3".
    for (int s : kalvor::kFleetSensors) {
        const std::optional<quint32> &n = record.block_counts[static_cast<size_t>(s)];
        parts << (n ? QString::number(*n) : QStringLiteral("?"));
    }
    return parts.join(QStringLiteral(" / "));
}

namespace {

// A service visit's step, as its row shows it under way.
QString service_phase_words(kalvor::ops::ServicePhase phase) {
    using kalvor::ops::ServicePhase;
    // Done, and any step not listed, gives an empty text.
    switch (phase) {
    case ServicePhase::StopRecording:
        return QStringLiteral("Reading the logger\u2026");
    case ServicePhase::SetClock:
        return QStringLiteral("Setting the clock\u2026");
    case ServicePhase::ReadBack:
        return QStringLiteral("Reading the logger again\u2026");
    case ServicePhase::Downloads:
        return QStringLiteral("Downloading\u2026");
    case ServicePhase::JudgeErase:
        return QStringLiteral("Checking what may be erased\u2026");
    case ServicePhase::Erase:
        return QStringLiteral("Erasing\u2026");
    case ServicePhase::WriteSettings:
        return QStringLiteral("Writing the settings\u2026");
    case ServicePhase::StartRecording:
        return QStringLiteral("Starting recording\u2026");
    case ServicePhase::Departure:
        return QStringLiteral("Reading the logger as it leaves\u2026");
    case ServicePhase::Done:
        break;
    }
    return QString();
}

// A service visit's outcome in its row: "Ready to unplug", or what is left to do.
QString service_outcome_words(const SessionResult &r) {
    // A pending erase confirmation overrides both the outcome and the list of what is left.
    if (r.waiting_for_erase) {
        return QStringLiteral("Waiting for the erase's confirmation");
    }
    const QStringList left = left_to_do_words(r.left_to_do);
    QString head;
    // Only a lost port, a stop and another logger give a head. With nothing left to do and no
    // head, the row reads "Ready to unplug".
    switch (r.outcome) {
    case SessionOutcome::PortLost:
        head = QStringLiteral("Port lost, the visit was cut short");
        break;
    case SessionOutcome::Stopped:
        head = QStringLiteral("Stopped");
        break;
    case SessionOutcome::OtherLogger:
        // Without the other logger's id, the head does not name it.
        head = r.id_now.isEmpty() ? QStringLiteral("Another logger answers now")
                                  : QStringLiteral("Logger %1 answers now").arg(r.id_now);
        break;
    default:
        break;
    }
    if (left.isEmpty()) {
        return head.isEmpty() ? QStringLiteral("Ready to unplug") : head;
    }
    const QString todo = left.join(QStringLiteral(", "));
    // Example: Stopped with two items left reads "Stopped; left to do: A, B"; with no head it
    // reads "Left to do: A, B".
    return head.isEmpty() ? QStringLiteral("Left to do: %1").arg(todo)
                          : QStringLiteral("%1; left to do: %2").arg(head, todo);
}

} // namespace

QString row_progress_words(const SessionProgress &p) {
    // A service step, when set, is shown instead of any download figures.
    if (p.phase) {
        return service_phase_words(*p.phase);
    }
    // Sensor 0 means no download is under way, so the row shows nothing.
    if (p.sensor == 0) {
        return QString();
    }
    QString text = QStringLiteral("%1 %2 of %3")
                       .arg(shown_name(p.sensor))
                       .arg(p.blocks_done)
                       .arg(p.blocks_total);
    // The place in the run is shown 1-based and only when the run has more than one sensor.
    if (p.total > 1) {
        text += QStringLiteral(" (sensor %1 of %2)").arg(p.index + 1).arg(p.total);
    }
    return text;
}

QString row_outcome_words(const SessionResult &r) {
    // A service row with no outcome yet and no pending erase falls through and ends at the None
    // case below with an empty text.
    if (r.service && (r.outcome != SessionOutcome::None || r.waiting_for_erase)) {
        return service_outcome_words(r);
    }
    QStringList parts;
    for (const kalvor::ops::SensorRun &run : r.runs) {
        const QString words = sensor_left(run);
        // Runs whose sensor_left words are empty are left out, so the join has no empty parts.
        if (!words.isEmpty()) {
            parts << words;
        }
    }
    const QString sensors = parts.join(QStringLiteral("; "));
    QString text;
    switch (r.outcome) {
    case SessionOutcome::None:
        return QString();
    case SessionOutcome::Done:
        text = QStringLiteral("Complete");
        break;
    case SessionOutcome::Incomplete:
        // An incomplete visit shows only the per-sensor words.
        text = sensors;
        break;
    case SessionOutcome::Stopped:
        text = QStringLiteral("Stopped") +
               (sensors.isEmpty() ? QString() : QStringLiteral(": ") + sensors);
        break;
    case SessionOutcome::PortLost:
        text = QStringLiteral("Port lost, the visit was cut short") +
               (sensors.isEmpty() ? QString() : QStringLiteral(": ") + sensors);
        break;
    case SessionOutcome::NotRead:
        text = QStringLiteral("Not read; nothing was done");
        break;
    case SessionOutcome::OtherLogger:
        text = QStringLiteral("Logger %1 answers now").arg(r.id_now) +
               (sensors.isEmpty() ? QString() : QStringLiteral("; ") + sensors);
        break;
    }
    // The note about an unsaved visit record is appended to every outcome except None, which has
    // already returned.
    if (r.record_failed) {
        text += QStringLiteral("; the visit record could not be saved");
    }
    return text;
}
