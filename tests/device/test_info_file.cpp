/*
 * Checks the info-file report built from a DeviceRecord: its 61 rows ended by CR LF against golden
 * files, single rows and lists of missing rows after field changes, the Windows-1252 encoding, and
 * the replacement of control characters. full_record supplies the complete read-out most cases
 * start from, and apply changes or removes single fields of it. crlf_lines splits the output into
 * rows and rejects it whole if any line lacks its CR, so every size check also checks line ends.
 * The last cases drive the writers, which create folders, move to a free numbered name, or fail
 * with the system's reason.
 */
#include "device/data_file.h"
#include "device/info_file.h"
#include "device/overview_math.h"
#include "support/file_fixtures.h"
#include "support/taken_name.h"
#include "support/test_main.h"
#include "support/unwritable_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace kalvor;

using Rows = QMap<int, QByteArray>;
Q_DECLARE_METATYPE(Rows)

namespace {

// Readout time used by most cases; file names carry it as yyyyMMddhhmmss and row 2 carries it as
// dd.MM.yyyy hh:mm:ss UTC.
const QDateTime kReadout(QDate(2024, 1, 31), QTime(23, 59, 59), Qt::UTC);

QString u(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// A logger as a full read-out reports it; the golden file info_full.txt shows this record.
DeviceRecord full_record() {
    // Every text field and both memory fields are set, so info_file_missing_rows finds nothing and
    // info_file_bytes reproduces info_full.txt.
    DeviceRecord r;
    r.qv_device_vl_id = u("1234");
    r.qv_device_prodution_number = u("5678");
    r.qv_device_pcb_type = u("Kalvor Drevis V1.2");
    r.ef_production_date = u("31.10.2021");
    r.qv_time_vl_time_utc = u("07.03.2022 20:26:40");
    r.qv_firmware_version = u("1.2.3");
    r.qv_firmware_date = u("07.03.2021");
    r.qv_firmware_desctiption = u("FW KDV 2");
    r.qv_bootloader_version = u("1.0.4");
    r.qv_bootloader_date = u("15.02.2021");
    r.qv_bootloader_firmware_desctiption = u("BL-KDV01");
    r.qv_logger_stateactive_standby = u("[1] Active");
    r.qv_logger_statetemperature = u("23.49°C");
    r.qv_logger_state_main_voltage = u("3.60 V");
    r.qv_factory_parameter_device_mode = u("0x1B");
    r.qv_factory_parameter_acc_sample_rate = u("[3] 50 Hz");
    r.qv_factory_parameter_acc_range_select = u("[0] ±2 g");
    r.qv_factory_parameter_mag_sample_rate = u("[1] 10 Hz");
    r.qv_factory_parameter_mag_resolution = u("[0xAA] Half");
    r.qv_factory_parameter_start_time = u("0xFFFFFFFF");
    r.qv_user_parameter_device_mode = u("0x19");
    // A user acc rate of 0xFF makes row 49 show the factory rate instead, which rows_data checks
    // with other factory values.
    r.qv_user_parameter_acc_sample_rate = u("0xFF");
    r.qv_user_parameter_acc_range_select = u("[2] ±8 g");
    r.qv_user_parameter_mag_sample_rate = u("[2] 20 Hz");
    r.qv_user_parameter_mag_resolution = u("[0x55] Full");
    r.iwrc = u("1");
    r.porc = u("44");
    r.wwrc = u("0");
    r.brrc = u("3");
    r.srrc = u("2");
    r.ewrc = u("0");
    r.eprc = u("5");
    r.nmic = u("0");
    r.hfic = u("1");
    r.mfic = u("0");
    r.bfic = u("0");
    r.ufic = u("0");
    r.svcc = u("7");
    r.psvic = u("255");
    r.sensor1 = u("320");
    r.sensor2 = u("64");
    r.sensor4 = u("20");
    r.sensor5 = u("2");
    // 15708672 sectors of 512 bytes, which row 26 shows as 7670 MB.
    r.mem_sector_nr = 15708672u;
    r.mem_sector_size = quint16(512);
    return r;
}

// "field=value" changes to a record; "field=" with nothing after "=" makes it absent.
void apply(DeviceRecord &r, const QStringList &changes) {
    // Maps the short names used in the test rows to pointer-to-members of DeviceRecord's text
    // fields; only these and the two memory fields can be changed.
    static const QMap<QString, DeviceRecord::Text DeviceRecord::*> fields{
        {"user_mode", &DeviceRecord::qv_user_parameter_device_mode},
        {"factory_mode", &DeviceRecord::qv_factory_parameter_device_mode},
        {"user_acc_rate", &DeviceRecord::qv_user_parameter_acc_sample_rate},
        {"factory_acc_rate", &DeviceRecord::qv_factory_parameter_acc_sample_rate},
        {"user_acc_range", &DeviceRecord::qv_user_parameter_acc_range_select},
        {"factory_acc_range", &DeviceRecord::qv_factory_parameter_acc_range_select},
        {"user_mag_rate", &DeviceRecord::qv_user_parameter_mag_sample_rate},
        {"factory_mag_rate", &DeviceRecord::qv_factory_parameter_mag_sample_rate},
        {"user_mag_res", &DeviceRecord::qv_user_parameter_mag_resolution},
        {"factory_mag_res", &DeviceRecord::qv_factory_parameter_mag_resolution},
        {"id", &DeviceRecord::qv_device_vl_id},
        {"sensor4", &DeviceRecord::sensor4},
    };
    for (const QString &change : changes) {
        const QString name = change.section('=', 0, 0);
        // section with start 1 keeps everything after the first '=', so a value that contains '='
        // stays whole.
        const QString v = change.section('=', 1);
        if (name == "mem_sector_nr") {
            // An empty value resets the optional, and toUInt gives 0 for text that is not a
            // number.
            r.mem_sector_nr = v.isEmpty() ? std::nullopt : std::optional<quint32>(v.toUInt());
        } else if (name == "mem_sector_size") {
            // The size is cut to 16 bits, so 65535 is the largest sector size a row can set.
            r.mem_sector_size =
                v.isEmpty() ? std::nullopt : std::optional<quint16>(quint16(v.toUInt()));
        } else {
            QVERIFY2(fields.contains(name), qPrintable(name));
            // An empty value makes the field absent rather than an empty string, which is what the
            // missing-row cases rely on.
            r.*fields.value(name) = v.isEmpty() ? DeviceRecord::Text() : DeviceRecord::Text(v);
        }
    }
}

QByteArray golden(const QString &name) {
    // Golden files are read from KALVOR_TEST_DATA_DIR; an unreadable one gives an empty array,
    // which then fails the 61-line check.
    QFile f(QStringLiteral(KALVOR_TEST_DATA_DIR) + "/" + name);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("cannot read golden file %s", qPrintable(f.fileName()));
        return QByteArray();
    }
    return f.readAll();
}

// Lines of a file with CR LF line ends; every line must end with CR LF.
QList<QByteArray> crlf_lines(const QByteArray &bytes) {
    // Splitting on LF leaves an empty element after the final CR LF, and dropping it lets a 61-row
    // file give 61 lines.
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    for (QByteArray &line : lines) {
        // A line without CR before its LF, including a last line with no LF at all, empties the
        // whole result, so every size check fails.
        if (!line.endsWith('\r')) {
            return {};
        }
        line.chop(1);
    }
    return lines;
}

// Rows as "number label", for comparing lists of them.
QStringList shown(const QList<InfoRow> &rows) {
    QStringList out;
    for (const InfoRow &r : rows) {
        out << QString::number(r.number) + ' ' + r.label;
    }
    return out;
}

} // namespace

