/*
 * Turns a device read-out record into an ordered list of key, label and value rows, then renders
 * that list as aligned text, as a JSON object of strings, or as a JSON object with typed values.
 * overview_rows builds the list once, and each renderer takes that list, so all three outputs
 * share the same keys and order. An absent value stays an empty optional throughout the list; it
 * becomes "-" in text and null in JSON. The typed form recognises a value by its key and unit
 * suffix, and keeps the original text whenever a value does not parse.
 */
#include "cli/overview.h"

#include "device/control_characters.h"

#include "device/area_use.h"
#include "device/memory_map.h"
#include "device/overview_math.h"

#include <QDateTime>
#include <QJsonValue>
#include <QLocale>
#include <algorithm>

namespace kalvor::cli {

namespace {

// The command line's rows of each area: its key and label (the sensor facts come from the
// sensor table, the figures from the one area-use computation).
struct AreaRow {
    // Sensor number, passed to sensor_info for the key prefix and to written_sectors and area_use
    // for the figures.
    int sensor;
    const char *label;
};

// The order here is the order of the per-sensor row groups in the output; each entry adds four
// rows.
constexpr AreaRow kAreas[] = {
    {SensorAcc, "Accelerometer"},
    {SensorMag, "Magnetometer"},
    {SensorLight, "Light"},
    {SensorTemp, "Temperature"},
};

} // namespace

// An absent text yields an empty QString, so a caller of this can no longer tell absent from
// empty.
QString text_or_empty(const DeviceRecord::Text &t) {
    return t.value_or(QString());
}

QList<Row> overview_rows(const DeviceRecord &r) {
    // Wraps a key, label and record text into a Row; the text's optional state is carried over
    // unchanged, so an absent field stays absent.
    const auto row = [](const char *key, const char *label, const DeviceRecord::Text &v) {
        return Row{QLatin1String(key), QLatin1String(label), v};
    };
    QList<Row> rows = {
        row("device_id", "Device ID", r.qv_device_vl_id),
        row("production_number", "Production Number", r.qv_device_prodution_number),
        row("production_date", "Production Date", r.ef_production_date),
        row("pcb_type", "PCB Type", r.qv_device_pcb_type),
        row("device_time_utc", "Drevis Time (UTC)", r.qv_time_vl_time_utc),
        row("state", "State", r.qv_logger_stateactive_standby),
        row("main_voltage", "Main Voltage", r.qv_logger_state_main_voltage),
        row("temperature", "Temperature", r.qv_logger_statetemperature),
        row("firmware_version", "Firmware Version", r.qv_firmware_version),
        row("firmware_date", "Firmware Date", r.qv_firmware_date),
        row("firmware_description", "Firmware Description", r.qv_firmware_desctiption),
        row("bootloader_version", "Bootloader Version", r.qv_bootloader_version),
        row("bootloader_date", "Bootloader Date", r.qv_bootloader_date),
        row("bootloader_description", "Bootloader Description",
            r.qv_bootloader_firmware_desctiption),
    };
    std::optional<QString> memory;
    // The size is computed only when both the sector count and the sector size are known;
    // otherwise the row is still appended with an absent value, so the set and order of rows stay
    // fixed.
    if (r.mem_sector_nr && r.mem_sector_size) {
        // The count is widened to 64 bits before multiplying, then divided by 1048576 and
        // truncated: 4096 sectors of 4096 bytes make 16777216 bytes, shown as 16.
        memory =
            QString::number(static_cast<quint64>(*r.mem_sector_nr) * *r.mem_sector_size / 1048576U);
    }
    rows.append(Row{QStringLiteral("memory_mb"), QStringLiteral("Data Memory Size (MB)"), memory});
    rows.append(
        row("device_mode", "Drevis Mode",
            effective_value(r.qv_user_parameter_device_mode, r.qv_factory_parameter_device_mode)));
    rows.append(row("acc_sample_rate", "Acc. Sample Rate",
                    effective_value(r.qv_user_parameter_acc_sample_rate,
                                    r.qv_factory_parameter_acc_sample_rate)));
    rows.append(row("acc_range", "Acc. Range",
                    effective_value(r.qv_user_parameter_acc_range_select,
                                    r.qv_factory_parameter_acc_range_select)));
    rows.append(row("mag_sample_rate", "Mag. Sample Rate",
                    effective_value(r.qv_user_parameter_mag_sample_rate,
                                    r.qv_factory_parameter_mag_sample_rate)));
    rows.append(row("mag_resolution", "Mag. Resolution",
                    effective_value(r.qv_user_parameter_mag_resolution,
                                    r.qv_factory_parameter_mag_resolution)));
    // Each sensor's recording state comes from the same effective mode value as the device_mode
    // row; when no on/off indexes come back, every recording row is absent.
    const std::optional<OnOffIndexes> on_off = on_off_from_mode(
        effective_value(r.qv_user_parameter_device_mode, r.qv_factory_parameter_device_mode));
    for (const AreaRow &a : kAreas) {
        // The sensor table's name serves as the key prefix (the name plus _recording, and so on)
        // and also chooses the on/off index below.
        const QString key = QLatin1String(sensor_info(a.sensor)->name);
        const QString label = QLatin1String(a.label);
        std::optional<QString> state;
        if (on_off) {
            // Any name other than acc, mag or light falls through to the temperature index.
            const int index = key == QLatin1String("acc")     ? on_off->acc
                              : key == QLatin1String("mag")   ? on_off->mag
                              : key == QLatin1String("light") ? on_off->light
                                                              : on_off->temp;
            // Only an index of exactly 1 reads as on; any other value reads as off.
            state = index == 1 ? QStringLiteral("on") : QStringLiteral("off");
        }
        rows.append(
            Row{key + QStringLiteral("_recording"), label + QStringLiteral(" Recording"), state});
        rows.append(Row{key + QStringLiteral("_written_sectors"),
                        label + QStringLiteral(" Written Sectors"), *written_sectors(r, a.sensor)});
        // One area-use computation supplies both the free share and the days left; each is
        // formatted only when present, otherwise its row carries an absent value.
        const AreaUse use = area_use(r, a.sensor);
        std::optional<QString> percent, days;
        if (use.free_percent) {
            percent = format_percent(*use.free_percent);
        }
        if (use.days_left) {
            days = format_days(*use.days_left);
        }
        rows.append(Row{key + QStringLiteral("_free_percent"),
                        label + QStringLiteral(" % Available"), percent});
        rows.append(Row{key + QStringLiteral("_days_available"),
                        label + QStringLiteral(" Days Available"), days});
    }
    // Pointers to members let one loop append the fourteen reset and fault counters in table
    // order, each read straight from the record.
    const struct {
        const char *key;
        const char *label;
        DeviceRecord::Text DeviceRecord::*member;
    } counters[] = {
        {"iwrc", "Independent Watchdog Reset Count", &DeviceRecord::iwrc},
        {"porc", "Power On Reset Count", &DeviceRecord::porc},
        {"wwrc", "Window Watchdog Reset Count", &DeviceRecord::wwrc},
        {"brrc", "Brownout Regulated Reset Count", &DeviceRecord::brrc},
        {"srrc", "System Request Reset Count", &DeviceRecord::srrc},
        {"ewrc", "EM4 Wakeup Reset Count", &DeviceRecord::ewrc},
        {"eprc", "EM4 Pin Reset Count", &DeviceRecord::eprc},
        {"nmic", "NMI Count", &DeviceRecord::nmic},
        {"hfic", "Hard Fault IRQ Count", &DeviceRecord::hfic},
        {"mfic", "Memory Fault IRQ Count", &DeviceRecord::mfic},
        {"bfic", "Bus Fault IRQ Count", &DeviceRecord::bfic},
        {"ufic", "Usage Fault IRQ Count", &DeviceRecord::ufic},
        {"svcc", "SVC Count", &DeviceRecord::svcc},
        {"psvic", "PendSV IRQ Count", &DeviceRecord::psvic},
    };
    for (const auto &c : counters) {
        rows.append(row(c.key, c.label, r.*(c.member)));
    }
    return rows;
}

// Works in two passes: the longest label sets a common width, then each line pads its label so
// every value starts in the same column.
QString rows_as_text(const QList<Row> &rows) {
    int width = 0;
    for (const Row &r : rows) {
        width = std::max(width, int(r.label.size()));
    }
    QString text;
    for (const Row &r : rows) {
        // Device texts may hold control bytes (a description padded with NULs, a line feed,
        // a C1 byte): a terminal or a line-based script is better served by spaces. --json
        // keeps them exact.
        const QString value = replace_control_characters(r.value.value_or(QStringLiteral("-")));
        // The padding is width + 2 minus the label length: with the labels State (5) and
        // Temperature (11), width is 11, so State gets its colon and then eight spaces.
        text += r.label + QLatin1Char(':') + QString(width + 2 - r.label.size(), QLatin1Char(' ')) +
                value + QLatin1Char('\n');
    }
    return text;
}

// Values stay as the record's text, and only absence is translated, to JSON null; port is inserted
// first, so a row keyed port would replace it.
QJsonObject rows_as_json(const QList<Row> &rows, const QString &port) {
    QJsonObject o;
    o.insert(QStringLiteral("port"), port);
    for (const Row &r : rows) {
        o.insert(r.key, r.value ? QJsonValue(*r.value) : QJsonValue(QJsonValue::Null));
    }
    return o;
}

namespace {

// "31.10.2021" as the read-out shows a date; invalid for anything else. Taken apart by hand:
// Qt 5's date parsing with a format is not safe in several threads at once, and each port
// has a thread of its own.
QDate shown_date(const QString &text) {
    // Requires exactly two, two and four characters between the dots, so 1.10.2021 and 31.10.21
    // are both refused.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 3 || parts[0].size() != 2 || parts[1].size() != 2 || parts[2].size() != 4) {
        return QDate();
    }
    bool ok[3] = {false, false, false};
    const int day = parts[0].toInt(&ok[0]);
    const int month = parts[1].toInt(&ok[1]);
    const int year = parts[2].toInt(&ok[2]);
    // QDate's own check rejects numbers that parse but form no date, such as 31.02.2021, and
    // leaves an invalid date.
    return ok[0] && ok[1] && ok[2] ? QDate(year, month, day) : QDate();
}

// "17.12.2026 06:10:20", the logger's time in UTC as the read-out shows it.
QDateTime shown_date_time(const QString &text) {
    // The date is everything before the first space and the time is everything after it; a text
    // without a space leaves the time empty, which then fails the three-part check.
    const QDate d = shown_date(text.section(QLatin1Char(' '), 0, 0));
    const QStringList hms = text.section(QLatin1Char(' '), 1).split(QLatin1Char(':'));
    if (!d.isValid() || hms.size() != 3) {
        return QDateTime();
    }
    bool ok[3] = {false, false, false};
    const QTime t(hms[0].toInt(&ok[0]), hms[1].toInt(&ok[1]), hms[2].toInt(&ok[2]));
    // QTime's validity check rejects an hour past 23 and a minute or second past 59; a valid
    // result is marked as UTC.
    return ok[0] && ok[1] && ok[2] && t.isValid() ? QDateTime(d, t, Qt::UTC) : QDateTime();
}

} // namespace

