/*
 * Implements the command-line operations other than the download: info, config, recording start
 * and stop, set-time, erase and ports. Options are checked before run_on_ports is called, so a
 * usage error returns ExitUsage without any port being used. Each per-logger job is a lambda that
 * gets an open Line and the port's name and returns a JobResult with an exit code and a summary.
 * Commands that change the logger end in after_command, which reads the parameters back and picks
 * the exit code from the command's outcome and that read-back. Config reads the current settings
 * first and fills every setting that was not asked for from them.
 */
#include "cli/commands.h"

#include "cli/cli.h"
#include "cli/download_all.h"
#include "cli/info_file_words.h"
#include "cli/output.h"
#include "cli/overview.h"
#include "cli/ports.h"
#include "device/data_file.h"
#include "device/memory_map.h"
#include "device/overview_math.h"
#include "device/settings_table.h"
#include "link/line.h"
#include "ops/commands.h"
#include "ops/port.h"
#include "ops/readout.h"
#include "proto/frames.h"

#include <QDir>
#include <QJsonDocument>
#include <QLocale>
#include <algorithm>
#include <optional>

namespace kalvor::cli {

namespace {

// Why the logger did not confirm a command ("it did not acknowledge the command").
QString why_unconfirmed(const ops::CommandResult &c) {
    // Names the frame the logger failed on in the reason text.
    const QString frame = c.frame == ops::CommandFrame::Handshake ? QStringLiteral("handshake")
                                                                  : QStringLiteral("command");
    // Confirmed and PortLost give no reason, because after_command handles both without calling
    // this.
    switch (c.outcome) {
    case ops::CommandOutcome::Confirmed:
    case ops::CommandOutcome::PortLost:
        return QString();
    case ops::CommandOutcome::NoAck:
        return QStringLiteral("it did not acknowledge the %1").arg(frame);
    case ops::CommandOutcome::CutAck:
        // For example, an acknowledge cut after 3 bytes reads "cut short, 3 of N bytes", where N
        // is kAckSize.
        return QStringLiteral("its acknowledge of the %1 was cut short, %2 of %3 bytes")
            .arg(frame)
            .arg(c.ack_bytes)
            .arg(kAckSize);
    case ops::CommandOutcome::Refused:
        // The status is shown as two upper-case hex digits, so status 1 reads "01" and 0xab reads
        // "AB".
        return QStringLiteral("it answered the %1 with status %2")
            .arg(frame)
            .arg(QStringLiteral("%1").arg(c.status, 2, 16, QLatin1Char('0')).toUpper());
    }
    // Reached only for an outcome value outside the cases listed in the switch.
    return QString();
}

// The check texts below go into CommandWords::check and end the summary when the line is lost
// during a command.
const QString kCheckSettings =
    QStringLiteral("reconnect and look at the settings (kalvor-cli info)");
const QString kCheckState = QStringLiteral("reconnect and look at the state (kalvor-cli info)");
const QString kCheckClock =
    QStringLiteral("reconnect and look at the device time (kalvor-cli info)");

// How a command's result is worded.
struct CommandWords {
    // The part before the first ';' is used alone when the read-back fails; the full text is
    // followed by the show callback's text on success.
    QString done;    // "light data erased", "recording started; state "
    // The reason in parentheses is put in front of the first ';', or at the end when there is
    // none.
    QString refused; // "the logger did not confirm ..."; a "; ..." part follows the reason
    QString what;    // "the erase of light data": for a line lost during the command
    QString check;   // how to find out whether it took effect
};

// Reads the parameters after a command, so the output shows what the logger now holds. A
// command the logger confirmed is reported as done, also when only the reading back fails.
JobResult after_command(Line &line, const QString &name, const ops::CommandResult &c,
                        const CommandWords &words,
                        const std::function<QString(const DeviceRecord &)> &show) {
    // The order of the checks sets the exit code: line lost gives ExitNoAnswer, then unconfirmed
    // gives ExitFailed or ExitNoAnswer, then a failed read-back gives ExitDoneUnread, else ExitOk.
    JobResult j;
    // With the line lost, no read-back is tried and the summary says the effect is unknown.
    if (c.port_lost()) {
        j.code = ExitNoAnswer;
        j.summary = QStringLiteral("the connection to %1 was lost (%2) during %3, which may or "
                                   "may not have taken effect; check the cable, then %4")
                        .arg(name, c.lost_reason, words.what, words.check);
        return j;
    }
    DeviceRecord record;
    const ops::ReadoutResult r = ops::read_parameters(line, record, now_utc);
    if (!c.confirmed()) {
        // No acknowledge to the handshake means the logger did not answer at all, so that case
        // exits with ExitNoAnswer; every other unconfirmed outcome exits with ExitFailed.
        const bool silent =
            c.outcome == ops::CommandOutcome::NoAck && c.frame == ops::CommandFrame::Handshake;
        j.code = silent ? ExitNoAnswer : ExitFailed;
        // "...the configuration (it answered the command with status 01); check it..."
        const int cut = words.refused.indexOf(QLatin1Char(';'));
        const QString why = QStringLiteral(" (%1)").arg(why_unconfirmed(c));
        j.summary =
            cut < 0 ? words.refused + why : words.refused.left(cut) + why + words.refused.mid(cut);
        return j;
    }
    // The command took effect, so readout_failed's code is replaced by ExitDoneUnread. With
    // "recording started; state " the summary begins "recording started; reading the logger back
    // failed: ...".
    if (!r.ok()) {
        j = readout_failed(r, name);
        j.code = ExitDoneUnread;
        j.summary = QStringLiteral("%1; reading the logger back failed: %2")
                        .arg(words.done.section(QLatin1Char(';'), 0, 0), j.summary);
        return j;
    }
    print_readout_warnings(name, r);
    // For example "recording started; state " followed by the state text that show returns.
    j.summary = words.done + (show ? show(record) : QString());
    return j;
}

// The code of an option's word from the setting's table (case ignored), or an error
// naming the words it takes.
bool pick(const Parsed &p, const QString &option, Setting setting, std::optional<quint8> *code,
          QString *error) {
    // An option that was not given leaves *code as it was and counts as success.
    if (!p.has(option)) {
        return true;
    }
    const QString given = p.value(option);
    // A word that matches a choice sets its code; otherwise the error lists every word the
    // setting's table holds.
    if (const SettingChoice *c = choice_by_value(setting, given)) {
        *code = c->code;
        return true;
    }
    int count = 0;
    const SettingChoice *choices = setting_choices(setting, &count);
    QStringList words;
    for (int i = 0; i < count; ++i) {
        words << QString::fromUtf8(choices[i].value);
    }
    // On and off in the order a technician says them.
    if (setting == Setting::OnOff) {
        std::reverse(words.begin(), words.end());
    }
    *error = QStringLiteral("--%1 takes %2, not \"%3\"")
                 .arg(option, words.join(QLatin1Char('|')), given);
    return false;
}

// A sensor's switch: on or off.
bool pick_switch(const Parsed &p, const QString &option, std::optional<bool> *on, QString *error) {
    std::optional<quint8> code;
    if (!pick(p, option, Setting::OnOff, &code, error)) {
        return false;
    }
    if (code) {
        *on = *code != 0;
    }
    return true;
}

// Each field stays empty unless its option was given; empty means "keep what the logger has".
struct ConfigChange {
    std::optional<bool> acc, mag, light, temp;
    std::optional<quint8> acc_rate, acc_range, mag_rate, mag_resolution;
};

// The && chain stops at the first bad option, so *error names only that one.
bool parse_config(const Parsed &p, ConfigChange *c, QString *error) {
    return pick_switch(p, QStringLiteral("acc"), &c->acc, error) &&
           pick_switch(p, QStringLiteral("mag"), &c->mag, error) &&
           pick_switch(p, QStringLiteral("light"), &c->light, error) &&
           pick_switch(p, QStringLiteral("temp"), &c->temp, error) &&
           pick(p, QStringLiteral("acc-rate"), Setting::AccRate, &c->acc_rate, error) &&
           pick(p, QStringLiteral("acc-range"), Setting::AccRange, &c->acc_range, error) &&
           pick(p, QStringLiteral("mag-rate"), Setting::MagRate, &c->mag_rate, error) &&
           pick(p, QStringLiteral("mag-res"), Setting::MagResolution, &c->mag_resolution, error);
}

// The settings the logger uses now, each where the read-out delivered a value the logger
// can hold; absent where it did not.
struct KnownSettings {
    std::optional<quint8> device_mode; // the four sensor bits
    std::optional<quint8> acc_rate, acc_range, mag_rate, mag_resolution;
};

// A value the read-out did not deliver, or one that matches no choice, leaves that field empty.
// settings_to_write then asks for the option instead of guessing.
KnownSettings current_settings(const DeviceRecord &r) {
    KnownSettings k;
    const std::optional<quint8> mode = mode_byte(
        effective_value(r.qv_user_parameter_device_mode, r.qv_factory_parameter_device_mode));
    // A mode byte of 0xFF is treated like no value, so device_mode stays empty.
    if (mode && *mode != 0xFF) {
        // Only the four sensor bits are kept; any other bit of the mode byte is dropped.
        quint8 bits = 0;
        for (int n : {SensorAcc, SensorMag, SensorLight, SensorTemp}) {
            bits |= *mode & sensor_info(n)->bit;
        }
        k.device_mode = bits;
    }
    // Maps the text the read-out shows back to the choice's code; text that matches no choice
    // gives no code.
    const auto code = [](Setting setting, const DeviceRecord::Text &user,
                         const DeviceRecord::Text &factory) -> std::optional<quint8> {
        const std::optional<QString> shown = effective_value(user, factory);
        const SettingChoice *c = shown ? choice_by_shown(setting, *shown) : nullptr;
        return c ? std::optional<quint8>(c->code) : std::nullopt;
    };
    k.acc_rate = code(Setting::AccRate, r.qv_user_parameter_acc_sample_rate,
                      r.qv_factory_parameter_acc_sample_rate);
    k.acc_range = code(Setting::AccRange, r.qv_user_parameter_acc_range_select,
                       r.qv_factory_parameter_acc_range_select);
    k.mag_rate = code(Setting::MagRate, r.qv_user_parameter_mag_sample_rate,
                      r.qv_factory_parameter_mag_sample_rate);
    k.mag_resolution = code(Setting::MagResolution, r.qv_user_parameter_mag_resolution,
                            r.qv_factory_parameter_mag_resolution);
    return k;
}

// The settings to write: what was asked, the rest as the logger has it. Empty when a
// setting that was not asked for is unknown; *missing then names the options to give.
std::optional<ops::UserSettings>
settings_to_write(const KnownSettings &k, const ConfigChange &change, QStringList *missing) {
    ops::UserSettings s;
    // Asked wins over known. When neither is there, the option's name is added to *missing and
    // *into is left as it was.
    const auto take = [missing](const std::optional<quint8> &asked,
                                const std::optional<quint8> &known, const char *option,
                                quint8 *into) {
        if (asked) {
            *into = *asked;
        } else if (known) {
            *into = *known;
        } else {
            *missing << QStringLiteral("--%1").arg(QLatin1String(option));
        }
    };
    const struct {
        const std::optional<bool> *on;
        int sensor;
        const char *option;
    } switches[] = {{&change.acc, SensorAcc, "acc"},
                    {&change.mag, SensorMag, "mag"},
                    {&change.light, SensorLight, "light"},
                    {&change.temp, SensorTemp, "temp"}};
    // With the mode unknown, it starts from 0, and each switch not given is reported missing. For
    // example, with only --acc given, --mag, --light and --temp are asked for.
    s.device_mode = k.device_mode.value_or(0);
    for (const auto &sw : switches) {
        const quint8 bit = sensor_info(sw.sensor)->bit;
        if (*sw.on) {
            // Sets or clears only this sensor's bit, keeping the others as read.
            s.device_mode = **sw.on ? (s.device_mode | bit) : (s.device_mode & ~bit);
        } else if (!k.device_mode) {
            *missing << QStringLiteral("--%1").arg(QLatin1String(sw.option));
        }
    }
    take(change.acc_rate, k.acc_rate, "acc-rate", &s.acc_rate);
    take(change.acc_range, k.acc_range, "acc-range", &s.acc_range);
    take(change.mag_rate, k.mag_rate, "mag-rate", &s.mag_rate);
    take(change.mag_resolution, k.mag_resolution, "mag-res", &s.mag_resolution);
    // Every missing option is gathered before this return, so one message names them all.
    if (!missing->isEmpty()) {
        return std::nullopt;
    }
    return s;
}

// Shows the effective text of each setting, or "-" where the read-out had none.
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
    // Several loggers: JSON Lines, one typed object per logger, with its port.
    const bool lines = json && (ports.size() > 1 || p.has(QStringLiteral("all-ports")));
    return run_on_ports(
        ports, [json, lines, many = ports.size() > 1](Line &line, const QString &name) {
            DeviceRecord record;
            const ops::ReadoutResult r = ops::read_parameters(line, record, now_utc);
            if (!r.ok()) {
                return readout_failed(r, name);
            }
            const QList<Row> rows = overview_rows(record);
            // In lines mode the JSON object is the job's summary, marked bare, and the warnings
            // are printed before it.
            if (lines) {
                print_readout_warnings(name, r);
                JobResult j;
                j.bare = true;
                j.summary = QString::fromUtf8(
                    QJsonDocument(rows_as_typed_json(rows, name)).toJson(QJsonDocument::Compact));
                return j;
            }
            if (json) {
                out(QString::fromUtf8(
                    QJsonDocument(rows_as_json(rows, name))
                        .toJson(many ? QJsonDocument::Compact : QJsonDocument::Indented)));
            } else {
                out(rows_as_text(rows));
            }
            print_readout_warnings(name, r);
            // The text summary names the logger by its id; under --json the summary is emptied, so
            // only the JSON is printed for the logger.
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
    // Option words are checked before any port is used; a bad one ends the run with ExitUsage.
    if (!parse_config(p, &change, &error)) {
        err(QStringLiteral("kalvor-cli config: %1\n").arg(error));
        return ExitUsage;
    }
    if (!change.acc && !change.mag && !change.light && !change.temp && !change.acc_rate &&
        !change.acc_range && !change.mag_rate && !change.mag_resolution) {
        // Writing what the logger holds already would only send frames for nothing.
        err(QStringLiteral("kalvor-cli config: name at least one setting to change (--acc, "
                           "--acc-rate, --acc-range, --mag, --mag-rate, --mag-res, --light, "
                           "--temp)\n"));
        return ExitUsage;
    }
    return run_on_ports(ports, [change](Line &line, const QString &name) {
        DeviceRecord record;
        // The current settings are read first because write_config takes every setting, not only
        // the changed ones.
        const ops::ReadoutResult r = ops::read_parameters(line, record, now_utc);
        if (!r.ok()) {
            return readout_failed(r, name);
        }
        print_readout_warnings(name, r);
        QStringList missing;
        const std::optional<ops::UserSettings> s =
            settings_to_write(current_settings(record), change, &missing);
        // Nothing is sent when a setting not asked for is unknown; that logger's job fails with
        // ExitFailed.
        if (!s) {
            JobResult j;
            j.code = ExitFailed;
            j.summary = QStringLiteral("the logger did not report all its current settings; "
                                       "give %1 as well, so that no setting is written from a "
                                       "guess (nothing was written)")
                            .arg(missing.join(QLatin1Char(' ')));
            return j;
        }
        const ops::CommandResult c = ops::write_config(line, *s);
        // On success the summary reads "configuration written; now mode ..., acc. rate ..." with
        // the values read back.
        return after_command(line, name, c,
                             {QStringLiteral("configuration written; now "),
                              QStringLiteral("the logger did not confirm the configuration; check "
                                             "it with kalvor-cli info and try again"),
                              QStringLiteral("the writing of the configuration"), kCheckSettings},
                             settings_line);
    });
}

int cmd_recording(bool activate, const QStringList &ports) {
    return run_on_ports(ports, [activate](Line &line, const QString &name) {
        // Nothing is read before the command; after_command reads the state back and shows it
        // after "state ".
        const ops::CommandResult c = ops::set_recording(line, activate);
        return after_command(
            line, name, c,
            {activate ? QStringLiteral("recording started; state ")
                      : QStringLiteral("recording stopped; state "),
             activate ? QStringLiteral("the logger did not confirm the start of recording")
                      : QStringLiteral("the logger did not confirm the stop of recording"),
             activate ? QStringLiteral("the start of recording")
                      : QStringLiteral("the stop of recording"),
             kCheckState},
            [](const DeviceRecord &r) { return text_or_empty(r.qv_logger_stateactive_standby); });
    });
}

int cmd_set_time(const Parsed &p, const QStringList &ports) {
    const bool info = p.has(QStringLiteral("info-file"));
    const QString folder = folder_option(p);
    const bool by_logger = p.has(QStringLiteral("by-logger"));
    // An information file needs a folder. An empty folder here fails with ExitUsage before any
    // port is used.
    if (info && folder.isEmpty()) {
        err(QStringLiteral("kalvor-cli set-time: the home folder is unknown, so there is no "
                           "Documents folder; name the folder with --out\n"));
        return ExitUsage;
    }
    return run_on_ports(ports, [info, folder, by_logger](Line &line, const QString &name) {
        const ops::CommandResult c = ops::set_clock(line, now_utc);
        // A clock setting that was not confirmed, or a lost line, is worded by after_command; its
        // empty done text is never used on those paths.
        if (!c.confirmed()) {
            return after_command(line, name, c,
                                 {QString(),
                                  QStringLiteral("the logger did not confirm the clock setting"),
                                  QStringLiteral("the clock setting"), kCheckClock},
                                 nullptr);
        }
        // The time sent is shown in UTC in a fixed day.month.year form, whatever the system
        // locale.
        const QString done = QStringLiteral("clock set to %1 UTC")
                                 .arg(QLocale::c().toString(c.time_set.toUTC(),
                                                            QStringLiteral("dd.MM.yyyy hh:mm:ss")));
        // The read-back is done here rather than in after_command because the record is also
        // needed for the information file.
        DeviceRecord record;
        const ops::ReadoutResult r = ops::read_parameters(line, record, now_utc);
        if (!r.ok()) {
            JobResult j = readout_failed(r, name);
            j.code = ExitDoneUnread;
            j.summary =
                QStringLiteral("%1; reading the logger back failed: %2").arg(done, j.summary);
            return j;
        }
        print_readout_warnings(name, r);
        JobResult j;
        j.summary = done;
        if (info) {
            // With Refuse, no file is written from a record that lacks values; the job then fails
            // even though the clock was set.
            const InfoFileWrite f = write_info_file(
                record, now_utc(),
                files_folder(folder, by_logger, record.qv_device_vl_id.value_or(QString()),
                             r.requested_utc),
                IncompleteRecord::Refuse);
            if (f.outcome == InfoFileWrite::Outcome::Incomplete) {
                j.code = ExitFailed;
                j.summary += QStringLiteral("; the information file was not written: the "
                                            "read-out did not deliver every value, so these rows "
                                            "would be empty: %1; read the logger again")
                                 .arg(info_file_empty_rows(f));
                return j;
            }
            if (!f.written()) {
                j.code = ExitFailed;
                j.summary += QStringLiteral("; ") + info_file_failure(f);
                return j;
            }
            j.summary += QStringLiteral("; information file ") + QDir::toNativeSeparators(f.path);
            // When the requested name was taken, the summary gives both the name used and the
            // taken one.
            if (f.took_free_name()) {
                j.summary += QStringLiteral(" (%1 was taken)")
                                 .arg(QDir::toNativeSeparators(f.requested_path));
            }
        }
        return j;
    });
}

int cmd_erase(const Parsed &p, const QStringList &ports) {
    // Exactly one positional argument is required: a sensor name or "all".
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
    // Without --yes nothing is sent and the run ends with ExitUsage.
    if (!p.has(QStringLiteral("yes"))) {
        err(QStringLiteral("kalvor-cli erase: this deletes %1 data on the logger for good; add "
                           "--yes to confirm\n")
                .arg(shown));
        return ExitUsage;
    }
    return run_on_ports(ports, [mask, shown](Line &line, const QString &name) {
        const ops::CommandResult c = ops::erase(line, mask);
        return after_command(
            line, name, c,
            {QStringLiteral("%1 data erased").arg(shown),
             QStringLiteral("the logger did not confirm the erase of %1 data").arg(shown),
             QStringLiteral("the erase of %1 data").arg(shown),
             QStringLiteral("reconnect and look at the written sectors (kalvor-cli info)")},
            nullptr);
    });
}

QString port_about(const ops::PortEntry &e) {
    // A port offered through the environment gets fixed text, without the system's details.
    if (e.from_environment) {
        return QStringLiteral("Offered through KALVOR_PORTS");
    }
    // Four lower-case hex digits with leading zeros, so 0x403 reads "0403".
    const auto hex4 = [](quint16 id) {
        return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
    };
    const QString usb = e.has_usb_ids ? QStringLiteral("USB ") + hex4(e.vendor_id) +
                                            QLatin1Char(':') + hex4(e.product_id)
                                      : QString();
    // Absent parts are empty strings here; removeAll drops them below before joining.
    QStringList parts{e.description,
                      e.manufacturer.isEmpty() ? QString() : "Manufacturer: " + e.manufacturer,
                      usb};
    if (!e.serial_number.isEmpty()) {
        // "serial number" is lower-case after the USB identity and capitalised when no USB
        // identity is shown.
        parts << (usb.isEmpty() ? QStringLiteral("Serial number ")
                                : QStringLiteral("serial number ")) +
                     e.serial_number;
    }
    parts.removeAll(QString());
    if (parts.isEmpty()) {
        return QStringLiteral("The system knows nothing more about this port");
    }
    // One line: a description on several lines too.
    return parts.join(QStringLiteral(", ")).replace(QLatin1Char('\n'), QStringLiteral(", "));
}

// Prints one line per port, its name, a tab, then port_about's text, and returns ExitOk.
int cmd_ports() {
    for (const ops::PortEntry &e : ops::list_ports()) {
        out(e.name + QLatin1Char('\t') + port_about(e) + QLatin1Char('\n'));
    }
    return ExitOk;
}
} // namespace kalvor::cli
