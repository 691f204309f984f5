/*
 * These tests drive `chop_input`, which walks a byte string of chunks and fills in its two
 * outputs. Each chunk is a three-byte id, one length byte and that many value bytes. Display text
 * goes into a DeviceRecord, and block counts and the logger's raw time go into ChunkEffects. Lines
 * for chunks it skips or cannot use go to the sink installed by `set_diag_sink`. `init` points
 * that sink at `lines` before every test and `cleanup` removes it, so each test sees only its own
 * diagnostics. One table pairs an id and value with the field and text they must produce, and one
 * test checks that the table covers the 43 known ids. `process_chunk` on a single chunk and
 * `parameter_set_crc_ok` are tested as well.
 */
#include "bytes/crc16.h"
#include "device/chunk_decoder.h"
#include "proto/diagnostics.h"
#include "support/test_main.h"

#include <QMap>
#include <QSet>

using namespace kalvor;

namespace QTest {
// Lets QCOMPARE print an optional's value, or "<absent>", when a comparison fails. QTest frees the
// returned string with `delete[]`, and `qstrdup` allocates it that way.
template <> char *toString(const std::optional<QString> &v) {
    return v ? QTest::toString(QString("\"%1\"").arg(*v)) : qstrdup("<absent>");
}
template <> char *toString(const std::optional<quint32> &v) {
    return v ? QTest::toString(*v) : qstrdup("<absent>");
}
} // namespace QTest

