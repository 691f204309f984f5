#include "cli/cli.h"

#include "bytes/byte_order.h"
#include "cli/terminal.h"
#include "device/data_file.h"
#include "device/memory_map.h"
#include "device/overview_math.h"
#include "kalvor_version.h"
#include "link/diagnostics.h"
#include "ops/block_download.h"
#include "ops/commands.h"
#include "ops/download_progress.h"
#include "ops/info_export.h"
#include "ops/port.h"
#include "ops/readout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPort>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kalvor::cli {

namespace {

// ---- output ----

std::mutex g_print_mutex;

void print_to(FILE *stream, const QString &text) {
    std::lock_guard<std::mutex> lock(g_print_mutex);
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void out(const QString &text) {
    print_to(stdout, text);
}

void err(const QString &text) {
    print_to(stderr, text);
}

// ---- arguments ----

struct OptionSpec {
    QString name; // without the leading "--"
    bool takes_value;
};

struct Parsed {
    std::map<QString, QStringList> values; // option -> every value given (flags: one "")
    QStringList positional;
    bool has(const QString &name) const { return values.count(name) > 0; }
    QString value(const QString &name) const {
        const auto it = values.find(name);
        return it == values.end() || it->second.isEmpty() ? QString() : it->second.last();
    }
    QStringList all(const QString &name) const {
        const auto it = values.find(name);
        return it == values.end() ? QStringList() : it->second;
    }
};

// Options as "--name value" or "--name=value"; anything not starting with "--" is positional.
bool parse(const QStringList &args, const QList<OptionSpec> &specs, Parsed *parsed,
           QString *error) {
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (!arg.startsWith(QLatin1String("--")) || arg == QLatin1String("--")) {
            parsed->positional.append(arg);
            continue;
        }
        QString name = arg.mid(2);
        QString value;
        bool inline_value = false;
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inline_value = true;
        }
        const auto known = std::find_if(specs.begin(), specs.end(),
                                        [&](const OptionSpec &s) { return s.name == name; });
        if (known == specs.end()) {
            *error = QStringLiteral("unknown option --%1").arg(name);
            return false;
        }
        if (known->takes_value && !inline_value) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("--%1 needs a value").arg(name);
                return false;
            }
            value = args.at(++i);
        } else if (!known->takes_value && inline_value) {
            *error = QStringLiteral("--%1 takes no value").arg(name);
            return false;
        }
        parsed->values[name].append(value);
    }
    return true;
}

// ---- one logger's job ----

// What a job reports back to the main thread.
struct JobResult {
    int code = ExitOk;
    QString summary; // one line, without the port
};

using Job = std::function<JobResult(QSerialPort &, const QString &port_name)>;

// A read-out that failed is reported the same way by every command.
JobResult readout_failed(const ops::ReadoutResult &r, const QString &port_name) {
    JobResult j;
    j.code = ExitNoAnswer;
    if (r.status == ops::ReadoutStatus::PortLost) {
        j.summary = QStringLiteral("the connection to %1 was lost (%2); check the cable")
                        .arg(port_name, r.message);
    } else if (r.status == ops::ReadoutStatus::NotALogger) {
        j.summary = QStringLiteral("the device on %1 did not answer like a Kalvor Drevis logger "
                                   "(%2); check that this is the logger's port")
                        .arg(port_name, r.message);
    } else {
        j.summary = QStringLiteral("no answer from the logger on %1; check that it is plugged "
                                   "in and that this is its port")
                        .arg(port_name);
    }
    return j;
}

QDateTime now_utc() {
    return QDateTime::currentDateTimeUtc();
}

// Opens each port in a thread of its own, runs the job there and prints one summary line
// per logger. Returns the highest exit status.
int run_on_ports(const QStringList &ports, const Job &job) {
    struct Slot {
        QString port;
        JobResult result;
    };
    std::vector<Slot> runs(static_cast<size_t>(ports.size()));
    // Standard threads: their join is the hand-over of each result to this thread.
    std::vector<std::thread> threads;
    for (int i = 0; i < ports.size(); ++i) {
        Slot *slot = &runs[static_cast<size_t>(i)];
        slot->port = ports.at(i);
        threads.emplace_back([slot, &job] {
            QString error;
            std::unique_ptr<QSerialPort> port = ops::open_port(slot->port, &error);
            if (!port) {
                slot->result.code = ExitPort;
                // The system's reason, what to check, and how to get access when the
                // system refused it (the window's advice to press R is left out).
                const QStringList lines = error.split(QLatin1Char('\n'));
                slot->result.summary =
                    lines.first() + QStringLiteral("; check the port name (kalvor-cli ports) "
                                                   "and that no other program uses it");
                for (int k = 2; k < lines.size(); ++k) {
                    slot->result.summary += QStringLiteral("; ") + lines.at(k);
                }
                return;
            }
            slot->result = job(*port, slot->port);
            port->close();
        });
    }
    int code = ExitOk;
    for (size_t i = 0; i < runs.size(); ++i) {
        threads[i].join();
        const Slot &s = runs[i];
        const QString line = (runs.size() > 1 ? s.port + QStringLiteral(": ") : QString()) +
                             s.result.summary + QLatin1Char('\n');
        if (s.result.code == ExitOk) {
            out(line);
        } else {
            err(QStringLiteral("kalvor-cli: ") + line);
        }
        code = std::max(code, s.result.code);
    }
    return code;
}