class TestInfoFile : public QObject {
    Q_OBJECT
private slots:
    void golden_files_data();
    void golden_files();
    void rows_data();
    void rows();
    void encoding_data();
    void encoding();
    void control_characters_in_a_description_data();
    void control_characters_in_a_description();
    void control_characters_in_every_value();
    void missing_rows_data();
    void missing_rows();
    void missing_rows_of_an_empty_record();
    void write_from_a_record();
    void mode_byte_data();
    void mode_byte();
    void readout_time_data();
    void readout_time();
    void write_into_missing_documents();
    void write_beside_a_taken_name_data();
    void write_beside_a_taken_name();
    void write_failures_data();
    void write_failures();
    void refused_write_leaves_old_file();
};

void TestInfoFile::golden_files_data() {
    QTest::addColumn<bool>("full");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("file");

    QTest::newRow("full read-out") << true << kReadout << "info_full.txt";
    QTest::newRow("nothing received")
        << false << QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC) << "info_absent.txt";
}

void TestInfoFile::golden_files() {
    QFETCH(bool, full);
    QFETCH(QDateTime, when);
    QFETCH(QString, file);

    const QByteArray expected = golden(file);
    QCOMPARE(crlf_lines(expected).size(), 61); // the golden file itself is sound
    const QByteArray actual = info_file_bytes(full ? full_record() : DeviceRecord(), when);
    // On a mismatch, compares line by line to report the first differing row with both texts; the
    // final QCOMPARE still catches a different line count or stray bytes at the end.
    if (actual != expected) {
        const QList<QByteArray> a = crlf_lines(actual);
        const QList<QByteArray> e = crlf_lines(expected);
        for (int i = 0; i < qMin(a.size(), e.size()); ++i) {
            QVERIFY2(a.at(i) == e.at(i), qPrintable(QString("line %1: got \"%2\" expected \"%3\"")
                                                        .arg(i + 1)
                                                        .arg(QString::fromLatin1(a.at(i)),
                                                             QString::fromLatin1(e.at(i)))));
        }
    }
    QCOMPARE(actual, expected);
}