namespace {

// `fromHex` accepts lower-case digits as well as upper-case, which the "ab" row relies on.
QByteArray hex(const char *text) {
    return QByteArray::fromHex(QByteArray(text));
}

// The length byte is `value.size()` stored in one char, so this helper describes only values of up
// to 255 bytes correctly.
QByteArray chunk(const QByteArray &id, const QByteArray &value) {
    QByteArray c = id;
    c.append(static_cast<char>(value.size()));
    c.append(value);
    return c;
}

// Every display field of the record by name, so one table can name the field it expects.
const QMap<QString, DeviceRecord::Text DeviceRecord::*> &text_fields() {
    using R = DeviceRecord;
    // Built once, on the first call. Member pointers let one lookup read or write any text field
    // by the name the table uses.
    static const QMap<QString, R::Text R::*> fields = {
        {"qv_device_vl_id", &R::qv_device_vl_id},
        {"qv_device_prodution_number", &R::qv_device_prodution_number},
        {"qv_device_pcb_type", &R::qv_device_pcb_type},
        {"ef_production_date", &R::ef_production_date},
        {"qv_time_vl_time_utc", &R::qv_time_vl_time_utc},
        {"qv_firmware_version", &R::qv_firmware_version},
        {"qv_firmware_date", &R::qv_firmware_date},
        {"qv_firmware_desctiption", &R::qv_firmware_desctiption},
        {"qv_bootloader_version", &R::qv_bootloader_version},
        {"qv_bootloader_date", &R::qv_bootloader_date},
        {"qv_bootloader_firmware_desctiption", &R::qv_bootloader_firmware_desctiption},
        {"qv_logger_stateactive_standby", &R::qv_logger_stateactive_standby},
        {"qv_logger_statetemperature", &R::qv_logger_statetemperature},
        {"qv_logger_state_main_voltage", &R::qv_logger_state_main_voltage},
        {"qv_factory_parameter_device_mode", &R::qv_factory_parameter_device_mode},
        {"qv_factory_parameter_acc_sample_rate", &R::qv_factory_parameter_acc_sample_rate},
        {"qv_factory_parameter_acc_range_select", &R::qv_factory_parameter_acc_range_select},
        {"qv_factory_parameter_mag_sample_rate", &R::qv_factory_parameter_mag_sample_rate},
        {"qv_factory_parameter_mag_resolution", &R::qv_factory_parameter_mag_resolution},
        {"qv_factory_parameter_start_time", &R::qv_factory_parameter_start_time},
        {"qv_user_parameter_device_mode", &R::qv_user_parameter_device_mode},
        {"qv_user_parameter_acc_sample_rate", &R::qv_user_parameter_acc_sample_rate},
        {"qv_user_parameter_acc_range_select", &R::qv_user_parameter_acc_range_select},
        {"qv_user_parameter_mag_sample_rate", &R::qv_user_parameter_mag_sample_rate},
        {"qv_user_parameter_mag_resolution", &R::qv_user_parameter_mag_resolution},
        {"iwrc", &R::iwrc},
        {"porc", &R::porc},
        {"wwrc", &R::wwrc},
        {"brrc", &R::brrc},
        {"srrc", &R::srrc},
        {"ewrc", &R::ewrc},
        {"eprc", &R::eprc},
        {"nmic", &R::nmic},
        {"hfic", &R::hfic},
        {"mfic", &R::mfic},
        {"bfic", &R::bfic},
        {"ufic", &R::ufic},
        {"svcc", &R::svcc},
        {"psvic", &R::psvic},
        {"sensor1", &R::sensor1},
        {"sensor2", &R::sensor2},
        {"sensor4", &R::sensor4},
        {"sensor5", &R::sensor5},
    };
    return fields;
}

// A field's value as text; the two geometry fields as decimal numbers.
std::optional<QString> field_text(const DeviceRecord &rec, const QString &name) {
    // The two geometry fields are numbers, not Text, so they are handled apart from the map and
    // printed in decimal.
    if (name == "mem_sector_nr") {
        return rec.mem_sector_nr ? std::optional<QString>(QString::number(*rec.mem_sector_nr))
                                 : std::nullopt;
    }
    if (name == "mem_sector_size") {
        return rec.mem_sector_size ? std::optional<QString>(QString::number(*rec.mem_sector_size))
                                   : std::nullopt;
    }
    // The name must be a key of the map; each text field is read through its member pointer.
    return rec.*text_fields().value(name);
}

// Every field name of the record that the table may name.
QStringList all_field_names() {
    // The map's keys plus the two geometry names: every field that a decode may set.
    QStringList names = text_fields().keys();
    names << "mem_sector_nr"
          << "mem_sector_size";
    return names;
}

// The 43 ids the logger reports and the tool decodes.
const char *const kKnownIds[] = {
    "010101", "010201", "010301", "010401", "010501", "010701", "010801", "010901", "010A01",
    "010B01", "010C01", "011301", "011401", "013001", "0F0101", "0F0201", "0F0301", "0F0401",
    "0F0501", "0F0601", "0F0801", "0F0901", "0F0A01", "0F0B01", "8F0101", "8F0201", "8F0301",
    "8F0401", "8F0B01", "011601", "011801", "011901", "011A01", "011C01", "011D01", "011E01",
    "012601", "012701", "012801", "012901", "012A01", "012B01", "012C01",
};

// One table row. `block_sensor` indexes `effects.block_count`, and `block_count` is the count
// expected there. `field2` names a second field for chunks that set two; the empty default means
// the chunk sets only one.
struct DecodeCase {
    const char *name;
    const char *id;
    QByteArray value;
    const char *field;
    QString expected;
    int block_sensor = 0; // 0: the chunk sets no block count
    qint64 block_count = 0;
    const char *field2 = ""; // version and date come in one chunk
    QString expected2 = QString();
};

// Appends the degree sign, U+00B0, and "C".
QString deg(const char *number) {
    return QString::fromLatin1(number) + QChar(0x00B0) + "C";
}
// Puts the plus-minus sign, U+00B1, between prefix and rest.
QString pm(const char *prefix, const char *rest) {
    return QString::fromLatin1(prefix) + QChar(0x00B1) + QString::fromLatin1(rest);
}

QList<DecodeCase> decode_cases() {
    // The explicit length 7 keeps the NUL byte, which a plain `char*` constructor would stop at;
    // then the byte 0xE9 follows.
    const QByteArray text8 = QByteArray("FW 1.0\0", 7) + char(0xE9);
    // The decoder must keep the NUL and turn 0xE9 into U+00E9, one character per byte.
    const QString text8_shown = QString::fromLatin1("FW 1.0") + QChar(0) + QChar(0xE9);
    // Multi-byte values are read low byte first: 39300000 gives 0x3039 = 12345, and 00006C00 gives
    // 0x6C0000 = 7077888. A version chunk holds three date bytes, then three version bytes: 15 03
    // 07 01 02 03 gives 07.03.2021 and 1.2.3. Voltage steps by 0.02 V (0xB4 = 180 gives 3.60 V).
    // Block counts scale by 32 for sensors 1 and 2 and by 2 for sensors 4 and 5. 4294967295 × 32 =
    // 137438953440 proves the product is kept wider than 32 bits. Bytes past what a decoder reads
    // are ignored, as "07FF" giving 7 shows.
    return {
        {"production number", "010101", hex("39300000"), "qv_device_prodution_number", "12345"},
        {"production number max", "010101", hex("FFFFFFFF"), "qv_device_prodution_number",
         "4294967295"},
        {"production date", "010201", hex("150A1F"), "ef_production_date", "31.10.2021"},
        {"board 1.2", "010301", hex("02010106"), "qv_device_pcb_type", "Kalvor Drevis V1.2"},
        {"board wrong variant", "010301", hex("02010206"), "qv_device_pcb_type", "undefined"},
        {"board wrong family", "010301", hex("02010105"), "qv_device_pcb_type", "undefined"},
        {"serial number", "010401", hex("D2040000"), "qv_device_vl_id", "1234"},
        {"serial number extra bytes", "010401", hex("0100000099"), "qv_device_vl_id", "1"},
        {"clock epoch", "010501", hex("00000000"), "qv_time_vl_time_utc", "01.01.2000 00:00:00"},
        {"clock 2022", "010501", hex("0027B929"), "qv_time_vl_time_utc", "07.03.2022 20:26:40"},
        {"clock past 2106", "010501", hex("FFFFFFFF"), "qv_time_vl_time_utc",
         "07.02.2136 06:28:15"},
        {"bootloader", "010701", hex("150307010203"), "qv_bootloader_version", "1.2.3", 0, 0,
         "qv_bootloader_date", "07.03.2021"},
        {"firmware", "010801", hex("150307010203"), "qv_firmware_version", "1.2.3", 0, 0,
         "qv_firmware_date", "07.03.2021"},
        {"firmware wide numbers", "010801", hex("05010A0A00FF"), "qv_firmware_version", "10.0.255",
         0, 0, "qv_firmware_date", "10.01.2005"},
        {"firmware extra bytes", "010801", hex("1503070102030405"), "qv_firmware_version", "1.2.3",
         0, 0, "qv_firmware_date", "07.03.2021"},
        {"voltage 180", "010901", hex("B4"), "qv_logger_state_main_voltage", "3.60 V"},
        {"voltage 0", "010901", hex("00"), "qv_logger_state_main_voltage", "0.00 V"},
        {"voltage 255", "010901", hex("FF"), "qv_logger_state_main_voltage", "5.10 V"},
        {"temperature 0000", "010A01", hex("0000"), "qv_logger_statetemperature", deg("-46.80")},
        {"temperature 6666", "010A01", hex("6666"), "qv_logger_statetemperature", deg("23.49")},
        {"temperature FFFF", "010A01", hex("FFFF"), "qv_logger_statetemperature", deg("128.92")},
        {"firmware text", "010B01", text8, "qv_firmware_desctiption", text8_shown},
        {"bootloader text", "010C01", QByteArray("BOOT    "), "qv_bootloader_firmware_desctiption",
         "BOOT    "},
        {"state active", "011301", hex("01"), "qv_logger_stateactive_standby", "[1] Active"},
        {"state standby", "011301", hex("00"), "qv_logger_stateactive_standby", "[0] Standby"},
        {"state FF", "011301", hex("FF"), "qv_logger_stateactive_standby", "undefined"},
        {"state 2", "011301", hex("02"), "qv_logger_stateactive_standby", "undefined"},
        {"sector count", "011401", hex("00006C00"), "mem_sector_nr", "7077888"},
        {"sector size", "013001", hex("0002"), "mem_sector_size", "512"},
        {"factory mode 1B", "0F0101", hex("1B"), "qv_factory_parameter_device_mode", "0x1B"},
        {"factory mode 05", "0F0101", hex("05"), "qv_factory_parameter_device_mode", "0x05"},
        {"factory mode FF", "0F0101", hex("FF"), "qv_factory_parameter_device_mode", "0xFF"},
        {"factory acc rate 1", "0F0201", hex("01"), "qv_factory_parameter_acc_sample_rate",
         "[1] 10 Hz"},
        {"factory acc rate 2", "0F0201", hex("02"), "qv_factory_parameter_acc_sample_rate",
         "[2] 25 Hz"},
        {"factory acc rate 3", "0F0201", hex("03"), "qv_factory_parameter_acc_sample_rate",
         "[3] 50 Hz"},
        {"factory acc rate 0", "0F0201", hex("00"), "qv_factory_parameter_acc_sample_rate",
         "undefined"},
        {"factory acc range 0", "0F0301", hex("00"), "qv_factory_parameter_acc_range_select",
         pm("[0] ", "2 g")},
        {"factory acc range 3", "0F0301", hex("03"), "qv_factory_parameter_acc_range_select",
         pm("[3] ", "16 g")},
        {"factory acc range 4", "0F0301", hex("04"), "qv_factory_parameter_acc_range_select",
         "undefined"},
        {"factory mag rate 2", "0F0401", hex("02"), "qv_factory_parameter_mag_sample_rate",
         "[2] 20 Hz"},
        {"factory mag rate FF", "0F0401", hex("FF"), "qv_factory_parameter_mag_sample_rate",
         "0xFF"},
        {"acc blocks 10", "0F0501", hex("0A000000"), "sensor1", "320", 1, 10},
        {"acc blocks max", "0F0501", hex("FFFFFFFF"), "sensor1", "137438953440", 1, 4294967295LL},
        {"mag blocks 0", "0F0601", hex("00000000"), "sensor2", "0", 2, 0},
        {"mag blocks 3", "0F0601", hex("03000000"), "sensor2", "96", 2, 3},
        {"light blocks 10", "0F0801", hex("0A000000"), "sensor4", "20", 4, 10},
        {"temp blocks 256", "0F0901", hex("00010000"), "sensor5", "512", 5, 256},
        {"start time not set", "0F0A01", hex("FFFFFFFF"), "qv_factory_parameter_start_time",
         "0xFFFFFFFF"},
        {"start time FE", "0F0A01", hex("FEFFFFFF"), "qv_factory_parameter_start_time",
         "07.02.2136 06:28:14"},
        {"start time epoch", "0F0A01", hex("00000000"), "qv_factory_parameter_start_time",
         "01.01.2000 00:00:00"},
        {"factory full", "0F0B01", hex("55"), "qv_factory_parameter_mag_resolution", "[0x55] Full"},
        {"factory half", "0F0B01", hex("AA"), "qv_factory_parameter_mag_resolution", "[0xAA] Half"},
        {"factory resolution 0", "0F0B01", hex("00"), "qv_factory_parameter_mag_resolution",
         "undefined"},
        {"user mode FF", "8F0101", hex("FF"), "qv_user_parameter_device_mode", "0xFF"},
        {"user mode 04", "8F0101", hex("04"), "qv_user_parameter_device_mode", "0x04"},
        {"user mode AB", "8F0101", hex("ab"), "qv_user_parameter_device_mode", "0xAB"},
        {"user acc rate FF", "8F0201", hex("FF"), "qv_user_parameter_acc_sample_rate", "0xFF"},
        {"user acc rate 2", "8F0201", hex("02"), "qv_user_parameter_acc_sample_rate", "[2] 25 Hz"},
        {"user acc range 1", "8F0301", hex("01"), "qv_user_parameter_acc_range_select",
         pm("[1] ", "4 g")},
        {"user acc range 2", "8F0301", hex("02"), "qv_user_parameter_acc_range_select",
         pm("[2] ", "8 g")},
        {"user acc range FF", "8F0301", hex("FF"), "qv_user_parameter_acc_range_select", "0xFF"},
        {"user mag rate 1", "8F0401", hex("01"), "qv_user_parameter_mag_sample_rate", "[1] 10 Hz"},
        {"user mag rate 3", "8F0401", hex("03"), "qv_user_parameter_mag_sample_rate", "[3] 50 Hz"},
        {"user mag rate 9", "8F0401", hex("09"), "qv_user_parameter_mag_sample_rate", "undefined"},
        {"user half", "8F0B01", hex("AA"), "qv_user_parameter_mag_resolution", "[0xAA] Half"},
        {"user resolution FF", "8F0B01", hex("FF"), "qv_user_parameter_mag_resolution", "0xFF"},
        {"iwrc", "011601", hex("2C010000"), "iwrc", "44"},
        {"porc", "011801", hex("FF"), "porc", "255"},
        {"wwrc", "011901", hex("00"), "wwrc", "0"},
        {"brrc", "011A01", hex("07FF"), "brrc", "7"},
        {"srrc", "011C01", hex("03"), "srrc", "3"},
        {"ewrc", "011D01", hex("04"), "ewrc", "4"},
        {"eprc", "011E01", hex("05"), "eprc", "5"},
        {"nmic", "012601", hex("06"), "nmic", "6"},
        {"hfic", "012701", hex("07"), "hfic", "7"},
        {"mfic", "012801", hex("08"), "mfic", "8"},
        {"bfic", "012901", hex("09"), "bfic", "9"},
        {"ufic", "012A01", hex("0A"), "ufic", "10"},
        {"svcc", "012B01", hex("64"), "svcc", "100"},
        {"psvic", "012C01", hex("2C010000"), "psvic", "44"},
    };
}

} // namespace

