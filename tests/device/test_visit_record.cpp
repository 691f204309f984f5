// The record of a service visit: its JSON text, the values a read-out did not deliver, the
// record file's name, the free-name rule and saves that fail half way.
#include "device/device_record.h"
#include "device/visit_record.h"
#include "support/file_fixtures.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace kalvor;

// Lets WholeFileStatus be a column in failed_save_keeps_the_last_record_data and a QFETCH target.
Q_DECLARE_METATYPE(kalvor::WholeFileStatus)

namespace {

// Decodes a UTF-8 literal, so ± and ° in the test strings arrive as single characters.
QString u(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// Every instant in these tests falls on the same UTC day; only the time of day varies.
QDateTime utc(int h, int m, int s) {
    return QDateTime(QDate(2026, 12, 17), QTime(h, m, s), Qt::UTC);
}

// 2026-12-17T06:10:20Z: Unix time 1797487820 - 946684800.
constexpr quint32 kLoggerTime = 850803020;

// Fills the settings in the order device mode, acc sample rate, acc range, mag sample rate, mag
// resolution, which is also each settings block's key order in kFullJson. Only the acc sample rate
// differs between arrival, departure and the configuration write.
VisitSettings settings(const char *acc_sample_rate) {
    return {u("0x1B"), u(acc_sample_rate), u("[0] ±2 g"), u("[2] 20 Hz"), u("[0x55] Full")};
}

// A visit with something of every kind: an acc download that failed at block 13 and was
// continued, a light sensor without data, a mag download whose count never came, two
// erases, a clock setting, a configuration write and an activation.
VisitRecord full_visit() {
    // Each field gets a value, or stays empty where kFullJson shows null, so whole_visit_as_json
    // can compare byte for byte.
    VisitRecord v;
    v.tool_version = u("1.1.0");
    v.ended_utc = utc(7, 2, 44);
    v.device_id = 1234;
    v.production_number = 20240017;
    v.pcb_type = u("Kalvor Drevis V1.3");
    // A tab, a quote, a backslash, a byte 0x01 and a byte 0x85 as the logger may send them.
    v.firmware = {u("1.4.2"), u("03.05.2024"), u("Drevis\t1")};
    v.bootloader = {u("1.0.7"), u("11.02.2023"), QString::fromLatin1("BL \"x\\\x01\x85")};
    // PC time 06:10:18 against a logger time for 06:10:20 gives a drift_seconds of +2 in the first
    // read-out.
    v.pc_time_utc = utc(6, 10, 18);
    v.logger_time = kLoggerTime;
    v.voltage = u("3.62 V");
    v.temperature = u("21.50°C");
    // Seven values each, written under the keys iwrc..eprc and nmic..psvic in this order.
    v.reset_counters = {0u, 3u, 0u, 1u, 0u, 0u, 0u};
    v.irq_counters = {0u, 0u, 0u, 0u, 0u, 12u, 255u};
    v.block_counts = {40u, std::nullopt, 0u, 0u}; // the magnetometer's count did not come
    v.arrival = VisitState{u("[1] Active"), settings("[1] 10 Hz")};
    v.departure = VisitState{u("[1] Active"), settings("[3] 50 Hz")};
    // Read last at 07:02:40 with the clock standing where it was set at 06:12:00.
    VisitReadout last;
    last.pc_time_utc = utc(7, 2, 40);
    // This is the logger time set at 06:12:00. Read at 07:02:40 on the PC, it gives 06:12:00 -
    // 07:02:40 = -3040 s of drift.
    last.logger_time = 850803120;
    last.voltage = u("3.58 V");
    last.temperature = u("22.00°C");
    // Acc shows 0 after the acc erase, and the temperature sensor shows 1.
    last.block_counts = {0u, std::nullopt, 0u, 1u};
    // Written as clock_running, a key only the last read-out has.
    last.clock_running = false;
    v.last_readout = last;

    VisitDownload acc;
    acc.time_utc = utc(6, 11, 0);
    acc.sensor = 1;
    acc.block_count = 40;
    // The first attempt saved blocks 1..12 and stopped with next_block 13.
    acc.first_block = 1;
    acc.blocks_saved = 12;
    acc.retries = 2;
    acc.failures = 3;
    acc.file = u("KalvorDrevis1234_Acc_Data_20261217061100.bin");
    // 512 + 12 * 16384 = 197120 bytes, the file_bytes shown for the first attempt.
    acc.file_bytes = 512 + 12 * 16384;
    acc.outcome = VisitOutcome::Incomplete;
    acc.next_block = 13;
    acc.cause = VisitCause::BadBlock;
    // The continuation starts as a copy, so the sensor, block count and file name carry over; 12 +
    // 28 = 40 blocks in all.
    VisitDownload rest = acc;
    rest.time_utc = utc(6, 20, 0);
    rest.first_block = 13;
    rest.blocks_saved = 28;
    rest.retries = 0;
    rest.failures = 0;
    // 512 + 40 * 16384 = 655872: the file now holds all 40 blocks.
    rest.file_bytes = 512 + 40 * 16384;
    rest.continued = true;
    rest.outcome = VisitOutcome::Complete;
    // Clearing next_block and cause makes both null in the second download's JSON.
    rest.next_block.reset();
    rest.cause.reset();
    // first_block, blocks_saved, retries and failures are not set, and the JSON shows 1, 0, 0 and
    // 0, the struct's defaults.
    VisitDownload light;
    light.time_utc = utc(6, 30, 0);
    light.sensor = 4;
    light.block_count = 0;
    light.file = u("KalvorDrevis1234_Light_Data_20261217063000.bin");
    light.file_bytes = 512;
    light.outcome = VisitOutcome::NoData;
    // Only time, sensor, outcome and cause are set, so block_count, file and file_bytes come out
    // null.
    VisitDownload mag;
    mag.time_utc = utc(6, 31, 0);
    mag.sensor = 2;
    mag.outcome = VisitOutcome::Failed;
    mag.cause = VisitCause::NoCount;
    v.downloads = {acc, rest, light, mag};

    // The last erase was sent and its answer never came (a kill, a line lost).
    v.erases = {{utc(6, 40, 0), 0x01, true},
                {utc(6, 41, 0), 0xFF, false},
                {utc(6, 42, 0), 0x08, std::nullopt}};
    // 2026-12-17T06:12:00Z
    v.clock_settings = {{utc(6, 12, 0), 850803120u, 2, true}};
    // An empty confirmation here appears as null, unlike an erase, where an empty answer becomes
    // two false keys.
    v.config_writes = {{utc(6, 50, 0), settings("[3] 50 Hz"), std::nullopt}};
    // Written as recording_on and confirmed.
    v.activations = {{utc(7, 0, 0), true, true}};
    return v;
}

const char kFullJson[] = R"({
  "format": "kalvor-drevis-visit",
  "format_version": 1,
  "tool_version": "1.1.0",
  "ended_utc": "2026-12-17T07:02:44Z",
  "logger": {
    "id": 1234,
    "production_number": 20240017,
    "pcb_type": "Kalvor Drevis V1.3",
    "firmware": {
      "version": "1.4.2",
      "date": "03.05.2024",
      "description": "Drevis\t1"
    },
    "bootloader": {
      "version": "1.0.7",
      "date": "11.02.2023",
      "description": "BL \"x\\\u0001\u0085"
    }
  },
  "first_readout": {
    "pc_time_utc": "2026-12-17T06:10:18Z",
    "logger_time": 850803020,
    "logger_time_utc": "2026-12-17T06:10:20Z",
    "drift_seconds": 2,
    "voltage": "3.62 V",
    "voltage_v": 3.62,
    "temperature": "21.50°C",
    "reset_counters": {
      "iwrc": 0,
      "porc": 3,
      "wwrc": 0,
      "brrc": 1,
      "srrc": 0,
      "ewrc": 0,
      "eprc": 0
    },
    "irq_counters": {
      "nmic": 0,
      "hfic": 0,
      "mfic": 0,
      "bfic": 0,
      "ufic": 0,
      "svcc": 12,
      "psvic": 255
    },
    "block_counts": {
      "acc": 40,
      "mag": null,
      "light": 0,
      "temp": 0
    }
  },
  "arrival": {
    "recording": "[1] Active",
    "device_mode": "0x1B",
    "acc_sample_rate": "[1] 10 Hz",
    "acc_range": "[0] ±2 g",
    "mag_sample_rate": "[2] 20 Hz",
    "mag_resolution": "[0x55] Full"
  },
  "departure": {
    "recording": "[1] Active",
    "device_mode": "0x1B",
    "acc_sample_rate": "[3] 50 Hz",
    "acc_range": "[0] ±2 g",
    "mag_sample_rate": "[2] 20 Hz",
    "mag_resolution": "[0x55] Full"
  },
  "last_readout": {
    "pc_time_utc": "2026-12-17T07:02:40Z",
    "logger_time": 850803120,
    "logger_time_utc": "2026-12-17T06:12:00Z",
    "drift_seconds": -3040,
    "clock_running": false,
    "voltage": "3.58 V",
    "voltage_v": 3.58,
    "temperature": "22.00°C",
    "block_counts": {
      "acc": 0,
      "mag": null,
      "light": 0,
      "temp": 1
    }
  },
  "downloads": [
    {
      "time_utc": "2026-12-17T06:11:00Z",
      "sensor": "acc",
      "sensor_number": 1,
      "block_count": 40,
      "first_block": 1,
      "blocks_saved": 12,
      "retries": 2,
      "failures": 3,
      "file": "KalvorDrevis1234_Acc_Data_20261217061100.bin",
      "file_bytes": 197120,
      "continued": false,
      "outcome": "incomplete",
      "next_block": 13,
      "cause": "bad_block"
    },
    {
      "time_utc": "2026-12-17T06:20:00Z",
      "sensor": "acc",
      "sensor_number": 1,
      "block_count": 40,
      "first_block": 13,
      "blocks_saved": 28,
      "retries": 0,
      "failures": 0,
      "file": "KalvorDrevis1234_Acc_Data_20261217061100.bin",
      "file_bytes": 655872,
      "continued": true,
      "outcome": "complete",
      "next_block": null,
      "cause": null
    },
    {
      "time_utc": "2026-12-17T06:30:00Z",
      "sensor": "light",
      "sensor_number": 4,
      "block_count": 0,
      "first_block": 1,
      "blocks_saved": 0,
      "retries": 0,
      "failures": 0,
      "file": "KalvorDrevis1234_Light_Data_20261217063000.bin",
      "file_bytes": 512,
      "continued": false,
      "outcome": "no_data",
      "next_block": null,
      "cause": null
    },
    {
      "time_utc": "2026-12-17T06:31:00Z",
      "sensor": "mag",
      "sensor_number": 2,
      "block_count": null,
      "first_block": 1,
      "blocks_saved": 0,
      "retries": 0,
      "failures": 0,
      "file": null,
      "file_bytes": null,
      "continued": false,
      "outcome": "failed",
      "next_block": null,
      "cause": "no_count"
    }
  ],
  "erases": [
    {
      "time_utc": "2026-12-17T06:40:00Z",
      "mask": 1,
      "sensors": [
        "acc"
      ],
      "confirmed": true,
      "answered": true
    },
    {
      "time_utc": "2026-12-17T06:41:00Z",
      "mask": 255,
      "sensors": [
        "acc",
        "mag",
        "pressure",
        "light",
        "temp"
      ],
      "confirmed": false,
      "answered": true
    },
    {
      "time_utc": "2026-12-17T06:42:00Z",
      "mask": 8,
      "sensors": [
        "light"
      ],
      "confirmed": false,
      "answered": false
    }
  ],
  "clock_settings": [
    {
      "time_utc": "2026-12-17T06:12:00Z",
      "time_set": 850803120,
      "time_set_utc": "2026-12-17T06:12:00Z",
      "drift_before_seconds": 2,
      "confirmed": true,
      "answered": true
    }
  ],
  "config_writes": [
    {
      "time_utc": "2026-12-17T06:50:00Z",
      "settings": {
        "device_mode": "0x1B",
        "acc_sample_rate": "[3] 50 Hz",
        "acc_range": "[0] ±2 g",
        "mag_sample_rate": "[2] 20 Hz",
        "mag_resolution": "[0x55] Full"
      },
      "confirmed": null
    }
  ],
  "activations": [
    {
      "time_utc": "2026-12-17T07:00:00Z",
      "recording_on": true,
      "confirmed": true
    }
  ]
}
)";