void TestInfoFile::rows_data() {
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<Rows>("rows"); // line number (1-based) -> expected bytes without CR LF

    // Mode rows show [1] ON, [0] OFF or undefined, followed by the fixed legend.
    const QByteArray on = "[1] ON    (0:OFF, 1:ON)";
    const QByteArray off = "[0] OFF    (0:OFF, 1:ON)";
    const QByteArray undef = "undefined    (0:OFF, 1:ON)";
    const auto modes = [](const QByteArray &acc, const QByteArray &mag, const QByteArray &light,
                          const QByteArray &temp) {
        // Rows 47, 52, 57 and 60 are the accelerometer, magnetometer, light and temperature mode
        // rows.
        return Rows{{47, "    Accelerometer Mode:\t\t\t" + acc},
                    {52, "    Magnetometer Mode:\t\t\t" + mag},
                    {57, "    Light Sensor Mode:\t\t\t" + light},
                    {60, "    Temperature Sensor  Mode:\t\t" + temp}};
    };
    // Returns a copy of the row map with one more expected line.
    const auto with = [](Rows rows, int line, const QByteArray &text) {
        rows.insert(line, text);
        return rows;
    };

    // A user mode of 0xFF defers to the factory mode, so row 45 shows 0x13 and the sensor rows
    // follow its bits.
    QTest::newRow("user mode 0xFF, factory 0x13")
        << QStringList{"user_mode=0xFF", "factory_mode=0x13"}
        << with(modes(on, on, off, on), 45, "  Drevis Mode:\t\t\t\t0x13");
    // With both modes 0xFF, row 45 shows 0xFF and every sensor row shows undefined.
    QTest::newRow("both modes 0xFF")
        << QStringList{"user_mode=0xFF", "factory_mode=0xFF"}
        << with(modes(undef, undef, undef, undef), 45, "  Drevis Mode:\t\t\t\t0xFF");
    // 0x04 sets none of the four sensors' bits, so all four show OFF.
    QTest::newRow("pressure only")
        << QStringList{"user_mode=0x04"}
        << with(modes(off, off, off, off), 45, "  Drevis Mode:\t\t\t\t0x04");
    // Text that is not exactly two hex digits after 0x is shown as it is in row 45, while the
    // sensor rows stay empty after their tabs.
    QTest::newRow("user mode with a sign")
        << QStringList{"user_mode=0x+9"}
        << with(modes("", "", "", ""), 45, "  Drevis Mode:\t\t\t\t0x+9");
    QTest::newRow("user mode with a blank")
        << QStringList{"user_mode=0x 9"}
        << with(modes("", "", "", ""), 45, "  Drevis Mode:\t\t\t\t0x 9");
    // An absent mode leaves row 45 and the sensor rows with nothing after their tabs.
    QTest::newRow("user mode absent") << QStringList{"user_mode="}
                                      << Rows{{45, "  Drevis Mode:\t\t\t\t"},
                                              {47, "    Accelerometer Mode:\t\t\t"},
                                              {60, "    Temperature Sensor  Mode:\t\t"}};
    // Only 0xFF falls back to the factory value; undefined is shown as it stands, followed by the
    // legend.
    QTest::newRow("user rate undefined, factory not used")
        << QStringList{"user_acc_rate=undefined", "factory_acc_rate=[1] 10 Hz"}
        << Rows{{49, "    Acc. Recording Sample Rate:\t\tundefined (1:10 Hz, 2:25 Hz, 3:50 Hz)"}};
    QTest::newRow("acc rate from factory")
        << QStringList{"user_acc_rate=0xFF", "factory_acc_rate=[2] 25 Hz"}
        << Rows{{49, "    Acc. Recording Sample Rate:\t\t[2] 25 Hz (1:10 Hz, 2:25 Hz, 3:50 Hz)"}};
    QTest::newRow("mag 20 Hz from factory")
        << QStringList{"user_mag_rate=0xFF", "factory_mag_rate=[2] 20 Hz"}
        << Rows{{54, "    Mag. Recording Sample Rate:\t\t[2] 20 Hz (1:10 Hz, 2:20 Hz, 3:50 Hz)"}};
    // ± is written as the single byte 0xB1. Each literal ends after \xB1 because the digits that
    // follow would otherwise be read as part of the hex escape.
    QTest::newRow("range from factory")
        << QStringList{"user_acc_range=0xFF", "factory_acc_range=[3] ±16 g"}
        << Rows{{48, "    Acc. Sensor Range:\t\t\t[3] \xB1"
                     "16 g  (0:\xB1"
                     "2 g, 1:\xB1"
                     "4 g, 2:\xB1"
                     "8 g, 3:\xB1"
                     "16 g)"}};
    // Unlike the mode, a resolution that is 0xFF in both places is shown as 0xFF, not as
    // undefined.
    QTest::newRow("resolution both 0xFF")
        << QStringList{"user_mag_res=0xFF", "factory_mag_res=0xFF"}
        << Rows{{53, "    Mag. Resolution::\t\t\t0xFF    (0xAA:Half Resolution (8 bit), "
                     "0x55:Full Resolution (16 bit))"}};
    QTest::newRow("resolution absent")
        << QStringList{"user_mag_res="}
        << Rows{{53, "    Mag. Resolution::\t\t\t    (0xAA:Half Resolution (8 bit), "
                     "0x55:Full Resolution (16 bit))"}};
    // 15708672 × 512 = 8042840064 bytes, which is 7670.25 MB and is shown cut down to 7670.
    QTest::newRow("15708672 sectors of 512 bytes")
        << QStringList{"mem_sector_nr=15708672", "mem_sector_size=512"}
        << Rows{{26, "    Data Memory Size:\t\t\t7670 MB"}};
    // 2047 × 512 = 1048064 bytes, 512 short of 1048576, so the row shows 0.
    QTest::newRow("just under 1 MB") << QStringList{"mem_sector_nr=2047", "mem_sector_size=512"}
                                     << Rows{{26, "    Data Memory Size:\t\t\t0 MB"}};
    // 4294967295 × 65535 = 281470681677825 needs more than 32 bits; divided by 1048576 it lies
    // just under 268431360, so 268431359.
    QTest::newRow("product beyond 32 bits")
        << QStringList{"mem_sector_nr=4294967295", "mem_sector_size=65535"}
        << Rows{{26, "    Data Memory Size:\t\t\t268431359 MB"}};
    // Without a sector size, no number is shown, only the unit.
    QTest::newRow("sector size absent")
        << QStringList{"mem_sector_size="} << Rows{{26, "    Data Memory Size:\t\t\t MB"}};
    // The device ID fills both the title after No. and the Serial Number row.
    QTest::newRow("device ID absent")
        << QStringList{"id="}
        << Rows{{1, "Information File of KALVOR Drevis No."}, {9, "    Serial Number:\t\t\t"}};
    QTest::newRow("light count absent")
        << QStringList{"sensor4="} << Rows{{58, "    Written Light Data Block Nr.\t"}};
}

