#include "device/fleet_summary.h"

#include "device/data_file.h"
#include "device/memory_map.h"

#include <QDir>
#include <QStringList>

namespace kalvor {

namespace {

QString csv_field(const QString &value) {
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) &&
        !value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n'))) {
        return value;
    }
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

template <typename T> QString number_or_empty(const std::optional<T> &v) {
    return v ? QString::number(*v) : QString();
}

QString outcome_or_empty(const std::optional<VisitOutcome> &o) {
    return o ? QString::fromLatin1(outcome_key(*o)) : QString();
}

} // namespace

FleetRow fleet_row(const QString &port, const VisitRecord &visit, const QString &record_path) {
    FleetRow row;
    row.port = port;
    row.device_id = visit.device_id;
    row.drift_seconds = visit.drift_seconds();
    row.voltage = visit.voltage;
    row.record_path = record_path.isEmpty() ? QString() : QDir::toNativeSeparators(record_path);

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
            if (e.confirmed.value_or(false) && info && (e.mask & info->bit) != 0) {
                cell.erased = true;
            }
        }
    }
    if (!visit.device_id) {
        row.worst = VisitOutcome::Failed;
    }
    return row;
}

QByteArray fleet_summary_csv(const QList<FleetRow> &rows) {
    QStringList header{QStringLiteral("port"), QStringLiteral("id"),
                       QStringLiteral("drift_seconds"), QStringLiteral("voltage")};
    for (const int sensor : kFleetSensors) {
        const QString name = QString::fromLatin1(sensor_info(sensor)->name);
        for (const char *column : {"_saved", "_count", "_outcome", "_erased"}) {
            header << name + QLatin1String(column);
        }
    }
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
        fields << row.record_path << outcome_or_empty(row.worst);
        for (QString &f : fields) {
            f = csv_field(f);
        }
        text += fields.join(QLatin1Char(',')) + end;
    }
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
