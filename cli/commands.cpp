#include "cli/commands.h"

#include "cli/cli.h"
#include "cli/output.h"
#include "cli/overview.h"
#include "cli/ports.h"
#include "device/data_file.h"
#include "device/memory_map.h"
#include "device/overview_math.h"
#include "proto/frames.h"
#include "link/line.h"
#include "ops/commands.h"
#include "ops/info_export.h"
#include "ops/port.h"
#include "ops/readout.h"

#include <QDir>
#include <QJsonDocument>
#include <QLocale>
#include <optional>

namespace kalvor::cli {

namespace {

// A warning of a read-out that delivered its set.
QString warning_text(const ops::ReadoutWarning &w) {
    switch (w.kind) {
    case ops::ReadoutWarning::Kind::SetCutShort:
        return QStringLiteral("the parameter set was cut short (%1 of %2 bytes arrived); the "
                              "values shown may be incomplete")
            .arg(w.arrived)
            .arg(w.announced);
    case ops::ReadoutWarning::Kind::CrcMismatch:
        return QStringLiteral("the parameter set failed its CRC check; the values shown may be "
                              "corrupted");
    case ops::ReadoutWarning::Kind::ParametersCut:
        return QStringLiteral("%1 parameter(s) of the set arrived cut short and could not be "
                              "read; the values shown may be incomplete")
            .arg(w.cut);
    }
    return QString();
}

// Why the logger did not confirm a command ("it did not acknowledge the command").
QString why_unconfirmed(const ops::CommandResult &c) {
    const QString frame = c.frame == ops::CommandFrame::Handshake ? QStringLiteral("handshake")
                                                                  : QStringLiteral("command");
    switch (c.outcome) {
    case ops::CommandOutcome::Confirmed:
    case ops::CommandOutcome::PortLost:
        return QString();
    case ops::CommandOutcome::NoAck:
        return QStringLiteral("it did not acknowledge the %1").arg(frame);
    case ops::CommandOutcome::CutAck:
        return QStringLiteral("its acknowledge of the %1 was cut short, %2 of %3 bytes")
            .arg(frame)
            .arg(c.ack_bytes)
            .arg(kAckSize);
    case ops::CommandOutcome::Refused:
        return QStringLiteral("it answered the %1 with status %2")
            .arg(frame)
            .arg(QStringLiteral("%1").arg(c.status, 2, 16, QLatin1Char('0')).toUpper());
    }
    return QString();
}

// Reads the parameters after a command, so the output shows what the logger now holds.
JobResult after_command(Line &line, const QString &name, const ops::CommandResult &c,
                        const QString &done, const QString &refused,
                        const std::function<QString(const DeviceRecord &)> &show) {
    if (c.port_lost()) {
        ops::ReadoutResult lost;
        lost.outcome = ops::ReadoutOutcome::PortLost;
        lost.lost_reason = c.lost_reason;
        return readout_failed(lost, name);
    }
    DeviceRecord record;
    const ops::ReadoutResult r = ops::read_parameters(line, record, now_utc);
    JobResult j;
    if (!c.confirmed()) {
        const bool silent =
            c.outcome == ops::CommandOutcome::NoAck && c.frame == ops::CommandFrame::Handshake;
        j.code = silent ? ExitNoAnswer : ExitFailed;
        // "...the configuration (it answered the command with status 01); check it..."
        const int cut = refused.indexOf(QLatin1Char(';'));
        const QString why = QStringLiteral(" (%1)").arg(why_unconfirmed(c));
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

} // namespace

int cmd_info(const Parsed &p, const QStringList &ports) {
    const bool json = p.has(QStringLiteral("json"));
    return run_on_ports(ports, [json, many = ports.size() > 1](Line &line, const QString &name) {
        DeviceRecord record;
        const ops::ReadoutResult r = ops::read_parameters(line, record, now_utc);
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
        for (const ops::ReadoutWarning &w : r.warnings) {
            err(QStringLiteral("kalvor-cli: %1: warning: %2\n").arg(name, warning_text(w)));
        }
        JobResult j;
        j.summary = QStringLiteral("logger %1 read").arg(text_or_empty(record.qv_device_vl_id));
        if (json) {
            j.summary.clear();
        }
        return j;
    });
}

int cmd_config(const Parsed &p, const QStringList &ports) {
    ConfigChange change;
    QString error;
    if (!parse_config(p, &change, &error)) {
        err(QStringLiteral("kalvor-cli config: %1\n").arg(error));
        return ExitUsage;
    }
    return run_on_ports(ports, [change](Line &line, const QString &name) {
        DeviceRecord record;
        const ops::ReadoutResult r = ops::read_parameters(line, record, now_utc);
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
        const ops::CommandResult c = ops::write_config(line, s);
        return after_command(line, name, c, QStringLiteral("configuration written; now "),
                             QStringLiteral("the logger did not confirm the configuration; check "
                                            "it with kalvor-cli info and try again"),
                             settings_line);
    });
}

int cmd_recording(bool activate, const QStringList &ports) {
    return run_on_ports(ports, [activate](Line &line, const QString &name) {
        const ops::CommandResult c = ops::set_recording(line, activate);
        return after_command(
            line, name, c,
            activate ? QStringLiteral("recording started; state ")
                     : QStringLiteral("recording stopped; state "),
            activate ? QStringLiteral("the logger did not confirm the start of recording")
                     : QStringLiteral("the logger did not confirm the stop of recording"),
            [](const DeviceRecord &r) { return text_or_empty(r.qv_logger_stateactive_standby); });
    });
}

int cmd_set_time(const Parsed &p, const QStringList &ports) {
    const bool info = p.has(QStringLiteral("info-file"));
    const QString folder = folder_option(p);
    return run_on_ports(ports, [info, folder](Line &line, const QString &name) {
        const ops::CommandResult c = ops::set_clock(line, now_utc);
        if (!c.confirmed()) {
            return after_command(line, name, c, QString(),
                                 QStringLiteral("the logger did not confirm the clock setting"),
                                 nullptr);
        }
        DeviceRecord record;
        const ops::ReadoutResult r = ops::read_parameters(line, record, now_utc);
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
    return run_on_ports(ports, [mask, shown](Line &line, const QString &name) {
        const ops::CommandResult c = ops::erase(line, mask);
        return after_command(
            line, name, c, QStringLiteral("%1 data erased").arg(shown),
            QStringLiteral("the logger did not confirm the erase of %1 data").arg(shown), nullptr);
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
} // namespace kalvor::cli