void TestInfoFile::rows() {
    QFETCH(QStringList, changes);
    QFETCH(Rows, rows);

    DeviceRecord rec = full_record();
    apply(rec, changes);
    // Rows not named in the map are not checked; each named row must sit at its line number,
    // counted from 1.
    const QList<QByteArray> lines = crlf_lines(info_file_bytes(rec, kReadout));
    QCOMPARE(lines.size(), 61);
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        QCOMPARE(lines.at(it.key() - 1), it.value());
    }
}

void TestInfoFile::encoding_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ascii") << "abc 123" << QByteArray("abc 123");
    QTest::newRow("line feeds") << "a\nb\n" << QByteArray("a\r\nb\r\n");
    // Characters from U+00A0 to U+00FF are written as the byte of the same value.
    QTest::newRow("latin-1 range") << u("±°é ÿ\u00A0") << QByteArray("\xB1\xB0\xE9 \xFF\xA0");
    // NUL passes through; the byte array needs its explicit length of 2 to hold it.
    QTest::newRow("NUL kept") << QString(QChar(0)) + "x" << QByteArray("\0x", 2);
    // Code points U+0080 to U+009F are also written back as the byte of the same value.
    QTest::newRow("C1 characters back to their bytes")
        << QString::fromLatin1("\x80\x81\x8D\x8F\x90\x9D\x9F")
        << QByteArray("\x80\x81\x8D\x8F\x90\x9D\x9F");
    // Characters outside Latin-1 that Windows-1252 places between 0x80 and 0x9F get those bytes.
    QTest::newRow("Windows-1252 characters") << u("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ")
                                             << QByteArray("\x80\x82\x83\x84\x85\x86\x87\x88\x89"
                                                           "\x8A\x8B\x8C\x8E\x91\x92\x93\x94\x95"
                                                           "\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F");
    QTest::newRow("not encodable") << u("a中b") << QByteArray("a?b");
    // A character above U+FFFF is a surrogate pair in the QString, but it becomes a single '?'.
    QTest::newRow("beyond 16 bits is one character") << u("x\U0001D11Ey") << QByteArray("x?y");
    // An unpaired surrogate also becomes one '?'.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + "z" << QByteArray("?z");
}

void TestInfoFile::encoding() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(windows1252_crlf(text), bytes);
}

