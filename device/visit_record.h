#pragma once

#include "device/atomic_file.h"
#include "device/device_record.h"
#include "device/memory_map.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

// The record of one service visit, from the read-out after Connect to Disconnect: what the
// logger reported on arrival and what was done to it. Every value the logger did not
// deliver stays empty and is written as null.
namespace kalvor {

// How one download of a sensor ended, from best to worst.
enum class VisitOutcome {
    NoData,     // "no_data": the logger holds no block from the first block on
    Complete,   // "complete": every block up to the logger's count is in the file
    Stopped,    // "stopped": stopped on request after a whole block
    Incomplete, // "incomplete": ended early; the rest can be fetched from next_block on
    Failed,     // "failed": nothing could be fetched (no count, no file)
};

// Why a download ended early, where known.
enum class VisitCause {
    BadBlock,     // "bad_block": a block failed its check on every try
    NoCount,      // "no_count": the logger did not report its block count
    PortLost,     // "port_lost": the port went away
    FileCreate,   // "file_create": the data file could not be created
    FileWrite,    // "file_write": writing the data file failed (a full disk)
    FileMismatch, // "file_mismatch": the file to continue does not fit (logger, sensor, blocks)
};

const char *outcome_key(VisitOutcome outcome);
std::optional<VisitOutcome> outcome_from_key(const QString &key);
const char *cause_key(VisitCause cause);
// The worse of two outcomes (the later one in the list above).
VisitOutcome worse(VisitOutcome a, VisitOutcome b);

using VisitText = DeviceRecord::Text;

// The five sensor settings, as the logger applies them: each the effective value's display
// string ("0x1B", "[1] 10 Hz", "[0] ±2 g", "[0x55] Full").
struct VisitSettings {
    VisitText device_mode;
    VisitText acc_sample_rate;
    VisitText acc_range;
    VisitText mag_sample_rate;
    VisitText mag_resolution;
};

// Recording state ("[1] Active", "[0] Standby") and settings at one read-out.
struct VisitState {
    VisitText recording;
    VisitSettings settings;
};

struct VisitVersion {
    VisitText version;     // "1.4.2"
    VisitText date;        // "03.05.2024"
    VisitText description; // the eight characters the logger sends
};

// Keys of the reset and of the IRQ counters, in the logger's order.
constexpr std::array<const char *, 7> kResetCounterKeys{"iwrc", "porc", "wwrc", "brrc",
                                                        "srrc", "ewrc", "eprc"};
constexpr std::array<const char *, 7> kIrqCounterKeys{"nmic", "hfic", "mfic", "bfic",
                                                      "ufic", "svcc", "psvic"};

struct VisitDownload {
    QDateTime time_utc;                 // when the download started
    int sensor = 0;                     // sensor number (1 acc, 2 mag, 4 light, 5 temp)
    std::optional<quint32> block_count; // what the logger reported
    quint32 first_block = 1;
    quint32 blocks_saved = 0;         // by this download (a continued file held others already)
    int retries = 0;                  // blocks asked for again
    int failures = 0;                 // tries whose reply failed its check
    QString file;                     // the data file's name; empty: no file
    std::optional<qint64> file_bytes; // its size, header included
    bool continued = false;           // appended to an earlier file of the same sensor
    VisitOutcome outcome = VisitOutcome::Failed;
    std::optional<quint32> next_block; // where to continue; empty: nothing left
    std::optional<VisitCause> cause;
};

struct VisitErase {
    QDateTime time_utc;
    quint8 mask = 0; // the erase command's mask: sensor bits, 0xFF for all data
    // Empty while the erase is sent and its answer not yet judged, and when the line went
    // away: the data may or may not be erased.
    std::optional<bool> confirmed;
};

struct VisitClockSetting {
    QDateTime time_utc;
    std::optional<quint32> time_set; // device time written (seconds since 2000-01-01 UTC)
    std::optional<qint64> drift_before_seconds; // logger minus PC at the last read-out before
    std::optional<bool> confirmed; // empty: sent, the answer not judged (as for an erase)
};

struct VisitConfigWrite {
    QDateTime time_utc;
    VisitSettings written;
    std::optional<bool> confirmed; // empty: the acknowledge was not examined
};

struct VisitActivation {
    QDateTime time_utc;
    bool recording_on = false;     // true: switched on, false: switched off
    std::optional<bool> confirmed; // empty: the acknowledge was not examined
};

// The sensors whose block counts a record keeps, in its order: acc, mag, light, temp.
constexpr std::array<int, 4> kVisitCountSensors{SensorAcc, SensorMag, SensorLight, SensorTemp};
using VisitBlockCounts = std::array<std::optional<quint32>, 4>;

// A read-out after the first one: the logger as it was read last in the visit.
struct VisitReadout {
    QDateTime pc_time_utc;              // the PC's clock when it began
    std::optional<quint32> logger_time; // as the logger sent it
    VisitText voltage;
    VisitText temperature;
    VisitBlockCounts block_counts;
    // Whether the logger's clock moved since the last confirmed clock setting of the visit
    // (or since the first read-out when none): false when it stood while the PC's clock went
    // on; empty when too little time passed to tell, or a time is missing.
    std::optional<bool> clock_running;