// A visit of which nothing is known: the first read-out never came.
const char kEmptyJson[] = R"({
  "format": "kalvor-drevis-visit",
  "format_version": 1,
  "tool_version": "1.1.0",
  "ended_utc": null,
  "logger": {
    "id": null,
    "production_number": null,
    "pcb_type": null,
    "firmware": {
      "version": null,
      "date": null,
      "description": null
    },
    "bootloader": {
      "version": null,
      "date": null,
      "description": null
    }
  },
  "first_readout": {
    "pc_time_utc": null,
    "logger_time": null,
    "logger_time_utc": null,
    "drift_seconds": null,
    "voltage": null,
    "voltage_v": null,
    "temperature": null,
    "reset_counters": {
      "iwrc": null,
      "porc": null,
      "wwrc": null,
      "brrc": null,
      "srrc": null,
      "ewrc": null,
      "eprc": null
    },
    "irq_counters": {
      "nmic": null,
      "hfic": null,
      "mfic": null,
      "bfic": null,
      "ufic": null,
      "svcc": null,
      "psvic": null
    },
    "block_counts": {
      "acc": null,
      "mag": null,
      "light": null,
      "temp": null
    }
  },
  "arrival": null,
  "departure": null,
  "last_readout": null,
  "downloads": [],
  "erases": [],
  "clock_settings": [],
  "config_writes": [],
  "activations": []
}
)";