void TestInfoFile::control_characters_in_a_description_data() {
    QTest::addColumn<QByteArray>("device_bytes"); // the description, one character per byte
    QTest::addColumn<QByteArray>("row");          // row 20 as written, without CR LF

    // Each control character becomes one space, so CR LF turns into two spaces and the value stays
    // in row 20.
    const QByteArray before = "    Firmware Description:\t\t";
    QTest::newRow("line feed") << QByteArray("A\nB") << before + "A B";
    QTest::newRow("carriage return") << QByteArray("A\rB") << before + "A B";
    QTest::newRow("CR LF") << QByteArray("AB\r\nCD") << before + "AB  CD";
    // Only the ESC byte is replaced; the printable rest of the sequence stays.
    QTest::newRow("escape sequence") << QByteArray("\x1b[2J!") << before + " [2J!";
    QTest::newRow("DEL") << QByteArray("A\x7f") << before + "A ";
    // 0x9B and 0x85 become spaces like any C1 byte; the literal ends after \x9b because 3 and 1
    // are hex digits that would extend the escape.
    QTest::newRow("C1 CSI and NEL") << QByteArray("\x9b"
                                                  "31m\x85")
                                    << before + " 31m ";
    // A tab inside a value is replaced too, although the file itself puts tabs between label and
    // value.
    QTest::newRow("NUL, tab, bell") << QByteArray("\0\t\a", 3) << before + "   ";
    QByteArray all_c1;
    for (int b = 0x80; b <= 0x9F; ++b) {
        all_c1.append(char(b));
    }
    // All 32 bytes, read as Latin-1 characters U+0080 to U+009F, become spaces here, while
    // windows1252_crlf alone keeps them, so the replacement happens before encoding.
    QTest::newRow("every byte 0x80..0x9F") << all_c1 << before + QByteArray(32, ' ');
    // 0xA0 and above are printable Latin-1 and pass unchanged.
    QTest::newRow("Latin-1 letters stay")
        << QByteArray("\xA0\xB0\xE9\xFF") << before + "\xA0\xB0\xE9\xFF";
}

// A description from the logger stays in its row: the file keeps its 61 rows with CR LF,
// and no control byte reaches whoever shows the file.
void TestInfoFile::control_characters_in_a_description() {
    QFETCH(QByteArray, device_bytes);
    QFETCH(QByteArray, row);
    DeviceRecord rec = full_record();
    // NUL bytes included, as the logger's 8 bytes are decoded.
    const QString text = QString::fromLatin1(device_bytes.constData(), device_bytes.size());
    rec.qv_firmware_desctiption = text;
    // Both descriptions get the same text, so rows 17 and 20 can be checked together.
    rec.qv_bootloader_firmware_desctiption = text;
    const QByteArray bytes = info_file_bytes(rec, kReadout);
    const QList<QByteArray> lines = crlf_lines(bytes);
    QCOMPARE(lines.size(), 61);
    // Exactly 61 LF and 61 CR means none of the inserted line breaks survived.
    QCOMPARE(bytes.count('\n'), 61);
    QCOMPARE(bytes.count('\r'), 61);
    QCOMPARE(lines.at(19), row);
    // Row 17's expected value is row 20's text after its two tabs, so both rows must hold the same
    // replaced value.
    QCOMPARE(lines.at(16), "    Bootloader Description:\t\t" + row.mid(row.indexOf("\t\t") + 2));
    // An unchanged row 21 shows that the description shifted no row.
    QCOMPARE(lines.at(20), QByteArray("    Firmware Date:\t\t\t07.03.2021"));
}

void TestInfoFile::control_characters_in_every_value() {
    // Line breaks, ESC, DEL and the C1 bytes 0x9B and 0x85; once written, this becomes x y z [1m
    // followed by three spaces.
    const QString noise = QString::fromLatin1("x\ny\rz\x1b[1m\x7f\x9b\x85");
    DeviceRecord rec = full_record();
    for (DeviceRecord::Text *t :
         {&rec.qv_device_vl_id, &rec.qv_device_prodution_number, &rec.qv_device_pcb_type,
          &rec.ef_production_date, &rec.qv_time_vl_time_utc, &rec.qv_firmware_version,
          &rec.qv_logger_stateactive_standby, &rec.qv_logger_statetemperature, &rec.iwrc,
          &rec.psvic, &rec.qv_user_parameter_device_mode, &rec.qv_user_parameter_acc_sample_rate,
          &rec.qv_user_parameter_mag_resolution, &rec.sensor1, &rec.sensor5}) {
        *t = t->value_or(QString()) + noise;
    }
    const QByteArray bytes = info_file_bytes(rec, kReadout);
    QCOMPARE(crlf_lines(bytes).size(), 61);
    QCOMPARE(bytes.count('\n'), 61);
    QCOMPARE(bytes.count('\r'), 61);
    // Each byte must be a tab, CR, LF, printable ASCII or 0xA0 to 0xFF: no other C0 control, no
    // DEL and no C1 byte may remain anywhere.
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        QVERIFY2(b == '\t' || b == '\r' || b == '\n' ||
                     (b >= 0x20 && b != 0x7F && (b < 0x80 || b > 0x9F)),
                 qPrintable(QString("byte 0x%1").arg(b, 2, 16, QChar('0'))));
    }
    // The noise after the ID shows in the title, with each of its six control characters turned
    // into one space.
    QVERIFY(bytes.startsWith("Information File of KALVOR Drevis No.1234x y z [1m   \r\n"));
    QVERIFY(bytes.contains("\r\n    PCB Type:\t\t\t\tKalvor Drevis V1.2x y z [1m   \r\n"));
}

