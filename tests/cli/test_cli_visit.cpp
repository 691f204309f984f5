// kalvor-cli download all and visit as processes against emulated loggers: the files, the
// visit records, the fleet summary, the exit status, and the erase that happens only where
// every block on the logger is in a file.
#include "device/data_file.h"
#include "support/cli_run.h"
#include "support/file_fixtures.h"
#include "support/test_main.h"

#include "sim/logger_emulator.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>
#include <signal.h>
#include <vector>

using kalvor::sim::Fault;
using kalvor::sim::LoggerEmulator;
using kalvor::sim::LoggerState;

namespace {

// The one file in `folder` whose name matches `pattern` (a wildcard), or an empty path.
QString only_file(const QString &folder, const QString &pattern) {
    const QStringList names = QDir(folder).entryList({pattern}, QDir::Files);
    return names.size() == 1 ? folder + QLatin1Char('/') + names.first() : QString();
}

QJsonObject read_json(const QString &path) {
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(read_file(path), &error).object();
    return error.error == QJsonParseError::NoError ? o : QJsonObject();
}

// The erase frames the logger received: their masks, in order.
QList<int> erase_masks(const LoggerEmulator &e) {
    QList<int> masks;
    for (const QByteArray &f : e.received_frames()) {
        // 6C 01 00 <mask> 00 00 00
        if (f.size() == 7 && static_cast<quint8>(f.at(0)) == 0x6C) {
            masks << static_cast<quint8>(f.at(3));
        }
    }
    return masks;
}

// The sensors' file names as the logger's files name them, with their number and bit.
struct SensorFile {
    const char *word; // the command line's
    const char *name; // in the file name
    int number;
    quint8 bit;
};
constexpr SensorFile kSensors[] = {{"acc", "Acc", 1, 0x01},
                                   {"mag", "MAG", 2, 0x02},
                                   {"light", "Light", 4, 0x08},
                                   {"temp", "Temp", 5, 0x10}};

// The device time of the PC's clock now, less `behind` seconds.
quint32 device_now_minus(qint64 behind) {
    return static_cast<quint32>(QDateTime::currentSecsSinceEpoch() - 946684800 - behind);
}

std::unique_ptr<LoggerEmulator> start_logger(quint32 id, std::array<quint32, 5> counts) {
    auto e = std::make_unique<LoggerEmulator>();
    if (!e->start()) {
        return nullptr;
    }
    LoggerState s = e->state();
    s.serial_number = id;
    s.block_counts = counts;
    e->set_state(s);
    return e;
}

// The fleet summary whose path the run printed last: its header and rows, each a map of
// column to field (no field of these tests holds a comma or a quote).
QList<QMap<QString, QString>> fleet_rows(const CliRun &r) {
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^fleet summary: (.*)$"),
                                                         QRegularExpression::MultilineOption)
                                          .match(r.out);
    QList<QMap<QString, QString>> rows;
    if (!m.hasMatch()) {
        return rows;
    }
    const QStringList lines = QString::fromUtf8(read_file(m.captured(1)).mid(3))
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QStringList header = lines.value(0).split(QLatin1Char(','));
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines.at(i).split(QLatin1Char(','));
        QMap<QString, QString> row;
        for (int c = 0; c < header.size(); ++c) {
            row[header.at(c)] = fields.value(c);
        }
        rows << row;
    }
    return rows;
}

// Frames of one kind the logger received: block reads (6A), erases (6C) and the requests of
// the whole parameter set (the read command 00 00 80 00 after its handshake).
int frames_of(const LoggerEmulator &e, const char *kind) {
    int n = 0;
    for (const QByteArray &f : e.received_frames()) {
        if (qstrcmp(kind, "block") == 0) {
            n += f.size() == 7 && static_cast<quint8>(f.at(0)) == 0x6A ? 1 : 0;
        } else if (qstrcmp(kind, "erase") == 0) {
            n += f.size() == 7 && static_cast<quint8>(f.at(0)) == 0x6C ? 1 : 0;
        } else {
            n += f.startsWith(QByteArray::fromHex("00008000")) ? 1 : 0;
        }
    }
    return n;
}

} // namespace

class TestCliVisit : public QObject {
    Q_OBJECT

private slots:
    // Every sensor with data, each into its own file, byte for byte what four single
    // downloads write; the pressure area (which has no download) is left alone.
    void download_all_equals_single_downloads() {
        auto logger = start_logger(4321, {3, 2, 6, 5, 4});
        QVERIFY(logger);
        QTemporaryDir all_dir;
        QTemporaryDir single_dir;
        const CliRun r =
            run_cli({QStringLiteral("download"), QStringLiteral("all"), QStringLiteral("--port"),
                     logger->port_name(), QStringLiteral("--out"), all_dir.path()});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        QVERIFY2(r.err.isEmpty(), qPrintable(describe(r)));
        // One line per sensor, one for the logger; no progress line into a pipe.
        QCOMPARE(r.out.count(QLatin1Char('\n')), 5);
        QVERIFY(!r.out.contains(QLatin1Char('\r')));
        QVERIFY2(r.out.contains(QStringLiteral("logger 4321: 4 of 4 sensor(s) downloaded "
                                               "completely")),
                 qPrintable(r.out));
        QCOMPARE(QDir(all_dir.path()).entryList(QDir::Files).size(), 4);
        const quint32 counts[] = {3, 2, 5, 4};
        int i = 0;
        for (const SensorFile &s : kSensors) {
            const CliRun single = run_cli({QStringLiteral("download"), QLatin1String(s.word),
                                           QStringLiteral("--port"), logger->port_name(),
                                           QStringLiteral("--out"), single_dir.path()});
            QVERIFY2(single.code == 0, qPrintable(describe(single)));
            const QString pattern = QStringLiteral("KalvorDrevis4321_%1_Data_*.bin").arg(s.name);
            const QByteArray from_all = read_file(only_file(all_dir.path(), pattern));
            QCOMPARE(from_all, read_file(only_file(single_dir.path(), pattern)));
            QCOMPARE(from_all, expected_data_file(s.number, 1, counts[i++], 4321));
        }
        QVERIFY(erase_masks(*logger).isEmpty());
    }

