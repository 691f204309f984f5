/*
 * Runs the report command: it reads every visit-record file under the given folders, groups the
 * visits by logger through FleetHistory, and prints each logger's figures as an aligned table or
 * as JSON, with an optional CSV of attention flags. cmd_report checks the options first, then
 * parses each file, naming and skipping any that is too large, unreadable or not a record. The
 * figures and flags come from fleet.loggers with the chosen limits. report_table, report_json and
 * attention_csv only format them, sharing figure for rounding and attention_reason for the flag
 * texts.
 */
#include "cli/report.h"

#include "cli/cli.h"
#include "cli/output.h"
#include "device/atomic_file.h"
#include "device/fleet_summary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <cmath>

namespace kalvor::cli {

namespace {

// `v` with `decimals` decimals at most, trailing zeros left out: 3.38, 3, -0.136.
QString figure(double v, int decimals) {
    // Rounds to the given decimals before formatting, then drops trailing zeros and a bare point:
    // 3.3800 gives 3.38 and 3.000 gives 3; -0.0004 with 3 decimals rounds to -0 and is reset to 0.
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(v * scale) / scale;
    if (rounded == 0.0) {
        rounded = 0.0; // no "-0"
    }
    QString text = QString::number(rounded, 'f', decimals);
    // Only text with a decimal point is trimmed, so 100 with 0 decimals keeps its zeros.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    return text;
}

// Decimals of each figure.
constexpr int kVoltDecimals = 2;
constexpr int kSlopeDecimals = 3;
constexpr int kDriftDecimals = 2;
constexpr int kBlocksDecimals = 2;
constexpr int kDaysDecimals = 1;

// The time is converted to UTC first, so a local time still prints as the UTC instant with a Z.
QString time_text(const QDateTime &utc) {
    return QLocale::c().toString(utc.toUTC(), QStringLiteral("yyyy-MM-dd'T'hh:mm:ss")) +
           QLatin1Char('Z');
}

QString sensor_name(int sensor) {
    const SensorInfo *info = sensor_info(sensor);
    // A sensor missing from the table yields an empty name.
    return info ? QString::fromLatin1(info->name) : QString();
}

// Escapes the quote, the backslash and any character below 0x20 (as a four-digit hex escape); all
// other characters, non-ASCII ones included, pass through unchanged.
QString json_quoted(const QString &s) {
    QString out(QLatin1Char('"'));
    for (const QChar c : s) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c.unicode() < 0x20) {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out + QLatin1Char('"');
}

// An absent figure becomes the JSON literal null; a present one gets figure's rounding, with
// trailing zeros dropped.
QString json_number(const std::optional<double> &v, int decimals) {
    return v ? figure(*v, decimals) : QStringLiteral("null");
}

// Writes a nested object with one key per history sensor, in kHistorySensors order, one level
// deeper than indent; a comma follows every entry but the last.
QString json_sensors(const SensorFigures &f, int decimals, const QString &indent) {
    QString out = QStringLiteral("{\n");
    for (std::size_t s = 0; s < kHistorySensorCount; ++s) {
        out += indent + QStringLiteral("  ") + json_quoted(sensor_name(kHistorySensors[s])) +
               QStringLiteral(": ") + json_number(f[s], decimals);
        out += s + 1 < kHistorySensorCount ? QStringLiteral(",\n") : QStringLiteral("\n");
    }
    return out + indent + QLatin1Char('}');
}

// Parsed in the C locale, so 3.4 is accepted and 3,4 is not; negative, infinite and NaN values are
// refused, and 0 only when zero_allowed is set; on refusal value is left untouched.
bool to_positive(const QString &text, double *value, bool zero_allowed) {
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(v) || v < 0.0 || (v == 0.0 && !zero_allowed)) {
        return false;
    }
    *value = v;
    return true;
}

QString skip_reason(const HistoryParseResult &r) {
    switch (r.status) {
    case HistoryParse::NotRecord:
        return QStringLiteral("not a visit record");
    case HistoryParse::Broken:
        // Without a key the file is not whole JSON; with one, the key names the field whose
        // content did not fit.
        return r.key.isEmpty()
                   ? QStringLiteral("a broken visit record (not whole JSON)")
                   : QStringLiteral("a broken visit record (%1 is not what a record holds there)")
                         .arg(r.key);
    case HistoryParse::NewerFormat:
        return QStringLiteral("a visit record of a later format; a newer kalvor-cli reads it");
    case HistoryParse::NoId:
        return QStringLiteral("a visit record without the logger's ID");
    case HistoryParse::NoTime:
        return QStringLiteral("a visit record without the time of its first read-out");
    case HistoryParse::Record:
        break;
    }
    return QString();
}

} // namespace

