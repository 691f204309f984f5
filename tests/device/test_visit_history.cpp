// A fleet's history across visits: visit records (of the first version and with the keys
// added later) read into typed entries, broken and foreign files told apart, and per logger
// the battery trend, clock drift, blocks per day, days left and every attention flag, each
// figure worked out by hand in the comments.
#include "device/visit_history.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

using namespace kalvor;

namespace {

QDateTime at(const char *iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// Seconds since 2000-01-01 of a time: Unix time - 946684800.
quint32 device_time(const char *iso) {
    return static_cast<quint32>(at(iso).toSecsSinceEpoch() - 946684800);
}

QByteArray json(const char *text) {
    return QByteArray(text);
}

// A record of the first version: voltage only as text, no block counts, no last read-out. Acc
// downloaded whole (40 blocks), mag in part (ended before block 13 of 30), light without data; acc
// and mag erased (mask 3) and confirmed, temp's erase (mask 16) sent but never answered.
const char *const kOldRecord = R"({
  "format": "kalvor-drevis-visit",
  "format_version": 1,
  "tool_version": "1.1.0",
  "ended_utc": "2026-12-17T07:02:44Z",
  "logger": {"id": 1234, "production_number": 20240017},
  "first_readout": {
    "pc_time_utc": "2026-12-17T06:10:18Z",
    "logger_time": 850803020,
    "logger_time_utc": "2026-12-17T06:10:20Z",
    "drift_seconds": 2,
    "voltage": "3.62 V",
    "temperature": "21.50°C"
  },
  "arrival": {"recording": "[1] Active", "device_mode": "0x1B"},
  "departure": {"recording": "[0] Standby", "device_mode": "0x13"},
  "downloads": [
    {"sensor": "acc", "sensor_number": 1, "block_count": 40, "first_block": 1,
     "outcome": "incomplete", "next_block": 13, "cause": "bad_block"},
    {"sensor": "acc", "sensor_number": 1, "block_count": 40, "first_block": 13,
     "outcome": "complete", "next_block": null},
    {"sensor": "mag", "sensor_number": 2, "block_count": 30, "first_block": 1,
     "outcome": "stopped", "next_block": 13},
    {"sensor": "light", "sensor_number": 4, "block_count": 0, "first_block": 1,
     "outcome": "no_data", "next_block": null}
  ],
  "erases": [
    {"time_utc": "2026-12-17T06:40:00Z", "mask": 3, "confirmed": true, "answered": true},
    {"time_utc": "2026-12-17T06:41:00Z", "mask": 16, "confirmed": false, "answered": false}
  ],
  "clock_settings": [
    {"time_utc": "2026-12-17T06:12:00Z", "time_set": 850803120, "confirmed": true},
    {"time_utc": "2026-12-17T06:13:00Z", "time_set": 850803180, "confirmed": false}
  ],
  "config_writes": [],
  "activations": [],
  "a_key_of_a_later_tool": {"anything": [1, 2]}
})";

// A visit as a later tool writes it: the voltage as a number too (it wins over the text),
// the block counts of the first and the last read-out, and whether the clock runs.
const char *const kNewRecord = R"({
  "format": "kalvor-drevis-visit",
  "format_version": 1,
  "ended_utc": null,
  "logger": {"id": 77},
  "first_readout": {"pc_time_utc": "2026-12-17T06:10:18Z", "voltage": "3.60 V",
                    "voltage_v": 3.61, "logger_time": null,
                    "block_counts": {"acc": 41, "mag": 30, "light": 5, "temp": 0}},
  "arrival": {"recording": "[1] Active", "device_mode": "0x1B"},
  "departure": {"recording": "[1] Active", "device_mode": "0x1B"},
  "last_readout": {"pc_time_utc": "2026-12-17T06:50:00Z", "clock_running": false,
                   "voltage_v": 3.6,
                   "block_counts": {"acc": 2, "mag": 30, "light": 5, "temp": null}},
  "downloads": [{"sensor_number": 1, "block_count": 40, "first_block": 1,
                 "outcome": "complete", "next_block": null}],
  "erases": [{"mask": 255, "confirmed": true}]
})";

