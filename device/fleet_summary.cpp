/*
 * Turns each logger's visit record into one spreadsheet row and writes all rows as a CSV file.
 * fleet_row reads a VisitRecord's downloads, erases, read-outs, clock settings and activations
 * into a FleetRow, raising attention flags through FleetRow::flag, which keeps them unique and in
 * enum order. fleet_summary_csv lays out a fixed header and one line per row, passing every field
 * through csv_field. write_fleet_summary hands the bytes to write_whole_new_file under a name
 * built from the run's UTC time.
 */
#include "device/fleet_summary.h"

#include "device/chunk_decoder.h"
#include "device/data_file.h"
#include "device/memory_map.h"

#include <QDir>
#include <QStringList>
#include <algorithm>

namespace kalvor {

// Only the four characters that would break a field's boundaries force quoting: a"b,c becomes
// "a""b,c", while plain text passes unchanged.
QString csv_field(const QString &value) {
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) &&
        !value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n'))) {
        return value;
    }
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

namespace {

template <typename T> QString number_or_empty(const std::optional<T> &v) {
    return v ? QString::number(*v) : QString();
}

QString outcome_or_empty(const std::optional<VisitOutcome> &o) {
    return o ? QString::fromLatin1(outcome_key(*o)) : QString();
}

QString yes_no(const std::optional<bool> &v) {
    return v ? (*v ? QStringLiteral("yes") : QStringLiteral("no")) : QString();
}

// Empty unless the state holds a recording value equal to what decode_recording_state gives for 1
// (true) or for 0 (false), so any other value leaves the yes/no column empty rather than guessed.
std::optional<bool> recording(const std::optional<VisitState> &state) {
    if (!state || !state->recording) {
        return std::nullopt;
    }
    if (*state->recording == decode_recording_state(1)) {
        return true;
    }
    if (*state->recording == decode_recording_state(0)) {
        return false;
    }
    return std::nullopt;
}

struct AttentionName {
    FleetAttention flag;
    const char *key;
};

// Kept in the FleetAttention enum's order; attention_key returns an empty string for a flag not
// listed here.
constexpr AttentionName kAttention[] = {
    {FleetAttention::NotRead, "not_read"},
    {FleetAttention::VisitCutShort, "visit_cut_short"},
    {FleetAttention::ReadoutCutShort, "readout_cut_short"},
    {FleetAttention::IncompleteDownload, "incomplete_download"},
    {FleetAttention::EraseNotConfirmed, "erase_not_confirmed"},
    {FleetAttention::ClockNotSet, "clock_not_set"},
    {FleetAttention::ClockStopped, "clock_stopped"},
    {FleetAttention::NotRecording, "not_recording"},
};

} // namespace

const char *attention_key(FleetAttention flag) {
    for (const AttentionName &a : kAttention) {
        if (a.flag == flag) {
            return a.key;
        }
    }
    return "";
}

// Adding a flag already present does nothing; otherwise it is appended and the list is re-sorted
// by enum value, so a flag added later still lands in column order.
void FleetRow::flag(FleetAttention f) {
    if (attention.contains(f)) {
        return;
    }
    attention << f;
    std::sort(attention.begin(), attention.end());
}

FleetRow fleet_row(const QString &port, const VisitRecord &visit, const QString &record_path) {
    FleetRow row;
    row.port = port;
    row.device_id = visit.device_id;
    row.drift_seconds = visit.drift_seconds();
    row.voltage = visit.voltage;
    row.record_path = record_path.isEmpty() ? QString() : QDir::toNativeSeparators(record_path);

    // Each sensor column is filled on its own, and index i matches kFleetSensors,
    // visit.block_counts and the header alike.
    for (std::size_t i = 0; i < kFleetSensors.size(); ++i) {
        const int sensor = kFleetSensors[i];
        FleetSensor &cell = row.sensors[i];
        const VisitDownload *last = nullptr;
        for (const VisitDownload &d : visit.downloads) {
            if (d.sensor == sensor) {
                last = &d;
            }
        }
        if (last) {
            // Sums the blocks of every download of this sensor into the same file as its last
            // download: 100 blocks saved, then a continuation into that file saving 50, gives 150,
            // and downloads into other files are not counted.
            quint64 saved = 0;
            for (const VisitDownload &d : visit.downloads) {
                if (d.sensor == sensor && d.file == last->file) {
                    saved += d.blocks_saved;
                }
            }
            cell.saved = saved;
            cell.count = last->block_count;
            cell.outcome = last->outcome;
            row.worst = row.worst ? worse(*row.worst, last->outcome) : last->outcome;
        }
        const SensorInfo *info = sensor_info(sensor);
        for (const VisitErase &e : visit.erases) {
            // Any confirmed erase whose mask includes the sensor's bit marks it erased, whether or
            // not it was downloaded; a sensor without info is never marked.
            if (e.confirmed.value_or(false) && info && (e.mask & info->bit) != 0) {
                cell.erased = true;
            }
        }
        // The record's counts are in the same order as the row's sensors.
        const std::optional<quint32> arrived = visit.block_counts[i];
        // Blocks held on arrival but no download at all: the cell keeps the count and the row's
        // worst becomes at least Incomplete.
        if (!last && arrived.value_or(0) > 0) {
            cell.not_started = arrived;
            row.worst =
                row.worst ? worse(*row.worst, VisitOutcome::Incomplete) : VisitOutcome::Incomplete;
        }
        // A sensor never downloaded counts as whole here, so only a backlog in not_started can
        // flag it.
        const bool whole = !last || last->outcome == VisitOutcome::Complete ||
                           last->outcome == VisitOutcome::NoData;
        if (!whole || cell.not_started) {
            row.flag(FleetAttention::IncompleteDownload);
        }
    }

    if (visit.last_readout) {
        row.left_recording = recording(visit.departure);
        row.clock_running = visit.last_readout->clock_running;
        row.left_voltage_v = voltage_volts(visit.last_readout->voltage);
    }
    if (!visit.clock_settings.isEmpty()) {
        row.clock_set = visit.clock_settings.last().confirmed.value_or(false);
    }
    // Without an ID the row is Failed and gets only NotRead; the sensor cells and read-out values
    // filled above stay, but the checks below are skipped.
    if (!visit.device_id) {
        row.worst = VisitOutcome::Failed;
        row.flag(FleetAttention::NotRead);
        return row;
    }
    if (!visit.ended_utc.isValid()) {
        row.flag(FleetAttention::VisitCutShort);
    }
    for (const VisitErase &e : visit.erases) {
        if (!e.confirmed.value_or(false)) {
            row.flag(FleetAttention::EraseNotConfirmed);
        }
    }
    // The optional equals false only when it holds false, so an empty clock setting or running
    // state raises no flag.
    if (row.clock_set == false) {
        row.flag(FleetAttention::ClockNotSet);
    }
    if (row.clock_running == false) {
        row.flag(FleetAttention::ClockStopped);
    }
    bool started = false;
    for (const VisitActivation &a : visit.activations) {
        started = started || a.recording_on;
    }
    // left_recording != true also holds when it is empty, so a logger expected to record whose
    // departure state is unknown is flagged.
    if ((recording(visit.arrival) == true || started) && row.left_recording != true) {
        row.flag(FleetAttention::NotRecording);
    }
    return row;
}

