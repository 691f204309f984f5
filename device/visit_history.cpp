/*
 * Finds the JSON visit records of the "kalvor-drevis-visit" format on disk and turns them into
 * per-logger figures. for_each_history_record_file walks the given folders in path order, meeting
 * no folder or linked file twice. parse_history_visit reads one record into a HistoryVisit through
 * RecordReader, which notes the first key of a wrong type. logger_history and FleetHistory sort
 * each logger's visits by arrival and hand them to figures, which derives the voltage trend, clock
 * drift, blocks per day, days left and attention flags. FleetHistory keeps a small trace of every
 * visit and only the two newest visits whole, so records can be added one at a time.
 */
#include "device/visit_history.h"

#include "proto/frames.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kalvor {

namespace {

// Reads the keys of one record; the first key of a wrong type is kept and the rest read on,
// so that one call tells whether the record is whole.
class RecordReader {
public:
    // Holds the first faulty key as path plus key, such as "first_readout.voltage_v". It stays
    // empty while every key read has the right type, and parse_history_visit reports it as the
    // Broken key.
    QString bad_key;

    QJsonObject object(const QJsonObject &o, const char *key, const QString &where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isObject()) {
            return v.toObject();
        }
        // An absent key and a null count as missing, not wrong. Any other type is a fault, and the
        // caller reads on from an empty object whose keys then come out missing.
        if (!v.isUndefined() && !v.isNull()) {
            fault(where, key);
        }
        return QJsonObject();
    }
    QJsonArray array(const QJsonObject &o, const char *key, const QString &where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isArray()) {
            return v.toArray();
        }
        if (!v.isUndefined() && !v.isNull()) {
            fault(where, key);
        }
        return QJsonArray();
    }
    std::optional<double> number(const QJsonObject &o, const char *key, const QString &where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isDouble() && std::isfinite(v.toDouble())) {
            return v.toDouble();
        }
        // A number key that holds a string such as "3" is a fault.
        if (!v.isUndefined() && !v.isNull()) {
            fault(where, key);
        }
        return std::nullopt;
    }
    // A whole number from `low` to `high`.
    std::optional<qint64> integer(const QJsonObject &o, const char *key, const QString &where,
                                  qint64 low, qint64 high) {
        const std::optional<double> d = number(o, key, where);
        if (!d) {
            return std::nullopt;
        }
        // Fractions and values outside low..high are faults: 2.5 anywhere, or 256 for a mask of
        // 0..255.
        if (std::floor(*d) != *d || *d < static_cast<double>(low) ||
            *d > static_cast<double>(high)) {
            fault(where, key);
            return std::nullopt;
        }
        return static_cast<qint64>(*d);
    }
    std::optional<quint32> count(const QJsonObject &o, const char *key, const QString &where) {
        // The range is 0..4294967295, so the cast to quint32 cannot wrap.
        const std::optional<qint64> v = integer(o, key, where, 0, 0xFFFFFFFFll);
        return v ? std::optional<quint32>(static_cast<quint32>(*v)) : std::nullopt;
    }
    std::optional<bool> boolean(const QJsonObject &o, const char *key, const QString &where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isBool()) {
            return v.toBool();
        }
        if (!v.isUndefined() && !v.isNull()) {
            fault(where, key);
        }
        return std::nullopt;
    }
    std::optional<QString> text(const QJsonObject &o, const char *key, const QString &where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isString()) {
            return v.toString();
        }
        if (!v.isUndefined() && !v.isNull()) {
            fault(where, key);
        }
        return std::nullopt;
    }
    // "2026-12-17T06:10:18Z"; invalid when absent or null.
    QDateTime time(const QJsonObject &o, const char *key, const QString &where) {
        const std::optional<QString> t = text(o, key, where);
        if (!t) {
            return QDateTime();
        }
        const QDateTime utc = QDateTime::fromString(*t, Qt::ISODate);
        // The text must end in 'Z'. An ISO time ending in "+01:00" parses, but it is a fault.
        if (!utc.isValid() || !t->endsWith(QLatin1Char('Z'))) {
            fault(where, key);
            return QDateTime();
        }
        return utc.toUTC();
    }
    // Blocks per sensor: an object keyed by the sensors' names.
    std::optional<SensorCounts> counts(const QJsonObject &o, const char *key,
                                       const QString &where) {
        const QJsonValue v = o.value(QLatin1String(key));
        // A missing counts object gives no value rather than counts with empty slots. The caller
        // can then tell "not counted" from "counted with gaps".
        if (v.isUndefined() || v.isNull()) {
            return std::nullopt;
        }
        if (!v.isObject()) {
            fault(where, key);
            return std::nullopt;
        }
        const QJsonObject per_sensor = v.toObject();
        // Inner faults are named with the full path: with where "first_readout." and key
        // "block_counts", a bad entry reads "first_readout.block_counts." followed by the sensor's
        // name.
        const QString inner = where + QLatin1String(key) + QLatin1Char('.');
        SensorCounts c;
        for (std::size_t i = 0; i < kHistorySensorCount; ++i) {
            // Each sensor in kHistorySensors gets its own count. A sensor name missing from the
            // object leaves that slot empty.
            c[i] = count(per_sensor, sensor_info(kHistorySensors[i])->name, inner);
        }
        return c;
    }
    void fault(const QString &where, const char *key) {
        // Only the first fault is kept. Later faults are read past, so one call still fills every
        // field it can.
        if (bad_key.isEmpty()) {
            bad_key = where + QLatin1String(key);
        }
    }
};