// A read-out as the decoder leaves it: display strings.
DeviceRecord readout() {
    // Every field holds display text, so start_visit must parse numbers such as the id and the
    // counters out of strings.
    DeviceRecord r;
    r.qv_device_vl_id = u("1234");
    r.qv_device_prodution_number = u("20240017");
    r.qv_device_pcb_type = u("Kalvor Drevis V1.3");
    r.qv_time_vl_time_utc = u("17.12.2026 06:10:20");
    r.qv_firmware_version = u("1.4.2");
    r.qv_firmware_date = u("03.05.2024");
    r.qv_firmware_desctiption = u("Drevis\t1");
    r.qv_bootloader_version = u("1.0.7");
    r.qv_bootloader_date = u("11.02.2023");
    r.qv_bootloader_firmware_desctiption = QString::fromLatin1("BL \"x\\\x01\x85");
    r.qv_logger_stateactive_standby = u("[1] Active");
    r.qv_logger_state_main_voltage = u("3.62 V");
    r.qv_logger_statetemperature = u("21.50°C");
    r.qv_factory_parameter_device_mode = u("0x1B");
    // The factory values differ from the user ones, so the test can tell which source start_visit
    // took each setting from.
    r.qv_factory_parameter_acc_sample_rate = u("[2] 25 Hz");
    r.qv_factory_parameter_acc_range_select = u("[3] ±16 g");
    r.qv_factory_parameter_mag_sample_rate = u("[1] 10 Hz");
    r.qv_factory_parameter_mag_resolution = u("[0xAA] Half");
    // "0xFF": nothing set by the user, the factory value applies.
    r.qv_user_parameter_device_mode = u("0xFF");
    r.qv_user_parameter_acc_sample_rate = u("[1] 10 Hz");
    r.qv_user_parameter_acc_range_select = u("[0] ±2 g");
    r.qv_user_parameter_mag_sample_rate = u("[2] 20 Hz");
    r.qv_user_parameter_mag_resolution = u("[0x55] Full");
    r.iwrc = u("0");
    r.porc = u("3");
    r.wwrc = u("0");
    r.brrc = u("1");
    r.srrc = u("0");
    r.ewrc = u("0");
    r.eprc = u("0");
    r.nmic = u("0");
    r.hfic = u("0");
    r.mfic = u("0");
    r.bfic = u("0");
    r.ufic = u("0");
    r.svcc = u("12");
    r.psvic = u("255");
    // Written sectors: 40 acc. blocks of 32 sectors, 3 light blocks of 2; no count of the
    // magnetometer or the temperature sensor.
    r.sensor1 = u("1280");
    r.sensor4 = u("6");
    return r;
}