// ---- commands ----

struct Command {
    const char *name;
    const char *synopsis;
    const char *help;
    QList<OptionSpec> options; // besides --port and --help
    bool takes_sensor;         // one positional argument: the sensor (or "all")
    std::function<int(const Parsed &, const QStringList &ports)> run;
};

QString text_or_empty(const DeviceRecord::Text &t) {
    return t.value_or(QString());
}

// The overview of a read-out as name/value rows, in the window's order.
struct Row {
    QString key;
    QString label;
    std::optional<QString> value;
};

struct AreaRow {
    const char *key;
    const char *label;
    DeviceRecord::Text DeviceRecord::*written;
    quint32 capacity;
};

constexpr AreaRow kAreas[] = {
    {"acc", "Accelerometer", &DeviceRecord::sensor1, sector_available_acc},
    {"mag", "Magnetometer", &DeviceRecord::sensor2, sector_available_mag},
    {"light", "Light", &DeviceRecord::sensor4, sector_available_light},
    {"temp", "Temperature", &DeviceRecord::sensor5, sector_available_temp},
};

double days_factor(const DeviceRecord &r, const char *area) {
    const QString key = QLatin1String(area);
    if (key == QLatin1String("acc")) {
        return acc_days_factor(
            acc_rate_index(effective_value(r.qv_user_parameter_acc_sample_rate,
                                           r.qv_factory_parameter_acc_sample_rate))
                .value_or(0));
    }
    if (key == QLatin1String("mag")) {
        return mag_days_factor(
            mag_rate_index(effective_value(r.qv_user_parameter_mag_sample_rate,
                                           r.qv_factory_parameter_mag_sample_rate))
                .value_or(0));
    }
    return light_temp_days_factor;
}