// Builds a sentence for each flag from the Attention's value, sensor or start block, quoting the
// limit back so the reader sees which threshold was crossed.
QString attention_reason(const Attention &a, const HistoryLimits &limits) {
    const QString sensor = sensor_name(a.sensor);
    switch (a.flag) {
    case AttentionFlag::BatteryLow:
        return QStringLiteral("battery at %1 V at the last visit, below %2 V")
            .arg(QString::number(a.value, 'f', 2), QString::number(limits.battery_low_v, 'f', 2));
    case AttentionFlag::ClockDrift:
        // The sign of value picks gains or loses, and its magnitude is printed: -3.456 with a
        // limit of 2 reads loses 3.46 s a day, more than 2 s.
        return QStringLiteral("the clock %1 %2 s a day since it was last set, more than %3 s")
            .arg(a.value > 0 ? QStringLiteral("gains") : QStringLiteral("loses"),
                 figure(std::fabs(a.value), kDriftDecimals),
                 figure(limits.drift_max_s_per_day, kDriftDecimals));
    case AttentionFlag::ClockStopped:
        return QStringLiteral("the logger's clock does not run");
    case AttentionFlag::NotRecording:
        return QStringLiteral("left in Standby: it records nothing until recording is started "
                              "(kalvor-cli start --port PORT)");
    case AttentionFlag::IncompleteDownload:
        return QStringLiteral("%1 was not downloaded whole at the last visit; fetch the rest "
                              "with kalvor-cli download %1 --start-block %2 --port PORT")
            .arg(sensor)
            .arg(a.start_block);
    case AttentionFlag::NoNewData:
        return QStringLiteral("%1 is switched on but recorded no block in the %2 days between "
                              "the last two visits")
            .arg(sensor, figure(a.value, kDaysDecimals));
    case AttentionFlag::VisitCutShort:
        return QStringLiteral("the last visit was cut short: its record ends before the visit "
                              "did");
    }
    return QString();
}

// Builds every row as text first, measures each column's widest cell, then pads; the attention
// lines come after their logger's row and do not affect the widths.
QString report_table(const QList<LoggerHistory> &loggers, const HistoryLimits &limits) {
    const QStringList header{QStringLiteral("ID"),
                             QStringLiteral("Visits"),
                             QStringLiteral("Last visit (UTC)"),
                             QStringLiteral("Battery"),
                             QStringLiteral("V/30 days"),
                             QStringLiteral("Clock s/day"),
                             QStringLiteral("Recording"),
                             QStringLiteral("Blocks/day acc mag light temp"),
                             QStringLiteral("Days left acc mag light temp")};
    const QString none = QStringLiteral("-");
    const auto optional_figure = [&](const std::optional<double> &v, int decimals,
                                     const QString &unit = QString()) {
        return v ? figure(*v, decimals) + unit : none;
    };
    const auto per_sensor = [&](const SensorFigures &f, int decimals) {
        QStringList parts;
        for (const std::optional<double> &v : f) {
            parts << optional_figure(v, decimals);
        }
        return parts.join(QLatin1Char(' '));
    };
    QList<QStringList> rows{header};
    for (const LoggerHistory &h : loggers) {
        rows.append(
            {QString::number(h.id), QString::number(h.visits),
             QLocale::c().toString(h.last_visit_utc.toUTC(), QStringLiteral("yyyy-MM-dd hh:mm")),
             h.voltage_v ? QString::number(*h.voltage_v, 'f', 2) + QStringLiteral(" V") : none,
             optional_figure(h.voltage_change_v_per_30d, kSlopeDecimals),
             optional_figure(h.drift_s_per_day, kDriftDecimals),
             h.left_recording ? (*h.left_recording ? QStringLiteral("yes") : QStringLiteral("no"))
                              : none,
             per_sensor(h.blocks_per_day, kBlocksDecimals),
             per_sensor(h.days_left, kDaysDecimals)});
    }
    QList<int> widths;
    for (const QString &cell : header) {
        widths << cell.size();
    }
    for (const QStringList &row : rows) {
        for (int c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], static_cast<int>(row.at(c).size()));
        }
    }
    QString out;
    for (int r = 0; r < rows.size(); ++r) {
        QString line;
        for (int c = 0; c < rows.at(r).size(); ++c) {
            // Counts and figures to the right, texts to the left.
            const bool right = r > 0 && c != 2 && c != 6 && c < 7;
            const QString &cell = rows.at(r).at(c);
            line += right ? cell.rightJustified(widths.at(c)) : cell.leftJustified(widths.at(c));
            line += QStringLiteral("  ");
        }
        // The two-space gap after the last column, and any padding of a left-aligned last cell,
        // are removed so no line ends in spaces.
        while (line.endsWith(QLatin1Char(' '))) {
            line.chop(1);
        }
        out += line + QLatin1Char('\n');
        if (r > 0) {
            // Row r shows the logger at r - 1, because row 0 is the header.
            for (const Attention &a : loggers.at(r - 1).attention) {
                out += QStringLiteral("  ! %1: %2\n")
                           .arg(QLatin1String(attention_key(a.flag)), attention_reason(a, limits));
            }
        }
    }
    return out;
}