// Names in a folder, hidden ones included.
QStringList entries(const QString &folder) {
    // Sorted by name with hidden entries included, so a leftover temporary file with a leading dot
    // is counted and listed first.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestVisitRecord : public QObject {
    Q_OBJECT
private slots:
    // The slots run in declaration order; a *_data slot supplies the rows for the slot after it.
    void whole_visit_as_json();
    void unknown_values_are_null();
    void first_readout_taken_from_the_record();
    void first_readout_of_an_empty_record();
    void outcome_keys_and_order();
    void file_name();
    void voltage_as_volts_data();
    void voltage_as_volts();
    void clock_judged_data();
    void clock_judged();
    void first_save_takes_a_free_name_data();
    void first_save_takes_a_free_name();
    void every_free_name_taken();
    void later_saves_replace_the_whole_record();
    void failed_save_keeps_the_last_record_data();
    void failed_save_keeps_the_last_record();
    void reader_sees_whole_records_only();
    void folder_that_cannot_be_made();
    void temporary_files_of_a_killed_save_go();
};

// Compares the whole text first, then parses it back to show that the escaped bootloader
// description reads back as the same characters.
void TestVisitRecord::whole_visit_as_json() {
    const QByteArray json = visit_record_json(full_visit());
    QCOMPARE(QString::fromUtf8(json), QString::fromUtf8(kFullJson));
    // Readable by any JSON reader, escapes included.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(doc.object()
                 .value(QStringLiteral("logger"))
                 .toObject()
                 .value(QStringLiteral("bootloader"))
                 .toObject()
                 .value(QStringLiteral("description"))
                 .toString(),
             QString::fromLatin1("BL \"x\\\x01\x85"));
}

// A record with only the tool version set must give kEmptyJson: unknown scalars are null, unread
// sections are null and lists are empty.
void TestVisitRecord::unknown_values_are_null() {
    VisitRecord v;
    v.tool_version = u("1.1.0");
    QCOMPARE(QString::fromUtf8(visit_record_json(v)), QString::fromUtf8(kEmptyJson));

    // One clock known without the other gives no drift.
    v.pc_time_utc = utc(6, 10, 18);
    // drift_seconds() needs both the PC time and the logger time; either one alone gives an empty
    // optional.
    QVERIFY(!v.drift_seconds());
    v.pc_time_utc = QDateTime();
    v.logger_time = kLoggerTime;
    QVERIFY(!v.drift_seconds());
}