// Gives a sensor's position in kHistorySensors, or -1 for a sensor the history does not track.
int sensor_index(int sensor_number) {
    for (std::size_t i = 0; i < kHistorySensorCount; ++i) {
        if (kHistorySensors[i] == sensor_number) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::optional<bool> recording_from_text(const std::optional<QString> &t) {
    if (!t) {
        return std::nullopt;
    }
    // Only the prefix counts: "[1] ON" is true, and "ON" alone gives no value.
    if (t->startsWith(QLatin1String("[1]"))) {
        return true;
    }
    if (t->startsWith(QLatin1String("[0]"))) {
        return false;
    }
    return std::nullopt;
}

std::optional<quint8> mode_from_text(const std::optional<QString> &t) {
    if (!t || !t->startsWith(QLatin1String("0x"))) {
        return std::nullopt;
    }
    bool ok = false;
    // The digits after "0x" are read in base 16. Unlike mode_byte, any number of digits passes:
    // "0xF" gives 15, while "0x100" gives 256 and is refused.
    const uint v = t->mid(2).toUInt(&ok, 16);
    if (!ok || v > 0xFF) {
        return std::nullopt;
    }
    return static_cast<quint8>(v);
}

double days_between(const QDateTime &from, const QDateTime &to) {
    // The result is negative when `to` lies before `from`.
    return static_cast<double>(from.secsTo(to)) / static_cast<double>(kSecondsPerDay);
}

} // namespace

namespace {

// True when `path` is `folder` or lies inside it (both canonical).
bool inside(const QString &path, const QString &folder) {
    // The '/' check stops "/d/ab" from counting as inside "/d/a". A folder that already ends in
    // '/', such as the root "/", contains every path starting with it.
    return path == folder ||
           (path.startsWith(folder) &&
            (folder.endsWith(QLatin1Char('/')) || path.at(folder.size()) == QLatin1Char('/')));
}

class RecordWalk {
public:
    RecordWalk(QStringList roots, const std::function<bool(const QString &)> &each)
        : m_roots(std::move(roots)), m_each(each) {}

    // Walks `folder` in the order of the paths below it: a file "a.json" before a folder "a"
    // ('.' before '/'), a folder "a-b" before "a".
    bool walk(const QString &folder) {
        // Names only: a folder of ten thousand records costs a name each while it is walked.
        std::vector<QString> entries; // file names, and folder names with a '/' after them
        // The *.json filter tests the entry's own name, so links with such a name are listed too.
        // Hidden files are included.
        QDirIterator files(folder, {QStringLiteral("*.json")}, QDir::Files | QDir::Hidden);
        while (files.hasNext()) {
            files.next();
            entries.push_back(files.fileName());
        }
        QDirIterator folders(folder,
                             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        while (folders.hasNext()) {
            folders.next();
            entries.push_back(folders.fileName() + QLatin1Char('/'));
        }
        // The sort compares UTF-16 code units. '-' (0x2D) and '.' (0x2E) come before '/' (0x2F),
        // which gives the order "a-b/", "a.json", "a/".
        std::sort(entries.begin(), entries.end());
        const QString prefix =
            folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        for (const QString &entry : entries) {
            if (entry.endsWith(QLatin1Char('/'))) {
                // The '/' marker is cut off before recursing. A false from any depth ends the
                // whole walk.
                if (!walk(prefix + entry.left(entry.size() - 1))) {
                    return false;
                }
                continue;
            }
            const QString path = prefix + entry;
            // A link already met another way is skipped without calling m_each. Any false from
            // m_each stops the walk.
            if (!met_otherwise(QFileInfo(path)) && !m_each(path)) {
                return false;
            }
        }
        return true;
    }

private:
    // A link to a file: true when the walk meets that file by its own path (a *.json file in
    // a folder walked), or met it through another link already.
    bool met_otherwise(const QFileInfo &file) {
        // A plain file cannot be met twice, because the roots do not overlap and folder links are
        // not followed.
        if (!file.isSymLink()) {
            return false;
        }
        const QString target = file.canonicalFilePath();
        // A link whose target cannot be resolved gets an empty canonical path and is handed on
        // like any file.
        if (target.isEmpty()) {
            return false;
        }
        // A linked .json target inside a root is met in that root by its own path, so the link
        // adds nothing.
        if (target.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)) {
            for (const QString &root : m_roots) {
                if (inside(target, root)) {
                    return true;
                }
            }
        }
        // For a target outside every root, the first link to reach it counts and any later link to
        // it is skipped.
        if (m_linked.contains(target)) {
            return true;
        }
        m_linked.insert(target);
        return false;
    }

    QStringList m_roots; // canonical
    // Only a reference to the caller's callback is stored, so a RecordWalk must not outlive the
    // function it was given.
    const std::function<bool(const QString &)> &m_each;
    QSet<QString> m_linked; // the files met through links that lead outside
};

} // namespace

void for_each_history_record_file(const QStringList &folders,
                                  const std::function<bool(const QString &path)> &each) {
    // The folders to walk: each once, none inside another; in the order of their paths.
    QList<QPair<QString, QString>> roots; // canonical, as given
    for (const QString &folder : folders) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        // A folder that does not exist has an empty canonical path and is skipped.
        if (canonical.isEmpty()) {
            continue;
        }
        bool covered = false;
        for (int i = 0; i < roots.size() && !covered; ++i) {
            // A folder equal to one already kept, or inside one, adds nothing.
            covered = inside(canonical, roots.at(i).first);
        }
        if (covered) {
            continue;
        }
        // Kept folders that lie inside the new one are dropped. Given "/d/a" and then "/d", only
        // "/d" remains.
        for (int i = roots.size() - 1; i >= 0; --i) {
            if (inside(roots.at(i).first, canonical)) {
                roots.removeAt(i);
            }
        }
        roots.append({canonical, folder});
    }
    const auto with_slash = [](const QString &p) {
        return p.endsWith(QLatin1Char('/')) ? p : p + QLatin1Char('/');
    };
    std::sort(roots.begin(), roots.end(), [&](const auto &x, const auto &y) {
        // Roots are sorted by their given paths with a '/' added, the same rule walk uses, so
        // "/d/a-b" is walked before "/d/a".
        return with_slash(x.second) < with_slash(y.second);
    });
    QStringList canonical_roots;
    for (const auto &root : roots) {
        canonical_roots << root.first;
    }
    RecordWalk walk(canonical_roots, each);
    for (const auto &root : roots) {
        // Each root is walked under its given path, so the callback receives paths in the caller's
        // own spelling, not canonical ones.
        if (!walk.walk(root.second)) {
            return;
        }
    }
}