// `lines` collects every diagnostic line that the code under test sends during one test.
class TestChunkDecoder : public QObject {
    Q_OBJECT

    QStringList lines;

private slots:
    // QTest runs this before each test function and before each data row, so `lines` starts empty
    // every time.
    void init() {
        lines.clear();
        set_diag_sink([this](const QString &line) { lines << line; });
    }
    // An empty function removes the sink, so no later line reaches this object.
    void cleanup() { set_diag_sink({}); }

    void decodes_known_id_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("block_sensor");
        QTest::addColumn<qint64>("block_count");
        QTest::addColumn<QString>("field2");
        QTest::addColumn<QString>("expected2");
        // One row per table entry; the id text becomes bytes here, and the value is already bytes.
        for (const DecodeCase &c : decode_cases()) {
            QTest::newRow(c.name) << hex(c.id) << c.value << QString(c.field) << c.expected
                                  << c.block_sensor << c.block_count << QString(c.field2)
                                  << c.expected2;
        }
    }

    // One chunk sets its field to the display string and touches nothing else.
    void decodes_known_id() {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, value);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QFETCH(int, block_sensor);
        QFETCH(qint64, block_count);
        QFETCH(QString, field2);
        QFETCH(QString, expected2);

        DeviceRecord rec;
        ChunkEffects effects;
        // One fresh record and one fresh effects object, fed a single well-formed chunk.
        chop_input(rec, chunk(id, value), effects);

        QCOMPARE(field_text(rec, field), std::optional<QString>(expected));
        if (!field2.isEmpty()) {
            QCOMPARE(field_text(rec, field2), std::optional<QString>(expected2));
        }
        // Every other field must stay absent, which catches a decoder that writes the wrong field.
        for (const QString &other : all_field_names()) {
            if (other != field && other != field2) {
                QVERIFY2(!field_text(rec, other), qPrintable(other));
            }
        }
        // Only the row's own sensor may get a count. Sensor 0 is always expected empty, because a
        // `block_sensor` of 0 means the chunk sets no count.
        for (int sensor = 0; sensor < 6; ++sensor) {
            if (sensor != 0 && sensor == block_sensor) {
                QCOMPARE(effects.block_count[sensor], std::optional<quint32>(block_count));
            } else {
                QVERIFY(!effects.block_count[sensor]);
            }
        }
        // A well-formed known chunk logs nothing.
        QCOMPARE(lines, QStringList());
    }

    // The clock chunk also hands over the logger's time as read: seconds since 2000-01-01
    // 00:00:00 UTC, low byte first (0x29B92700 = 700000000 s = 07.03.2022 20:26:40).
    void clock_chunk_gives_the_raw_time_data() {
        QTest::addColumn<QByteArray>("set");
        QTest::addColumn<bool>("present");
        QTest::addColumn<quint32>("seconds");
        QTest::newRow("epoch") << chunk(hex("010501"), hex("00000000")) << true << quint32(0);
        QTest::newRow("2022") << chunk(hex("010501"), hex("0027B929")) << true
                              << quint32(700000000);
        QTest::newRow("largest") << chunk(hex("010501"), hex("FFFFFFFF")) << true
                                 << quint32(4294967295u);
        // A set without the clock chunk leaves `device_time` empty.
        QTest::newRow("no clock chunk") << chunk(hex("011601"), hex("07")) << false << quint32(0);
        // Three bytes are too few for the four-byte time, so none is handed over.
        QTest::newRow("clock cut to 3 bytes")
            << chunk(hex("010501"), hex("0027B9")) << false << quint32(0);
    }
    void clock_chunk_gives_the_raw_time() {
        QFETCH(QByteArray, set);
        QFETCH(bool, present);
        QFETCH(quint32, seconds);
        DeviceRecord rec;
        ChunkEffects effects;
        chop_input(rec, set, effects);
        QCOMPARE(effects.device_time.has_value(), present);
        if (present) {
            QCOMPARE(*effects.device_time, seconds);
        }
    }

    // Both sets must match, so a new id in `kKnownIds` without a table row fails this test, and so
    // does a row whose id is not in the list.
    void table_covers_every_known_id() {
        QSet<QByteArray> covered;
        for (const DecodeCase &c : decode_cases()) {
            covered.insert(hex(c.id));
        }
        QSet<QByteArray> known;
        for (const char *id : kKnownIds) {
            known.insert(hex(id));
        }
        // A set hides duplicates, so this count guards the list itself against a repeated or lost
        // entry.
        QCOMPARE(known.size(), 43);
        QCOMPARE(covered, known);
    }

    // A known id whose value is too short for its decoder keeps the field as it was.
    void short_value_is_skipped_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("field");
        // Length byte 0: the counter gets no value at all.
        QTest::newRow("counter without value") << hex("011601") << QByteArray() << "iwrc";
        QTest::newRow("clock 3 bytes") << hex("010501") << hex("0027B9") << "qv_time_vl_time_utc";
        QTest::newRow("temperature 1 byte")
            << hex("010A01") << hex("66") << "qv_logger_statetemperature";
        QTest::newRow("firmware 5 bytes")
            << hex("010801") << hex("1503070102") << "qv_firmware_version";
        QTest::newRow("text 7 bytes")
            << hex("010B01") << QByteArray("ABCDEFG") << "qv_firmware_desctiption";
        QTest::newRow("date 2 bytes") << hex("010201") << hex("150A") << "ef_production_date";
        QTest::newRow("board 3 bytes") << hex("010301") << hex("020101") << "qv_device_pcb_type";
        QTest::newRow("blocks 3 bytes") << hex("0F0501") << hex("0A0000") << "sensor1";
        QTest::newRow("start time 2 bytes")
            << hex("0F0A01") << hex("FFFF") << "qv_factory_parameter_start_time";
    }
    void short_value_is_skipped() {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, value);
        QFETCH(QString, field);

        DeviceRecord rec;
        // The field starts as "earlier" so the test can tell "left as it was" from "cleared".
        rec.*text_fields().value(field) = QString("earlier");
        ChunkEffects effects;
        chop_input(rec, chunk(id, value), effects);

        QCOMPARE(field_text(rec, field), std::optional<QString>("earlier"));
        // The "blocks 3 bytes" row must also leave sensor 1's count unset.
        QVERIFY(!effects.block_count[1]);
        // Exactly one line, naming the chunk's id in `hex_bytes` form.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(hex_bytes(id)), qPrintable(lines[0]));
    }

    void short_geometry_value_is_skipped() {
        DeviceRecord rec;
        rec.mem_sector_nr = 5;
        rec.mem_sector_size = 6;
        ChunkEffects effects;
        // 011401 needs four bytes and gets three; 013001 needs two and gets one. Both keep their
        // earlier 5 and 6, and each logs one line.
        chop_input(rec, chunk(hex("011401"), hex("000100")) + chunk(hex("013001"), hex("02")),
                   effects);
        QCOMPARE(rec.mem_sector_nr, std::optional<quint32>(5));
        QCOMPARE(rec.mem_sector_size, std::optional<quint16>(6));
        QCOMPARE(lines.size(), 2);
    }

    // The value ends at L even when the chunk that follows could fill the decoder.
    void value_never_reaches_into_next_chunk() {
        DeviceRecord rec;
        ChunkEffects effects;
        // Id 010501, length 02, value 0000. The next chunk's bytes would make four, but reading
        // stops at the length, so the clock stays absent. The next chunk still decodes to "7", and
        // the short clock logs one line.
        chop_input(rec, hex("010501020000") + chunk(hex("011601"), hex("07")), effects);
        QVERIFY(!rec.qv_time_vl_time_utc);
        QCOMPARE(rec.iwrc, std::optional<QString>("7"));
        QCOMPARE(lines.size(), 1);
    }

    void unknown_id_data() {
        QTest::addColumn<QByteArray>("entry");
        // Sensor 3's block-count id is not a known id.
        QTest::newRow("pressure block count") << hex("0F07010403000000");
        // The id's third byte is 02 rather than 01.
        QTest::newRow("third byte not 01") << hex("01040204D2040000");
        // An unknown id with length 0 is still reported.
        QTest::newRow("unknown group, no value") << hex("20010100");
        // 0F0A01 is known but 8F0A01 is not.
        QTest::newRow("user sample start time") << hex("8F0A0104FFFFFFFF");
    }
    void unknown_id() {
        QFETCH(QByteArray, entry);
        DeviceRecord rec;
        ChunkEffects effects;
        chop_input(rec, entry, effects);
        for (const QString &name : all_field_names()) {
            QVERIFY2(!field_text(rec, name), qPrintable(name));
        }
        // An unknown chunk logs two lines: "else", then the whole chunk in `hex_bytes` form.
        QCOMPARE(lines, QStringList({"else", hex_bytes(entry)}));
    }

    // An unknown chunk between known ones does not stop the walk. Both neighbours decode, and
    // sensor 3 gets no count.
    void unknown_chunk_between_known_ones() {
        DeviceRecord rec;
        ChunkEffects effects;
        const QByteArray set = chunk(hex("010401"), hex("D2040000")) +
                               chunk(hex("0F0701"), hex("03000000")) +
                               chunk(hex("011301"), hex("01"));
        chop_input(rec, set, effects);
        QCOMPARE(rec.qv_device_vl_id, std::optional<QString>("1234"));
        QCOMPARE(rec.qv_logger_stateactive_standby, std::optional<QString>("[1] Active"));
        // Shows the `hex_bytes` form: upper-case byte pairs separated by spaces.
        QCOMPARE(lines, QStringList({"else", "0F 07 01 04 03 00 00 00"}));
        QVERIFY(!effects.block_count[3]);
    }

    // The set's end: stray bytes, a remainder without length byte, a cut chunk.
    void end_of_set_data() {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("diag_lines");
        // Fewer than three bytes left over are dropped without a line; from three bytes on, a tail
        // that cannot complete its chunk logs one line.
        QTest::newRow("nothing") << QByteArray() << 0;
        QTest::newRow("1 stray byte") << hex("00") << 0;
        QTest::newRow("2 stray bytes") << hex("0101") << 0;
        QTest::newRow("3 bytes, no length byte") << hex("010401") << 1;
        QTest::newRow("cut known chunk") << hex("01040104D204") << 1;
        QTest::newRow("cut header only") << hex("01040104") << 1;
        QTest::newRow("cut unknown chunk") << hex("0F070104") << 1;
        // Length 255 with only four bytes present: nothing is read, so `qv_firmware_desctiption`
        // keeps "earlier".
        QTest::newRow("length 255, 4 bytes") << hex("010B01FF41424344") << 1;
    }
    void end_of_set() {
        QFETCH(QByteArray, tail);
        QFETCH(int, diag_lines);
        DeviceRecord rec;
        rec.qv_device_vl_id = QString("earlier");
        rec.qv_firmware_desctiption = QString("earlier");
        ChunkEffects effects;
        // A whole chunk comes first, so the test shows a bad tail neither undoes it nor touches
        // other fields.
        chop_input(rec, chunk(hex("0F0501"), hex("0A000000")) + tail, effects);
        QCOMPARE(rec.sensor1, std::optional<QString>("320"));
        QCOMPARE(effects.block_count[1], std::optional<quint32>(10));
        QCOMPARE(rec.qv_device_vl_id, std::optional<QString>("earlier"));
        QCOMPARE(rec.qv_firmware_desctiption, std::optional<QString>("earlier"));
        QCOMPARE(lines.size(), diag_lines);
        if (diag_lines) {
            // The line quotes all of the tail's bytes.
            QVERIFY2(lines[0].contains(hex_bytes(tail)), qPrintable(lines[0]));
        }
    }

    void empty_set_decodes_nothing() {
        DeviceRecord rec;
        rec.iwrc = QString("3");
        ChunkEffects effects;
        // An empty set changes nothing and logs nothing.
        chop_input(rec, QByteArray(), effects);
        QCOMPARE(rec.iwrc, std::optional<QString>("3"));
        QVERIFY(!rec.qv_device_vl_id);
        QCOMPARE(lines, QStringList());
    }

    // The record keeps what earlier sets wrote, while each ChunkEffects holds only its own call's
    // results. Five light blocks give "10", and the second call leaves `block_count[4]` unset.
    void second_set_without_counters_keeps_them() {
        DeviceRecord rec;
        ChunkEffects first;
        chop_input(rec,
                   chunk(hex("011601"), hex("02")) + chunk(hex("012C01"), hex("09")) +
                       chunk(hex("0F0801"), hex("05000000")) + chunk(hex("011301"), hex("01")),
                   first);
        ChunkEffects second;
        chop_input(rec, chunk(hex("011301"), hex("00")), second);
        QCOMPARE(rec.iwrc, std::optional<QString>("2"));
        QCOMPARE(rec.psvic, std::optional<QString>("9"));
        QCOMPARE(rec.sensor4, std::optional<QString>("10"));
        QCOMPARE(rec.qv_logger_stateactive_standby, std::optional<QString>("[0] Standby"));
        QVERIFY(!second.block_count[4]);
    }

    void process_chunk_alone_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("vl_id");
        QTest::addColumn<int>("diag_lines");
        QTest::newRow("whole chunk") << hex("01040104D2040000") << "1234" << 0;
        // Bytes past the length are ignored, and that is not reported.
        QTest::newRow("bytes beyond L ignored") << hex("01040104D2040000FF") << "1234" << 0;
        // Seven value bytes are expected (length 04) but only three are present; the value is
        // skipped with one line.
        QTest::newRow("fewer bytes than L") << hex("01040104D20400") << "earlier" << 1;
        // The header without a length byte: skipped with one line.
        QTest::newRow("3 bytes") << hex("010401") << "earlier" << 1;
        // Even empty input logs one line and keeps the field.
        QTest::newRow("empty") << QByteArray() << "earlier" << 1;
    }
    void process_chunk_alone() {
        QFETCH(QByteArray, entry);
        QFETCH(QString, vl_id);
        QFETCH(int, diag_lines);
        DeviceRecord rec;
        rec.qv_device_vl_id = QString("earlier");
        ChunkEffects effects;
        process_chunk(rec, entry, effects);
        QCOMPARE(rec.qv_device_vl_id, std::optional<QString>(vl_id));
        QCOMPARE(lines.size(), diag_lines);
    }

    void parameter_set_crc_data() {
        QTest::addColumn<QByteArray>("set");
        QTest::addColumn<QByteArray>("crc");
        QTest::addColumn<bool>("ok");
        const QByteArray digits("123456789"); // CRC 0x31C3
        // The CRC is sent low byte first: 0x31C3 arrives as C3 31.
        QTest::newRow("match, low byte first") << digits << hex("C331") << true;
        QTest::newRow("bytes swapped") << digits << hex("31C3") << false;
        // A single byte cannot match; two are needed.
        QTest::newRow("one byte") << digits << hex("C3") << false;
        QTest::newRow("none arrived") << digits << QByteArray() << false;
        // An empty set passes with 0000, so the check's CRC over no bytes is 0x0000.
        QTest::newRow("empty set") << QByteArray() << hex("0000") << true;
        // One changed byte in the set makes the same CRC fail.
        QTest::newRow("set changed") << QByteArray("123456788") << hex("C331") << false;
    }
    void parameter_set_crc() {
        QFETCH(QByteArray, set);
        QFETCH(QByteArray, crc);
        QFETCH(bool, ok);
        QCOMPARE(parameter_set_crc_ok(set, crc), ok);
    }
};

KALVOR_PLAIN_TEST_MAIN(TestChunkDecoder)
#include "test_chunk_decoder.moc"