void TestVisitRecord::first_readout_taken_from_the_record() {
    // The PC's clock 9 s ahead of the logger's: the drift is -9.
    const VisitRecord v = start_visit(readout(), kLoggerTime, utc(6, 10, 29), u("1.1.0"));
    QCOMPARE(v.tool_version, u("1.1.0"));
    QCOMPARE(v.device_id, std::optional<quint32>(1234));
    QCOMPARE(v.production_number, std::optional<quint32>(20240017));
    QCOMPARE(v.pcb_type, VisitText(u("Kalvor Drevis V1.3")));
    QCOMPARE(v.firmware.description, VisitText(u("Drevis\t1")));
    QCOMPARE(v.bootloader.version, VisitText(u("1.0.7")));
    QCOMPARE(v.bootloader.date, VisitText(u("11.02.2023")));
    QCOMPARE(v.logger_time, std::optional<quint32>(kLoggerTime));
    QCOMPARE(v.drift_seconds(), std::optional<qint64>(-9));
    QCOMPARE(v.voltage, VisitText(u("3.62 V")));
    QCOMPARE(voltage_volts(v.voltage), std::optional<double>(3.62));
    // The sector counts become block counts, 40 for acc and 3 for light; sensors with no sector
    // field stay empty.
    QCOMPARE(v.block_counts, (VisitBlockCounts{40u, std::nullopt, 3u, std::nullopt}));
    QCOMPARE(v.temperature, VisitText(u("21.50°C")));
    const std::array<std::optional<quint32>, 7> reset{0u, 3u, 0u, 1u, 0u, 0u, 0u};
    const std::array<std::optional<quint32>, 7> irq{0u, 0u, 0u, 0u, 0u, 12u, 255u};
    QVERIFY(v.reset_counters == reset);
    QVERIFY(v.irq_counters == irq);
    QVERIFY(v.arrival);
    QCOMPARE(v.arrival->recording, VisitText(u("[1] Active")));
    // The device mode comes from the factory (user "0xFF"), the rest from the user.
    QCOMPARE(v.arrival->settings.device_mode, VisitText(u("0x1B")));
    QCOMPARE(v.arrival->settings.acc_sample_rate, VisitText(u("[1] 10 Hz")));
    QCOMPARE(v.arrival->settings.acc_range, VisitText(u("[0] ±2 g")));
    QCOMPARE(v.arrival->settings.mag_sample_rate, VisitText(u("[2] 20 Hz")));
    QCOMPARE(v.arrival->settings.mag_resolution, VisitText(u("[0x55] Full")));
    // start_visit fills only the arrival state; departure and downloads stay empty.
    QVERIFY(!v.departure);
    QVERIFY(v.downloads.isEmpty());
}

void TestVisitRecord::first_readout_of_an_empty_record() {
    // A read-out that delivered nothing: only the PC's clock and the tool are known.
    const VisitRecord v = start_visit(DeviceRecord(), std::nullopt, utc(6, 10, 18), u("1.1.0"));
    const QJsonObject doc = QJsonDocument::fromJson(visit_record_json(v)).object();
    const QJsonObject first = doc.value(QStringLiteral("first_readout")).toObject();
    QCOMPARE(first.value(QStringLiteral("pc_time_utc")).toString(), u("2026-12-17T06:10:18Z"));
    for (const char *key : {"logger_time", "logger_time_utc", "drift_seconds", "voltage"}) {
        QVERIFY2(first.value(QLatin1String(key)).isNull(), key);
    }
    QVERIFY(doc.value(QStringLiteral("logger")).toObject().value(QStringLiteral("id")).isNull());
    const QJsonObject arrival = doc.value(QStringLiteral("arrival")).toObject();
    // arrival is still written as an object here, with all six keys (recording and five settings)
    // null, unlike a default record, where arrival itself is null.
    QCOMPARE(arrival.size(), 6);
    for (const QString &key : arrival.keys()) {
        QVERIFY2(arrival.value(key).isNull(), qPrintable(key));
    }
}

void TestVisitRecord::outcome_keys_and_order() {
    // The order matters: it runs from best to worst, and the loop below uses the indices as ranks.
    const QList<QPair<VisitOutcome, QString>> keys{
        {VisitOutcome::NoData, u("no_data")},  {VisitOutcome::Complete, u("complete")},
        {VisitOutcome::Stopped, u("stopped")}, {VisitOutcome::Incomplete, u("incomplete")},
        {VisitOutcome::Failed, u("failed")},
    };
    for (const auto &k : keys) {
        // outcome_key returns a Latin-1 C string, hence fromLatin1.
        QCOMPARE(QString::fromLatin1(outcome_key(k.first)), k.second);
        QCOMPARE(outcome_from_key(k.second), std::optional<VisitOutcome>(k.first));
    }
    // Keys match case-sensitively, so "Complete" gives no outcome.
    QVERIFY(!outcome_from_key(u("Complete")));
    // Listed from best to worst: the worse one wins whichever side it stands on.
    for (int a = 0; a < keys.size(); ++a) {
        for (int b = 0; b < keys.size(); ++b) {
            // worse picks the later of the two in the list whichever argument it is: Complete
            // against Failed gives Failed both ways.
            QCOMPARE(worse(keys[a].first, keys[b].first), keys[qMax(a, b)].first);
        }
    }
}

void TestVisitRecord::voltage_as_volts_data() {
    // A dot decimal followed by " V" gives the number; a comma, a missing unit or an empty text
    // gives no value.
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("volts"); // -1: none
    QTest::newRow("as the logger reports it") << u("3.62 V") << 3.62;
    QTest::newRow("a round value") << u("3.60 V") << 3.6;
    QTest::newRow("flat battery") << u("0.00 V") << 0.0;
    QTest::newRow("a comma") << u("3,1 V") << -1.0;
    QTest::newRow("no unit") << u("3.62") << -1.0;
    QTest::newRow("empty") << QString() << -1.0;
}