    // On a terminal (a pseudo-terminal made by script(1)) each sensor shows its progress
    // line, ending at all of its blocks.
    void download_all_shows_progress_on_a_terminal() {
        auto logger = start_logger(4321, {3, 2, 0, 5, 4});
        QVERIFY(logger);
        QTemporaryDir dir;
        QProcess p;
        p.start(QStringLiteral("script"),
                {QStringLiteral("-qec"),
                 QStringLiteral("'%1' download all --port '%2' --out '%3'")
                     .arg(QStringLiteral(KALVOR_CLI_PATH), logger->port_name(), dir.path()),
                 QStringLiteral("/dev/null")});
        const CliRun r = finish_cli(p);
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        for (const char *last : {"\rAcc. 3 of 3 this download", "\rMag. 2 of 2 this download",
                                 "\rLight 5 of 5 this download", "\rTemp. 4 of 4 this download"}) {
            QVERIFY2(r.out.contains(QLatin1String(last)), qPrintable(last));
        }
        QVERIFY2(r.out.contains(QStringLiteral("logger 4321: 4 of 4 sensor(s) downloaded "
                                               "completely")),
                 qPrintable(r.out));
    }

    void download_all_of_an_empty_logger() {
        auto logger = start_logger(4321, {0, 0, 7, 0, 0});
        QVERIFY(logger);
        QTemporaryDir dir;
        const CliRun r =
            run_cli({QStringLiteral("download"), QStringLiteral("all"), QStringLiteral("--port"),
                     logger->port_name(), QStringLiteral("--out"), dir.path()});
        QVERIFY2(r.code == 0 && r.err.isEmpty(), qPrintable(describe(r)));
        QVERIFY2(r.out.contains(QStringLiteral("no sensor holds data")), qPrintable(r.out));
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
        // One sensor only: the single download's options.
        const CliRun bad = run_cli({QStringLiteral("download"), QStringLiteral("all"),
                                    QStringLiteral("--start-block"), QStringLiteral("2"),
                                    QStringLiteral("--port"), logger->port_name()});
        QCOMPARE(bad.code, 2);
        QVERIFY(bad.out.isEmpty());
    }