void TestInfoFile::missing_rows_data() {
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("missing");

    QTest::newRow("complete read-out") << QStringList() << QStringList();
    QTest::newRow("device ID absent")
        << QStringList{"id="}
        << QStringList{"1 Information File of KALVOR Drevis No.", "9 Serial Number"};
    QTest::newRow("sector count absent")
        << QStringList{"mem_sector_nr="} << QStringList{"26 Data Memory Size"};
    QTest::newRow("user mode absent")
        << QStringList{"user_mode="}
        << QStringList{"45 Drevis Mode", "47 Accelerometer Mode", "52 Magnetometer Mode",
                       "57 Light Sensor Mode", "60 Temperature Sensor  Mode"};
    // "undefined" is shown as the mode, but no sensor's state can be read from it.
    QTest::newRow("user mode undefined")
        << QStringList{"user_mode=undefined"}
        << QStringList{"47 Accelerometer Mode", "52 Magnetometer Mode", "57 Light Sensor Mode",
                       "60 Temperature Sensor  Mode"};
    // Both modes 0xFF show undefined in every mode row, which counts as present.
    QTest::newRow("both modes 0xFF: shown as undefined")
        << QStringList{"user_mode=0xFF", "factory_mode=0xFF"} << QStringList();
    // A user rate of 0xFF with no factory rate to fall back on leaves row 49 without a value.
    QTest::newRow("acc rate 0xFF, factory rate absent")
        << QStringList{"user_acc_rate=0xFF", "factory_acc_rate="}
        << QStringList{"49 Acc. Recording Sample Rate"};
    QTest::newRow("mag resolution absent")
        << QStringList{"user_mag_res="} << QStringList{"53 Mag. Resolution"};
    QTest::newRow("light count absent")
        << QStringList{"sensor4="} << QStringList{"58 Written Light Data Block Nr."};
}

void TestInfoFile::missing_rows() {
    QFETCH(QStringList, changes);
    QFETCH(QStringList, missing);
    DeviceRecord rec = full_record();
    apply(rec, changes);
    // Missing rows come back in row order, each as its number and label.
    QCOMPARE(shown(info_file_missing_rows(rec)), missing);
}

// Nothing received: every row with a value is named but the readout time, which the PC gives.
void TestInfoFile::missing_rows_of_an_empty_record() {
    const QStringList missing = shown(info_file_missing_rows(DeviceRecord()));
    // 43 rows take a value from the logger; with nothing received all of them are named, in row
    // order from row 1 to row 61.
    QCOMPARE(missing.size(), 43);
    QCOMPARE(missing.first(), QString("1 Information File of KALVOR Drevis No."));
    QCOMPARE(missing.at(1), QString("7 Device State"));
    QVERIFY(missing.contains("24 Temperature"));
    QVERIFY(missing.contains("42 PendSV IRQ counter"));
    QCOMPARE(missing.last(), QString("61 Written Temp. Data Block Nr."));
    for (const QString &row : missing) {
        QVERIFY2(!row.startsWith("2 "), qPrintable(row));
    }
}

// The writer that takes the record: nothing is written from an incomplete read-out unless
// asked for, and the rows are named.
void TestInfoFile::write_from_a_record() {
    QTemporaryDir dir;
    // The folder does not exist yet, so the writer has to create it.
    const QString folder = dir.filePath("Documents");
    const QString path = folder + "/Info_Drevis1234_20240131235959.txt";

    DeviceRecord partial = full_record();
    // Two fields are removed, so rows 24 and 58 have no value.
    partial.sensor4.reset();
    partial.qv_logger_statetemperature.reset();
    // Without IncompleteRecord::Write, the writer stops at Incomplete and changes nothing on disk.
    InfoFileWrite w = write_info_file(partial, kReadout, folder);
    QCOMPARE(w.outcome, InfoFileWrite::Outcome::Incomplete);
    QVERIFY(!w.written());
    QCOMPARE(shown(w.missing_rows),
             (QStringList{"24 Temperature", "58 Written Light Data Block Nr."}));
    QVERIFY(!QFileInfo::exists(folder)); // not even the folder

    // Asked to write anyway, it writes all 61 rows, leaves the two rows empty after their tabs and
    // still lists them.
    w = write_info_file(partial, kReadout, folder, IncompleteRecord::Write);
    QCOMPARE(w.outcome, InfoFileWrite::Outcome::Written);
    QCOMPARE(w.path, path);
    QCOMPARE(w.missing_rows.size(), 2);
    const QList<QByteArray> lines = crlf_lines(read_file(path));
    QCOMPARE(lines.size(), 61);
    QCOMPARE(lines.at(23), QByteArray("    Temperature::\t\t\t"));
    QCOMPARE(lines.at(57), QByteArray("    Written Light Data Block Nr.\t"));
    // Removed so that the next write can take the usual name rather than a numbered one.
    QVERIFY(QFile::remove(path));

    w = write_info_file(full_record(), kReadout, folder);
    QCOMPARE(w.outcome, InfoFileWrite::Outcome::Written);
    QCOMPARE(w.path, path);
    QCOMPARE(w.requested_path, path);
    QVERIFY(!w.took_free_name());
    QVERIFY(w.missing_rows.isEmpty());
    QCOMPARE(read_file(path), golden("info_full.txt"));

    // An empty folder is refused as NoFolder.
    w = write_info_file(full_record(), kReadout, QString());
    QCOMPARE(w.outcome, InfoFileWrite::Outcome::NoFolder);
}