QList<Row> overview_rows(const DeviceRecord &r) {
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
    if (r.mem_sector_nr && r.mem_sector_size) {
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
    const std::optional<OnOffIndexes> on_off = on_off_from_mode(
        effective_value(r.qv_user_parameter_device_mode, r.qv_factory_parameter_device_mode));
    for (const AreaRow &a : kAreas) {
        const QString key = QLatin1String(a.key);
        const QString label = QLatin1String(a.label);
        std::optional<QString> state;
        if (on_off) {
            const int index = key == QLatin1String("acc")     ? on_off->acc
                              : key == QLatin1String("mag")   ? on_off->mag
                              : key == QLatin1String("light") ? on_off->light
                                                              : on_off->temp;
            state = index == 1 ? QStringLiteral("on") : QStringLiteral("off");
        }
        rows.append(
            Row{key + QStringLiteral("_recording"), label + QStringLiteral(" Recording"), state});
        rows.append(Row{key + QStringLiteral("_written_sectors"),
                        label + QStringLiteral(" Written Sectors"), r.*(a.written)});
        const std::optional<double> free = free_percent(r.*(a.written), a.capacity);
        std::optional<QString> percent, days;
        if (free) {
            percent = format_percent(*free);
            days = format_days(days_available(*free, days_factor(r, a.key)));
        }
        rows.append(Row{key + QStringLiteral("_free_percent"),
                        label + QStringLiteral(" % Available"), percent});
        rows.append(Row{key + QStringLiteral("_days_available"),
                        label + QStringLiteral(" Days Available"), days});
    }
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

QString rows_as_text(const QList<Row> &rows) {
    int width = 0;
    for (const Row &r : rows) {
        width = std::max(width, int(r.label.size())); // a label is a few words
    }
    QString text;
    for (const Row &r : rows) {
        // Device texts may hold control bytes (a description padded with NULs): a terminal
        // or a line-based script is better served by spaces. --json keeps them exact.
        QString value = r.value.value_or(QStringLiteral("-"));
        for (QChar &c : value) {
            if (c.unicode() < 0x20) {
                c = QLatin1Char(' ');
            }
        }
        text += r.label + QLatin1Char(':') + QString(width + 2 - r.label.size(), QLatin1Char(' ')) +
                value + QLatin1Char('\n');
    }
    return text;
}

QJsonObject rows_as_json(const QList<Row> &rows, const QString &port) {
    QJsonObject o;
    o.insert(QStringLiteral("port"), port);
    for (const Row &r : rows) {
        o.insert(r.key, r.value ? QJsonValue(*r.value) : QJsonValue(QJsonValue::Null));
    }
    return o;
}

int cmd_info(const Parsed &p, const QStringList &ports) {
    const bool json = p.has(QStringLiteral("json"));
    return run_on_ports(
        ports, [json, many = ports.size() > 1](QSerialPort &port, const QString &name) {
            DeviceRecord record;
            LinkStatus link;
            const ops::ReadoutResult r = ops::read_parameters(port, record, &link, now_utc);
            if (!r.ok()) {
                return readout_failed(r, name);
            }
            const QList<Row> rows = overview_rows(record);
            if (json) {
                out(QString::fromUtf8(
                    QJsonDocument(rows_as_json(rows, name))
                        .toJson(many ? QJsonDocument::Compact : QJsonDocument::Indented)));
            } else {
                out(rows_as_text(rows));
            }
            for (const QString &w : r.warnings) {
                err(QStringLiteral("kalvor-cli: %1: %2").arg(name, w));
            }
            JobResult j;
            j.summary = QStringLiteral("logger %1 read").arg(text_or_empty(record.qv_device_vl_id));
            if (json) {
                j.summary.clear();
            }
            return j;
        });
}

// Reads the parameters after a command, so the output shows what the logger now holds.
JobResult after_command(QSerialPort &port, const QString &name, const ops::CommandResult &c,
                        const QString &done, const QString &refused,
                        const std::function<QString(const DeviceRecord &)> &show) {
    if (c.port_lost) {
        ops::ReadoutResult lost;
        lost.status = ops::ReadoutStatus::PortLost;
        lost.message = c.port_lost_reason;
        return readout_failed(lost, name);
    }
    DeviceRecord record;
    LinkStatus link;
    const ops::ReadoutResult r = ops::read_parameters(port, record, &link, now_utc);
    JobResult j;
    if (!c.confirmed()) {
        j.code = c.first_ack.isEmpty() ? ExitNoAnswer : ExitFailed;
        // "...the configuration (it answered the command with status 01); check it..."
        const int cut = refused.indexOf(QLatin1Char(';'));
        const QString why = QStringLiteral(" (%1)").arg(c.why_unconfirmed());
        j.summary = cut < 0 ? refused + why : refused.left(cut) + why + refused.mid(cut);
        return j;
    }
    if (!r.ok()) {
        return readout_failed(r, name);
    }
    j.summary = done + (show ? show(record) : QString());
    return j;
}

// The value of an option from a fixed list of words, or an error.
template <typename T>
bool pick(const Parsed &p, const QString &option, const QList<QPair<QString, T>> &choices,
          std::optional<T> *value, QString *error) {
    if (!p.has(option)) {
        return true;
    }
    const QString given = p.value(option);
    QStringList words;
    for (const auto &c : choices) {
        words << c.first;
        if (given.compare(c.first, Qt::CaseInsensitive) == 0) {
            *value = c.second;
            return true;
        }
    }
    *error = QStringLiteral("--%1 takes %2, not \"%3\"")
                 .arg(option, words.join(QLatin1Char('|')), given);
    return false;
}

struct ConfigChange {
    std::optional<bool> acc, mag, light, temp;
    std::optional<quint8> acc_rate, acc_range, mag_rate, mag_resolution;
};

bool parse_config(const Parsed &p, ConfigChange *c, QString *error) {
    const QList<QPair<QString, bool>> on_off = {{QStringLiteral("on"), true},
                                                {QStringLiteral("off"), false}};
    using B = QList<QPair<QString, quint8>>;
    return pick(p, QStringLiteral("acc"), on_off, &c->acc, error) &&
           pick(p, QStringLiteral("mag"), on_off, &c->mag, error) &&
           pick(p, QStringLiteral("light"), on_off, &c->light, error) &&
           pick(p, QStringLiteral("temp"), on_off, &c->temp, error) &&
           pick(p, QStringLiteral("acc-rate"),
                B{{QStringLiteral("10"), 1}, {QStringLiteral("25"), 2}, {QStringLiteral("50"), 3}},
                &c->acc_rate, error) &&
           pick(p, QStringLiteral("acc-range"),
                B{{QStringLiteral("2"), 0},
                  {QStringLiteral("4"), 1},
                  {QStringLiteral("8"), 2},
                  {QStringLiteral("16"), 3}},
                &c->acc_range, error) &&
           pick(p, QStringLiteral("mag-rate"),
                B{{QStringLiteral("10"), 1}, {QStringLiteral("20"), 2}, {QStringLiteral("50"), 3}},
                &c->mag_rate, error) &&
           pick(p, QStringLiteral("mag-res"),
                B{{QStringLiteral("half"), 0xAA}, {QStringLiteral("full"), 0x55}},
                &c->mag_resolution, error);
}

// The settings the logger uses now, as the window's configuration controls would show them.
std::optional<ops::UserSettings> current_settings(const DeviceRecord &r) {
    ops::UserSettings s;
    const std::optional<quint8> mode = mode_byte(
        effective_value(r.qv_user_parameter_device_mode, r.qv_factory_parameter_device_mode));
    if (!mode || *mode == 0xFF) {
        return std::nullopt;
    }
    s.device_mode = 0;
    for (int n : {SensorAcc, SensorMag, SensorLight, SensorTemp}) {
        s.device_mode |= *mode & sensor_info(n)->bit;
    }
    s.acc_rate =
        static_cast<quint8>(acc_rate_index(effective_value(r.qv_user_parameter_acc_sample_rate,
                                                           r.qv_factory_parameter_acc_sample_rate))
                                .value_or(0) +
                            1);
    s.acc_range = static_cast<quint8>(
        acc_range_index(effective_value(r.qv_user_parameter_acc_range_select,
                                        r.qv_factory_parameter_acc_range_select))
            .value_or(0));
    s.mag_rate =
        static_cast<quint8>(mag_rate_index(effective_value(r.qv_user_parameter_mag_sample_rate,
                                                           r.qv_factory_parameter_mag_sample_rate))
                                .value_or(0) +
                            1);
    s.mag_resolution = mag_resolution_index(effective_value(r.qv_user_parameter_mag_resolution,
                                                            r.qv_factory_parameter_mag_resolution))
                                   .value_or(0) == 1
                           ? 0x55
                           : 0xAA;
    return s;
}

QString settings_line(const DeviceRecord &r) {
    const auto eff = [](const DeviceRecord::Text &u, const DeviceRecord::Text &f) {
        return effective_value(u, f).value_or(QStringLiteral("-"));
    };
    return QStringLiteral("mode %1, acc. rate %2, acc. range %3, mag. rate %4, mag. resolution %5")
        .arg(eff(r.qv_user_parameter_device_mode, r.qv_factory_parameter_device_mode),
             eff(r.qv_user_parameter_acc_sample_rate, r.qv_factory_parameter_acc_sample_rate),
             eff(r.qv_user_parameter_acc_range_select, r.qv_factory_parameter_acc_range_select),
             eff(r.qv_user_parameter_mag_sample_rate, r.qv_factory_parameter_mag_sample_rate),
             eff(r.qv_user_parameter_mag_resolution, r.qv_factory_parameter_mag_resolution));
}

int cmd_config(const Parsed &p, const QStringList &ports) {
    ConfigChange change;
    QString error;
    if (!parse_config(p, &change, &error)) {
        err(QStringLiteral("kalvor-cli config: %1\n").arg(error));
        return ExitUsage;
    }
    return run_on_ports(ports, [change](QSerialPort &port, const QString &name) {
        DeviceRecord record;
        LinkStatus link;
        const ops::ReadoutResult r = ops::read_parameters(port, record, &link, now_utc);
        if (!r.ok()) {
            return readout_failed(r, name);
        }
        std::optional<ops::UserSettings> base = current_settings(record);
        const bool all_switches = change.acc && change.mag && change.light && change.temp;
        if (!base && !all_switches) {
            JobResult j;
            j.code = ExitFailed;
            j.summary = QStringLiteral("the logger reports no sensor switches; give --acc, --mag, "
                                       "--light and --temp (nothing was written)");
            return j;
        }
        ops::UserSettings s = base.value_or(ops::UserSettings());
        const auto set_bit = [&s](const std::optional<bool> &on, quint8 bit) {
            if (on) {
                s.device_mode = *on ? (s.device_mode | bit) : (s.device_mode & ~bit);
            }
        };
        set_bit(change.acc, sensor_info(SensorAcc)->bit);
        set_bit(change.mag, sensor_info(SensorMag)->bit);
        set_bit(change.light, sensor_info(SensorLight)->bit);
        set_bit(change.temp, sensor_info(SensorTemp)->bit);
        s.acc_rate = change.acc_rate.value_or(s.acc_rate);
        s.acc_range = change.acc_range.value_or(s.acc_range);
        s.mag_rate = change.mag_rate.value_or(s.mag_rate);
        s.mag_resolution = change.mag_resolution.value_or(s.mag_resolution);
        const ops::CommandResult c = ops::write_config(port, s, &link);
        return after_command(port, name, c, QStringLiteral("configuration written; now "),
                             QStringLiteral("the logger did not confirm the configuration; check "
                                            "it with kalvor-cli info and try again"),
                             settings_line);
    });
}

int cmd_recording(bool activate, const QStringList &ports) {
    return run_on_ports(ports, [activate](QSerialPort &port, const QString &name) {
        LinkStatus link;
        const ops::CommandResult c = ops::set_recording(port, activate, &link);
        return after_command(
            port, name, c,
            activate ? QStringLiteral("recording started; state ")
                     : QStringLiteral("recording stopped; state "),
            activate ? QStringLiteral("the logger did not confirm the start of recording")
                     : QStringLiteral("the logger did not confirm the stop of recording"),
            [](const DeviceRecord &r) { return text_or_empty(r.qv_logger_stateactive_standby); });
    });
}

QString folder_option(const Parsed &p) {
    return p.has(QStringLiteral("out"))
               ? QDir::cleanPath(QDir(p.value(QStringLiteral("out"))).absolutePath())
               : documents_folder();
}

int cmd_set_time(const Parsed &p, const QStringList &ports) {
    const bool info = p.has(QStringLiteral("info-file"));
    const QString folder = folder_option(p);
    return run_on_ports(ports, [info, folder](QSerialPort &port, const QString &name) {
        LinkStatus link;
        const ops::CommandResult c = ops::set_clock(port, now_utc, &link);
        if (c.port_lost || !c.confirmed()) {
            return after_command(port, name, c, QString(),
                                 QStringLiteral("the logger did not confirm the clock setting"),
                                 nullptr);
        }
        DeviceRecord record;
        const ops::ReadoutResult r = ops::read_parameters(port, record, &link, now_utc);
        if (!r.ok()) {
            return readout_failed(r, name);
        }
        JobResult j;
        j.summary = QStringLiteral("clock set to %1 UTC")
                        .arg(QLocale::c().toString(c.time_set.toUTC(),
                                                   QStringLiteral("dd.MM.yyyy hh:mm:ss")));
        if (info) {
            const ops::InfoFileResult f = ops::export_info_file(record, now_utc(), folder);
            if (!f.ok) {
                j.code = ExitFailed;
                j.summary += QStringLiteral("; ") + f.error;
                return j;
            }
            j.summary += QStringLiteral("; information file ") + QDir::toNativeSeparators(f.path);
        }
        return j;
    });
}

int cmd_erase(const Parsed &p, const QStringList &ports) {
    if (p.positional.size() != 1) {
        err(QStringLiteral("kalvor-cli erase: name one sensor (acc, mag, light, temp) or all\n"));
        return ExitUsage;
    }
    const QString which = p.positional.first();
    quint8 mask = 0;
    QString shown;
    if (which.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        mask = kEraseAllMask;
        shown = QStringLiteral("all");
    } else if (const SensorInfo *s = sensor_by_name(which); s != nullptr && downloadable(*s)) {
        mask = s->erase_mask;
        shown = QLatin1String(s->shown);
    } else {
        err(QStringLiteral("kalvor-cli erase: unknown sensor \"%1\"; use acc, mag, light, temp "
                           "or all\n")
                .arg(which));
        return ExitUsage;
    }
    if (!p.has(QStringLiteral("yes"))) {
        err(QStringLiteral("kalvor-cli erase: this deletes %1 data on the logger for good; add "
                           "--yes to confirm\n")
                .arg(shown));
        return ExitUsage;
    }
    return run_on_ports(ports, [mask, shown](QSerialPort &port, const QString &name) {
        LinkStatus link;
        const ops::CommandResult c = ops::erase(port, mask, &link);
        return after_command(
            port, name, c, QStringLiteral("%1 data erased").arg(shown),
            QStringLiteral("the logger did not confirm the erase of %1 data").arg(shown), nullptr);
    });
}

bool to_block(const QString &text, quint32 *block) {
    bool ok = false;
    const uint v = text.toUInt(&ok);
    if (!ok || v < 1) {
        return false;
    }
    *block = v;
    return true;
}

// What an earlier, incomplete data file says of itself: the logger, the sensor and how
// many whole blocks it holds. Checked before any port is opened.
struct ResumeFile {
    QString path;
    quint32 device_id = 0;
    const SensorInfo *sensor = nullptr;
    quint32 blocks = 0;
};

bool inspect_resume_file(const QString &path, ResumeFile *f, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray head = file.read(kDataFileHeaderSize);
    const QByteArray magic("KALVOR LOGGER ");
    if (head.size() < kDataFileHeaderSize || !head.startsWith(magic)) {
        *error = QStringLiteral("%1 is not a sensor data file of this tool").arg(path);
        return false;
    }
    f->path = QFileInfo(path).absoluteFilePath();
    f->device_id = read_u32_le(head, magic.size());
    const quint8 bit = static_cast<quint8>(head.at(magic.size() + 4));
    for (int n : {SensorAcc, SensorMag, SensorLight, SensorTemp}) {
        if (sensor_info(n)->bit == bit) {
            f->sensor = sensor_info(n);
        }
    }
    if (f->sensor == nullptr) {
        *error = QStringLiteral("%1 names no sensor that can be downloaded").arg(path);
        return false;
    }
    const qint64 data = file.size() - kDataFileHeaderSize;
    if (data % f->sensor->area.block_length != 0) {
        *error = QStringLiteral("%1 ends in part of a block (%2 bytes after the header, blocks of "
                                "%3); download the data into a new file instead")
                     .arg(path)
                     .arg(data)
                     .arg(f->sensor->area.block_length);
        return false;
    }
    f->blocks = static_cast<quint32>(data / f->sensor->area.block_length);
    return true;
}

struct DownloadJob {
    const SensorInfo *sensor = nullptr;
    quint32 start = 1;
    QString folder;
    int attempts = 3;
    bool show_progress = false;
    std::optional<ResumeFile> resume;
};

JobResult download_on(QSerialPort &port, const QString &name, const DownloadJob &job) {
    DeviceRecord record;
    LinkStatus link;
    const ops::ReadoutResult r = ops::read_parameters(port, record, &link, now_utc);
    if (!r.ok()) {
        return readout_failed(r, name);
    }
    JobResult j;
    if (!record.qv_device_vl_id) {
        j.code = ExitNoAnswer;
        j.summary = QStringLiteral("the logger did not report its device ID; nothing was "
                                   "downloaded");
        return j;
    }
    DownloadRequest request;
    request.sensor = job.sensor->number;
    request.start_block = job.start;
    request.device_id = *record.qv_device_vl_id;
    request.created_utc = now_utc();
    request.folder = job.folder;
    request.block_attempts = job.attempts;
    if (job.resume) {
        if (QString::number(job.resume->device_id) != *record.qv_device_vl_id) {
            j.code = ExitDownload;
            j.summary = QStringLiteral("%1 holds data of logger %2, but logger %3 is on %4; "
                                       "continue a file only on the logger it came from")
                            .arg(job.resume->path)
                            .arg(job.resume->device_id)
                            .arg(*record.qv_device_vl_id, name);
            return j;
        }
        request.resume_path = job.resume->path;
    }
    DownloadHooks hooks;
    if (job.show_progress) {
        hooks.progress = [shown = QLatin1String(job.sensor->shown)](const DownloadProgress &p) {
            out(QStringLiteral("\r%1 %2\x1b[K").arg(shown, progress_line(p)) +
                (p.finished ? QStringLiteral("\n") : QString()));
        };
    }
    const DownloadResult d = run_block_download(port, request, hooks);
    const QString shown = QLatin1String(job.sensor->shown);
    if (!d.file_created) {
        j.code = ExitDownload;
        j.summary = job.resume ? QStringLiteral("%1 cannot be continued; download the data into "
                                                "a new file instead")
                                     .arg(job.resume->path)
                               : QStringLiteral("the data file could not be created in %1")
                                     .arg(QDir::toNativeSeparators(job.folder));
        return j;
    }
    const quint32 in_file =
        static_cast<quint32>(d.blocks_saved) + (job.resume ? job.resume->blocks : 0);
    const QString retried =
        d.retries > 0 ? QStringLiteral(", %1 block(s) asked for again").arg(d.retries) : QString();
    if (!d.failed) {
        j.summary = QStringLiteral("%1 data: %2 block(s) saved in %3%4")
                        .arg(shown)
                        .arg(in_file)
                        .arg(d.native_path, retried);
        return j;
    }
    j.code = ExitDownload;
    const quint32 first_in_file = job.resume ? job.start - job.resume->blocks : job.start;
    j.summary = QStringLiteral("%1 data incomplete: %2 block(s) saved in %3%4")
                    .arg(shown)
                    .arg(in_file)
                    .arg(d.native_path, retried);
    if (d.next_block > 0 && d.next_block <= d.block_count) {
        j.summary += QStringLiteral("; block %1 of %2 is missing. To fetch the rest: "
                                    "kalvor-cli download --resume \"%3\" --first-block %4 "
                                    "--port %5")
                         .arg(d.next_block)
                         .arg(d.block_count)
                         .arg(d.native_path)
                         .arg(first_in_file)
                         .arg(name);
    }
    return j;
}

int cmd_download(const Parsed &p, const QStringList &ports) {
    DownloadJob job;
    bool ok = false;
    if (p.has(QStringLiteral("retries"))) {
        const int retries = p.value(QStringLiteral("retries")).toInt(&ok);
        if (!ok || retries < 0 || retries > 10) {
            err(QStringLiteral("kalvor-cli download: --retries takes 0 to 10\n"));
            return ExitUsage;
        }
        job.attempts = retries + 1;
    }
    if (p.has(QStringLiteral("resume"))) {
        if (!p.positional.isEmpty() || p.has(QStringLiteral("start-block")) ||
            p.has(QStringLiteral("out"))) {
            err(QStringLiteral("kalvor-cli download: --resume takes the sensor, the folder and "
                               "the next block from the file; give only --first-block and "
                               "--port\n"));
            return ExitUsage;
        }
        quint32 first = 0;
        if (!to_block(p.value(QStringLiteral("first-block")), &first)) {
            err(QStringLiteral("kalvor-cli download: --resume needs --first-block, the block "
                               "the file begins with (the --start-block of its download)\n"));
            return ExitUsage;
        }
        if (ports.size() != 1) {
            err(QStringLiteral("kalvor-cli download: a file is continued on one logger: give "
                               "one --port\n"));
            return ExitUsage;
        }
        ResumeFile f;
        QString error;
        if (!inspect_resume_file(p.value(QStringLiteral("resume")), &f, &error)) {
            err(QStringLiteral("kalvor-cli download: %1\n").arg(error));
            return ExitUsage;
        }
        job.sensor = f.sensor;
        job.start = first + f.blocks;
        job.folder = QFileInfo(f.path).absolutePath();
        job.resume = f;
    } else {
        if (p.has(QStringLiteral("first-block"))) {
            err(QStringLiteral("kalvor-cli download: --first-block goes with --resume\n"));
            return ExitUsage;
        }
        if (p.positional.size() != 1) {
            err(QStringLiteral("kalvor-cli download: name one sensor: acc, mag, light or temp\n"));
            return ExitUsage;
        }
        job.sensor = sensor_by_name(p.positional.first());
        if (job.sensor == nullptr || !downloadable(*job.sensor)) {
            err(QStringLiteral("kalvor-cli download: unknown sensor \"%1\"; use acc, mag, light "
                               "or temp\n")
                    .arg(p.positional.first()));
            return ExitUsage;
        }
        if (p.has(QStringLiteral("start-block")) &&
            !to_block(p.value(QStringLiteral("start-block")), &job.start)) {
            err(QStringLiteral("kalvor-cli download: --start-block takes a block number from 1 "
                               "on\n"));
            return ExitUsage;
        }
        job.folder = folder_option(p);
    }
    // A progress line only for a person watching one download; scripts get results only.
    job.show_progress = ports.size() == 1 && is_terminal(stdout);
    return run_on_ports(ports, [job](QSerialPort &port, const QString &name) {
        return download_on(port, name, job);
    });
}

int cmd_ports() {
    for (const ops::PortEntry &e : ops::list_ports()) {
        QString about = e.about;
        about.replace(QLatin1Char('\n'), QStringLiteral(", "));
        out(e.name + (about.isEmpty() ? QString() : QLatin1Char('\t') + about) + QLatin1Char('\n'));
    }
    return ExitOk;
}

const QList<Command> &commands() {
    static const QList<Command> list = {
        {"ports",
         "ports",
         "Lists the serial ports, with what the system knows of each, then the "
         "ports named in KALVOR_PORTS.",
         {},
         false,
         [](const Parsed &, const QStringList &) { return cmd_ports(); }},
        {"info",
         "info --port P [--json]",
         "Reads the logger's parameters and prints the overview: identity, clock, firmware, "
         "state, settings, written sectors, free share and days of recording left, counters.\n"
         "  --json   one JSON object per logger; absent values are null",
         {{QStringLiteral("json"), false}},
         false,
         cmd_info},
        {"set-time",
         "set-time --port P [--info-file] [--out DIR]",
         "Sets the logger's clock to the PC's UTC time and reads the parameters back.\n"
         "  --info-file   then writes the device information file\n"
         "  --out DIR     folder of the information file (default: Documents)",
         {{QStringLiteral("info-file"), false}, {QStringLiteral("out"), true}},
         false,
         cmd_set_time},
        {"config",
         "config --port P [--acc on|off] [--acc-rate 10|25|50] [--acc-range 2|4|8|16] "
         "[--mag on|off] [--mag-rate 10|20|50] [--mag-res half|full] [--light on|off] "
         "[--temp on|off]",
         "Writes the sensor settings. Settings not given keep what the logger uses now. "
         "Everything is checked before anything is sent; the settings are read back and shown.",
         {{QStringLiteral("acc"), true},
          {QStringLiteral("acc-rate"), true},
          {QStringLiteral("acc-range"), true},
          {QStringLiteral("mag"), true},
          {QStringLiteral("mag-rate"), true},
          {QStringLiteral("mag-res"), true},
          {QStringLiteral("light"), true},
          {QStringLiteral("temp"), true}},
         false,
         cmd_config},
        {"start",
         "start --port P",
         "Switches recording on.",
         {},
         false,
         [](const Parsed &, const QStringList &ports) { return cmd_recording(true, ports); }},
        {"stop",
         "stop --port P",
         "Switches recording off.",
         {},
         false,
         [](const Parsed &, const QStringList &ports) { return cmd_recording(false, ports); }},
        {"download",
         "download --port P SENSOR [--start-block N] [--out DIR] [--retries K]\n"
         "       kalvor-cli download --resume FILE --first-block N --port P [--retries K]",
         "Downloads the recorded blocks of SENSOR (acc, mag, light or temp) into a new sensor "
         "data file, the same name, header and bytes as the window writes. On a terminal a "
         "progress line shows blocks, rate and time left. When the download ends early the "
         "command that fetches the rest is printed.\n"
         "  --start-block N   first block to fetch (default 1)\n"
         "  --out DIR         folder of the file (default: Documents)\n"
         "  --retries K       ask for a failed block again up to K times, once the line is "
         "quiet (default 2; 0 ends at the first failed block)\n"
         "  --resume FILE     continue FILE in place: its header must be the connected "
         "logger's and sensor's and it must hold whole blocks\n"
         "  --first-block N   the block FILE begins with (its download's start block)",
         {{QStringLiteral("start-block"), true},
          {QStringLiteral("out"), true},
          {QStringLiteral("retries"), true},
          {QStringLiteral("resume"), true},
          {QStringLiteral("first-block"), true}},
         true,
         cmd_download},
        {"erase",
         "erase --port P SENSOR|all --yes",
         "Erases the recorded data of one sensor (acc, mag, light, temp) or of all sensors. "
         "Refuses without --yes.",
         {{QStringLiteral("yes"), false}},
         true,
         cmd_erase},
    };
    return list;
}

QString general_help() {
    QString text =
        QStringLiteral("Usage: kalvor-cli COMMAND [options]\n\n"
                       "The Kalvor Drevis logger's operations from the command line. "
                       "--port may be given several times: the command then runs on "
                       "every logger at once, one summary line each. --diagnostics writes every "
                       "exchange's bytes to standard error.\n\nCommands:\n");
    for (const Command &c : commands()) {
        text += QStringLiteral("  kalvor-cli %1\n").arg(QLatin1String(c.synopsis));
    }
    text += QStringLiteral("\n'kalvor-cli COMMAND --help' describes a command.\n"
                           "Exit status: 0 done, 1 refused by the logger or a file failed, 2 "
                           "usage error, 3 port cannot be opened, 4 no answer from the logger, "
                           "5 download failed or incomplete.\n");
    return text;
}

} // namespace

int run(const QStringList &args) {
    if (args.isEmpty() || args.first() == QLatin1String("--help") ||
        args.first() == QLatin1String("-h") || args.first() == QLatin1String("help")) {
        out(general_help());
        return args.isEmpty() ? ExitUsage : ExitOk;
    }
    if (args.first() == QLatin1String("--version")) {
        out(QStringLiteral("kalvor-cli %1\n").arg(QLatin1String(KALVOR_VERSION)));
        return ExitOk;
    }
    const QString name = args.first();
    const auto command = std::find_if(commands().begin(), commands().end(), [&](const Command &c) {
        return name == QLatin1String(c.name);
    });
    if (command == commands().end()) {
        err(QStringLiteral("kalvor-cli: unknown command \"%1\"; see kalvor-cli --help\n")
                .arg(name));
        return ExitUsage;
    }
    QList<OptionSpec> specs = command->options;
    specs.append({QStringLiteral("help"), false});
    specs.append({QStringLiteral("diagnostics"), false});
    const bool needs_port = QLatin1String(command->name) != QLatin1String("ports");
    if (needs_port) {
        specs.append({QStringLiteral("port"), true});
    }
    Parsed parsed;
    QString error;
    if (!parse(args.mid(1), specs, &parsed, &error)) {
        err(QStringLiteral("kalvor-cli %1: %2; see kalvor-cli %1 --help\n").arg(name, error));
        return ExitUsage;
    }
    if (parsed.has(QStringLiteral("help"))) {
        out(QStringLiteral("Usage: kalvor-cli %1\n\n%2\n")
                .arg(QLatin1String(command->synopsis), QLatin1String(command->help)));
        return ExitOk;
    }
    if (!command->takes_sensor && !parsed.positional.isEmpty()) {
        err(QStringLiteral("kalvor-cli %1: unexpected argument \"%2\"; see kalvor-cli %1 --help\n")
                .arg(name, parsed.positional.first()));
        return ExitUsage;
    }
    // The exchanges' diagnostic lines would mix with the results: they go to standard error
    // when asked for, else nowhere.
    if (parsed.has(QStringLiteral("diagnostics"))) {
        set_diag_sink([](const QString &line) { print_to(stderr, line + QLatin1Char('\n')); });
    } else {
        set_diag_sink([](const QString &) {});
    }
    QStringList ports = parsed.all(QStringLiteral("port"));
    ports.removeDuplicates();
    if (needs_port && ports.isEmpty()) {
        err(QStringLiteral("kalvor-cli %1: name the logger's port with --port (kalvor-cli ports "
                           "lists them)\n")
                .arg(name));
        return ExitUsage;
    }
    return command->run(parsed, ports);
}

} // namespace kalvor::cli