QByteArray fleet_summary_csv(const QList<FleetRow> &rows) {
    // Header and each row have 28 fields: 4 identity fields, 4 per sensor, 6 state fields, then
    // record and worst outcome; a new column must go into both lists at the same place.
    QStringList header{QStringLiteral("port"), QStringLiteral("id"),
                       QStringLiteral("drift_seconds"), QStringLiteral("voltage")};
    for (const int sensor : kFleetSensors) {
        const QString name = QString::fromLatin1(sensor_info(sensor)->name);
        for (const char *column : {"_saved", "_count", "_outcome", "_erased"}) {
            header << name + QLatin1String(column);
        }
    }
    header << QStringLiteral("left_recording") << QStringLiteral("clock_set")
           << QStringLiteral("clock_running") << QStringLiteral("left_voltage_v")
           << QStringLiteral("not_started") << QStringLiteral("needs_attention");
    header << QStringLiteral("record") << QStringLiteral("worst_outcome");

    const QString end(QStringLiteral("\r\n"));
    QString text = header.join(QLatin1Char(',')) + end;
    for (const FleetRow &row : rows) {
        QStringList fields{row.port, number_or_empty(row.device_id),
                           number_or_empty(row.drift_seconds), row.voltage.value_or(QString())};
        for (const FleetSensor &cell : row.sensors) {
            fields << number_or_empty(cell.saved) << number_or_empty(cell.count)
                   << outcome_or_empty(cell.outcome)
                   << (cell.erased ? QStringLiteral("yes") : QStringLiteral("no"));
        }
        // The backlog field holds space-separated name:blocks pairs; a sensor named x with 120
        // blocks waiting gives x:120.
        QStringList waiting;
        for (std::size_t i = 0; i < kFleetSensors.size(); ++i) {
            if (row.sensors[i].not_started) {
                waiting << QStringLiteral("%1:%2")
                               .arg(QLatin1String(sensor_info(kFleetSensors[i])->name))
                               .arg(*row.sensors[i].not_started);
            }
        }
        QStringList attention;
        for (const FleetAttention f : row.attention) {
            attention << QLatin1String(attention_key(f));
        }
        fields << yes_no(row.left_recording) << yes_no(row.clock_set) << yes_no(row.clock_running)
               << (row.left_voltage_v ? QString::number(*row.left_voltage_v, 'g', 15) : QString())
               << waiting.join(QLatin1Char(' ')) << attention.join(QLatin1Char(' '));
        fields << row.record_path << outcome_or_empty(row.worst);
        for (QString &f : fields) {
            f = csv_field(f);
        }
        text += fields.join(QLatin1Char(',')) + end;
    }
    // Prefixed with the UTF-8 byte order mark so the text's encoding is marked in the file itself.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString fleet_summary_stem(const QDateTime &utc) {
    return QStringLiteral("KalvorDrevis_Fleet_") + file_time_stamp(utc);
}

WholeFileResult write_fleet_summary(const QString &folder, const QDateTime &utc,
                                    const QList<FleetRow> &rows) {
    return write_whole_new_file(folder, fleet_summary_stem(utc), QStringLiteral(".csv"),
                                fleet_summary_csv(rows));
}

} // namespace kalvor