// Builds the JSON text line by line, so every number carries figure's rounding and the keys appear
// in this fixed order.
QByteArray report_json(const QList<LoggerHistory> &loggers, const HistoryLimits &limits) {
    // No loggers gives an empty array, laid out on its own lines.
    if (loggers.isEmpty()) {
        return QByteArrayLiteral("{\n  \"loggers\": []\n}\n");
    }
    QString out = QStringLiteral("{\n  \"loggers\": [\n");
    const QString in = QStringLiteral("      ");
    for (int i = 0; i < loggers.size(); ++i) {
        const LoggerHistory &h = loggers.at(i);
        out += QStringLiteral("    {\n");
        out += in + QStringLiteral("\"id\": %1,\n").arg(h.id);
        out += in + QStringLiteral("\"visits\": %1,\n").arg(h.visits);
        out += in + QStringLiteral("\"last_visit_utc\": %1,\n")
                        .arg(json_quoted(time_text(h.last_visit_utc)));
        out += in +
               QStringLiteral("\"voltage_v\": %1,\n").arg(json_number(h.voltage_v, kVoltDecimals));
        out += in + QStringLiteral("\"voltage_change_v_per_30d\": %1,\n")
                        .arg(json_number(h.voltage_change_v_per_30d, kSlopeDecimals));
        out += in + QStringLiteral("\"drift_s_per_day\": %1,\n")
                        .arg(json_number(h.drift_s_per_day, kDriftDecimals));
        out += in + QStringLiteral("\"blocks_per_day\": %1,\n")
                        .arg(json_sensors(h.blocks_per_day, kBlocksDecimals, in));
        out += in + QStringLiteral("\"days_left\": %1,\n")
                        .arg(json_sensors(h.days_left, kDaysDecimals, in));
        out += in + QStringLiteral("\"left_recording\": %1,\n")
                        .arg(h.left_recording ? (*h.left_recording ? QStringLiteral("true")
                                                                   : QStringLiteral("false"))
                                              : QStringLiteral("null"));
        if (h.attention.isEmpty()) {
            out += in + QStringLiteral("\"attention\": []\n");
        } else {
            out += in + QStringLiteral("\"attention\": [\n");
            for (int n = 0; n < h.attention.size(); ++n) {
                const Attention &a = h.attention.at(n);
                out += in + QStringLiteral("  {\n");
                out += in + QStringLiteral("    \"flag\": %1,\n")
                                .arg(json_quoted(QLatin1String(attention_key(a.flag))));
                out += in + QStringLiteral("    \"reason\": %1\n")
                                .arg(json_quoted(attention_reason(a, limits)));
                out += in + (n + 1 < h.attention.size() ? QStringLiteral("  },\n")
                                                        : QStringLiteral("  }\n"));
            }
            out += in + QStringLiteral("]\n");
        }
        // A comma follows every logger and attention entry except the last, which keeps the JSON
        // valid.
        out += i + 1 < loggers.size() ? QStringLiteral("    },\n") : QStringLiteral("    }\n");
    }
    out += QStringLiteral("  ]\n}\n");
    return out.toUtf8();
}

QByteArray attention_csv(const QList<LoggerHistory> &loggers, const HistoryLimits &limits) {
    // Lines end in CRLF, and each flag of each logger is one row, so a logger without flags adds
    // no row.
    QString out = QStringLiteral("id,last_visit_utc,flag,reason,record\r\n");
    for (const LoggerHistory &h : loggers) {
        for (const Attention &a : h.attention) {
            // Only the reason and the record path go through csv_field; the ID, the time and the
            // flag key are used as they are.
            out += QStringList{QString::number(h.id), time_text(h.last_visit_utc),
                               QLatin1String(attention_key(a.flag)),
                               csv_field(attention_reason(a, limits)),
                               csv_field(QDir::toNativeSeparators(h.last_record))}
                       .join(QLatin1Char(',')) +
                   QStringLiteral("\r\n");
        }
    }
    return QByteArrayLiteral("\xEF\xBB\xBF") + out.toUtf8();
}