QStringList history_record_files(const QStringList &folders) {
    QStringList found;
    for_each_history_record_file(folders, [&found](const QString &path) {
        found.append(path);
        // Returning true keeps the walk going, so every record file is collected.
        return true;
    });
    return found;
}

std::optional<double> voltage_from_text(const QString &text) {
    // The text must end in " V", and the number uses the C locale's point. "3.61 V" gives 3.61,
    // while "3.61V" and "3,61 V" give no value.
    if (!text.endsWith(QLatin1String(" V"))) {
        return std::nullopt;
    }
    bool ok = false;
    const double v = QLocale::c().toDouble(text.left(text.size() - 2), &ok);
    if (!ok || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

HistoryParseResult parse_history_visit(const QByteArray &json, const QString &path) {
    HistoryParseResult result;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // A record cut off or spoilt on the disk still names its format near its start.
        if (error.error != QJsonParseError::NoError &&
            json.left(200).contains("\"kalvor-drevis-visit\"")) {
            result.status = HistoryParse::Broken;
        }
        return result;
    }
    const QJsonObject root = doc.object();
    // Valid JSON of another format comes back unchanged, with the status the result started with.
    if (root.value(QLatin1String("format")).toString() != QLatin1String("kalvor-drevis-visit")) {
        return result;
    }
    RecordReader r;
    const QString top;
    const std::optional<qint64> version =
        r.integer(root, "format_version", top, 0, std::numeric_limits<qint32>::max());
    // A newer format version returns before any other key is judged, so keys that version may have
    // changed do not show up as faults. An absent version is read as the current one.
    if (version && *version > kVisitFormatVersion) {
        result.status = HistoryParse::NewerFormat;
        return result;
    }
    HistoryVisit &v = result.visit;
    v.path = path;
    v.ended_utc = r.time(root, "ended_utc", top);

    const QJsonObject logger = r.object(root, "logger", top);
    // Keys inside nested objects are named with their object prefix, such as "logger.id".
    const std::optional<quint32> id = r.count(logger, "id", QStringLiteral("logger."));

    const QString fr = QStringLiteral("first_readout.");
    const QJsonObject first = r.object(root, "first_readout", top);
    v.arrived_utc = r.time(first, "pc_time_utc", fr);
    v.logger_time = r.count(first, "logger_time", fr);
    v.drift_seconds = r.integer(first, "drift_seconds", fr, std::numeric_limits<qint64>::min() / 2,
                                std::numeric_limits<qint64>::max() / 2);
    // Without a stored drift, it is derived as logger time + kDeviceEpochOffset - PC seconds at
    // arrival. A logger 100 s ahead of the PC gives +100.
    if (!v.drift_seconds && v.logger_time && v.arrived_utc.isValid()) {
        v.drift_seconds = static_cast<qint64>(*v.logger_time) + kDeviceEpochOffset -
                          v.arrived_utc.toSecsSinceEpoch();
    }
    v.voltage_v = r.number(first, "voltage_v", fr);
    const std::optional<QString> voltage_text = r.text(first, "voltage", fr);
    // A numeric voltage_v wins. Only without it is the text form, such as "3.61 V", parsed.
    if (!v.voltage_v && voltage_text) {
        v.voltage_v = voltage_from_text(*voltage_text);
    }

    // arrival_counted records that the first read-out carried counts. Only when it is false may
    // the download entries below fill the arrival counts.
    if (const std::optional<SensorCounts> c = r.counts(first, "block_counts", fr)) {
        v.arrival_counts = *c;
        v.arrival_counted = true;
    }

    const QString de = QStringLiteral("departure.");
    const QJsonObject departure = r.object(root, "departure", top);
    v.left_recording = recording_from_text(r.text(departure, "recording", de));
    v.departure_mode = mode_from_text(r.text(departure, "device_mode", de));
    const QString lr = QStringLiteral("last_readout.");
    const QJsonObject last = r.object(root, "last_readout", top);
    v.clock_running = r.boolean(last, "clock_running", lr);
    const std::optional<SensorCounts> departure_counts = r.counts(last, "block_counts", lr);

    SensorCounts last_download_counts;
    const QJsonArray downloads = r.array(root, "downloads", top);
    for (int n = 0; n < downloads.size(); ++n) {
        const QString where = QStringLiteral("downloads[%1].").arg(n);
        // An entry that is not an object is named "downloads[n]" with an empty key and skipped.
        if (!downloads.at(n).isObject()) {
            r.fault(QStringLiteral("downloads[%1]").arg(n), "");
            continue;
        }
        const QJsonObject d = downloads.at(n).toObject();
        const std::optional<qint64> sensor = r.integer(d, "sensor_number", where, 1, 5);
        const std::optional<QString> outcome_text = r.text(d, "outcome", where);
        const std::optional<VisitOutcome> outcome =
            outcome_text ? outcome_from_key(*outcome_text) : std::nullopt;
        // An outcome text that outcome_from_key does not know is a fault, and the entry is then
        // skipped.
        if (outcome_text && !outcome) {
            r.fault(where, "outcome");
        }
        const std::optional<quint32> block_count = r.count(d, "block_count", where);
        const std::optional<quint32> first_block = r.count(d, "first_block", where);
        const std::optional<quint32> next_block = r.count(d, "next_block", where);
        const int i = sensor ? sensor_index(static_cast<int>(*sensor)) : -1;
        // An entry without a tracked sensor or a known outcome is skipped, after all its keys have
        // been checked.
        if (i < 0 || !outcome) {
            continue;
        }
        const auto s = static_cast<std::size_t>(i);
        // The first download of a sensor that carries a count supplies its arrival count. Later
        // entries for the same sensor leave it alone.
        if (!v.arrival_counted && !v.last_downloads[s] && block_count) {
            v.arrival_counts[s] = block_count;
        }
        if (block_count) {
            last_download_counts[s] = block_count;
        }
        // Later entries replace earlier ones, so each sensor keeps its last download. A missing
        // first_block counts as 1.
        v.last_downloads[s] = HistoryDownload{*outcome, first_block.value_or(1), next_block};
    }

    const QJsonArray erases = r.array(root, "erases", top);
    for (int n = 0; n < erases.size(); ++n) {
        const QString where = QStringLiteral("erases[%1].").arg(n);
        // An entry that is not an object becomes an empty object. Its keys read as missing, so the
        // entry raises no fault and is skipped.
        const QJsonObject e = erases.at(n).toObject();
        const std::optional<qint64> mask = r.integer(e, "mask", where, 0, 0xFF);
        // Only an erase with a mask and confirmed true counts. Each sensor whose bit is set in the
        // mask is marked erased, so 0xFF marks all of them.
        if (!mask || !r.boolean(e, "confirmed", where).value_or(false)) {
            continue;
        }
        for (std::size_t s = 0; s < kHistorySensorCount; ++s) {
            if ((*mask & sensor_info(kHistorySensors[s])->bit) != 0) {
                v.erased[s] = true;
            }
        }
    }

    const QJsonArray clocks = r.array(root, "clock_settings", top);
    for (int n = 0; n < clocks.size(); ++n) {
        const QString where = QStringLiteral("clock_settings[%1].").arg(n);
        const QJsonObject c = clocks.at(n).toObject();
        const QDateTime when = r.time(c, "time_utc", where);
        const std::optional<quint32> set_to = r.count(c, "time_set", where);
        // A later confirmed setting overwrites an earlier one, so the last one in array order is
        // kept.
        if (r.boolean(c, "confirmed", where).value_or(false) && when.isValid() && set_to) {
            v.clock_set_utc = when;
            v.clock_set_to = set_to;
        }
    }

    for (std::size_t s = 0; s < kHistorySensorCount; ++s) {
        // The departure counts come from the first of these that exists: the last read-out's
        // counts, then 0 after an erase, then the latest download's count, then the arrival count.
        // When the last read-out has counts, its empty slots stay empty even for an erased sensor.
        if (departure_counts) {
            v.departure_counts[s] = (*departure_counts)[s];
        } else if (v.erased[s]) {
            v.departure_counts[s] = 0u;
        } else if (last_download_counts[s]) {
            v.departure_counts[s] = last_download_counts[s];
        } else if (v.arrival_counted) {
            v.departure_counts[s] = v.arrival_counts[s];
        }
    }

    // The checks run in this order: a wrong-typed key, then a missing ID, then a missing arrival
    // time. v.id is set only for a full Record.
    if (!r.bad_key.isEmpty()) {
        result.status = HistoryParse::Broken;
        result.key = r.bad_key;
    } else if (!id) {
        result.status = HistoryParse::NoId;
    } else if (!v.arrived_utc.isValid()) {
        result.status = HistoryParse::NoTime;
    } else {
        result.status = HistoryParse::Record;
        v.id = *id;
    }
    return result;
}

const char *attention_key(AttentionFlag flag) {
    // Each flag has one fixed key. A value outside the enum gives an empty text.
    switch (flag) {
    case AttentionFlag::BatteryLow:
        return "battery_low";
    case AttentionFlag::ClockDrift:
        return "clock_drift";
    case AttentionFlag::ClockStopped:
        return "clock_stopped";
    case AttentionFlag::NotRecording:
        return "not_recording";
    case AttentionFlag::IncompleteDownload:
        return "incomplete_download";
    case AttentionFlag::NoNewData:
        return "no_new_data";
    case AttentionFlag::VisitCutShort:
        return "visit_cut_short";
    }
    return "";
}

namespace {

using Trace = FleetHistory::Trace;

Trace trace_of(const HistoryVisit &v) {
    Trace t;
    // The trace keeps only what the fleet figures need. Each has_* flag marks a value the record
    // carried.
    t.arrived = v.arrived_utc.toSecsSinceEpoch();
    t.ended = v.ended_utc.isValid();
    if (v.drift_seconds) {
        t.drift = *v.drift_seconds;
        t.has_drift = true;
    }
    if (v.voltage_v) {
        t.voltage = *v.voltage_v;
        t.has_voltage = true;
    }
    if (v.clock_set_to && v.clock_set_utc.isValid()) {
        t.clock_set_to = *v.clock_set_to;
        t.clock_set_utc = v.clock_set_utc.toSecsSinceEpoch();
        t.has_clock_set = true;
    }
    return t;
}

double days(qint64 seconds) {
    return static_cast<double>(seconds) / static_cast<double>(kSecondsPerDay);
}

// Volts per day by least squares over the visits with a voltage (oldest first), from running
// sums; empty unless two of them lie at least a day apart. Days count from the first visit.
template <typename Visits> std::optional<double> voltage_slope_per_day(const Visits &visits) {
    // Without this guard, front() on an empty list would be undefined.
    if (visits.empty()) {
        return std::nullopt;
    }
    // x is counted in days from the first visit, which keeps the sums small.
    const qint64 origin = visits.front()->arrived;
    double n = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    double sxx = 0.0;
    double sxy = 0.0;
    double first_x = 0.0;
    double last_x = 0.0;
    for (const Trace *t : visits) {
        if (!t->has_voltage) {
            continue;
        }
        const double x = days(t->arrived - origin);
        const double y = t->voltage;
        if (n == 0.0) {
            first_x = x;
        }
        last_x = x;
        n += 1.0;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    // Requiring at least a day between the first and last voltage keeps the denominator above
    // zero. For example, 3.60 V at day 0 and 3.57 V at day 10 give (2 * 35.7 - 10 * 7.17) / (200 -
    // 100) = -0.003 V per day.
    if (n < 2.0 || last_x - first_x < 1.0) {
        return std::nullopt;
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// Seconds per day the clock gained (positive) or lost since the last confirmed clock setting
// that a later visit read: the change of the offset over the days between, at least one.
template <typename Visits> std::optional<double> drift_per_day(const Visits &visits) {
    // The loop walks back from the second-newest visit, pairing each with the visit after it. With
    // fewer than two visits it does not run.
    for (std::size_t i = visits.size() >= 2 ? visits.size() - 1 : 0; i-- > 0;) {
        const Trace &set = *visits[i];
        const Trace &next = *visits[i + 1];
        if (!set.has_clock_set) {
            continue;
        }
        // Only the newest setting that has a following visit is used. If that visit lacks a drift,
        // no value is given and older settings are not tried.
        if (!next.has_drift) {
            return std::nullopt;
        }
        const qint64 offset_after_setting =
            static_cast<qint64>(set.clock_set_to) + kDeviceEpochOffset - set.clock_set_utc;
        const double between = days(next.arrived - set.clock_set_utc);
        if (between < 1.0) {
            return std::nullopt;
        }
        return static_cast<double>(next.drift - offset_after_setting) / between;
    }
    return std::nullopt;
}

// The logger's clock did not move from the previous visit to the last one: its time at the
// last arrival is no later than the time set at the previous visit (or, without a setting,
// the time it showed then) although the PC's clock went on.
bool clock_stood_still(const HistoryVisit &previous, const HistoryVisit &last) {
    const std::optional<quint32> before =
        previous.clock_set_to ? previous.clock_set_to : previous.logger_time;
    return before && last.logger_time && *last.logger_time <= *before &&
           previous.arrived_utc.secsTo(last.arrived_utc) > 0;
}

// The figures of a logger from its visits' traces (oldest first) and its newest two visits.
LoggerHistory figures(const std::vector<const Trace *> &traces, const HistoryVisit &last,
                      const HistoryVisit *previous, const HistoryLimits &limits) {
    LoggerHistory h;
    h.id = last.id;
    // This counts the traces passed in, which FleetHistory has already reduced to one per visit.
    h.visits = static_cast<int>(traces.size());
    h.last_visit_utc = last.arrived_utc;
    h.last_record = last.path;
    h.voltage_v = last.voltage_v;
    if (const std::optional<double> slope = voltage_slope_per_day(traces)) {
        h.voltage_change_v_per_30d = *slope * 30.0;
    }
    h.drift_s_per_day = drift_per_day(traces);
    h.left_recording = last.left_recording;

    // Blocks recorded between the last two visits' first read-outs.
    const double days_since_previous =
        previous ? days_between(previous->arrived_utc, last.arrived_utc) : 0.0;
    // The rate runs from the previous departure count to this arrival count. 1000 to 1300 blocks
    // over 3 days gives 100 per day. A count that fell gives no rate.
    if (previous && days_since_previous > 0.0) {
        for (std::size_t s = 0; s < kHistorySensorCount; ++s) {
            const std::optional<quint32> start = previous->departure_counts[s];
            const std::optional<quint32> end = last.arrival_counts[s];
            if (start && end && *end >= *start) {
                h.blocks_per_day[s] = static_cast<double>(*end - *start) / days_since_previous;
            }
        }
    }
    for (std::size_t s = 0; s < kHistorySensorCount; ++s) {
        const std::optional<double> rate = h.blocks_per_day[s];
        const std::optional<quint32> left = last.departure_counts[s];
        // The free blocks are divided by the rate. With acc's 219648 blocks, 219448 stored and 100
        // per day, 2 days are left. A count above capacity leaves 0.
        if (rate && *rate > 0.0 && left) {
            const quint32 capacity = area_block_capacity(kHistorySensors[s]);
            const quint32 free = capacity > *left ? capacity - *left : 0u;
            h.days_left[s] = static_cast<double>(free) / *rate;
        }
    }

    // What needs attention, in the order of the flags.
    QList<Attention> &a = h.attention;
    if (last.voltage_v && *last.voltage_v < limits.battery_low_v) {
        a.append({AttentionFlag::BatteryLow, 0, 1, *last.voltage_v});
    }
    const bool stopped =
        last.clock_running ? !*last.clock_running : previous && clock_stood_still(*previous, last);
    // A stopped clock suppresses the drift flag, so only ClockStopped is raised.
    if (!stopped && h.drift_s_per_day &&
        std::fabs(*h.drift_s_per_day) > limits.drift_max_s_per_day) {
        a.append({AttentionFlag::ClockDrift, 0, 1, *h.drift_s_per_day});
    }
    if (stopped) {
        a.append({AttentionFlag::ClockStopped, 0, 1, 0.0});
    }
    if (last.left_recording == false) {
        a.append({AttentionFlag::NotRecording, 0, 1, 0.0});
    }
    for (std::size_t s = 0; s < kHistorySensorCount; ++s) {
        const std::optional<HistoryDownload> &d = last.last_downloads[s];
        const int sensor = kHistorySensors[s];
        if (d) {
            // A stopped, incomplete or failed download is flagged with the block to continue from:
            // next_block, else first_block.
            if (d->outcome == VisitOutcome::Stopped || d->outcome == VisitOutcome::Incomplete ||
                d->outcome == VisitOutcome::Failed) {
                a.append({AttentionFlag::IncompleteDownload, sensor,
                          d->next_block.value_or(d->first_block), 0.0});
            }
        } else if (last.arrival_counted && last.arrival_counts[s].value_or(0) > 0 &&
                   !last.erased[s]) {
            a.append({AttentionFlag::IncompleteDownload, sensor, 1, 0.0});
        }
    }
    // NoNewData needs the previous visit to have left the logger recording with a known mode. It
    // flags a sensor whose bit was on and whose rate is exactly 0, and carries the days between.
    if (previous && previous->left_recording == true && previous->departure_mode) {
        for (std::size_t s = 0; s < kHistorySensorCount; ++s) {
            const int sensor = kHistorySensors[s];
            const bool on = (*previous->departure_mode & sensor_info(sensor)->bit) != 0;
            if (on && h.blocks_per_day[s] && *h.blocks_per_day[s] == 0.0) {
                a.append({AttentionFlag::NoNewData, sensor, 1, days_since_previous});
            }
        }
    }
    // A visit with no end time is either still under way (in_progress) or flagged as cut short.
    if (!last.ended_utc.isValid()) {
        if (last.in_progress) {
            h.visit_under_way = true;
        } else {
            a.append({AttentionFlag::VisitCutShort, 0, 1, 0.0});
        }
    }
    return h;
}

} // namespace

LoggerHistory logger_history(QList<HistoryVisit> visits, const HistoryLimits &limits) {
    if (visits.isEmpty()) {
        return LoggerHistory();
    }
    // The stable sort keeps visits with equal arrivals in the given order, so visits.last() is the
    // newest arrival.
    std::stable_sort(
        visits.begin(), visits.end(),
        [](const HistoryVisit &a, const HistoryVisit &b) { return a.arrived_utc < b.arrived_utc; });
    std::vector<Trace> traces;
    traces.reserve(static_cast<std::size_t>(visits.size()));
    for (const HistoryVisit &v : visits) {
        traces.push_back(trace_of(v));
    }
    std::vector<const Trace *> order;
    order.reserve(traces.size());
    // The vector was filled before this and is not grown again, so these pointers stay valid.
    for (const Trace &t : traces) {
        order.push_back(&t);
    }
    const HistoryVisit *previous = visits.size() >= 2 ? &visits.at(visits.size() - 2) : nullptr;
    return figures(order, visits.last(), previous, limits);
}

FleetHistory::FleetHistory(bool keep_points) : m_keep_points(keep_points) {}

void FleetHistory::add(HistoryVisit visit) {
    // A logger's entry is created on the first visit with its ID.
    Logger &logger = m_loggers[visit.id];
    logger.traces.push_back(trace_of(visit));
    if (m_keep_points) {
        // Points stay in step with traces only while keep_points is on; points() refuses when the
        // two counts differ.
        logger.points.push_back(
            {visit.arrived_utc, visit.voltage_v, visit.drift_seconds, visit.arrival_counts});
    }
    // The two newest visits, whole: a copy of one of them replaces it only when it ended and
    // the one kept did not.
    std::vector<HistoryVisit> &newest = logger.newest;
    for (HistoryVisit &kept : newest) {
        // The same arrival second means the same visit. An ended copy replaces a kept copy that
        // did not end, and otherwise the new copy stays out of newest, though its trace was
        // already added.
        if (kept.arrived_utc.toSecsSinceEpoch() == visit.arrived_utc.toSecsSinceEpoch()) {
            if (!kept.ended_utc.isValid() && visit.ended_utc.isValid()) {
                kept = std::move(visit);
            }
            return;
        }
    }
    // A visit older than both kept ones is not among the two newest.
    if (newest.size() == 2 && visit.arrived_utc < newest.front().arrived_utc) {
        return;
    }
    const auto at = std::upper_bound(
        newest.begin(), newest.end(), visit.arrived_utc,
        [](const QDateTime &t, const HistoryVisit &v) { return t < v.arrived_utc; });
    newest.insert(at, std::move(visit));
    if (newest.size() > 2) {
        // The oldest is dropped, so newest stays sorted by arrival with at most two visits.
        newest.erase(newest.begin());
    }
}

std::vector<std::size_t> FleetHistory::counted(const Logger &logger) {
    std::vector<std::size_t> order(logger.traces.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return logger.traces[a].arrived < logger.traces[b].arrived;
    });
    // Of the copies of one visit (in the order added): the first that ended, else the first.
    std::vector<std::size_t> kept;
    kept.reserve(order.size());
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i;
        std::size_t chosen = order[i];
        bool ended = logger.traces[chosen].ended;
        // Traces with equal arrival seconds form one group, and the first ended copy in the order
        // added is chosen.
        for (;
             j < order.size() && logger.traces[order[j]].arrived == logger.traces[order[i]].arrived;
             ++j) {
            if (!ended && logger.traces[order[j]].ended) {
                chosen = order[j];
                ended = true;
            }
        }
        kept.push_back(chosen);
        i = j;
    }
    return kept;
}

QList<LoggerHistory> FleetHistory::loggers(const HistoryLimits &limits) const {
    QList<LoggerHistory> list;
    for (const auto &entry : m_loggers) {
        const Logger &logger = entry.second;
        // A logger with no visit kept whole gives no figures.
        if (logger.newest.empty()) {
            continue;
        }
        std::vector<const Trace *> traces;
        for (const std::size_t i : counted(logger)) {
            traces.push_back(&logger.traces[i]);
        }
        const HistoryVisit *previous = logger.newest.size() >= 2 ? &logger.newest.front() : nullptr;
        // newest.back() is the latest visit and newest.front() the one before it.
        list.append(figures(traces, logger.newest.back(), previous, limits));
    }
    // The loggers are listed oldest last visit first. Equal times keep the order the loop met them
    // in.
    std::stable_sort(list.begin(), list.end(), [](const LoggerHistory &a, const LoggerHistory &b) {
        return a.last_visit_utc < b.last_visit_utc;
    });
    return list;
}

QList<HistoryPoint> FleetHistory::points(quint32 id) const {
    QList<HistoryPoint> list;
    const auto it = m_loggers.find(id);
    // Without kept points the two sizes differ, so the list comes back empty.
    if (it == m_loggers.end() || it->second.points.size() != it->second.traces.size()) {
        return list;
    }
    // The same selection as in loggers(), so each visit gives one point.
    for (const std::size_t i : counted(it->second)) {
        list.append(it->second.points[i]);
    }
    return list;
}

int FleetHistory::visit_count() const {
    std::size_t n = 0;
    for (const auto &entry : m_loggers) {
        // Copies of one visit count once, as they do in loggers().
        n += counted(entry.second).size();
    }
    return static_cast<int>(n);
}

} // namespace kalvor
