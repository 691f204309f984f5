#pragma once

#include "device/atomic_file.h"
#include "device/memory_map.h"
#include "device/visit_record.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <array>
#include <optional>

// The fleet summary: one CSV row per logger served in one run, for a spreadsheet.
namespace kalvor {

// A CSV field: as it is, or quoted (with its quotes doubled) when it holds a comma, a quote
// or a line break.
QString csv_field(const QString &value);

// One downloadable sensor of a logger's row.
struct FleetSensor {
    // Blocks in the sensor's last data file of the visit: every download of the visit into
    // that file counted (a continued download adds to the first). Empty: no download.
    std::optional<quint64> saved;
    std::optional<quint32> count;        // the logger's count at the last download
    std::optional<VisitOutcome> outcome; // of the last download
    bool erased = false;                 // a confirmed erase covered the sensor
    // Blocks the logger held on arrival of a sensor that no download of the visit began:
    // they wait on the logger. Empty when it was downloaded or held none.
    std::optional<quint32> not_started;
};

// Why a logger's row needs attention, in the order the column lists them.
enum class FleetAttention {
    NotRead,            // "not_read": the logger could not be read (no ID): nothing was done
    VisitCutShort,      // "visit_cut_short": the visit did not end (the port was lost)
    ReadoutCutShort,    // "readout_cut_short": a read-out arrived cut short or damaged
    IncompleteDownload, // "incomplete_download": a sensor with data not downloaded whole
    EraseNotConfirmed,  // "erase_not_confirmed": an erase was sent and not confirmed
    ClockNotSet,        // "clock_not_set": a clock setting was not confirmed
    ClockStopped,       // "clock_stopped": the clock did not move during the visit
    NotRecording,       // "not_recording": it arrived recording or was started, and did not
                        // leave recording
};

const char *attention_key(FleetAttention flag);

struct FleetRow {
    QString port;
    std::optional<quint32> device_id;
    std::optional<qint64> drift_seconds;
    VisitText voltage;
    std::array<FleetSensor, 4> sensors; // acc, mag, light, temp
    QString record_path;                // shown with the system's separators
    std::optional<VisitOutcome> worst;
    // How it left, from the visit's last read-out; empty where not read.
    std::optional<bool> left_recording;
    std::optional<bool> clock_set; // the last clock setting confirmed; empty: none sent
    std::optional<bool> clock_running;
    std::optional<double> left_voltage_v;
    QList<FleetAttention> attention; // each at most once, in the enum's order
    // Adds a flag found outside the record (a read-out cut short), keeping the order.
    void flag(FleetAttention f);
};

// The sensor numbers of the row's columns, in order: acc, mag, light, temp.
constexpr std::array<int, 4> kFleetSensors{SensorAcc, SensorMag, SensorLight, SensorTemp};

// The row of one logger's visit. Its worst outcome is the worst of each sensor's last
// download, "incomplete" at least when a sensor with blocks on arrival was not downloaded,
// "failed" when the read-out gave no device ID, empty when nothing was downloaded.
FleetRow fleet_row(const QString &port, const VisitRecord &visit, const QString &record_path);

// The summary as CSV: a header row, then one row per logger. UTF-8 with a byte order mark,
// CR LF after every row, a field quoted only when it holds a comma, a quote, CR or LF
// (quotes doubled); an unknown value is an empty field.
QByteArray fleet_summary_csv(const QList<FleetRow> &rows);

// KalvorDrevis_Fleet_20261217061018 (without ".csv").
QString fleet_summary_stem(const QDateTime &utc);

// Writes the summary as a new file in `folder`: KalvorDrevis_Fleet_<stamp>.csv, or the next
// free name when that one is taken.
WholeFileResult write_fleet_summary(const QString &folder, const QDateTime &utc,
                                    const QList<FleetRow> &rows);

} // namespace kalvor