// A visit built by hand for the figures: logger 1, arriving at `arrived`, a voltage, left
// recording with every sensor on (0x1B), ended half an hour later.
struct V : HistoryVisit {
    explicit V(const char *arrived) {
        id = 1;
        arrived_utc = at(arrived);
        ended_utc = arrived_utc.addSecs(1800);
        left_recording = true;
        departure_mode = 0x1B;
    }
    V &volts(double v) {
        voltage_v = v;
        return *this;
    }
    V &offset(qint64 s) {
        drift_seconds = s;
        logger_time = static_cast<quint32>(arrived_utc.toSecsSinceEpoch() - 946684800 + s);
        return *this;
    }
    // A confirmed clock setting at `when`, `ahead` seconds ahead of the PC.
    V &set_clock(const char *when, qint64 ahead = 0) {
        clock_set_utc = at(when);
        clock_set_to = static_cast<quint32>(device_time(when) + ahead);
        return *this;
    }
    V &arrive(std::size_t s, quint32 blocks) {
        arrival_counts[s] = blocks;
        return *this;
    }
    V &leave(std::size_t s, quint32 blocks) {
        departure_counts[s] = blocks;
        return *this;
    }
    V &download(std::size_t s, VisitOutcome o, std::optional<quint32> next = std::nullopt,
                quint32 first = 1) {
        last_downloads[s] = HistoryDownload{o, first, next};
        return *this;
    }
    V &recording(std::optional<bool> on) {
        left_recording = on;
        return *this;
    }
    V &mode(quint8 m) {
        departure_mode = m;
        return *this;
    }
    V &clock(bool running) {
        clock_running = running;
        return *this;
    }
    V &cut_short() {
        ended_utc = QDateTime();
        return *this;
    }
    V &counted() {
        arrival_counted = true;
        return *this;
    }
};

constexpr std::size_t kAcc = 0;
constexpr std::size_t kMag = 1;
constexpr std::size_t kLight = 2;
constexpr std::size_t kTemp = 3;

using Visits = QList<HistoryVisit>;
using Figure = std::optional<double>;

SensorFigures per_sensor(Figure acc, Figure mag, Figure light, Figure temp) {
    return SensorFigures{{acc, mag, light, temp}};
}

struct Expected {
    Figure slope_30d;
    Figure drift;
    SensorFigures blocks_per_day;
    SensorFigures days_left;
    QStringList flags; // "flag" or "flag:sensor:start block"
};

QStringList flags_of(const LoggerHistory &h) {
    QStringList list;
    for (const Attention &a : h.attention) {
        QString f = QLatin1String(attention_key(a.flag));
        if (a.flag == AttentionFlag::IncompleteDownload) {
            f += QStringLiteral(":%1:%2").arg(sensor_info(a.sensor)->name).arg(a.start_block);
        } else if (a.flag == AttentionFlag::NoNewData) {
            f += QStringLiteral(":%1").arg(sensor_info(a.sensor)->name);
        }
        list << f;
    }
    return list;
}

bool near(const Figure &got, const Figure &want) {
    if (!got || !want) {
        return got.has_value() == want.has_value();
    }
    return std::fabs(*got - *want) <= 1e-6 * std::max(1.0, std::fabs(*want));
}

QString show(const Figure &f) {
    return f ? QString::number(*f, 'g', 12) : QStringLiteral("null");
}

} // namespace

Q_DECLARE_METATYPE(Visits)
Q_DECLARE_METATYPE(Figure)
Q_DECLARE_METATYPE(Expected)
Q_DECLARE_METATYPE(kalvor::HistoryParse)
Q_DECLARE_METATYPE(kalvor::HistoryLimits)