void TestVisitRecord::voltage_as_volts() {
    QFETCH(QString, text);
    QFETCH(double, volts);
    // The empty row passes a VisitText holding no value at all.
    QCOMPARE(voltage_volts(text.isNull() ? VisitText() : VisitText(text)),
             volts < 0 ? std::nullopt : std::optional<double>(volts));
}

// A clock that read 1000 at 06:10:00 and `now` after `elapsed_ms` on the PC.
void TestVisitRecord::clock_judged_data() {
    // In these rows a clock that moved forward is running. One that stood for at least 3000 ms, or
    // went back, is not. No movement within 2999 ms, or no time read, gives no verdict.
    QTest::addColumn<int>("elapsed_ms");
    QTest::addColumn<int>("now");     // the logger's clock then; -1: not read
    QTest::addColumn<int>("running"); // -1: not told
    QTest::newRow("ran") << 60000 << 1060 << 1;
    QTest::newRow("ran one second in three") << 3000 << 1001 << 1;
    QTest::newRow("stood for three seconds") << 3000 << 1000 << 0;
    QTest::newRow("stood for an hour") << 3600000 << 1000 << 0;
    QTest::newRow("went back") << 60000 << 900 << 0;
    QTest::newRow("too soon to tell") << 2999 << 1000 << -1;
    QTest::newRow("no time read") << 60000 << -1 << -1;
}

void TestVisitRecord::clock_judged() {
    QFETCH(int, elapsed_ms);
    QFETCH(int, now);
    QFETCH(int, running);
    const QDateTime then = utc(6, 10, 0);
    // clock_runs takes the earlier reading and its PC time, then the later reading and its PC
    // time.
    QCOMPARE(clock_runs(1000u, then,
                        now < 0 ? std::nullopt : std::optional<quint32>(static_cast<quint32>(now)),
                        then.addMSecs(elapsed_ms)),
             running < 0 ? std::nullopt : std::optional<bool>(running == 1));
}

void TestVisitRecord::file_name() {
    // The name joins a fixed prefix, the id, _Visit_, the UTC stamp to the second and .json.
    QCOMPARE(visit_record_file_name(u("1234"), utc(6, 10, 18)),
             u("KalvorDrevis1234_Visit_20261217061018.json"));
    // The stamp is the UTC time whatever time zone the instant is given in.
    const QDateTime cet = utc(6, 10, 18).toOffsetFromUtc(3600);
    QCOMPARE(visit_record_file_name(u("7"), cet), u("KalvorDrevis7_Visit_20261217061018.json"));
}

void TestVisitRecord::first_save_takes_a_free_name_data() {
    QTest::addColumn<QString>("taken_by");
    QTest::newRow("free") << u("nothing");
    QTest::newRow("a file") << u("file");
    QTest::newRow("a folder") << u("folder");
    QTest::newRow("a link to a file") << u("link");
    QTest::newRow("a dangling link") << u("dangling");
}

void TestVisitRecord::first_save_takes_a_free_name() {
    QFETCH(QString, taken_by);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString usual = dir.filePath(u("KalvorDrevis1234_Visit_20261217061018.json"));
    const QString other = dir.filePath(u("other.txt")); // a link's target
    // This content must survive unchanged, which shows the save never wrote to the occupant.
    const QByteArray old_content("the technician's own notes\n");
    if (taken_by == QLatin1String("file")) {
        QFile f(usual);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old_content);
    } else if (taken_by == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QFileInfo(usual).fileName()));
    } else if (taken_by == QLatin1String("link")) {
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old_content);
        f.close();
        // QFile::link(target, name): usual becomes a symbolic link to other.
        QVERIFY(QFile::link(other, usual));
    } else if (taken_by == QLatin1String("dangling")) {
        // other is never created, so this link dangles.
        QVERIFY(QFile::link(other, usual));
    }

    VisitRecordFile file(dir.path(), u("1234"), utc(6, 10, 18));
    // Before the first save no path is chosen.
    QVERIFY(file.path().isEmpty());
    const VisitRecord visit = full_visit();
    const WholeFileResult r = file.save(visit);
    QVERIFY2(r.ok(), qPrintable(r.reason));
    QVERIFY(r.reason.isEmpty());
    const QString expected = taken_by == QLatin1String("nothing")
                                 ? usual
                                 : dir.filePath(u("KalvorDrevis1234_Visit_20261217061018-2.json"));
    QCOMPARE(r.path, expected);
    QCOMPARE(file.path(), expected);
    // The record is a regular file, not a link.
    QVERIFY(!QFileInfo(expected).isSymLink());
    QCOMPARE(read_file(expected), QByteArray(kFullJson));

    // Whatever had the name is as it was.
    const QFileInfo was(usual);
    if (taken_by == QLatin1String("file")) {
        QVERIFY(was.isFile() && !was.isSymLink());
        QCOMPARE(read_file(usual), old_content);
    } else if (taken_by == QLatin1String("folder")) {
        QVERIFY(was.isDir());
        QVERIFY(entries(usual).isEmpty());
    } else if (taken_by == QLatin1String("link")) {
        QCOMPARE(was.symLinkTarget(), other);
        QCOMPARE(read_file(other), old_content);
    } else if (taken_by == QLatin1String("dangling")) {
        QVERIFY(was.isSymLink());
        QVERIFY(!QFileInfo::exists(other)); // nothing was written through it
    }
    // No temporary file is left behind.
    const int expected_entries = taken_by == QLatin1String("nothing") ? 1
                                 : taken_by == QLatin1String("link")  ? 3
                                                                      : 2;
    QCOMPARE(entries(dir.path()).size(), expected_entries);
}