QJsonObject rows_as_typed_json(const QList<Row> &rows, const QString &port) {
    // These keys are parsed as whole numbers; the per-sensor written-sector keys are matched by
    // their suffix below rather than listed here.
    static const QStringList integers = {
        QStringLiteral("device_id"), QStringLiteral("production_number"),
        QStringLiteral("memory_mb"), QStringLiteral("iwrc"),
        QStringLiteral("porc"),      QStringLiteral("wwrc"),
        QStringLiteral("brrc"),      QStringLiteral("srrc"),
        QStringLiteral("ewrc"),      QStringLiteral("eprc"),
        QStringLiteral("nmic"),      QStringLiteral("hfic"),
        QStringLiteral("mfic"),      QStringLiteral("bfic"),
        QStringLiteral("ufic"),      QStringLiteral("svcc"),
        QStringLiteral("psvic")};
    // The C locale fixes the decimal point and the digits, so parsing and formatting do not depend
    // on the user's locale.
    const QLocale c = QLocale::c();
    const auto typed = [&](const QString &key, const QString &text) -> QJsonValue {
        bool ok = false;
        if (integers.contains(key) || key.endsWith(QLatin1String("_written_sectors"))) {
            const qlonglong n = c.toLongLong(text, &ok);
            // QJsonValue holds numbers as doubles, so the count is converted; a count that does
            // not parse stays as its text.
            return ok ? QJsonValue(static_cast<double>(n)) : QJsonValue(text);
        }
        // number stays a null QString unless one of the unit rules below matches; that null is
        // what sends a value on to the date checks or back out as plain text.
        QString number;
        // A unit is stripped only when it is present: 3.61 V gives 3.61, 21.5°C loses the degree
        // sign and C, and 87.5% gives 87.5; a value without its unit falls through and stays text.
        if (key == QLatin1String("main_voltage") && text.endsWith(QLatin1String(" V"))) {
            number = text.chopped(2);
        } else if (key == QLatin1String("temperature") &&
                   text.endsWith(QString(QChar(0x00B0)) + QLatin1Char('C'))) {
            number = text.chopped(2);
        } else if (key.endsWith(QLatin1String("_free_percent")) &&
                   text.endsWith(QLatin1Char('%'))) {
            number = text.chopped(1);
        } else if (key.endsWith(QLatin1String("_days_available"))) {
            number = text;
        }
        if (!number.isNull()) {
            // trimmed removes any space left between figure and unit; if parsing still fails, the
            // original text, unit included, is kept.
            const double v = c.toDouble(number.trimmed(), &ok);
            return ok ? QJsonValue(v) : QJsonValue(text);
        }
        if (key == QLatin1String("device_time_utc")) {
            const QDateTime t = shown_date_time(text);
            // Written back in ISO 8601 form with a Z suffix: 17.12.2026 06:10:20 becomes
            // 2026-12-17T06:10:20Z.
            return t.isValid() ? QJsonValue(c.toString(t, QStringLiteral("yyyy-MM-dd'T'hh:mm:ss")) +
                                            QLatin1Char('Z'))
                               : QJsonValue(text);
        }
        // Covers production_date, firmware_date and bootloader_date: 31.10.2021 becomes
        // 2021-10-31, and an unreadable date stays text.
        if (key.endsWith(QLatin1String("_date"))) {
            const QDate d = shown_date(text);
            return d.isValid() ? QJsonValue(c.toString(d, QStringLiteral("yyyy-MM-dd")))
                               : QJsonValue(text);
        }
        return QJsonValue(text);
    };
    QJsonObject o;
    o.insert(QStringLiteral("port"), port);
    for (const Row &r : rows) {
        o.insert(r.key, r.value ? typed(r.key, *r.value) : QJsonValue(QJsonValue::Null));
    }
    return o;
}

} // namespace kalvor::cli
