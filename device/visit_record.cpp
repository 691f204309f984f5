/*
 * Builds the JSON record of one service visit and keeps it saved in a single file. start_visit
 * turns a logger read-out into a VisitRecord with its IDs, versions, first-readout times,
 * counters, block counts and arrival settings. Its later sections keep their defaults: the
 * departure state, the last readout and the lists of downloads, erases, clock settings, config
 * writes and activations. visit_record_json serialises the whole record in a fixed key order
 * through JsonWriter, which tracks nesting and commas itself. VisitRecordFile creates a new file
 * on the first successful save and replaces that same file on each later save.
 */
#include "device/visit_record.h"

#include "device/chunk_decoder.h"
#include "device/data_file.h"
#include "device/memory_map.h"
#include "proto/frames.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <vector>

namespace kalvor {

namespace {

struct OutcomeName {
    VisitOutcome outcome;
    const char *key;
};

// Searched linearly in both directions by outcome_key and outcome_from_key.
constexpr OutcomeName kOutcomes[] = {
    {VisitOutcome::NoData, "no_data"},  {VisitOutcome::Complete, "complete"},
    {VisitOutcome::Stopped, "stopped"}, {VisitOutcome::Incomplete, "incomplete"},
    {VisitOutcome::Failed, "failed"},
};

struct CauseName {
    VisitCause cause;
    const char *key;
};

// Searched by cause_key only; unlisted causes map to an empty key.
constexpr CauseName kCauses[] = {
    {VisitCause::BadBlock, "bad_block"},   {VisitCause::NoCount, "no_count"},
    {VisitCause::PortLost, "port_lost"},   {VisitCause::FileCreate, "file_create"},
    {VisitCause::FileWrite, "file_write"}, {VisitCause::FileMismatch, "file_mismatch"},
};

// Writes JSON as it goes: keys in the order written, two spaces per level, every member
// and element on a line of its own, empty objects and arrays as {} and [].
class JsonWriter {
public:
    // Each open must be matched by a close with the matching bracket, since close pops the nesting
    // stack that item and newline rely on.
    void open(const char *key, char bracket) {
        item(key);
        m_out += bracket;
        m_empty.push_back(true);
    }
    void close(char bracket) {
        // A container that got members closes on its own line at the parent's indent. Example:
        // open(nullptr,'{'), number("a",1), close('}') writes {, then a newline with two spaces
        // and "a": 1, then a newline with no indent and }.
        const bool empty = m_empty.back();
        m_empty.pop_back();
        if (!empty) {
            newline();
        }
        m_out += bracket;
    }
    void null(const char *key) {
        item(key);
        m_out += "null";
    }
    void boolean(const char *key, bool v) {
        item(key);
        m_out += v ? "true" : "false";
    }
    void number(const char *key, qint64 v) {
        item(key);
        m_out += QByteArray::number(v);
    }
    void text(const char *key, const QString &v) {
        item(key);
        m_out += quoted(v);
    }
    // A number with a fraction, in the shortest form that gives it back: 3.62, 3.6.
    void decimal(const char *key, const std::optional<double> &v) {
        if (!v) {
            null(key);
            return;
        }
        item(key);
        // 'g' with 15 significant digits drops trailing zeros, so 3.62 prints as 3.62.
        m_out += QByteArray::number(*v, 'g', 15);
    }
    // Any optional integer type is widened to qint64; an absent value becomes null.
    template <typename T> void number(const char *key, const std::optional<T> &v) {
        if (v) {
            number(key, static_cast<qint64>(*v));
        } else {
            null(key);
        }
    }
    void text(const char *key, const std::optional<QString> &v) {
        if (v) {
            text(key, *v);
        } else {
            null(key);
        }
    }
    void boolean(const char *key, const std::optional<bool> &v) {
        if (v) {
            boolean(key, *v);
        } else {
            null(key);
        }
    }
    void time(const char *key, const QDateTime &utc) {
        if (utc.isValid()) {
            // The C locale keeps the digits independent of the system locale; seconds only,
            // converted to UTC and marked with Z.
            text(key, QLocale::c().toString(utc.toUTC(), QStringLiteral("yyyy-MM-dd'T'hh:mm:ss")) +
                          QLatin1Char('Z'));
        } else {
            null(key);
        }
    }
    // Adds only the final newline; every opened container must already be closed.
    QByteArray finish() { return m_out + '\n'; }

private:
    void newline() {
        m_out += '\n';
        m_out += QByteArray(2 * static_cast<int>(m_empty.size()), ' ');
    }
    void item(const char *key) {
        if (!m_empty.empty()) {
            // A comma goes before every member but the first of its container. The root has no
            // container, so it gets neither comma nor newline.
            if (!m_empty.back()) {
                m_out += ',';
            }
            m_empty.back() = false;
            newline();
        }
        // A null key is used for array elements and the root object.
        if (key) {
            m_out += quoted(QLatin1String(key));
            m_out += ": ";
        }
    }
    // Quotes and backslashes escaped, control characters (C0, DEL and C1) as \u escapes,
    // a lone surrogate as its \u escape; everything else as UTF-8.
    static QByteArray quoted(const QString &s) {
        QString out(QLatin1Char('"'));
        for (int i = 0; i < s.size(); ++i) {
            // Works on UTF-16 units, so characters outside the BMP arrive as two units.
            const ushort u = s.at(i).unicode();
            switch (u) {
            case '"':
                out += QLatin1String("\\\"");
                continue;
            case '\\':
                out += QLatin1String("\\\\");
                continue;
            case '\b':
                out += QLatin1String("\\b");
                continue;
            case '\f':
                out += QLatin1String("\\f");
                continue;
            case '\n':
                out += QLatin1String("\\n");
                continue;
            case '\r':
                out += QLatin1String("\\r");
                continue;
            case '\t':
                out += QLatin1String("\\t");
                continue;
            default:
                break;
            }
            // A high surrogate followed by a low one is copied as a pair, so toUtf8 encodes the
            // whole character. An unpaired surrogate is escaped because it has no UTF-8 form.
            const bool pair = QChar::isHighSurrogate(u) && i + 1 < s.size() &&
                              QChar::isLowSurrogate(s.at(i + 1).unicode());
            if (pair) {
                out += s.at(i);
                out += s.at(++i);
            } else if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || QChar::isSurrogate(u)) {
                out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
            } else {
                out += s.at(i);
            }
        }
        out += QLatin1Char('"');
        return out.toUtf8();
    }