void TestVisitRecord::every_free_name_taken() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString stem = u("KalvorDrevis1234_Visit_20261217061018");
    // The name itself and -2 up to -1000.
    const int taken = 1000;
    // Opening for writing creates each file empty, under the plain name and -2 up to -1000.
    for (int n = 1; n <= taken; ++n) {
        QFile f(dir.filePath(n == 1 ? stem + u(".json") : stem + u("-%1.json").arg(n)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    VisitRecordFile file(dir.path(), u("1234"), utc(6, 10, 18));
    const WholeFileResult r = file.save(full_visit());
    // With -2 through -1000 all taken, the save gives up rather than trying -1001, which would be
    // free.
    QCOMPARE(r.status, WholeFileStatus::NoFreeName);
    // A failed first save leaves no path chosen.
    QVERIFY(file.path().isEmpty());
    // No file is added, and each existing one keeps size 0, so nothing was written over.
    QCOMPARE(entries(dir.path()).size(), taken);
    for (const QString &name : entries(dir.path())) {
        QCOMPARE(QFileInfo(dir.filePath(name)).size(), qint64(0));
    }
}

void TestVisitRecord::later_saves_replace_the_whole_record() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A missing folder is made at the first save.
    const QString folder = dir.filePath(u("Documents"));
    VisitRecordFile file(folder, u("1234"), utc(6, 10, 18));
    VisitRecord visit = full_visit();
    const QList<VisitDownload> downloads = visit.downloads;
    visit.downloads.clear();
    // The first save, without downloads, picks the path and keeps it for later saves.
    QVERIFY(file.save(visit).ok());
    const QString path = file.path();
    QCOMPARE(path, folder + u("/KalvorDrevis1234_Visit_20261217061018.json"));

    visit.downloads = downloads;
    // The second save, with downloads, replaces the content at the same path and leaves only that
    // file in the folder.
    const WholeFileResult second = file.save(visit);
    QVERIFY2(second.ok(), qPrintable(second.reason));
    QCOMPARE(second.path, path);
    QCOMPARE(file.path(), path);
    QCOMPARE(read_file(path), QByteArray(kFullJson));
    QCOMPARE(entries(folder), QStringList{QFileInfo(path).fileName()});

    // A link put in the record's place meanwhile is replaced, not written through.
    const QString elsewhere = dir.filePath(u("elsewhere.json"));
    // The record is removed and a link to the absent elsewhere.json put at its path; the save must
    // replace the link with a regular file.
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::link(elsewhere, path));
    QVERIFY(file.save(visit).ok());
    QVERIFY(!QFileInfo(path).isSymLink());
    QVERIFY(!QFileInfo::exists(elsewhere));
    QCOMPARE(read_file(path), QByteArray(kFullJson));
}

void TestVisitRecord::failed_save_keeps_the_last_record_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<WholeFileStatus>("status");
    // The disk fills up: the next record, longer than the last, cannot be written whole.
    QTest::newRow("full disk") << u("full") << WholeFileStatus::WriteFailed;
    // The folder became read-only (meaningless for root, who may write anyway).
    QTest::newRow("read-only folder") << u("read-only") << WholeFileStatus::CreateFailed;
}