class TestVisitHistory : public QObject {
    Q_OBJECT

private slots:
    // A record of the first version: every figure from the keys it has, the rest from what
    // it holds instead.
    void old_record_is_read() {
        const HistoryParseResult r = parse_history_visit(json(kOldRecord), QStringLiteral("x"));
        QCOMPARE(r.status, HistoryParse::Record);
        const HistoryVisit &v = r.visit;
        QCOMPARE(v.id, 1234u);
        QCOMPARE(v.path, QStringLiteral("x"));
        QCOMPARE(v.arrived_utc, at("2026-12-17T06:10:18Z"));
        QCOMPARE(v.ended_utc, at("2026-12-17T07:02:44Z"));
        QCOMPARE(v.drift_seconds, std::optional<qint64>(2));
        QVERIFY(near(v.voltage_v, 3.62)); // from the text "3.62 V"
        // Arrival: the count of each sensor's first download; temp was not downloaded.
        QVERIFY(!v.arrival_counted);
        QCOMPARE(v.arrival_counts[kAcc], std::optional<quint32>(40));
        QCOMPARE(v.arrival_counts[kMag], std::optional<quint32>(30));
        QCOMPARE(v.arrival_counts[kLight], std::optional<quint32>(0));
        QCOMPARE(v.arrival_counts[kTemp], std::optional<quint32>());
        // Departure: acc and mag erased (confirmed) -> 0; light its download's count; temp's
        // erase never answered and no count of it -> unknown.
        QCOMPARE(v.departure_counts[kAcc], std::optional<quint32>(0));
        QCOMPARE(v.departure_counts[kMag], std::optional<quint32>(0));
        QCOMPARE(v.departure_counts[kLight], std::optional<quint32>(0));
        QCOMPARE(v.departure_counts[kTemp], std::optional<quint32>());
        QCOMPARE(v.erased, (std::array<bool, 4>{true, true, false, false}));
        QCOMPARE(v.left_recording, std::optional<bool>(false));
        QCOMPARE(v.departure_mode, std::optional<quint8>(0x13));
        QCOMPARE(v.clock_running, std::optional<bool>());
        // The confirmed setting, not the later unconfirmed one.
        QCOMPARE(v.clock_set_utc, at("2026-12-17T06:12:00Z"));
        QCOMPARE(v.clock_set_to, std::optional<quint32>(850803120));
        // The last download of each sensor: acc's second, complete.
        QCOMPARE(v.last_downloads[kAcc]->outcome, VisitOutcome::Complete);
        QCOMPARE(v.last_downloads[kMag]->outcome, VisitOutcome::Stopped);
        QCOMPARE(v.last_downloads[kMag]->next_block, std::optional<quint32>(13));
        QCOMPARE(v.last_downloads[kLight]->outcome, VisitOutcome::NoData);
        QVERIFY(!v.last_downloads[kTemp]);
    }

    // The keys added later win over what older records hold.
    void new_keys_are_read() {
        const HistoryParseResult r = parse_history_visit(json(kNewRecord));
        QCOMPARE(r.status, HistoryParse::Record);
        const HistoryVisit &v = r.visit;
        QVERIFY(near(v.voltage_v, 3.61));
        QVERIFY(!v.ended_utc.isValid());
        QCOMPARE(v.drift_seconds, std::optional<qint64>());
        QVERIFY(v.arrival_counted);
        // first_readout.block_counts, not the download's 40.
        QCOMPARE(v.arrival_counts[kAcc], std::optional<quint32>(41));
        QCOMPARE(v.arrival_counts[kTemp], std::optional<quint32>(0));
        // last_readout.block_counts as they stand, even after the erase; null stays unknown.
        QCOMPARE(v.departure_counts[kAcc], std::optional<quint32>(2));
        QCOMPARE(v.departure_counts[kTemp], std::optional<quint32>());
        QCOMPARE(v.clock_running, std::optional<bool>(false));
    }