int cmd_report(const Parsed &p) {
    const auto usage = [](const QString &what) {
        err(QStringLiteral("kalvor-cli report: %1; see kalvor-cli report --help\n").arg(what));
        return ExitUsage;
    };
    HistoryLimits limits;
    // Options are checked before any file is read, so a bad limit or an empty --csv name ends with
    // ExitUsage and prints no report.
    if (p.has(QStringLiteral("battery-low")) &&
        !to_positive(p.value(QStringLiteral("battery-low")), &limits.battery_low_v, false)) {
        return usage(QStringLiteral("--battery-low takes volts above 0, such as 3.4"));
    }
    if (p.has(QStringLiteral("drift-max")) &&
        !to_positive(p.value(QStringLiteral("drift-max")), &limits.drift_max_s_per_day, true)) {
        return usage(QStringLiteral("--drift-max takes seconds per day from 0 on, such as 2"));
    }
    if (p.has(QStringLiteral("csv")) && p.value(QStringLiteral("csv")).isEmpty()) {
        return usage(QStringLiteral("--csv needs a file name"));
    }
    if (p.positional.isEmpty()) {
        return usage(QStringLiteral("name the folders of the visit records"));
    }
    QStringList folders;
    for (const QString &folder : p.positional) {
        // Every argument must be an existing folder, and the first one that is not stops the
        // command before anything is read.
        if (!QFileInfo(folder).isDir()) {
            return usage(QStringLiteral("\"%1\" is not a folder").arg(folder));
        }
        folders << folder;
    }

    FleetHistory fleet;
    for_each_history_record_file(folders, [&fleet](const QString &path) {
        QFile file(path);
        const QString shown = QDir::toNativeSeparators(path);
        // A file larger than kLargestVisitRecord is skipped before it is opened, so it is never
        // read into memory.
        if (file.size() > kLargestVisitRecord) {
            err(QStringLiteral("kalvor-cli report: skipped %1: not a visit record\n").arg(shown));
            return true;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            err(QStringLiteral("kalvor-cli report: skipped %1: it cannot be read (%2)\n")
                    .arg(shown, file.errorString()));
            return true;
        }
        HistoryParseResult r = parse_history_visit(file.readAll(), path);
        if (r.status != HistoryParse::Record) {
            err(QStringLiteral("kalvor-cli report: skipped %1: %2\n").arg(shown, skip_reason(r)));
            return true;
        }
        fleet.add(std::move(r.visit));
        return true;
    });
    // All visits are gathered first, then the figures and attention flags are computed once for
    // the whole fleet with the chosen limits.
    const QList<LoggerHistory> loggers = fleet.loggers(limits);

    if (p.has(QStringLiteral("json"))) {
        // report_json returns UTF-8 bytes, which are decoded back here so they go out through the
        // same locked print as other output.
        print_to(stdout, QString::fromUtf8(report_json(loggers, limits)));
    } else {
        out(report_table(loggers, limits));
    }
    // The report prints in full either way, but any logger with an attention flag makes the exit
    // status ExitFailed.
    int code = ExitOk;
    for (const LoggerHistory &h : loggers) {
        if (!h.attention.isEmpty()) {
            code = ExitFailed;
        }
    }
    if (p.has(QStringLiteral("csv"))) {
        // The given name is made absolute and cleaned, then split into folder, base name and
        // suffix: report.csv gives report plus .csv, and a name without a suffix is used whole.
        const QFileInfo target(
            QDir::cleanPath(QDir(p.value(QStringLiteral("csv"))).absolutePath()));
        const QString suffix = target.suffix();
        const WholeFileResult w = write_whole_new_file(
            target.absolutePath(), suffix.isEmpty() ? target.fileName() : target.completeBaseName(),
            suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix,
            attention_csv(loggers, limits));
        if (!w.ok()) {
            err(QStringLiteral("kalvor-cli report: the attention list could not be written to "
                               "%1: %2\n")
                    .arg(QDir::toNativeSeparators(w.path), w.reason));
            // A failed write returns ExitFailed even when no logger needed attention; the table or
            // JSON has already been printed by then.
            return ExitFailed;
        }
        // The confirmation goes to standard error, so standard output holds only the report.
        err(QStringLiteral("kalvor-cli report: attention list written to %1\n")
                .arg(QDir::toNativeSeparators(w.path)));
    }
    return code;
}

} // namespace kalvor::cli