void TestInfoFile::mode_byte_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<int>("byte"); // -1: none

    QTest::newRow("0x1B") << "0x1B" << 0x1B;
    QTest::newRow("0x00") << "0x00" << 0x00;
    QTest::newRow("0xFF") << "0xFF" << 0xFF;
    QTest::newRow("undefined") << "undefined" << -1;
    QTest::newRow("short") << "0x1" << -1;
    QTest::newRow("not hex") << "0xZZ" << -1;
    QTest::newRow("absent") << QString() << -1;
    // Two hex digits and nothing else: no sign, no blank.
    QTest::newRow("sign") << "0x+9" << -1;
    QTest::newRow("leading blank") << "0x 9" << -1;
    QTest::newRow("trailing blank") << "0x9 " << -1;
    // Lower-case hex digits are accepted.
    QTest::newRow("lower case") << "0x1b" << 0x1B;
}

void TestInfoFile::mode_byte() {
    QFETCH(QString, display);
    QFETCH(int, byte);
    // A null QString in the data row means an absent mode, not an empty one.
    const DeviceRecord::Text mode = display.isNull() ? DeviceRecord::Text() : display;
    const auto got = kalvor::mode_byte(mode);
    QCOMPARE(got.has_value(), byte >= 0);
    if (got) {
        QCOMPARE(int(*got), byte);
    }
    // mode_text returns an empty string when there is no mode byte, whatever bit is asked for.
    QCOMPARE(mode_text(std::nullopt, 0x01), QString());
    // The file's mode rows and the window's on/off boxes read the mode alike: a mode the
    // window cannot read leaves the rows empty.
    DeviceRecord rec = full_record();
    rec.qv_user_parameter_device_mode = mode;
    const QList<QByteArray> lines = crlf_lines(info_file_bytes(rec, kReadout));
    QCOMPARE(lines.size(), 61);
    // Rows 47 and 60 end in their tab exactly when the mode cannot be read.
    QCOMPARE(lines.at(46).endsWith("\t"), byte < 0);
    QCOMPARE(lines.at(59).endsWith("\t"), byte < 0);
    // 0xFF defers to full_record's factory mode 0x1B, so its rows do not follow the user byte; for
    // any other byte, row 47 shows ON exactly when bit 0x01 is set and row 60 exactly when bit
    // 0x10 is set.
    if (byte >= 0 && byte != 0xFF) {
        QCOMPARE(lines.at(46).endsWith("[1] ON    (0:OFF, 1:ON)"), bool(byte & 0x01));
        QCOMPARE(lines.at(59).endsWith("[1] ON    (0:OFF, 1:ON)"), bool(byte & 0x10));
    }
}

void TestInfoFile::readout_time_data() {
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("text");
    QTest::newRow("example") << kReadout << "31.01.2024 23:59:59";
    QTest::newRow("all ten digits")
        << QDateTime(QDate(2019, 8, 27), QTime(13, 45, 6), Qt::UTC) << "27.08.2019 13:45:06";
    QTest::newRow("device epoch") << QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC)
                                  << "01.01.2000 00:00:00";
    // 01:02:03 at +02:00 is 23:02:03 UTC the day before, and 2024 is a leap year, so the date
    // becomes 29.02.
    QTest::newRow("given at +02:00, written in UTC")
        << QDateTime(QDate(2024, 3, 1), QTime(1, 2, 3), Qt::OffsetFromUTC, 7200)
        << "29.02.2024 23:02:03";
}

void TestInfoFile::readout_time() {
    QFETCH(QDateTime, when);
    QFETCH(QString, text);
    QCOMPARE(readout_time_text(when), text);
    const QList<QByteArray> lines = crlf_lines(info_file_bytes(full_record(), when));
    // Row 2 puts the readout time straight after the colon and appends UTC.
    QCOMPARE(lines.value(1), "Date of Readout:" + text.toLatin1() + " UTC");
}