    std::optional<qint64> drift_seconds() const;
};

// The shortest time on the PC's clock over which a clock that stands is told from one that
// runs: a running clock moves at least one second in it, whatever the read-outs' timing.
constexpr qint64 kClockJudgeSeconds = 3;

// Whether a clock that read `logger_then` at `pc_then` and `logger_now` at `pc_now` runs:
// empty when less than kClockJudgeSeconds passed on the PC (or a time is missing), false
// when it did not move forward.
std::optional<bool> clock_runs(std::optional<quint32> logger_then, const QDateTime &pc_then,
                               std::optional<quint32> logger_now, const QDateTime &pc_now);

// The voltage as a number of volts, from its text ("3.62 V"); empty when the text is not one.
std::optional<double> voltage_volts(const VisitText &voltage);

// The block counts a read-out left in `rec` (its written sectors), in the record's order.
VisitBlockCounts visit_block_counts(const DeviceRecord &rec);

struct VisitRecord {
    QString tool_version;
    QDateTime ended_utc; // invalid while the visit goes on

    // Identity, firmware and bootloader.
    std::optional<quint32> device_id;
    std::optional<quint32> production_number;
    VisitText pcb_type;
    VisitVersion firmware;
    VisitVersion bootloader;

    // The first read-out.
    QDateTime pc_time_utc;              // the PC's clock when it began; invalid: none
    std::optional<quint32> logger_time; // device time: seconds since 2000-01-01 00:00:00 UTC
    VisitText voltage;                  // "3.62 V"
    VisitText temperature;              // "21.50°C"
    std::array<std::optional<quint32>, 7> reset_counters;
    std::array<std::optional<quint32>, 7> irq_counters;
    VisitBlockCounts block_counts;

    std::optional<VisitState> arrival;
    std::optional<VisitState> departure;      // as read last; empty until a later read-out
    std::optional<VisitReadout> last_readout; // the same read-out's figures

    QList<VisitDownload> downloads;
    QList<VisitErase> erases;
    QList<VisitClockSetting> clock_settings;
    QList<VisitConfigWrite> config_writes;
    QList<VisitActivation> activations;

    // Logger time minus PC time in whole seconds; empty unless both are known.
    std::optional<qint64> drift_seconds() const;
};

constexpr int kVisitFormatVersion = 1;

// The settings a configuration write sends (their codes), as a read-out shows them.
VisitSettings written_settings(quint8 device_mode, quint8 acc_rate, quint8 acc_range,
                               quint8 mag_rate, quint8 mag_resolution);

// The state a read-out left in `rec`: recording state and effective settings.
VisitState visit_state(const DeviceRecord &rec);

// Starts a record from the visit's first read-out: identity, firmware, bootloader, clocks,
// voltage, temperature, counters and the arrival state. `pc_utc` is the PC's clock when
// the read-out began, `logger_time` the logger's clock as it sent it (ChunkEffects).
VisitRecord start_visit(const DeviceRecord &rec, std::optional<quint32> logger_time,
                        const QDateTime &pc_utc, const QString &tool_version);

// The record as a JSON document: one object, keys in a fixed order, two spaces of
// indentation, times as "2026-12-17T06:10:18Z", UTF-8, a line feed at the end.
QByteArray visit_record_json(const VisitRecord &visit);

// KalvorDrevis1234_Visit_20261217061018.json
QString visit_record_file_name(const QString &device_id, const QDateTime &utc);

// The record file of one visit. The first save creates it new (the next free name when the
// usual one is taken); each later save replaces its whole content at once, so the file
// always holds one whole record, the last one saved.
class VisitRecordFile {
public:
    VisitRecordFile(const QString &folder, const QString &device_id, const QDateTime &started_utc);

    WholeFileResult save(const VisitRecord &visit);
    // The file's path ('/' separated) once a save created it; empty before.
    QString path() const { return m_path; }

private:
    QString m_folder;
    QString m_stem;
    QString m_path;
};

} // namespace kalvor
