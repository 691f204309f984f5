#pragma once

#include "device/memory_map.h"
#include "device/visit_record.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// A fleet's history across visits, from the visit records: each record read into a typed
// entry (records of earlier versions too, which lack keys added later), and per logger the
// figures across its visits (battery trend, clock drift, blocks per day, days left) and what
// needs attention. Figures that cannot be worked out from what the records hold stay empty;
// a flag is never raised on a guess.
namespace kalvor {

// The sensors with a data area the history follows, in this order: the index of every
// per-sensor array below.
constexpr std::array<int, 4> kHistorySensors{SensorAcc, SensorMag, SensorLight, SensorTemp};
constexpr std::size_t kHistorySensorCount = kHistorySensors.size();

using SensorCounts = std::array<std::optional<quint32>, kHistorySensorCount>;
using SensorFigures = std::array<std::optional<double>, kHistorySensorCount>;

constexpr qint64 kSecondsPerDay = 86400;

// The last download of a sensor in a visit.
struct HistoryDownload {
    VisitOutcome outcome = VisitOutcome::Failed;
    quint32 first_block = 1;
    std::optional<quint32> next_block;
};

// One visit as the history needs it.
struct HistoryVisit {
    QString path; // the record file
    quint32 id = 0;
    QDateTime arrived_utc; // the PC's clock at the first read-out
    QDateTime ended_utc;   // invalid: the visit was cut short, or goes on (in_progress)
    // The visit goes on now (its logger is connected): its record ends when it does.
    bool in_progress = false;
    std::optional<quint32> logger_time;  // the logger's clock at the first read-out
    std::optional<qint64> drift_seconds; // logger minus PC at the first read-out
    std::optional<double> voltage_v;     // at the first read-out
    // Blocks of each sensor on arrival: first_readout.block_counts, else the count the
    // logger reported at the sensor's first download of the visit (before any erase).
    SensorCounts arrival_counts;
    // True where arrival_counts came from first_readout.block_counts: the count of every
    // sensor, downloaded or not.
    bool arrival_counted = false;
    // Blocks left on the logger at departure: last_readout.block_counts, else 0 after a
    // confirmed erase of the sensor, else the count of its last download, else the count
    // read on arrival.
    SensorCounts departure_counts;
    std::array<bool, kHistorySensorCount> erased{}; // a confirmed erase of the sensor
    std::optional<bool> left_recording;             // departure.recording
    std::optional<quint8> departure_mode;           // departure.device_mode: the sensors on
    std::optional<bool> clock_running;              // last_readout.clock_running
    // The last confirmed clock setting: when, and the logger time written.
    QDateTime clock_set_utc;
    std::optional<quint32> clock_set_to;
    std::array<std::optional<HistoryDownload>, kHistorySensorCount> last_downloads;
};

enum class HistoryParse {
    Record,      // a visit record, read
    NotRecord,   // not JSON, or JSON that is not a visit record
    Broken,      // a visit record that is not whole JSON, or has a key of the wrong type
    NewerFormat, // a visit record of a later format_version
    NoId,        // a visit record without the logger's ID
    NoTime,      // a visit record without the time of its first read-out
};

struct HistoryParseResult {
    HistoryParse status = HistoryParse::NotRecord;
    HistoryVisit visit; // when status is Record
    QString key; // Broken: the key at fault, as a path ("downloads[2].outcome"); empty: no JSON
};

// Reads one record file's content. `path` is kept in the entry.
HistoryParseResult parse_history_visit(const QByteArray &json, const QString &path = QString());

// Files bigger than this are no visit record (the largest hold a few hundred downloads).
constexpr qint64 kLargestVisitRecord = 16 * 1024 * 1024;

// Every *.json file under the folders and all their subfolders (links to folders are not
// followed), each once, in the order of their paths: `each` is called with each path in turn
// and stops the walk by returning false. A folder named twice, or inside another one named,
// is walked once; a link to a file that the walk meets anyway is left out, and two links to
// one file outside count once. Only the folder being walked is listed at a time, so a walk
// over many folders holds few paths at once.
void for_each_history_record_file(const QStringList &folders,
                                  const std::function<bool(const QString &path)> &each);
// The same paths in a list.
QStringList history_record_files(const QStringList &folders);

// Volts from the voltage as shown ("3.62 V"); empty for anything else.
std::optional<double> voltage_from_text(const QString &text);

struct HistoryLimits {
    double battery_low_v = 3.40;      // below this: battery_low
    double drift_max_s_per_day = 2.0; // |drift| above this: clock_drift
};

enum class AttentionFlag {
    BatteryLow,         // "battery_low": value = the last voltage
    ClockDrift,         // "clock_drift": value = seconds per day
    ClockStopped,       // "clock_stopped"
    NotRecording,       // "not_recording": left in Standby
    IncompleteDownload, // "incomplete_download": sensor, start_block = where the rest begins
    NoNewData,          // "no_new_data": sensor, value = days between the visits
    VisitCutShort,      // "visit_cut_short"
};

const char *attention_key(AttentionFlag flag);

struct Attention {
    AttentionFlag flag = AttentionFlag::VisitCutShort;
    int sensor = 0; // a sensor number, for the flags of one sensor
    quint32 start_block = 1;
    double value = 0.0;
};

struct LoggerHistory {
    quint32 id = 0;
    int visits = 0;
    QDateTime last_visit_utc; // the last visit's first read-out
    QString last_record;      // its file
    std::optional<double> voltage_v;
    std::optional<double> voltage_change_v_per_30d;
    std::optional<double> drift_s_per_day;
    SensorFigures blocks_per_day;
    SensorFigures days_left;
    std::optional<bool> left_recording;
    QList<Attention> attention;
    // The last visit goes on now: its record has no end yet, and it is not cut short.
    bool visit_under_way = false;
};

// The history of one logger from its visits (in any order, each once).
LoggerHistory logger_history(QList<HistoryVisit> visits, const HistoryLimits &limits);

// A visit as its logger's plots show it: the first read-out's time, voltage, clock offset
// from the PC and blocks of each sensor.
struct HistoryPoint {
    QDateTime arrived_utc;
    std::optional<double> voltage_v;
    std::optional<qint64> offset_s; // logger minus PC
    SensorCounts arrival_counts;
};

// Visits gathered from many records, grouped by logger. The same visit met twice (the same
// logger and the same first read-out, a copied record) counts once: the one that ended,
// else the first added.
//
// Of each logger only its two newest visits are kept whole (they give the blocks per day,
// the days left and the flags); of every other visit a few numbers (its time, voltage,
// clock offset and clock setting), which the voltage trend and the drift need and which
// tell a copied record from a visit of its own. Records may come in any order.
class FleetHistory {
public:
    // keep_points: keep each visit's HistoryPoint as well, for points().
    explicit FleetHistory(bool keep_points = false);
    void add(HistoryVisit visit);
    // One entry per logger, the one visited last at the end (the same time: by ID).
    QList<LoggerHistory> loggers(const HistoryLimits &limits) const;
    // The logger's visits, oldest first; empty unless the points are kept.
    QList<HistoryPoint> points(quint32 id) const;
    // Visits, each counted once.
    int visit_count() const;

    // What is kept of a visit besides its two newest ones.
    struct Trace {
        qint64 arrived = 0;       // seconds since 1970, UTC
        qint64 drift = 0;         // when has_drift
        qint64 clock_set_utc = 0; // seconds since 1970, when has_clock_set
        double voltage = 0.0;     // when has_voltage
        quint32 clock_set_to = 0;
        bool ended = false;
        bool has_drift = false;
        bool has_voltage = false;
        bool has_clock_set = false;
    };

private:
    struct Logger {
        std::vector<Trace> traces;        // as added
        std::vector<HistoryPoint> points; // beside traces, when kept
        std::vector<HistoryVisit> newest; // at most two, oldest first
    };
    // Indexes into traces of the visits counted, oldest first.
    static std::vector<std::size_t> counted(const Logger &logger);

    bool m_keep_points = false;
    std::map<quint32, Logger> m_loggers;
};

} // namespace kalvor