void TestInfoFile::write_into_missing_documents() {
    // documents_folder is removed first, so the write succeeds only if the writer creates the
    // folder again.
    QDir(documents_folder()).removeRecursively();
    const QString path = documents_path(info_file_name("1234", kReadout));
    const QByteArray bytes = info_file_bytes(full_record(), kReadout);
    // This writer takes a full path and the finished bytes rather than a record.
    const InfoFileWrite w = write_info_file(path, bytes);
    QVERIFY2(w.written(), qPrintable(w.reason));
    QCOMPARE(w.path, path);
    QCOMPARE(read_file(path), golden("info_full.txt"));
}

void TestInfoFile::write_beside_a_taken_name_data() {
    QTest::addColumn<QString>("kind");
    for (const QString &kind : taken_name_kinds()) {
        QTest::newRow(qPrintable(kind)) << kind;
    }
}

// Whatever has the name already is left alone; the report gets the first free numbered
// name, and the next one the name after it.
void TestInfoFile::write_beside_a_taken_name() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString requested = dir.filePath("Info_Drevis1234_20240131235959.txt");
    // take_name puts something of the given kind at the requested name.
    QVERIFY(take_name(requested, kind));

    const InfoFileWrite first =
        write_info_file(requested, info_file_bytes(full_record(), kReadout));
    QVERIFY2(first.written(), qPrintable(first.reason));
    // The first free name adds -2 before the extension.
    QCOMPARE(first.path, dir.filePath("Info_Drevis1234_20240131235959-2.txt"));
    QCOMPARE(read_file(first.path), golden("info_full.txt"));

    // The record writer works out the same requested name in dir, finds it and the -2 name taken,
    // and takes -3.
    const InfoFileWrite w = write_info_file(full_record(), kReadout, dir.path());
    QCOMPARE(w.outcome, InfoFileWrite::Outcome::Written);
    QCOMPARE(w.requested_path, requested);
    QCOMPARE(w.path, dir.filePath("Info_Drevis1234_20240131235959-3.txt"));
    QVERIFY(w.took_free_name());
    QCOMPARE(read_file(w.path), golden("info_full.txt"));

    // An empty result means the thing at the requested name was not changed.
    QCOMPARE(taken_name_changes(requested, kind), QString());
}

void TestInfoFile::write_failures_data() {
    add_unwritable_rows();
}

void TestInfoFile::write_failures() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    bool skip = false;
    bool failed = false;
    // unwritable_path returns a path that cannot be written for the given kind, and sets skip when
    // permissions would not stop the write.
    const QString path = unwritable_path(
        dir, kind, QStringLiteral("Info_Drevis1234_20240131235959.txt"), &skip, &failed);
    QVERIFY(!failed);
    if (skip) {
        QSKIP("running as root: permissions do not stop writes");
    }
    const InfoFileWrite at_path = write_info_file(path, info_file_bytes(full_record(), kReadout));
    QVERIFY(!at_path.written());
    QCOMPARE(at_path.requested_path, path);
    // The reason must hold more than a few characters of the system's text, not just an empty or
    // near-empty string.
    QVERIFY2(at_path.reason.trimmed().size() > 3, qPrintable(at_path.reason)); // the system's

    // Given the path's folder, the record writer fails at the step that kind blocks: making the
    // folder when a file sits where the folder should be, and creating the file otherwise.
    const InfoFileWrite w =
        write_info_file(full_record(), kReadout, QFileInfo(path).absolutePath());
    QCOMPARE(w.outcome, kind == "file-as-folder" ? InfoFileWrite::Outcome::FolderFailed
                                                 : InfoFileWrite::Outcome::CreateFailed);
    QVERIFY(!w.reason.isEmpty());
}

void TestInfoFile::refused_write_leaves_old_file() {
    // A disk that refuses the data midway: the previous file stays as it was and no
    // half-written report appears.
    QTemporaryDir dir;
    const QString path = dir.filePath("Info_Drevis1234_20240131235959.txt");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous report\r\n");
    }
    const QByteArray bytes = info_file_bytes(full_record(), kReadout);
    InfoFileWrite w;
    {
        // SIGXFSZ is ignored, so a write past the file size limit fails with an error instead of
        // ending the process.
        auto *old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old_limit{};
        getrlimit(RLIMIT_FSIZE, &old_limit);
        rlimit lowered = old_limit;
        // 100 bytes is far less than the 61-row report, so the write fails partway.
        lowered.rlim_cur = 100;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &lowered), 0);
        w = write_info_file(path, bytes);
        // Limit and handler are restored before any check, so a failing check cannot leave them
        // lowered for later tests.
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
    }
    QVERIFY(!w.written());
    QCOMPARE(w.requested_path, path);
    // File too large is the system's text for writing past the size limit.
    QVERIFY2(w.reason.contains("File too large"), qPrintable(w.reason));
    QCOMPARE(read_file(path), QByteArray("previous report\r\n"));
    // Listing hidden files as well shows that no temporary file was left beside the old report.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"Info_Drevis1234_20240131235959.txt"});
}

KALVOR_PLAIN_TEST_MAIN(TestInfoFile)
#include "test_info_file.moc"