void TestVisitRecord::failed_save_keeps_the_last_record() {
    QFETCH(QString, kind);
    QFETCH(WholeFileStatus, status);
    // root ignores the folder's write permission, so the read-only row would not fail there.
    if (kind == QLatin1String("read-only") && geteuid() == 0) {
        QSKIP("root writes into a read-only folder");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    VisitRecordFile file(dir.path(), u("1234"), utc(6, 10, 18));
    VisitRecord visit = full_visit();
    // The bytes of the record that must survive the failed save.
    const QByteArray first = visit_record_json(visit);
    QVERIFY(file.save(visit).ok());

    // Doubling the downloads makes the next record longer than first.
    visit.downloads += visit.downloads;
    {
        // The full row passes first.size() as the limit, so a record longer than first cannot be
        // written whole; the read-only row passes RLIM_INFINITY.
        FileSizeLimit limit(kind == QLatin1String("full") ? static_cast<rlim_t>(first.size())
                                                          : RLIM_INFINITY);
        QVERIFY(limit.ok());
        if (kind == QLatin1String("read-only")) {
            // The owner may read and enter the folder but not create files in it.
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        }
        const WholeFileResult r = file.save(visit);
        // Write permission comes back before any check, so a failing QCOMPARE cannot leave a
        // folder that QTemporaryDir is unable to empty.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(r.status, status);
        // A failed later save still reports the record's path.
        QCOMPARE(r.path, file.path());
        QVERIFY(!r.reason.isEmpty());
    }
    // The old record is intact, and no temporary file is left beside it.
    QCOMPARE(read_file(file.path()), first);
    QCOMPARE(entries(dir.path()), QStringList{QFileInfo(file.path()).fileName()});

    // With room again, the same file takes the longer record.
    QVERIFY(file.save(visit).ok());
    // The next save writes the full longer record to the same path.
    QCOMPARE(read_file(file.path()), visit_record_json(visit));
}

void TestVisitRecord::reader_sees_whole_records_only() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    VisitRecordFile file(dir.path(), u("1234"), utc(6, 10, 18));
    VisitRecord shorter = full_visit();
    shorter.downloads.clear();
    const VisitRecord longer = full_visit();
    const QByteArray a = visit_record_json(shorter);
    const QByteArray b = visit_record_json(longer);
    QVERIFY(file.save(shorter).ok());

    // While the record is saved again and again, another reader opens and reads it.
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    // Reads the whole file in a loop until done is set; any content other than exactly a or b
    // counts as torn.
    std::thread reader([&] {
        while (!done.load()) {
            const QByteArray seen = read_file(file.path());
            if (seen != a && seen != b) {
                ++torn;
            }
            ++reads;
        }
    });
    bool all_saved = true;
    for (int i = 0; i < 50; ++i) {
        // save runs before the &&, so every save is attempted even after one fails; even passes
        // save the longer record, odd ones the shorter.
        all_saved = file.save(i % 2 ? shorter : longer).ok() && all_saved;
    }
    // done is set only after all 50 saves, and join waits for the reader's last read.
    done = true;
    reader.join();
    QVERIFY(all_saved);
    // At least one read must have happened for a torn count of zero to mean anything.
    QVERIFY(reads.load() > 0);
    QCOMPARE(torn.load(), 0);
}

void TestVisitRecord::folder_that_cannot_be_made() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A plain file named Documents stands where the folder would have to be made.
    QFile blocker(dir.filePath(u("Documents")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    VisitRecordFile file(dir.filePath(u("Documents")), u("1234"), utc(6, 10, 18));
    const WholeFileResult r = file.save(full_visit());
    QCOMPARE(r.status, WholeFileStatus::FolderFailed);
    // The failed result still names the path the record would have had.
    QCOMPARE(r.path, dir.filePath(u("Documents/KalvorDrevis1234_Visit_20261217061018.json")));
    QVERIFY2(!r.reason.isEmpty(), "the system's reason");
    // A failed first save fixes no path.
    QVERIFY(file.path().isEmpty());
    // The blocking file stays empty and untouched.
    QCOMPARE(read_file(dir.filePath(u("Documents"))), QByteArray());
}

// A save killed half way leaves its hidden temporary file; the next save in that folder
// removes it once it is old enough to belong to no save under way, and leaves everything
// else alone.
void TestVisitRecord::temporary_files_of_a_killed_save_go() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Each file holds one byte and gets a modification time age_seconds in the past.
    const auto make = [&dir](const QString &name, qint64 age_seconds) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{");
        QVERIFY(f.flush());
        QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-age_seconds),
                              QFileDevice::FileModificationTime));
    };
    // Older than kStaleTempSeconds by 120 s and named like a record's hidden temporary file,
    // though with a different stamp than this record: it must be removed.
    make(u(".KalvorDrevis1234_Visit_20261217050000.1f3a.tmp"), kStaleTempSeconds + 120);
    make(u(".KalvorDrevis1234_Visit_20261217061000.77aa.tmp"), 5); // a save under way
    make(u(".other.tmp"), 3600);                                   // not the tool's
    make(u("KalvorDrevis1234_Light_Data_20261217050000.bin"), 3600);
    VisitRecordFile file(dir.path(), u("1234"), utc(6, 10, 18));
    QVERIFY(file.save(full_visit()).ok());
    // Only the stale temporary file is gone; the fresh one, the foreign .tmp and the data file
    // stay beside the new record.
    QCOMPARE(entries(dir.path()),
             (QStringList{u(".KalvorDrevis1234_Visit_20261217061000.77aa.tmp"), u(".other.tmp"),
                          u("KalvorDrevis1234_Light_Data_20261217050000.bin"),
                          u("KalvorDrevis1234_Visit_20261217061018.json")}));
}

KALVOR_PLAIN_TEST_MAIN(TestVisitRecord)
#include "test_visit_record.moc"