    // Three loggers at once: one clean, one whose block 3 always fails its check, one with
    // no data. Hand-worked: the clean one is erased with the bits of acc, mag, light and temp
    // (01 | 02 | 08 | 10 = 1B), the failing one only its complete magnetometer (02), the
    // empty one not at all; never the pressure bit 04, never FF.
    void visit_of_several_loggers() {
        auto clean = start_logger(101, {3, 2, 6, 5, 4});
        auto failing = start_logger(102, {3, 2, 6, 5, 4});
        auto empty = start_logger(103, {0, 0, 6, 0, 0});
        QVERIFY(clean && failing && empty);
        failing->set_fault(Fault::BadBlockCrc, 3);
        LoggerState s = clean->state();
        s.clock = device_now_minus(100); // 100 s behind the PC
        clean->set_state(s);
        QTemporaryDir dir;
        const CliRun r = run_cli(
            {QStringLiteral("visit"), QStringLiteral("--erase"), QStringLiteral("--retries"),
             QStringLiteral("0"), QStringLiteral("--out"), dir.path(), QStringLiteral("--port"),
             clean->port_name(), QStringLiteral("--port"), failing->port_name(),
             QStringLiteral("--port"), empty->port_name()});
        QVERIFY2(r.code == 5, qPrintable(describe(r)));

        // The erases, as the loggers received and applied them.
        QCOMPARE(erase_masks(*clean), QList<int>{0x1B});
        QCOMPARE(erase_masks(*failing), QList<int>{0x02});
        QCOMPARE(erase_masks(*empty), QList<int>{});
        QCOMPARE(clean->state().block_counts, (std::array<quint32, 5>{0, 0, 6, 0, 0}));
        QCOMPARE(failing->state().block_counts, (std::array<quint32, 5>{3, 0, 6, 5, 4}));

        // The files: the failing logger's hold blocks 1 and 2 of each sensor.
        const quint32 clean_counts[] = {3, 2, 5, 4};
        for (int i = 0; i < 4; ++i) {
            const SensorFile &f = kSensors[i];
            QCOMPARE(read_file(only_file(
                         dir.path(), QStringLiteral("KalvorDrevis101_%1_Data_*.bin").arg(f.name))),
                     expected_data_file(f.number, 1, clean_counts[i], 101));
            QCOMPARE(read_file(only_file(
                         dir.path(), QStringLiteral("KalvorDrevis102_%1_Data_*.bin").arg(f.name))),
                     expected_data_file(f.number, 1, 2, 102));
        }
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("KalvorDrevis103_*_Data_*")}).size(),
                 0);

        // The records.
        struct Expected {
            quint32 id;
            QStringList outcomes;   // acc, mag, light, temp; none for no download
            QList<int> saved;       // blocks_saved of each
            QList<int> erase_masks; // the record's erases
        };
        const QList<Expected> expected = {
            {101, {"complete", "complete", "complete", "complete"}, {3, 2, 5, 4}, {0x1B}},
            {102, {"incomplete", "complete", "incomplete", "incomplete"}, {2, 2, 2, 2}, {0x02}},
            {103, {}, {}, {}},
        };
        for (const Expected &e : expected) {
            const QString path =
                only_file(dir.path(), QStringLiteral("KalvorDrevis%1_Visit_*.json").arg(e.id));
            const QJsonObject o = read_json(path);
            QVERIFY2(!o.isEmpty(), qPrintable(path));
            QCOMPARE(o.value("logger").toObject().value("id").toInt(), static_cast<int>(e.id));
            QVERIFY(!o.value("ended_utc").isNull());
            QCOMPARE(o.value("arrival").toObject().value("recording").toString(),
                     QStringLiteral("[0] Standby"));
            QCOMPARE(o.value("departure").toObject().value("recording").toString(),
                     QStringLiteral("[0] Standby"));
            const QJsonArray downloads = o.value("downloads").toArray();
            QCOMPARE(downloads.size(), e.outcomes.size());
            const int counts[] = {3, 2, 5, 4};
            for (int i = 0; i < downloads.size(); ++i) {
                const QJsonObject d = downloads.at(i).toObject();
                QCOMPARE(d.value("sensor").toString(), QLatin1String(kSensors[i].word));
                QCOMPARE(d.value("block_count").toInt(), counts[i]);
                QCOMPARE(d.value("blocks_saved").toInt(), e.saved.at(i));
                QCOMPARE(d.value("outcome").toString(), e.outcomes.at(i));
                QVERIFY(!read_file(dir.path() + QLatin1Char('/') + d.value("file").toString())
                             .isEmpty());
                if (e.outcomes.at(i) == QLatin1String("incomplete")) {
                    QCOMPARE(d.value("cause").toString(), QStringLiteral("bad_block"));
                    QCOMPARE(d.value("next_block").toInt(), 3);
                }
            }
            QList<int> masks;
            for (const QJsonValue &v : o.value("erases").toArray()) {
                QVERIFY(v.toObject().value("confirmed").toBool());
                masks << v.toObject().value("mask").toInt();
            }
            QCOMPARE(masks, e.erase_masks);
        }
        // The clean logger's clock stood 100 s behind the PC when the visit began; the
        // read-out came at most a minute later on a loaded machine.
        const qint64 drift = static_cast<qint64>(
            read_json(only_file(dir.path(), QStringLiteral("KalvorDrevis101_Visit_*.json")))
                .value("first_readout")
                .toObject()
                .value("drift_seconds")
                .toDouble());
        QVERIFY2(drift <= -100 && drift >= -160, qPrintable(QString::number(drift)));

        // The fleet summary: its path printed, one row per logger in the order given.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^fleet summary: (.*)$"),
                               QRegularExpression::MultilineOption)
                .match(r.out);
        QVERIFY2(m.hasMatch(), qPrintable(r.out));
        QByteArray csv = read_file(m.captured(1));
        QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
        const QStringList rows =
            QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 4);
        const QStringList header = rows.at(0).split(QLatin1Char(','));
        const auto cell = [&](int row, const char *column) {
            return rows.at(row).split(QLatin1Char(',')).value(header.indexOf(column));
        };
        QCOMPARE(cell(1, "port"), clean->port_name());
        QCOMPARE(cell(1, "id"), QStringLiteral("101"));
        QCOMPARE(cell(1, "worst_outcome"), QStringLiteral("complete"));
        QCOMPARE(cell(1, "light_erased"), QStringLiteral("yes"));
        QCOMPARE(cell(2, "id"), QStringLiteral("102"));
        QCOMPARE(cell(2, "acc_outcome"), QStringLiteral("incomplete"));
        QCOMPARE(cell(2, "acc_saved"), QStringLiteral("2"));
        QCOMPARE(cell(2, "acc_count"), QStringLiteral("3"));
        QCOMPARE(cell(2, "acc_erased"), QStringLiteral("no"));
        QCOMPARE(cell(2, "mag_erased"), QStringLiteral("yes"));
        QCOMPARE(cell(2, "worst_outcome"), QStringLiteral("incomplete"));
        QCOMPARE(cell(3, "id"), QStringLiteral("103"));
        QCOMPARE(cell(3, "worst_outcome"), QString());
        QVERIFY(QFile::exists(cell(2, "record")));

        // The clean logger's line on standard output, the failing one's causes on standard
        // error.
        QVERIFY2(r.out.contains(clean->port_name() + QStringLiteral(": logger 101:")),
                 qPrintable(r.out));
        QVERIFY2(r.err.contains(failing->port_name() + QStringLiteral(": block 3 of 5 failed its "
                                                                      "CRC check")),
                 qPrintable(r.err));
        QVERIFY2(!r.err.contains(clean->port_name()), qPrintable(r.err));
        // Every logger's line on standard output, the failing one's too, named by its ID.
        QVERIFY2(r.out.contains(failing->port_name() + QStringLiteral(": logger 102:")),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains(empty->port_name() + QStringLiteral(": logger 103:")),
                 qPrintable(r.out));
        // The clean logger's clock, 100 s behind (or a little more), in the window's words.
        QVERIFY2(r.out.contains(QRegularExpression(
                     QStringLiteral(": logger 101: clock 1 min 4\\d s behind the PC, 3.60 V;"))),
                 qPrintable(r.out));
    }

    // A complete download is still not erased while the logger records (it is Active) or
    // once it has recorded more blocks since the download: nothing is erased and the reason
    // is said.
    void visit_erase_refused_data() {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("grows");
        QTest::addColumn<QString>("said");
        QTest::newRow("active") << true << false << QStringLiteral("recording is active");
        QTest::newRow("count grew")
            << false << true << QStringLiteral("the logger recorded 2 block(s) since its download");
    }
    void visit_erase_refused() {
        QFETCH(bool, active);
        QFETCH(bool, grows);
        QFETCH(QString, said);
        auto logger = start_logger(201, {0, 0, 0, 3, 0});
        QVERIFY(logger);
        LoggerState s = logger->state();
        s.recording_state = active ? 1 : 0;
        logger->set_state(s);
        // A true line's pace: a light block takes about a second, time enough to record
        // two blocks more once the count has been told.
        logger->set_byte_rate(960);
        QTemporaryDir dir;
        QProcess p;
        p.start(QStringLiteral(KALVOR_CLI_PATH),
                {QStringLiteral("visit"), QStringLiteral("--erase"), QStringLiteral("--port"),
                 logger->port_name(), QStringLiteral("--out"), dir.path()});
        if (grows) {
            QTRY_VERIFY_WITH_TIMEOUT(logger->blocks_sent() >= 1, 120000);
            logger->set_block_count(4, 5);
        }
        const CliRun r = finish_cli(p);
        QVERIFY2(r.code == 1, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("Light not erased: ") + said), qPrintable(r.err));
        QVERIFY(erase_masks(*logger).isEmpty());
        QCOMPARE(logger->state().block_counts[3], grows ? 5u : 3u);
        // The download itself is complete and recorded; no erase is.
        QCOMPARE(read_file(only_file(dir.path(), QStringLiteral("KalvorDrevis201_Light_Data_*"))),
                 expected_data_file(4, 1, 3, 201));
        const QJsonObject o =
            read_json(only_file(dir.path(), QStringLiteral("KalvorDrevis201_Visit_*.json")));
        QCOMPARE(o.value("downloads").toArray().at(0).toObject().value("outcome").toString(),
                 QStringLiteral("complete"));
        QCOMPARE(o.value("erases").toArray().size(), 0);
        QCOMPARE(o.value("arrival").toObject().value("recording").toString(),
                 active ? QStringLiteral("[1] Active") : QStringLiteral("[0] Standby"));
    }

    // A visit interrupted in its first download: by the logger going away, or by Ctrl-C,
    // which ends the download at a block's end. Either way no further sensor is begun,
    // nothing is erased or started, and the record on disk is whole and says what was saved
    // and why it ended; after Ctrl-C the visit itself ends, with the logger's state read.
    void interrupted_visit_leaves_a_true_record_data() {
        QTest::addColumn<bool>("ctrl_c");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("cause"); // empty: none
        QTest::newRow("line lost") << false << QStringLiteral("the visit was cut short")
                                   << QStringLiteral("incomplete") << QStringLiteral("port_lost");
        QTest::newRow("Ctrl-C") << true
                                << QStringLiteral("stopped, nothing erased, recording not started")
                                << QStringLiteral("stopped") << QString();
    }

    void interrupted_visit_leaves_a_true_record() {
        QFETCH(bool, ctrl_c);
        QFETCH(QString, said);
        QFETCH(QString, outcome);
        QFETCH(QString, cause);
        auto logger = start_logger(301, {0, 0, 0, 6, 4});
        QVERIFY(logger);
        logger->set_byte_rate(960);
        QTemporaryDir dir;
        QProcess p;
        p.start(QStringLiteral(KALVOR_CLI_PATH),
                {QStringLiteral("visit"), QStringLiteral("--erase"), QStringLiteral("--start"),
                 QStringLiteral("--port"), logger->port_name(), QStringLiteral("--out"),
                 dir.path()});
        QTRY_VERIFY_WITH_TIMEOUT(logger->blocks_sent() >= 2, 120000);
        if (ctrl_c) {
            QCOMPARE(::kill(static_cast<pid_t>(p.processId()), SIGINT), 0);
        } else {
            logger.reset();
        }
        const CliRun r = finish_cli(p);
        QVERIFY2(r.code == 5, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(said), qPrintable(describe(r)));
        if (logger) {
            QCOMPARE(erase_masks(*logger), QList<int>());
            QCOMPARE(logger->state().recording_state, quint8(0));
        }
        const QJsonObject o =
            read_json(only_file(dir.path(), QStringLiteral("KalvorDrevis301_Visit_*.json")));
        QVERIFY(!o.isEmpty());
        QCOMPARE(o.value("ended_utc").isNull(), !ctrl_c);
        QCOMPARE(o.value("departure").isNull(), !ctrl_c);
        QCOMPARE(o.value("erases").toArray().size(), 0);
        QCOMPARE(o.value("activations").toArray().size(), 0);
        const QJsonArray downloads = o.value("downloads").toArray();
        QCOMPARE(downloads.size(), 1); // the temperature sensor was never begun
        const QJsonObject d = downloads.at(0).toObject();
        QCOMPARE(d.value("sensor").toString(), QStringLiteral("light"));
        QCOMPARE(d.value("outcome").toString(), outcome);
        QCOMPARE(d.value("cause").toString(), cause);
        // Block 2 was asked for, so block 1 had arrived whole; what was in flight when the
        // line went may be lost.
        const int saved = d.value("blocks_saved").toInt();
        QVERIFY2(saved >= 1 && saved < 6, qPrintable(QString::number(saved)));
        const QByteArray file =
            read_file(dir.path() + QLatin1Char('/') + d.value("file").toString());
        QCOMPARE(file, expected_data_file(4, 1, static_cast<quint32>(saved), 301));
        QCOMPARE(d.value("file_bytes").toInt(), file.size());
    }

    // The clock and the start of recording around the downloads: each in the record, the
    // logger left recording with its clock on the PC's.
    // A visit with --erase --start broken off at each of its steps, by a signal (the visit
    // stops at the next step), a kill, a record that can no longer be saved, a logger swapped
    // before the erase or a parameter set without a count. Afterwards the logger, the record
    // and the exit status agree, every step not taken is said, and nothing was erased that
    // no file of the visit holds whole.
    void visit_broken_off_data() {
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said"); // on standard error
        QTest::addColumn<int>("blocks");   // block reads the logger received
        QTest::addColumn<int>("erased");   // the erase mask the logger received, -1: none
        QTest::addColumn<bool>("recording");
        const QString not_done = QStringLiteral("nothing erased, recording not started");
        QTest::newRow("signal before the downloads")
            << "sigint at the first read-out" << 5 << QStringLiteral("stopped, ") + not_done << 0
            << -1 << false;
        QTest::newRow("signal in the read-out before the erase")
            << "sigint at the second read-out" << 5 << QStringLiteral("stopped, ") + not_done << 5
            << -1 << false;
        QTest::newRow("signal during the erase")
            << "sigint at the erase" << 5 << QStringLiteral("stopped, recording not started") << 5
            << 0x18 << false;
        QTest::newRow("kill during the erase")
            << "sigkill at the erase" << -1 << QString() << 5 << 0x18 << false;
        QTest::newRow("record no longer saved")
            << "record broken" << 1 << QStringLiteral("could not be written to") << 5 << -1
            << false;
        QTest::newRow("another logger before the erase")
            << "swap" << 1
            << QStringLiteral("nothing was erased: logger 302 answers now, not "
                              "logger 301")
            << 5 << -1 << false;
        QTest::newRow("a count not read")
            << "no temp count" << 5
            << QStringLiteral("Temp. not downloaded: the read-out did not give its block count")
            << 3 << 0x08 << true;
        QTest::newRow("nothing broken") << "" << 0 << QString() << 5 << 0x18 << true;
    }
    void visit_broken_off() {
        QFETCH(QString, when);
        QFETCH(int, code);
        QFETCH(QString, said);
        QFETCH(int, blocks);
        QFETCH(int, erased);
        QFETCH(bool, recording);
        kalvor::sim::Options options;
        options.erase_delay_ms = 1500; // time to act between the erase and its confirmation
        auto logger = std::make_unique<LoggerEmulator>(options);
        QVERIFY(logger->start());
        LoggerState s = logger->state();
        s.serial_number = 301;
        s.block_counts = {0, 0, 0, 3, 2};
        logger->set_state(s);
        if (when == QLatin1String("no temp count")) {
            logger->set_omitted_chunks({QByteArray::fromHex("0F0901")});
        }
        logger->set_byte_rate(960); // a true line: about a second per light block
        QTemporaryDir dir;
        QProcess p;
        p.start(QStringLiteral(KALVOR_CLI_PATH),
                {QStringLiteral("visit"), QStringLiteral("--erase"), QStringLiteral("--start"),
                 QStringLiteral("--port"), logger->port_name(), QStringLiteral("--out"),
                 dir.path()});
        const auto signal_when = [&](const std::function<bool()> &now, int sig) {
            QTRY_VERIFY_WITH_TIMEOUT(now(), 120000);
            QCOMPARE(::kill(static_cast<pid_t>(p.processId()), sig), 0);
        };
        const QString record_glob = QStringLiteral("KalvorDrevis301_Visit_*.json");
        if (when == QLatin1String("sigint at the first read-out")) {
            signal_when([&] { return frames_of(*logger, "readout") >= 1; }, SIGINT);
        } else if (when == QLatin1String("sigint at the second read-out")) {
            signal_when([&] { return frames_of(*logger, "readout") >= 2; }, SIGINT);
        } else if (when == QLatin1String("sigint at the erase")) {
            signal_when([&] { return frames_of(*logger, "erase") >= 1; }, SIGINT);
        } else if (when == QLatin1String("sigkill at the erase")) {
            signal_when([&] { return frames_of(*logger, "erase") >= 1; }, SIGKILL);
        } else if (when == QLatin1String("record broken")) {
            // The record's place taken by a folder: no later save can replace it.
            QTRY_VERIFY_WITH_TIMEOUT(logger->blocks_sent() >= 1, 120000);
            const QString record = only_file(dir.path(), record_glob);
            QVERIFY(!record.isEmpty());
            QVERIFY(QFile::remove(record));
            QVERIFY(QDir().mkdir(record));
        } else if (when == QLatin1String("swap")) {
            QTRY_VERIFY_WITH_TIMEOUT(logger->blocks_sent() >= 5, 120000);
            LoggerState other = logger->state();
            other.serial_number = 302; // the same counts, another logger
            logger->set_state(other);
        }
        const CliRun r = finish_cli(p);
        if (code >= 0) {
            QVERIFY2(r.code == code, qPrintable(describe(r)));
        }
        QVERIFY2(r.err.contains(said), qPrintable(describe(r)));
        QCOMPARE(frames_of(*logger, "block"), blocks);
        QCOMPARE(erase_masks(*logger), erased < 0 ? QList<int>{} : QList<int>{erased});
        QCOMPARE(logger->state().recording_state, quint8(recording ? 1 : 0));

        // The record agrees with the logger: an erase the logger received is in it, as
        // sent, whether or not its answer came; no start is recorded that was not sent.
        const QJsonObject o = read_json(only_file(dir.path(), record_glob));
        if (when == QLatin1String("record broken")) {
            QVERIFY(o.isEmpty()); // its place is a folder now
        } else {
            QVERIFY(!o.isEmpty());
            const QJsonArray erases = o.value("erases").toArray();
            QCOMPARE(erases.size(), erased < 0 ? 0 : 1);
            if (erased >= 0) {
                const QJsonObject e = erases.at(0).toObject();
                QCOMPARE(e.value("mask").toInt(), erased);
                const bool killed = when == QLatin1String("sigkill at the erase");
                QCOMPARE(e.value("answered").toBool(), !killed);
                QCOMPARE(e.value("confirmed").toBool(), !killed);
            }
            QCOMPARE(o.value("activations").toArray().size(), recording ? 1 : 0);
            QCOMPARE(o.value("ended_utc").isNull(), code < 0);
        }
        // Every sensor erased is in a file of the visit, whole.
        if (erased >= 0 && (erased & 0x08) != 0) {
            QCOMPARE(read_file(only_file(dir.path(), QStringLiteral("KalvorDrevis301_Light_*"))),
                     expected_data_file(4, 1, 3, 301));
        }
        if (erased >= 0 && (erased & 0x10) != 0) {
            QCOMPARE(read_file(only_file(dir.path(), QStringLiteral("KalvorDrevis301_Temp_*"))),
                     expected_data_file(5, 1, 2, 301));
        }
        // No temporary file of a save is left, but after a kill in one.
        const QStringList hidden =
            QDir(dir.path()).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
        if (code >= 0) {
            QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QLatin1Char(' '))));
        }
    }

    void visit_sets_the_clock_and_starts_recording() {
        auto logger = start_logger(401, {0, 2, 0, 0, 0});
        QVERIFY(logger);
        LoggerState s = logger->state();
        s.clock = device_now_minus(-50); // 50 s ahead of the PC
        logger->set_state(s);
        QTemporaryDir dir;
        const CliRun r = run_cli({QStringLiteral("visit"), QStringLiteral("--set-time"),
                                  QStringLiteral("--info-file"), QStringLiteral("--start"),
                                  QStringLiteral("--port"), logger->port_name(),
                                  QStringLiteral("--out"), dir.path()});
        QVERIFY2(r.code == 0 && r.err.isEmpty(), qPrintable(describe(r)));
        // The sensor's line, the logger's and the fleet summary's path.
        QCOMPARE(r.out.count(QLatin1Char('\n')), 3);
        QVERIFY2(r.out.contains(QStringLiteral("clock set")) &&
                     r.out.contains(QStringLiteral("recording started")),
                 qPrintable(r.out));
        QCOMPARE(logger->state().recording_state, quint8(1));
        const qint64 behind =
            static_cast<qint64>(device_now_minus(0)) - static_cast<qint64>(logger->state().clock);
        QVERIFY2(behind >= 0 && behind <= 60, qPrintable(QString::number(behind)));
        QVERIFY(!only_file(dir.path(), QStringLiteral("Info_Drevis401_*.txt")).isEmpty());
        QCOMPARE(read_file(only_file(dir.path(), QStringLiteral("KalvorDrevis401_MAG_Data_*"))),
                 expected_data_file(2, 1, 2, 401));

        const QJsonObject o =
            read_json(only_file(dir.path(), QStringLiteral("KalvorDrevis401_Visit_*.json")));
        const QJsonObject clock = o.value("clock_settings").toArray().at(0).toObject();
        QVERIFY(clock.value("confirmed").toBool());
        const qint64 drift_before =
            static_cast<qint64>(clock.value("drift_before_seconds").toDouble());
        QVERIFY2(drift_before <= 50 && drift_before >= -10,
                 qPrintable(QString::number(drift_before)));
        QCOMPARE(static_cast<quint32>(clock.value("time_set").toDouble()),
                 logger->state().clock); // the emulator's clock stands
        const QJsonObject start = o.value("activations").toArray().at(0).toObject();
        QVERIFY(start.value("recording_on").toBool());
        QVERIFY(start.value("confirmed").toBool());
        QCOMPARE(o.value("arrival").toObject().value("recording").toString(),
                 QStringLiteral("[0] Standby"));
        QCOMPARE(o.value("departure").toObject().value("recording").toString(),
                 QStringLiteral("[1] Active"));
        QCOMPARE(o.value("downloads").toArray().size(), 1);
    }

    // A read-out that leaves a value out gives no information file, after a clock setting or
    // without one: the reason on standard error, exit status 1. The rest of the visit runs.
    void visit_info_file_with_a_value_left_out_data() {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("after the clock setting")
            << QStringList{QStringLiteral("--set-time"), QStringLiteral("--info-file")};
        QTest::newRow("as the logger arrived") << QStringList{QStringLiteral("--info-file")};
    }
    void visit_info_file_with_a_value_left_out() {
        QFETCH(QStringList, options);
        auto logger = start_logger(402, {0, 2, 0, 0, 0});
        QVERIFY(logger);
        logger->set_omitted_chunks(kalvor::sim::counter_chunk_ids());
        QTemporaryDir dir;
        const CliRun r = run_cli(QStringList{QStringLiteral("visit")} + options +
                                 QStringList{QStringLiteral("--port"), logger->port_name(),
                                             QStringLiteral("--out"), dir.path()});
        QVERIFY2(r.code == 1, qPrintable(describe(r)));
        QVERIFY2(r.err.startsWith(QStringLiteral("kalvor-cli: the information file was not "
                                                 "written: the read-out did not deliver every "
                                                 "value, so these rows would be empty: ")),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("Power On Reset Count")), qPrintable(r.err));
        QVERIFY(QDir(dir.path()).entryList({QStringLiteral("Info_*")}, QDir::Files).isEmpty());
        QVERIFY2(!r.out.contains(QStringLiteral("information file")), qPrintable(r.out));
        // The downloads went on.
        QCOMPARE(read_file(only_file(dir.path(), QStringLiteral("KalvorDrevis402_MAG_Data_*"))),
                 expected_data_file(2, 1, 2, 402));
    }

    // Loggers that do not leave as the visit asked: the logger's line, the fleet summary's row
    // and the record each say how it left and why it needs attention; nothing reads
    // complete that was not. A light block takes about a second on these lines (960 B/s),
    // so the visits last long enough to tell a stopped clock.
    void visit_tells_how_the_logger_left_data() {
        QTest::addColumn<QString>("logger");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("said"); // on standard output, the logger's line
        QTest::addColumn<QString>("told");     // on standard error; empty: nothing
        // Fleet summary: left_recording, clock_set, clock_running, not_started,
        // needs_attention, worst_outcome.
        QTest::addColumn<QStringList>("row");
        const QStringList set_start = {QStringLiteral("--set-time"), QStringLiteral("--start")};
        QTest::newRow("left as asked")
            << "good" << set_start << 0
            << QStringList{"clock set", "recording started", "left recording"} << QString()
            << QStringList{"yes", "yes", "yes", "", "", "complete"};
        QTest::newRow("refuses the clock and the start")
            << "refuses" << set_start << 1
            << QStringList{"left in Standby", "needs attention: clock_not_set, not_recording"}
            << "the logger did not confirm the clock setting"
            << QStringList{"no", "no", "yes", "", "clock_not_set not_recording", "complete"};
        QTest::newRow("stopped clock")
            << "stopped clock" << set_start << 0
            << QStringList{"clock set", "left recording, clock stopped",
                           "needs attention: clock_stopped"}
            << QString() << QStringList{"yes", "yes", "no", "", "clock_stopped", "complete"};
        QTest::newRow("comes back recording, --stop")
            << "recording" << QStringList{"--stop", "--erase", "--start"} << 0
            << QStringList{"recording stopped", "erased Light", "recording started",
                           "left recording"}
            << QString() << QStringList{"yes", "", "yes", "", "", "complete"};
        QTest::newRow("comes back recording, not restarted")
            << "recording" << QStringList{"--stop", "--erase"} << 0
            << QStringList{"recording stopped", "erased Light", "left in Standby",
                           "needs attention: not_recording"}
            << QString() << QStringList{"no", "", "yes", "", "not_recording", "complete"};
        QTest::newRow("loses its port")
            << "lost" << set_start << 5
            << QStringList{"0 of 2 sensor(s) downloaded completely (not complete: Light; not "
                           "started: Temp.)",
                           "needs attention: visit_cut_short, incomplete_download"}
            << "the port was lost, the visit was cut short"
            << QStringList{"",          "yes", "", "temp:2", "visit_cut_short incomplete_download",
                           "incomplete"};
        QTest::newRow("cuts its read-out")
            << "cut" << QStringList() << 1
            << QStringList{"1 of 1 sensor(s) downloaded completely",
                           "needs attention: readout_cut_short"}
            << "warning: the parameter set was cut short"
            << QStringList{"no", "", "yes", "", "readout_cut_short", "complete"};
    }
    void visit_tells_how_the_logger_left() {
        QFETCH(QString, logger);
        QFETCH(QStringList, options);
        QFETCH(int, code);
        QFETCH(QStringList, said);
        QFETCH(QString, told);
        QFETCH(QStringList, row);
        kalvor::sim::Options o;
        o.clock_runs = logger != QLatin1String("stopped clock");
        o.state.serial_number = 501;
        o.state.block_counts = {0, 0, 0, 3, 2};
        o.state.clock = device_now_minus(3 * 86400 + 4 * 3600 + 100); // 3 days 4 h behind
        if (logger == QLatin1String("recording")) {
            o.state.recording_state = 1;
            o.state.block_counts = {0, 0, 0, 3, 0};
        } else if (logger == QLatin1String("cut")) {
            o.state.block_counts = {0, 2, 0, 0, 0};
        }
        auto e = std::make_unique<LoggerEmulator>(o);
        QVERIFY(e->start());
        e->set_byte_rate(960);
        if (logger == QLatin1String("refuses")) {
            e->set_fault(Fault::SecondAckFails);
        } else if (logger == QLatin1String("lost")) {
            e->set_fault(Fault::DropLineAfterBlocks, 1);
        } else if (logger == QLatin1String("cut")) {
            e->set_fault(Fault::ShortParameterSet, 2);
        }
        QTemporaryDir dir;
        const CliRun r = run_cli(QStringList{QStringLiteral("visit"), QStringLiteral("--port"),
                                             e->port_name(), QStringLiteral("--out"), dir.path()} +
                                 options);
        QVERIFY2(r.code == code, qPrintable(describe(r)));
        // The logger's line names it and its clock as it came, in the window's words.
        QVERIFY2(r.out.contains(QStringLiteral("logger 501: clock 3 days 4 h behind the PC, ")),
                 qPrintable(describe(r)));
        for (const QString &words : said) {
            QVERIFY2(r.out.contains(words), qPrintable(words + QStringLiteral("\n") + describe(r)));
        }
        if (told.isEmpty()) {
            QVERIFY2(r.err.isEmpty(), qPrintable(describe(r)));
        } else {
            QVERIFY2(r.err.contains(told), qPrintable(describe(r)));
        }

        // The fleet summary, written for one logger too.
        const QList<QMap<QString, QString>> rows = fleet_rows(r);
        QCOMPARE(rows.size(), 1);
        const QMap<QString, QString> &f = rows.first();
        QCOMPARE(f.value("id"), QStringLiteral("501"));
        QCOMPARE((QStringList{f.value("left_recording"), f.value("clock_set"),
                              f.value("clock_running"), f.value("not_started"),
                              f.value("needs_attention"), f.value("worst_outcome")}),
                 row);
        QCOMPARE(f.value("left_voltage_v"),
                 row.at(0).isEmpty() ? QString() : QStringLiteral("3.6"));

        // The record says the same.
        const QJsonObject v =
            read_json(only_file(dir.path(), QStringLiteral("KalvorDrevis501_Visit_*.json")));
        QVERIFY(!v.isEmpty());
        const QJsonObject first = v.value("first_readout").toObject();
        QCOMPARE(first.value("voltage_v").toDouble(), 3.6);
        if (logger != QLatin1String("cut")) {
            QCOMPARE(first.value("block_counts").toObject().value("light").toInt(),
                     static_cast<int>(o.state.block_counts[3]));
        }
        const QJsonValue last = v.value("last_readout");
        QCOMPARE(last.isNull(), logger == QLatin1String("lost"));
        if (!last.isNull()) {
            const QJsonValue running = last.toObject().value("clock_running");
            QCOMPARE(running.toBool(), row.at(2) == QLatin1String("yes"));
            QVERIFY(running.isBool());
            QCOMPARE(v.value("departure").toObject().value("recording").toString(),
                     row.at(0) == QLatin1String("yes") ? QStringLiteral("[1] Active")
                                                       : QStringLiteral("[0] Standby"));
            QCOMPARE(e->state().recording_state, quint8(row.at(0) == QLatin1String("yes")));
        }
        const QJsonArray clock = v.value("clock_settings").toArray();
        QCOMPARE(clock.size(), row.at(1).isEmpty() ? 0 : 1);
        if (!clock.isEmpty()) {
            QCOMPARE(clock.at(0).toObject().value("confirmed").toBool(),
                     row.at(1) == QLatin1String("yes"));
        }
        QList<bool> activations; // recording_on of each, all of them confirmed but refused
        for (const QJsonValue &a : v.value("activations").toArray()) {
            activations << a.toObject().value("recording_on").toBool();
            QCOMPARE(a.toObject().value("confirmed").toBool(), logger != QLatin1String("refuses"));
        }
        const bool stop = options.contains(QStringLiteral("--stop"));
        const bool start =
            options.contains(QStringLiteral("--start")) && logger != QLatin1String("lost");
        QList<bool> expected;
        if (stop) {
            expected << false;
        }
        if (start) {
            expected << true;
        }
        QCOMPARE(activations, expected);
        if (stop) {
            QCOMPARE(v.value("arrival").toObject().value("recording").toString(),
                     QStringLiteral("[1] Active"));
            QCOMPARE(erase_masks(*e), QList<int>{0x08});
        }
    }

    // One port named in two ways (a doubled slash, a link to it) is served once; an empty
    // --out is refused before anything is sent.
    void visit_serves_a_port_once_and_refuses_an_empty_out() {
        auto logger = start_logger(601, {0, 2, 0, 0, 0});
        QVERIFY(logger);
        QTemporaryDir dir;
        const QString port = logger->port_name();
        const QString link = dir.filePath(QStringLiteral("logger-link"));
        QVERIFY(QFile::link(port, link));
        QString doubled = port;
        doubled.insert(doubled.lastIndexOf(QLatin1Char('/')), QLatin1Char('/')); // /dev/pts//N

        const CliRun empty_out = run_cli({QStringLiteral("visit"), QStringLiteral("--port"), port,
                                          QStringLiteral("--out"), QString()});
        QVERIFY2(empty_out.code == 2, qPrintable(describe(empty_out)));
        QVERIFY2(empty_out.err.contains(QStringLiteral("--out")), qPrintable(describe(empty_out)));
        QVERIFY(logger->received_frames().isEmpty());

        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const CliRun r = run_cli({QStringLiteral("visit"), QStringLiteral("--port"), port,
                                  QStringLiteral("--port"), doubled, QStringLiteral("--port"), link,
                                  QStringLiteral("--out"), out});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        QCOMPARE(r.out.count(QStringLiteral("logger 601:")), 1);
        QVERIFY2(!r.out.contains(port + QStringLiteral(": ")), qPrintable(r.out)); // one logger
        QCOMPARE(fleet_rows(r).size(), 1);
        QCOMPARE(QDir(out).entryList({QStringLiteral("KalvorDrevis601_Visit_*")}).size(), 1);
        QCOMPARE(frames_of(*logger, "block"), 2);
    }

    // --all-ports serves every port that reads as a logger and names the others (a port that
    // cannot be opened, a device that streams text) on standard error; info --json over
    // several loggers is JSON Lines, one typed object per logger.
    void all_ports_and_json_lines() {
        auto first = start_logger(701, {0, 0, 0, 0, 0});
        auto second = start_logger(702, {0, 0, 0, 0, 0});
        auto text = std::make_unique<LoggerEmulator>();
        QVERIFY(first && second && text->start());
        text->set_fault(Fault::StreamingText);
        LoggerState s = second->state();
        s.clock = 850803020; // 2026-12-17T06:10:20Z
        second->set_state(s);
        const QString none = QStringLiteral("/dev/pts/none");
        const QByteArray before = qgetenv("KALVOR_PORTS");
        qputenv("KALVOR_PORTS",
                QStringList{first->port_name(), second->port_name(), text->port_name(), none}
                    .join(QLatin1Char(':'))
                    .toLocal8Bit());
        const CliRun r = run_cli(
            {QStringLiteral("info"), QStringLiteral("--all-ports"), QStringLiteral("--json")});
        const CliRun named =
            run_cli({QStringLiteral("info"), QStringLiteral("--json"), QStringLiteral("--port"),
                     first->port_name(), QStringLiteral("--port"), second->port_name()});
        QTemporaryDir dir;
        const CliRun visit = run_cli({QStringLiteral("visit"), QStringLiteral("--all-ports"),
                                      QStringLiteral("--out"), dir.path()});
        qputenv("KALVOR_PORTS", before);
        // The visit's summary holds the two loggers only.
        QVERIFY2(visit.code == 0, qPrintable(describe(visit)));
        QStringList ids;
        for (const auto &row : fleet_rows(visit)) {
            ids << row.value("id");
        }
        ids.sort();
        QCOMPARE(ids, (QStringList{"701", "702"}));
        QVERIFY2(visit.err.contains(QStringLiteral("%1: skipped").arg(text->port_name())),
                 qPrintable(describe(visit)));
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        for (const QString &skipped : {text->port_name(), none}) {
            QVERIFY2(
                r.err.contains(QStringLiteral("kalvor-cli: %1: skipped, no logger").arg(skipped)),
                qPrintable(describe(r)));
        }
        for (const CliRun &run : {r, named}) {
            const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), 2);
            QMap<QString, QJsonObject> by_port;
            for (const QString &line : lines) {
                QJsonParseError error;
                const QJsonObject o = QJsonDocument::fromJson(line.toUtf8(), &error).object();
                QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(line));
                by_port[o.value("port").toString()] = o;
            }
            const QJsonObject a = by_port.value(first->port_name());
            const QJsonObject b = by_port.value(second->port_name());
            QVERIFY(a.value("device_id").isDouble());
            QCOMPARE(a.value("device_id").toInt(), 701);
            QCOMPARE(b.value("device_id").toInt(), 702);
            QCOMPARE(b.value("device_time_utc").toString(), QStringLiteral("2026-12-17T06:10:20Z"));
            QCOMPARE(b.value("production_date").toString(), QStringLiteral("2021-10-31"));
            QCOMPARE(b.value("main_voltage").toDouble(), 3.6);
            QCOMPARE(b.value("light_free_percent").toDouble(), 100.0);
            QCOMPARE(b.value("porc").toInt(), 12);
            QCOMPARE(b.value("light_written_sectors").toInt(), 0);
            QVERIFY(b.value("state").isString());
        }
    }

    void help_names_both_commands() {
        const CliRun r = run_cli({QStringLiteral("--help")});
        QVERIFY2(r.code == 0 && r.err.isEmpty(), qPrintable(describe(r)));
        QVERIFY(r.out.contains(QStringLiteral("kalvor-cli download all --port P")));
        QVERIFY(r.out.contains(QStringLiteral("kalvor-cli visit --port P [--set-time] "
                                              "[--info-file] [--erase] [--start]")));
        const CliRun v = run_cli({QStringLiteral("visit"), QStringLiteral("--help")});
        QVERIFY2(v.code == 0 && v.err.isEmpty(), qPrintable(describe(v)));
        QVERIFY(v.out.contains(QStringLiteral("--erase")));
    }
};

KALVOR_PLAIN_TEST_MAIN(TestCliVisit)
#include "test_cli_visit.moc"