    QByteArray m_out;
    std::vector<bool> m_empty; // per open object or array: nothing in it yet
};

QDateTime from_device_time(quint32 device_time) {
    // Adding kDeviceEpochOffset turns the logger's seconds into Unix seconds.
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(device_time) + kDeviceEpochOffset,
                                         Qt::UTC);
}

std::optional<quint32> decimal(const VisitText &t) {
    // At most ten characters, all ASCII digits, so toULongLong cannot overflow. Signs, spaces and
    // empty text give nullopt, and "4294967296" fails the range check.
    if (!t || t->isEmpty() || t->size() > 10) {
        return std::nullopt;
    }
    for (const QChar c : *t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    const qulonglong v = t->toULongLong();
    if (v > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<quint32>(v);
}

void write_settings(JsonWriter &w, const VisitSettings &s) {
    w.text("device_mode", s.device_mode);
    w.text("acc_sample_rate", s.acc_sample_rate);
    w.text("acc_range", s.acc_range);
    w.text("mag_sample_rate", s.mag_sample_rate);
    w.text("mag_resolution", s.mag_resolution);
}

void write_state(JsonWriter &w, const char *key, const std::optional<VisitState> &state) {
    if (!state) {
        w.null(key);
        return;
    }
    w.open(key, '{');
    w.text("recording", state->recording);
    write_settings(w, state->settings);
    w.close('}');
}

void write_block_counts(JsonWriter &w, const VisitBlockCounts &counts) {
    w.open("block_counts", '{');
    for (std::size_t i = 0; i < kVisitCountSensors.size(); ++i) {
        // Keys are the sensor names in kVisitCountSensors order; a count not reported is written
        // as null.
        w.number(sensor_info(kVisitCountSensors[i])->name, counts[i]);
    }
    w.close('}');
}

void write_last_readout(JsonWriter &w, const std::optional<VisitReadout> &r) {
    if (!r) {
        w.null("last_readout");
        return;
    }
    w.open("last_readout", '{');
    w.time("pc_time_utc", r->pc_time_utc);
    w.number("logger_time", r->logger_time);
    // An invalid QDateTime makes time() write null when the logger time is absent.
    w.time("logger_time_utc", r->logger_time ? from_device_time(*r->logger_time) : QDateTime());
    w.number("drift_seconds", r->drift_seconds());
    w.boolean("clock_running", r->clock_running);
    w.text("voltage", r->voltage);
    w.decimal("voltage_v", voltage_volts(r->voltage));
    w.text("temperature", r->temperature);
    write_block_counts(w, r->block_counts);
    w.close('}');
}

void write_version(JsonWriter &w, const char *key, const VisitVersion &v) {
    w.open(key, '{');
    w.text("version", v.version);
    w.text("date", v.date);
    w.text("description", v.description);
    w.close('}');
}

void write_counters(JsonWriter &w, const char *key, const std::array<const char *, 7> &keys,
                    const std::array<std::optional<quint32>, 7> &values) {
    w.open(key, '{');
    for (std::size_t i = 0; i < keys.size(); ++i) {
        w.number(keys[i], values[i]);
    }
    w.close('}');
}

void write_download(JsonWriter &w, const VisitDownload &d) {
    const SensorInfo *info = sensor_info(d.sensor);
    w.open(nullptr, '{');
    w.time("time_utc", d.time_utc);
    if (info) {
        w.text("sensor", QString::fromLatin1(info->name));
    } else {
        w.null("sensor");
    }
    w.number("sensor_number", d.sensor);
    w.number("block_count", d.block_count);
    w.number("first_block", d.first_block);
    w.number("blocks_saved", d.blocks_saved);
    w.number("retries", d.retries);
    w.number("failures", d.failures);
    // An empty file name is written as null, not as an empty string.
    if (d.file.isEmpty()) {
        w.null("file");
    } else {
        w.text("file", d.file);
    }
    w.number("file_bytes", d.file_bytes);
    w.boolean("continued", d.continued);
    w.text("outcome", QString::fromLatin1(outcome_key(d.outcome)));
    w.number("next_block", d.next_block);
    if (d.cause) {
        w.text("cause", QString::fromLatin1(cause_key(*d.cause)));
    } else {
        w.null("cause");
    }
    w.close('}');
}

void write_erase(JsonWriter &w, const VisitErase &e) {
    w.open(nullptr, '{');
    w.time("time_utc", e.time_utc);
    w.number("mask", e.mask);
    w.open("sensors", '[');
    // The names are recovered from the mask bits, in sensor order from acc to temp.
    for (int n = SensorAcc; n <= SensorTemp; ++n) {
        const SensorInfo *info = sensor_info(n);
        if (info && (e.mask & info->bit) != 0) {
            w.text(nullptr, QString::fromLatin1(info->name));
        }
    }
    w.close(']');
    // An unanswered prompt is written as confirmed false; answered tells it apart from a refusal.
    w.boolean("confirmed", e.confirmed.value_or(false));
    w.boolean("answered", e.confirmed.has_value());
    w.close('}');
}

void write_clock(JsonWriter &w, const VisitClockSetting &c) {
    w.open(nullptr, '{');
    w.time("time_utc", c.time_utc);
    w.number("time_set", c.time_set);
    // Written as null when no time was set, as in last_readout.
    w.time("time_set_utc", c.time_set ? from_device_time(*c.time_set) : QDateTime());
    w.number("drift_before_seconds", c.drift_before_seconds);
    w.boolean("confirmed", c.confirmed.value_or(false));
    w.boolean("answered", c.confirmed.has_value());
    w.close('}');
}

void write_config(JsonWriter &w, const VisitConfigWrite &c) {
    w.open(nullptr, '{');
    w.time("time_utc", c.time_utc);
    w.open("settings", '{');
    write_settings(w, c.written);
    w.close('}');
    w.boolean("confirmed", c.confirmed);
    w.close('}');
}

void write_activation(JsonWriter &w, const VisitActivation &a) {
    w.open(nullptr, '{');
    w.time("time_utc", a.time_utc);
    w.boolean("recording_on", a.recording_on);
    w.boolean("confirmed", a.confirmed);
    w.close('}');
}

template <typename T, typename F>
void write_list(JsonWriter &w, const char *key, const QList<T> &list, F each) {
    w.open(key, '[');
    for (const T &entry : list) {
        // An empty list gives [] because close sees nothing written.
        each(w, entry);
    }
    w.close(']');
}

} // namespace

const char *outcome_key(VisitOutcome outcome) {
    for (const OutcomeName &o : kOutcomes) {
        if (o.outcome == outcome) {
            return o.key;
        }
    }
    // An enum value not in the table is reported as "failed".
    return "failed";
}

std::optional<VisitOutcome> outcome_from_key(const QString &key) {
    for (const OutcomeName &o : kOutcomes) {
        if (key == QLatin1String(o.key)) {
            return o.outcome;
        }
    }
    return std::nullopt;
}

const char *cause_key(VisitCause cause) {
    for (const CauseName &c : kCauses) {
        if (c.cause == cause) {
            return c.key;
        }
    }
    return "";
}

VisitOutcome worse(VisitOutcome a, VisitOutcome b) {
    // The larger underlying value counts as worse; on a tie a is returned.
    return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

std::optional<qint64> VisitReadout::drift_seconds() const {
    if (!logger_time || !pc_time_utc.isValid()) {
        return std::nullopt;
    }
    // Logger time in Unix seconds minus PC seconds: positive means the logger runs ahead, for
    // example 1000 against 990 gives +10.
    return static_cast<qint64>(*logger_time) + kDeviceEpochOffset - pc_time_utc.toSecsSinceEpoch();
}

std::optional<bool> clock_runs(std::optional<quint32> logger_then, const QDateTime &pc_then,
                               std::optional<quint32> logger_now, const QDateTime &pc_now) {
    if (!logger_then || !logger_now || !pc_then.isValid() || !pc_now.isValid()) {
        return std::nullopt;
    }
    // Fewer than kClockJudgeSeconds of PC time between the readouts, or a PC time that went back,
    // is too short to judge.
    if (pc_then.msecsTo(pc_now) < kClockJudgeSeconds * 1000) {
        return std::nullopt;
    }
    // The clock counts as running only if the logger time increased.
    return *logger_now > *logger_then;
}

std::optional<double> voltage_volts(const VisitText &voltage) {
    if (!voltage || !voltage->endsWith(QLatin1String(" V"))) {
        return std::nullopt;
    }
    const QString number = voltage->left(voltage->size() - 2);
    for (const QChar c : number) {
        if (c != QLatin1Char('.') && (c < QLatin1Char('0') || c > QLatin1Char('9'))) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const double v = QLocale::c().toDouble(number, &ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

VisitBlockCounts visit_block_counts(const DeviceRecord &rec) {
    using R = DeviceRecord;
    static constexpr std::array<VisitText R::*, 4> sectors{&R::sensor1, &R::sensor2, &R::sensor4,
                                                           &R::sensor5};
    VisitBlockCounts counts;
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        // The i-th sector field pairs with the i-th entry of kVisitCountSensors. The reported
        // number is in sectors.
        const std::optional<quint32> written = decimal(rec.*sectors[i]);
        const quint32 per_block = sensor_info(kVisitCountSensors[i])->area.sectors_per_block;
        // Sectors become blocks only when they divide evenly: 40 sectors at 4 per block give 10,
        // while 41 leave the count absent. A per-block value of 0 also leaves it absent.
        if (written && per_block > 0 && *written % per_block == 0) {
            counts[i] = *written / per_block;
        }
    }
    return counts;
}

std::optional<qint64> VisitRecord::drift_seconds() const {
    if (!logger_time || !pc_time_utc.isValid()) {
        return std::nullopt;
    }
    return static_cast<qint64>(*logger_time) + kDeviceEpochOffset - pc_time_utc.toSecsSinceEpoch();
}

VisitSettings written_settings(quint8 device_mode, quint8 acc_rate, quint8 acc_range,
                               quint8 mag_rate, quint8 mag_resolution) {
    // Raw setting bytes are decoded into the same text form that visit_state reads from the
    // logger.
    return {decode_device_mode(device_mode), decode_acc_sample_rate(acc_rate),
            decode_acc_range(acc_range), decode_mag_sample_rate(mag_rate),
            decode_mag_resolution(mag_resolution)};
}

VisitState visit_state(const DeviceRecord &rec) {
    VisitState state;
    state.recording = rec.qv_logger_stateactive_standby;
    VisitSettings &s = state.settings;
    // Each setting is the effective_value of its user and factory fields.
    s.device_mode =
        effective_value(rec.qv_user_parameter_device_mode, rec.qv_factory_parameter_device_mode);
    s.acc_sample_rate = effective_value(rec.qv_user_parameter_acc_sample_rate,
                                        rec.qv_factory_parameter_acc_sample_rate);
    s.acc_range = effective_value(rec.qv_user_parameter_acc_range_select,
                                  rec.qv_factory_parameter_acc_range_select);
    s.mag_sample_rate = effective_value(rec.qv_user_parameter_mag_sample_rate,
                                        rec.qv_factory_parameter_mag_sample_rate);
    s.mag_resolution = effective_value(rec.qv_user_parameter_mag_resolution,
                                       rec.qv_factory_parameter_mag_resolution);
    return state;
}

VisitRecord start_visit(const DeviceRecord &rec, std::optional<quint32> logger_time,
                        const QDateTime &pc_utc, const QString &tool_version) {
    using R = DeviceRecord;
    // reset and irq are read at the same index in one loop, so both must keep seven entries to
    // match the counter arrays and their key lists.
    static constexpr std::array<VisitText R::*, 7> reset{&R::iwrc, &R::porc, &R::wwrc, &R::brrc,
                                                         &R::srrc, &R::ewrc, &R::eprc};
    static constexpr std::array<VisitText R::*, 7> irq{&R::nmic, &R::hfic, &R::mfic, &R::bfic,
                                                       &R::ufic, &R::svcc, &R::psvic};
    VisitRecord v;
    v.tool_version = tool_version;
    v.device_id = decimal(rec.qv_device_vl_id);
    v.production_number = decimal(rec.qv_device_prodution_number);
    v.pcb_type = rec.qv_device_pcb_type;
    v.firmware = {rec.qv_firmware_version, rec.qv_firmware_date, rec.qv_firmware_desctiption};
    v.bootloader = {rec.qv_bootloader_version, rec.qv_bootloader_date,
                    rec.qv_bootloader_firmware_desctiption};
    // Stored as UTC so the drift and the written times do not depend on the PC's time zone.
    v.pc_time_utc = pc_utc.toUTC();
    v.logger_time = logger_time;
    v.voltage = rec.qv_logger_state_main_voltage;
    v.temperature = rec.qv_logger_statetemperature;
    for (std::size_t i = 0; i < reset.size(); ++i) {
        v.reset_counters[i] = decimal(rec.*reset[i]);
        v.irq_counters[i] = decimal(rec.*irq[i]);
    }
    v.block_counts = visit_block_counts(rec);
    v.arrival = visit_state(rec);
    return v;
}

QByteArray visit_record_json(const VisitRecord &v) {
    JsonWriter w;
    // Keys appear in the order of these calls, which fixes the layout of the file.
    w.open(nullptr, '{');
    w.text("format", QStringLiteral("kalvor-drevis-visit"));
    w.number("format_version", kVisitFormatVersion);
    w.text("tool_version", v.tool_version);
    w.time("ended_utc", v.ended_utc);

    w.open("logger", '{');
    w.number("id", v.device_id);
    w.number("production_number", v.production_number);
    w.text("pcb_type", v.pcb_type);
    write_version(w, "firmware", v.firmware);
    write_version(w, "bootloader", v.bootloader);
    w.close('}');

    w.open("first_readout", '{');
    w.time("pc_time_utc", v.pc_time_utc);
    w.number("logger_time", v.logger_time);
    w.time("logger_time_utc", v.logger_time ? from_device_time(*v.logger_time) : QDateTime());
    w.number("drift_seconds", v.drift_seconds());
    w.text("voltage", v.voltage);
    w.decimal("voltage_v", voltage_volts(v.voltage));
    w.text("temperature", v.temperature);
    write_counters(w, "reset_counters", kResetCounterKeys, v.reset_counters);
    write_counters(w, "irq_counters", kIrqCounterKeys, v.irq_counters);
    write_block_counts(w, v.block_counts);
    w.close('}');

    write_state(w, "arrival", v.arrival);
    write_state(w, "departure", v.departure);
    write_last_readout(w, v.last_readout);
    write_list(w, "downloads", v.downloads, write_download);
    write_list(w, "erases", v.erases, write_erase);
    write_list(w, "clock_settings", v.clock_settings, write_clock);
    write_list(w, "config_writes", v.config_writes, write_config);
    write_list(w, "activations", v.activations, write_activation);
    w.close('}');
    return w.finish();
}

namespace {

QString visit_stem(const QString &device_id, const QDateTime &utc) {
    // The file name is the prefix, the device ID, "_Visit_" and the file_time_stamp of the start
    // time.
    return QStringLiteral("KalvorDrevis") + device_id + QStringLiteral("_Visit_") +
           file_time_stamp(utc);
}

} // namespace

QString visit_record_file_name(const QString &device_id, const QDateTime &utc) {
    return visit_stem(device_id, utc) + QStringLiteral(".json");
}

VisitRecordFile::VisitRecordFile(const QString &folder, const QString &device_id,
                                 const QDateTime &started_utc)
    : m_folder(folder), m_stem(visit_stem(device_id, started_utc)) {}

WholeFileResult VisitRecordFile::save(const VisitRecord &visit) {
    // The whole record is serialised again on every save.
    const QByteArray json = visit_record_json(visit);
    if (m_path.isEmpty()) {
        const WholeFileResult r =
            write_whole_new_file(m_folder, m_stem, QStringLiteral(".json"), json);
        if (r.ok()) {
            // The path is kept only after a successful write, so a failed first save leaves it
            // empty and the next save tries a new file again.
            m_path = r.path;
        }
        return r;
    }
    // Later saves overwrite the file the first successful save created.
    return replace_whole_file(m_path, json);
}

} // namespace kalvor