    void files_that_are_not_records_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<HistoryParse>("status");
        QTest::addColumn<QString>("key");
        const auto record_with = [](const char *from, const char *to) {
            QByteArray r(kOldRecord);
            r.replace(from, to);
            return r;
        };
        QTest::newRow("empty") << QByteArray() << HistoryParse::NotRecord << QString();
        QTest::newRow("text") << QByteArray("hello") << HistoryParse::NotRecord << QString();
        QTest::newRow("array") << QByteArray("[1,2]") << HistoryParse::NotRecord << QString();
        QTest::newRow("other json") << QByteArray(R"({"format": "something-else"})")
                                    << HistoryParse::NotRecord << QString();
        QTest::newRow("cut off") << QByteArray(kOldRecord).left(400) << HistoryParse::Broken
                                 << QString();
        QTest::newRow("id as text") << record_with(R"("id": 1234)", R"("id": "1234")")
                                    << HistoryParse::Broken << QStringLiteral("logger.id");
        QTest::newRow("negative id") << record_with(R"("id": 1234)", R"("id": -4)")
                                     << HistoryParse::Broken << QStringLiteral("logger.id");
        QTest::newRow("unknown outcome")
            << record_with(R"("outcome": "stopped")", R"("outcome": "great")")
            << HistoryParse::Broken << QStringLiteral("downloads[2].outcome");
        QTest::newRow("bad time") << record_with(R"("pc_time_utc": "2026-12-17T06:10:18Z")",
                                                 R"("pc_time_utc": "17.12.2026")")
                                  << HistoryParse::Broken
                                  << QStringLiteral("first_readout.pc_time_utc");
        QTest::newRow("block count as text")
            << record_with(R"("block_count": 30)", R"("block_count": "30")") << HistoryParse::Broken
            << QStringLiteral("downloads[2].block_count");
        QTest::newRow("count as text")
            << QByteArray(kNewRecord).replace(R"("acc": 2,)", R"("acc": "2",)")
            << HistoryParse::Broken << QStringLiteral("last_readout.block_counts.acc");
        QTest::newRow("clock_running as text")
            << QByteArray(kNewRecord)
                   .replace(R"("clock_running": false)", R"("clock_running": "no")")
            << HistoryParse::Broken << QStringLiteral("last_readout.clock_running");
        QTest::newRow("later format")
            << record_with(R"("format_version": 1)", R"("format_version": 2)")
            << HistoryParse::NewerFormat << QString();
        QTest::newRow("no id") << record_with(R"("id": 1234)", R"("id": null)")
                               << HistoryParse::NoId << QString();
        QTest::newRow("no time") << record_with(R"("pc_time_utc": "2026-12-17T06:10:18Z")",
                                                R"("pc_time_utc": null)")
                                 << HistoryParse::NoTime << QString();
    }
    void files_that_are_not_records() {
        QFETCH(QByteArray, content);
        QFETCH(HistoryParse, status);
        QFETCH(QString, key);
        const HistoryParseResult r = parse_history_visit(content);
        QCOMPARE(r.status, status);
        QCOMPARE(r.key, key);
    }

    void voltage_text_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Figure>("volts");
        QTest::newRow("usual") << QStringLiteral("3.62 V") << Figure(3.62);
        QTest::newRow("lowest") << QStringLiteral("0.00 V") << Figure(0.0);
        QTest::newRow("no unit") << QStringLiteral("3.62") << Figure();
        QTest::newRow("comma") << QStringLiteral("3,62 V") << Figure();
        QTest::newRow("empty") << QString() << Figure();
    }
    void voltage_text() {
        QFETCH(QString, text);
        QFETCH(Figure, volts);
        QVERIFY2(near(voltage_from_text(text), volts), qPrintable(show(voltage_from_text(text))));
    }

    void figures_and_flags_data() {
        QTest::addColumn<Visits>("visits");
        QTest::addColumn<HistoryLimits>("limits");
        QTest::addColumn<Expected>("expected");
        const HistoryLimits usual;
        const SensorFigures none;

        // One visit: nothing across visits; it left recording, whole: nothing to do.
        QTest::newRow("one visit") << Visits{V("2026-10-01T08:00:00Z").volts(3.6)} << usual
                                   << Expected{{}, {}, none, none, {}};

        // Two visits 12 hours apart: too close for a slope or a drift (a day at least).
        QTest::newRow("half a day apart")
            << Visits{V("2026-10-01T08:00:00Z").volts(3.6).set_clock("2026-10-01T08:05:00Z"),
                      V("2026-10-01T20:00:00Z").volts(3.5).offset(1)}
            << usual << Expected{{}, {}, none, none, {}};

        // Slope of two points: (3.54 - 3.60) V / 10 days = -0.006 V/day = -0.18 V per 30 days.
        QTest::newRow("slope of two")
            << Visits{V("2026-10-01T08:00:00Z").volts(3.60), V("2026-10-11T08:00:00Z").volts(3.54)}
            << usual << Expected{-0.18, {}, none, none, {}};

        // Least squares over three, in any order, one without a voltage left out: days 0, 10,
        // 20 at 3.60, 3.58, 3.50 V. Mean day 10, mean volts 3.56; deviations -10, 0, 10 and
        // 0.04, 0.02, -0.06: Sxy = -0.4 - 0.6 = -1.0, Sxx = 200; slope -0.005 V/day, -0.15
        // per 30 days.
        QTest::newRow("least squares")
            << Visits{V("2026-10-21T08:00:00Z").volts(3.50), V("2026-10-01T08:00:00Z").volts(3.60),
                      V("2026-10-05T08:00:00Z"), V("2026-10-11T08:00:00Z").volts(3.58)}
            << usual << Expected{-0.15, {}, none, none, {}};

        // Drift: set 2 s ahead at 08:00 on day 0; 10 days later the clock is 38 s behind: it
        // lost 40 s in 10 days, -4 s/day, beyond 2 either way.
        QTest::newRow("drift behind")
            << Visits{V("2026-10-01T07:55:00Z").set_clock("2026-10-01T08:00:00Z", 2),
                      V("2026-10-11T08:00:00Z").offset(-38)}
            << usual << Expected{{}, -4.0, none, none, {QStringLiteral("clock_drift")}};
        // The same under --drift-max 5: the figure, no flag.
        QTest::newRow("drift within a wider limit")
            << Visits{V("2026-10-01T07:55:00Z").set_clock("2026-10-01T08:00:00Z", 2),
                      V("2026-10-11T08:00:00Z").offset(-38)}
            << HistoryLimits{3.40, 5.0} << Expected{{}, -4.0, none, none, {}};
        // The last setting that a later visit read: set at the second visit (08:05), read 20
        // days minus 5 minutes later 30 s ahead: 30 / (19 + 1435/1440) = 1.500260 s/day, within
        // 2. The first pair (a 100 s gain) no longer counts; the last visit's own setting
        // has no visit after it.
        QTest::newRow("last pair")
            << Visits{V("2026-10-01T08:00:00Z").set_clock("2026-10-01T08:05:00Z"),
                      V("2026-10-11T08:00:00Z").offset(100).set_clock("2026-10-11T08:05:00Z"),
                      V("2026-10-31T08:00:00Z").offset(30).set_clock("2026-10-31T08:05:00Z")}
            << usual << Expected{{}, 30.0 / (19.0 + 1435.0 / 1440.0), none, none, {}};
        // A setting the next visit could not read the clock for: no figure.
        QTest::newRow("next offset unknown")
            << Visits{V("2026-10-01T08:00:00Z").set_clock("2026-10-01T08:05:00Z"),
                      V("2026-10-11T08:00:00Z")}
            << usual << Expected{{}, {}, none, none, {}};

        // Blocks per day: acc left with 100 blocks, found with 400 five days later: 60/day;
        // days left (219648 - 400 at departure) / 60 = 219248 / 60 = 3654.1333. Mag erased
        // at the visit before (0 left) and found with 50: 10/day, days left (219648 - 50) /
        // 10 = 21959.8. Light's count fell with no erase: unknown. Temp found as left (7):
        // 0/day, no new data, days left not a number.
        QTest::newRow("blocks per day") << Visits{V("2026-10-01T08:00:00Z")
                                                      .leave(kAcc, 100)
                                                      .leave(kMag, 0)
                                                      .leave(kLight, 90)
                                                      .leave(kTemp, 7),
                                                  V("2026-10-06T08:00:00Z")
                                                      .arrive(kAcc, 400)
                                                      .leave(kAcc, 400)
                                                      .arrive(kMag, 50)
                                                      .leave(kMag, 50)
                                                      .arrive(kLight, 20)
                                                      .arrive(kTemp, 7)
                                                      .leave(kTemp, 7)}
                                        << usual
                                        << Expected{{},
                                                    {},
                                                    {60.0, 10.0, {}, 0.0},
                                                    {219248.0 / 60.0, 21959.8, {}, {}},
                                                    {QStringLiteral("no_new_data:temp")}};
        // No new data only for a sensor left on in a recording logger: temp off (mode 0x0B),
        // light on but the logger left in Standby.
        QTest::newRow("no new data needs a recording sensor")
            << Visits{V("2026-10-01T08:00:00Z").mode(0x0B).leave(kTemp, 7),
                      V("2026-10-06T08:00:00Z").arrive(kTemp, 7)}
            << usual << Expected{{}, {}, per_sensor({}, {}, {}, 0.0), none, {}};
        QTest::newRow("no new data after standby")
            << Visits{V("2026-10-01T08:00:00Z").recording(false).leave(kLight, 7),
                      V("2026-10-06T08:00:00Z").arrive(kLight, 7)}
            << usual << Expected{{}, {}, per_sensor({}, {}, 0.0, {}), none, {}};

        // Battery: below the limit only; 3.40 is not below 3.40, 3.45 is below 3.5.
        QTest::newRow("battery at the limit") << Visits{V("2026-10-01T08:00:00Z").volts(3.40)}
                                              << usual << Expected{{}, {}, none, none, {}};
        QTest::newRow("battery low")
            << Visits{V("2026-10-01T08:00:00Z").volts(3.38)} << usual
            << Expected{{}, {}, none, none, {QStringLiteral("battery_low")}};
        QTest::newRow("battery below a higher limit")
            << Visits{V("2026-10-01T08:00:00Z").volts(3.45)} << HistoryLimits{3.5, 2.0}
            << Expected{{}, {}, none, none, {QStringLiteral("battery_low")}};

        // A clock that reports it does not run: stopped, and the drift it shows (a stopped
        // clock loses a day a day) is not flagged twice.
        QTest::newRow("clock says stopped")
            << Visits{V("2026-10-01T08:00:00Z").set_clock("2026-10-01T08:00:00Z"),
                      V("2026-10-11T08:00:00Z").offset(-864000).clock(false)}
            << usual << Expected{{}, -86400.0, none, none, {QStringLiteral("clock_stopped")}};
        // Without clock_running: the clock still shows the time set at the visit before.
        QTest::newRow("clock stood still")
            << Visits{V("2026-10-01T08:00:00Z").set_clock("2026-10-01T08:00:00Z"),
                      V("2026-10-11T08:00:00Z").offset(-864000)}
            << usual << Expected{{}, -86400.0, none, none, {QStringLiteral("clock_stopped")}};
        // clock_running true at the last departure (it was set again and runs): no flag.
        QTest::newRow("clock running again")
            << Visits{V("2026-10-01T08:00:00Z").set_clock("2026-10-01T08:00:00Z"),
                      V("2026-10-11T08:00:00Z").offset(-864000).clock(true)}
            << usual << Expected{{}, -86400.0, none, none, {QStringLiteral("clock_drift")}};

        // Left in Standby; left with the recording state unknown: no flag.
        QTest::newRow("not recording")
            << Visits{V("2026-10-01T08:00:00Z").recording(false)} << usual
            << Expected{{}, {}, none, none, {QStringLiteral("not_recording")}};
        QTest::newRow("recording unknown")
            << Visits{V("2026-10-01T08:00:00Z").recording(std::nullopt)} << usual
            << Expected{{}, {}, none, none, {}};

        // Downloads not whole, with where the rest begins: acc stopped before block 13, mag
        // failed in a continued download that began at block 40, light complete, temp never
        // downloaded though the arrival counted 5 of its blocks.
        QTest::newRow("incomplete downloads")
            << Visits{V("2026-10-01T08:00:00Z")
                          .counted()
                          .arrive(kAcc, 20)
                          .arrive(kMag, 50)
                          .arrive(kLight, 3)
                          .arrive(kTemp, 5)
                          .download(kAcc, VisitOutcome::Stopped, 13)
                          .download(kMag, VisitOutcome::Failed, std::nullopt, 40)
                          .download(kLight, VisitOutcome::Complete)}
            << usual
            << Expected{{},
                        {},
                        none,
                        none,
                        {QStringLiteral("incomplete_download:acc:13"),
                         QStringLiteral("incomplete_download:mag:40"),
                         QStringLiteral("incomplete_download:temp:1")}};
        // Only the last visit counts: an earlier incomplete download was fetched since.
        QTest::newRow("earlier incomplete download")
            << Visits{V("2026-10-01T08:00:00Z").download(kAcc, VisitOutcome::Incomplete, 7),
                      V("2026-10-02T08:00:00Z").download(kAcc, VisitOutcome::Complete)}
            << usual << Expected{{}, {}, none, none, {}};

        QTest::newRow("cut short")
            << Visits{V("2026-10-01T08:00:00Z").cut_short().recording(std::nullopt)} << usual
            << Expected{{}, {}, none, none, {QStringLiteral("visit_cut_short")}};
    }
    void figures_and_flags() {
        QFETCH(Visits, visits);
        QFETCH(HistoryLimits, limits);
        QFETCH(Expected, expected);
        const LoggerHistory h = logger_history(visits, limits);
        QCOMPARE(h.visits, static_cast<int>(visits.size()));
        QVERIFY2(near(h.voltage_change_v_per_30d, expected.slope_30d),
                 qPrintable(show(h.voltage_change_v_per_30d)));
        QVERIFY2(near(h.drift_s_per_day, expected.drift), qPrintable(show(h.drift_s_per_day)));
        for (std::size_t s = 0; s < kHistorySensorCount; ++s) {
            QVERIFY2(
                near(h.blocks_per_day[s], expected.blocks_per_day[s]),
                qPrintable(
                    QStringLiteral("blocks/day %1: %2").arg(s).arg(show(h.blocks_per_day[s]))));
            QVERIFY2(
                near(h.days_left[s], expected.days_left[s]),
                qPrintable(QStringLiteral("days left %1: %2").arg(s).arg(show(h.days_left[s]))));
        }
        QCOMPARE(flags_of(h), expected.flags);
    }

    // The newest visit's figures: the last voltage, left recording, its time.
    void last_visit_gives_state() {
        const LoggerHistory h =
            logger_history({V("2026-10-11T08:00:00Z").volts(3.5).recording(false),
                            V("2026-10-01T08:00:00Z").volts(3.6)},
                           HistoryLimits());
        QCOMPARE(h.last_visit_utc, at("2026-10-11T08:00:00Z"));
        QVERIFY(near(h.voltage_v, 3.5));
        QCOMPARE(h.left_recording, std::optional<bool>(false));
    }

    // The fleet: grouped by logger, the same visit found twice counted once (the copy that
    // ended wins over the one cut short), the logger visited last at the end.
    void fleet_groups_and_orders() {
        FleetHistory fleet;
        V a1("2026-10-01T08:00:00Z");
        a1.id = 9;
        V a2("2026-10-20T08:00:00Z");
        a2.id = 9;
        V a2_cut = a2;
        a2_cut.cut_short();
        a2_cut.path = QStringLiteral("cut");
        a2.path = QStringLiteral("whole");
        V b1("2026-10-10T08:00:00Z");
        b1.id = 3;
        fleet.add(a2_cut);
        fleet.add(b1);
        fleet.add(a1);
        fleet.add(a2);
        QCOMPARE(fleet.visit_count(), 3);
        const QList<LoggerHistory> list = fleet.loggers(HistoryLimits());
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).id, 3u);
        QCOMPARE(list.at(1).id, 9u);
        QCOMPARE(list.at(1).visits, 2);
        QCOMPARE(list.at(1).last_record, QStringLiteral("whole"));
        QVERIFY(list.at(1).attention.isEmpty());
    }

    // The figures do not depend on the order the records come in, nor on which copy of a
    // visit comes first. Three visits ten days apart: 3.60, 3.50, 3.40 V (-0.01 V a day,
    // -0.3 in 30 days); the clock set to the PC's time at the first arrival and found 10 s
    // ahead ten days later (1 s a day); acc left with 200 blocks at the second visit and found
    // with 1000 at the third: 800 in 10 days, 80 a day. A copy of the second visit cut short
    // (and leaving 0 blocks) never counts, whenever it comes.
    void fleet_in_any_order() {
        V a("2026-10-01T08:00:00Z");
        a.volts(3.60).offset(0).set_clock("2026-10-01T08:00:00Z").leave(0, 0);
        V b("2026-10-11T08:00:00Z");
        b.volts(3.50).offset(10).leave(0, 200);
        b.path = QStringLiteral("b");
        V b_cut = b;
        b_cut.cut_short();
        b_cut.leave(0, 0);
        b_cut.path = QStringLiteral("b cut short");
        V c("2026-10-21T08:00:00Z");
        c.volts(3.40).offset(30).arrive(0, 1000);
        c.path = QStringLiteral("c");
        const QList<HistoryVisit> all{a, b, b_cut, c};
        std::vector<int> order{0, 1, 2, 3};
        int orders = 0;
        do {
            FleetHistory fleet(true);
            for (const int i : order) {
                fleet.add(all.at(i));
            }
            QCOMPARE(fleet.visit_count(), 3);
            const QList<LoggerHistory> list = fleet.loggers(HistoryLimits());
            QCOMPARE(list.size(), 1);
            const LoggerHistory &h = list.first();
            QCOMPARE(h.visits, 3);
            QCOMPARE(h.last_record, QStringLiteral("c"));
            QVERIFY2(near(h.voltage_change_v_per_30d, -0.3),
                     qPrintable(show(h.voltage_change_v_per_30d)));
            QVERIFY2(near(h.drift_s_per_day, 1.0), qPrintable(show(h.drift_s_per_day)));
            QVERIFY2(near(h.blocks_per_day[0], 80.0), qPrintable(show(h.blocks_per_day[0])));
            const QList<HistoryPoint> points = fleet.points(1);
            QCOMPARE(points.size(), 3);
            const QList<double> volts{3.60, 3.50, 3.40};
            const QList<qint64> offsets{0, 10, 30};
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(points.at(i).arrived_utc, at("2026-10-01T08:00:00Z").addDays(10 * i));
                QVERIFY(near(points.at(i).voltage_v, volts.at(i)));
                QCOMPARE(points.at(i).offset_s, std::optional<qint64>(offsets.at(i)));
            }
            QCOMPARE(points.at(2).arrival_counts[0], std::optional<quint32>(1000));
            ++orders;
        } while (std::next_permutation(order.begin(), order.end()));
        QCOMPARE(orders, 24);
        // Without points kept, none are given.
        FleetHistory plain;
        plain.add(a);
        QVERIFY(plain.points(1).isEmpty());
    }

    // The record files of folders: *.json only, hidden ones too, in the order of their paths
    // ('-' before '.' before '/': "a-b/", "a.json", "a/"), each once.
    void record_files_data() {
        QTest::addColumn<QStringList>("roots");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{QStringLiteral("a-b/y.json"),     QStringLiteral("a.json"),
                              QStringLiteral("a/.hidden.json"), QStringLiteral("a/x.json"),
                              QStringLiteral("b.json"),         QStringLiteral("c/d/e/z.json")};
        QTest::newRow("one folder") << QStringList{QString()} << all;
        QTest::newRow("named twice, and a folder inside it")
            << QStringList{QString(), QStringLiteral("a"), QString()} << all;
        QTest::newRow("the folder inside named first")
            << QStringList{QStringLiteral("c/d"), QString()} << all;
        QTest::newRow("two folders, in the order of their paths")
            << QStringList{QStringLiteral("a"), QStringLiteral("a-b")}
            << QStringList{QStringLiteral("a-b/y.json"), QStringLiteral("a/.hidden.json"),
                           QStringLiteral("a/x.json")};
        QTest::newRow("an empty folder") << QStringList{QStringLiteral("empty")} << QStringList();
    }
    void record_files() {
        QFETCH(QStringList, roots);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString base = QFileInfo(dir.path()).canonicalFilePath();
        for (const char *name : {"b.json", "a.json", "a/x.json", "a-b/y.json", "a/notes.txt",
                                 "a/.hidden.json", "c/d/e/z.json", "c/data.bin"}) {
            const QString path = base + QLatin1Char('/') + QLatin1String(name);
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir().mkpath(base + QStringLiteral("/empty")));
        QStringList folders;
        for (const QString &r : roots) {
            folders << (r.isEmpty() ? base : base + QLatin1Char('/') + r);
        }
        QStringList got;
        for (const QString &path : history_record_files(folders)) {
            got << path.mid(base.size() + 1);
        }
        QCOMPARE(got, expected);
        // Stopped after the first.
        int calls = 0;
        for_each_history_record_file(folders, [&calls](const QString &) {
            ++calls;
            return false;
        });
        QCOMPARE(calls, expected.isEmpty() ? 0 : 1);
    }

    // Links: one to a record the walk meets anyway is left out, two to one record outside
    // count once, a link to a folder is not followed.
    void record_files_through_links() {
#ifdef Q_OS_WIN
        QSKIP("links are shortcuts on Windows");
#endif
        QTemporaryDir dir;
        QTemporaryDir outside;
        const QString base = QFileInfo(dir.path()).canonicalFilePath();
        for (const QString &path :
             {base + QStringLiteral("/r.json"), base + QStringLiteral("/sub/s.json"),
              outside.path() + QStringLiteral("/o.json")}) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(base + QStringLiteral("/r.json"), base + QStringLiteral("/l.json")));
        QVERIFY(QFile::link(outside.path() + QStringLiteral("/o.json"),
                            base + QStringLiteral("/out1.json")));
        QVERIFY(QFile::link(outside.path() + QStringLiteral("/o.json"),
                            base + QStringLiteral("/out2.json")));
        QVERIFY(QFile::link(base + QStringLiteral("/sub"), base + QStringLiteral("/sublink")));
        QStringList got;
        for (const QString &path : history_record_files({base})) {
            got << path.mid(base.size() + 1);
        }
        QCOMPARE(got, (QStringList{QStringLiteral("out1.json"), QStringLiteral("r.json"),
                                   QStringLiteral("sub/s.json")}));
    }
};

KALVOR_PLAIN_TEST_MAIN(TestVisitHistory)
#include "test_visit_history.moc"
