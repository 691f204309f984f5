// kalvor-cli as a process against the logger emulator: every command's output, files and
// exit status, bad arguments, and several loggers at once.
#include "device/data_file.h"
#include "support/cli_run.h"
#include "support/file_fixtures.h"
#include "support/test_main.h"

#include "sim/logger_emulator.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <vector>

using kalvor::sim::Fault;
using kalvor::sim::LoggerEmulator;
using kalvor::sim::LoggerState;

namespace {

// Lists only the regular files directly in the folder, sorted by name, so a test can ask for
// exactly one output file and compare the name lists of two runs; a folder that does not exist
// gives an empty list.
QStringList files_in(const QString &folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

// Each test function runs the command line against its own emulator and output folder; init and
// cleanup rebuild both for every test and data row, so a fault, serial number or block count set
// in one test never reaches the next.
class TestCli : public QObject {
    Q_OBJECT

    std::unique_ptr<LoggerEmulator> logger;
    // The temporary folder is deleted together with its files when this pointer lets it go in
    // cleanup, so files_in sees only what the current test's run wrote.
    std::unique_ptr<QTemporaryDir> out_dir;

    // Valid only after init has started the emulator; a data function cannot call it, because Qt
    // Test does not run init before a _data function.
    QString port() const { return logger->port_name(); }

private slots:
    // A failed start stops init at the QVERIFY, so the test is not run against a logger that is
    // not there.
    void init() {
        logger = std::make_unique<LoggerEmulator>();
        QVERIFY(logger->start());
        out_dir = std::make_unique<QTemporaryDir>();
    }

    // Dropping both objects here gives the next row an emulator in its default state (serial 1234,
    // five light blocks) and a new, empty folder.
    void cleanup() {
        logger.reset();
        out_dir.reset();
    }

    // Hand-worked shares: a quarter of the accelerometer area (1757184 of 7028736 sectors,
    // 54912 blocks of 32) leaves 75 %, 202.50 days at the user's 50 Hz (270 days when
    // empty); a tenth of the light area (47104 of 471040 sectors, 23552 blocks of 2) leaves
    // 90 %, 90 / 100 * 1358 = 1222.20 days.
    void info_json_matches_the_logger() {
        // State is changed by reading a copy, editing it and writing it back whole. Worked: 54912
        // accelerometer blocks of 32 sectors are 1757184 sectors, and 23552 light blocks of 2
        // sectors are 47104 sectors, the written counts expected below.
        LoggerState s = logger->state();
        s.serial_number = 4711;
        s.block_counts = {54912, 2, 0, 23552, 0};
        logger->set_state(s);
        const CliRun r = run_cli(
            {QStringLiteral("info"), QStringLiteral("--port"), port(), QStringLiteral("--json")});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        // If standard output is not JSON, the parse error fails the test and prints the raw
        // output, so a stray text line is easy to see.
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(r.out));
        // Every value is compared as a string, numbers included: the JSON must hold "4711", not
        // 4711, for device_id to pass.
        const QList<QPair<QString, QString>> expected = {
            {"device_id", "4711"},
            {"production_number", "210042"},
            {"pcb_type", "Kalvor Drevis V1.2"},
            {"production_date", "31.10.2021"},
            {"device_time_utc", "07.03.2022 20:26:40"},
            {"firmware_version", "1.2.3"},
            {"state", "[0] Standby"},
            {"main_voltage", "3.60 V"},
            {"memory_mb", "7670"},
            {"device_mode", "0x1F"},           // user 0xFF: the factory's
            {"acc_sample_rate", "[3] 50 Hz"},  // the user's
            {"acc_range", "[1] ±4 g"},         // user 0xFF: the factory's
            {"mag_resolution", "[0xAA] Half"}, // the user's
            {"acc_recording", "on"},
            {"acc_written_sectors", "1757184"},
            {"acc_free_percent", "75.00%"},
            {"acc_days_available", "202.50"},
            {"light_written_sectors", "47104"},
            {"light_free_percent", "90.00%"},
            {"light_days_available", "1222.20"},
            {"temp_written_sectors", "0"},
            {"temp_free_percent", "100.00%"},
            {"porc", "12"},
            {"psvic", "14"},
        };
        // A missing key reads as an empty string and fails here with its name. The first mismatch
        // ends the test, and its message shows key, actual value and expected value.
        for (const auto &e : expected) {
            QVERIFY2(o.value(e.first).toString() == e.second,
                     qPrintable(QStringLiteral("%1: %2, expected %3")
                                    .arg(e.first, o.value(e.first).toString(), e.second)));
        }
        // The port field must repeat the name given on --port exactly.
        QCOMPARE(o.value(QStringLiteral("port")).toString(), port());
    }

    void info_text_and_absent_values() {
        // The emulator leaves out the counter chunks of its reply, so the counters have no value
        // and the text output must show "-" for them rather than a number or nothing.
        logger->set_omitted_chunks(kalvor::sim::counter_chunk_ids());
        const CliRun r = run_cli({QStringLiteral("info"), QStringLiteral("--port"), port()});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        // MultilineOption lets ^ and $ match at every line, and " +" accepts whatever padding
        // aligns the value column.
        QVERIFY2(r.out.contains(QRegularExpression(QStringLiteral("^Device ID: +1234$"),
                                                   QRegularExpression::MultilineOption)),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains(QRegularExpression(QStringLiteral("^Power On Reset Count: +-$"),
                                                   QRegularExpression::MultilineOption)),
                 qPrintable(r.out));
        // The bootloader description "KD-BOOT" ends in a NUL byte: a space on a terminal.
        QVERIFY2(r.out.contains(QStringLiteral("KD-BOOT \n")), qPrintable(r.out));
        // Results only: the exchange's diagnostic lines are not on standard output.
        QVERIFY2(!r.out.contains(QStringLiteral("discarded")), qPrintable(r.out));
    }

    // Starting at block 2 of the five default light blocks saves blocks 2 to 5, that is 4 blocks,
    // which is both the file's content and the count in the summary.
    void download_writes_the_windows_file() {
        const CliRun r = run_cli({QStringLiteral("download"), QStringLiteral("--port"), port(),
                                  QStringLiteral("light"), QStringLiteral("--start-block"),
                                  QStringLiteral("2"), QStringLiteral("--out"), out_dir->path()});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        const QStringList files = files_in(out_dir->path());
        QCOMPARE(files.size(), 1);
        // The name must end in 14 digits before .bin, the same shape as the stamp the window test
        // builds its file names from.
        QVERIFY2(QRegularExpression(QStringLiteral("^KalvorDrevis1234_Light_Data_\\d{14}\\.bin$"))
                     .match(files.first())
                     .hasMatch(),
                 qPrintable(files.first()));
        QCOMPARE(read_file(out_dir->filePath(files.first())), expected_data_file(4, 2, 5, 1234));
        QVERIFY2(r.out.contains(QStringLiteral("4 block(s) saved")), qPrintable(r.out));
    }

    // Without --out the file goes to Documents under the home folder. Exactly one file is expected
    // there, so the folder is removed afterwards for the next run to find it empty. The default
    // four temperature blocks give blocks 1 to 4.
    void download_into_documents_by_default() {
        const CliRun r = run_cli(
            {QStringLiteral("download"), QStringLiteral("--port"), port(), QStringLiteral("temp")});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        const QString documents = QDir::homePath() + QStringLiteral("/Documents");
        const QStringList files = files_in(documents);
        QCOMPARE(files.size(), 1);
        QCOMPARE(read_file(documents + QLatin1Char('/') + files.first()),
                 expected_data_file(5, 1, 4, 1234));
        QDir(documents).removeRecursively();
    }

    void failed_download_names_the_rest() {
        // Block 3 fails its CRC: blocks 1 and 2 stay in the file as whole blocks, the exit code is
        // 5, and standard error names the missing block and the --resume command.
        logger->set_fault(Fault::BadBlockCrc, 3);
        const CliRun r =
            run_cli({QStringLiteral("download"), QStringLiteral("--port"), port(),
                     QStringLiteral("light"), QStringLiteral("--out"), out_dir->path()});
        QCOMPARE(r.code, 5);
        const QStringList files = files_in(out_dir->path());
        QCOMPARE(files.size(), 1);
        QCOMPARE(read_file(out_dir->filePath(files.first())), expected_data_file(4, 1, 2, 1234));
        QVERIFY2(r.err.contains(QStringLiteral("block 3 of 5 is missing")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("kalvor-cli download --resume")), qPrintable(r.err));
    }

    // A dropped line leaves a file of whole blocks and the command that continues it; on
    // the logger again, the continued file is the one an uninterrupted download writes.
    void resume_after_a_dropped_line() {
        // The line drops after two blocks have been sent. Starting at block 2, the file keeps
        // blocks 2 and 3, and the hint's --first-block is 2, the file's first block, not the next
        // one to fetch.
        logger->set_fault(Fault::DropLineAfterBlocks, 2);
        const CliRun first =
            run_cli({QStringLiteral("download"), QStringLiteral("--port"), port(),
                     QStringLiteral("light"), QStringLiteral("--start-block"), QStringLiteral("2"),
                     QStringLiteral("--out"), out_dir->path()});
        QVERIFY2(first.code == 5, qPrintable(describe(first)));
        const QStringList files = files_in(out_dir->path());
        QCOMPARE(files.size(), 1);
        const QString path = out_dir->filePath(files.first());
        QCOMPARE(read_file(path), expected_data_file(4, 2, 3, 1234));
        // The path is quoted in the hint so it can be pasted into a shell as it stands; the whole
        // hint must appear in standard error word for word.
        const QString hint = QStringLiteral("kalvor-cli download --resume \"%1\" --first-block 2 "
                                            "--port %2")
                                 .arg(path, port());
        QVERIFY2(first.err.contains(hint), qPrintable(first.err));

        // The logger is plugged in again (on another port).
        LoggerEmulator again;
        // The new emulator has the default serial 1234, the one recorded in the file, so the
        // resume is accepted even though the port name differs.
        QVERIFY(again.start());
        const CliRun rest = run_cli({QStringLiteral("download"), QStringLiteral("--resume"), path,
                                     QStringLiteral("--first-block"), QStringLiteral("2"),
                                     QStringLiteral("--port"), again.port_name()});
        QVERIFY2(rest.code == 0, qPrintable(describe(rest)));
        // The resume must append to the same file instead of writing a new one with a new stamp,
        // so the folder's name list is unchanged.
        QCOMPARE(files_in(out_dir->path()), files);
        QCOMPARE(read_file(path), expected_data_file(4, 2, 5, 1234));
        QVERIFY2(rest.out.contains(QStringLiteral("4 block(s) saved")), qPrintable(rest.out));
        // Only blocks 4 and 5 were asked for.
        int block_reads = 0;
        // Counts the received frames of the size and first byte checked here; two of them mean
        // that only the blocks after the file's last block were asked for.
        for (const QByteArray &f : again.received_frames()) {
            block_reads += f.size() == 7 && static_cast<quint8>(f.at(0)) == 0x6A ? 1 : 0;
        }
        QCOMPARE(block_reads, 2);
    }

    // Rows pair a file on disk with the expected exit code and message. A file of logger 999 is
    // refused with 5. A whole file plus 100 stray bytes is refused with 2, as is plain text; 2 is
    // also the code every usage error row expects.
    void resume_refused_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::newRow("another logger")
            << expected_data_file(4, 1, 2, 999) << 5 << "holds data of logger 999, but logger 1234";
        QTest::newRow("cut block") << expected_data_file(4, 1, 2, 1234) + QByteArray(100, 'x') << 2
                                   << "ends in part of a block";
        QTest::newRow("no data file") << QByteArray("hello\n") << 2 << "is not a sensor data file";
    }

    void resume_refused() {
        QFETCH(QByteArray, file);
        QFETCH(int, code);
        QFETCH(QString, says);
        // The file is written before the run, and after the refusal it must hold the same bytes,
        // so a refused resume neither truncates nor appends.
        const QString path = out_dir->filePath(QStringLiteral("earlier.bin"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
        f.close();
        const CliRun r = run_cli({QStringLiteral("download"), QStringLiteral("--resume"), path,
                                  QStringLiteral("--first-block"), QStringLiteral("1"),
                                  QStringLiteral("--port"), port()});
        QVERIFY2(r.code == code, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        QCOMPARE(read_file(path), file); // left as it was
    }

    // Retries: a block spoiled on its first send is fetched again by default; with
    // --retries 0 the first failure ends the download.
    void retries_data() {
        // Default retries: the spoiled block is fetched again, exit 0, blocks 1 to 5. With
        // --retries 0: exit 5 and only blocks 1 and 2, the ones before the spoiled block.
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("code");
        QTest::addColumn<quint32>("last");
        QTest::newRow("default") << QStringList() << 0 << 5u;
        QTest::newRow("none") << QStringList{"--retries", "0"} << 5 << 2u;
    }

    void retries() {
        QFETCH(QStringList, extra);
        QFETCH(int, code);
        QFETCH(quint32, last);
        logger->set_fault(Fault::FlakyBlockCrc, 3); // block 3 is bad on its first send
        const CliRun r =
            run_cli(QStringList{QStringLiteral("download"), QStringLiteral("--port"), port(),
                                QStringLiteral("light"), QStringLiteral("--out"), out_dir->path()} +
                    extra);
        QVERIFY2(r.code == code, qPrintable(describe(r)));
        const QStringList files = files_in(out_dir->path());
        QCOMPARE(files.size(), 1);
        QCOMPARE(read_file(out_dir->filePath(files.first())), expected_data_file(4, 1, last, 1234));
    }

    void config_writes_and_reads_back() {
        // Only three settings are named, so this also checks that the settings not named are
        // written back with their effective values instead of being left unset.
        const CliRun r =
            run_cli({QStringLiteral("config"), QStringLiteral("--port"), port(),
                     QStringLiteral("--acc-rate"), QStringLiteral("25"), QStringLiteral("--light"),
                     QStringLiteral("off"), QStringLiteral("--mag-res"), QStringLiteral("full")});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        const LoggerState s = logger->state();
        // Factory mode 0x1F without the pressure bit, light switched off: 0x13. The settings
        // not given keep their effective values: acc. range factory 1, mag. rate factory 2.
        QCOMPARE(s.user.device_mode, quint8(0x13));
        QCOMPARE(s.user.acc_rate, quint8(2));
        QCOMPARE(s.user.acc_range, quint8(1));
        QCOMPARE(s.user.mag_rate, quint8(2));
        // The info test shows 0xAA as Half; "full" here is written as 0x55.
        QCOMPARE(s.user.mag_resolution, quint8(0x55));
        QVERIFY2(r.out.contains(QStringLiteral("[2] 25 Hz")), qPrintable(r.out));
    }

    void start_stop_erase_and_clock() {
        // start and stop are checked on the emulator's state as well as on the output, so a
        // printed "[1] Active" without a real change would fail.
        CliRun r = run_cli({QStringLiteral("start"), QStringLiteral("--port"), port()});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        QCOMPARE(logger->state().recording_state, quint8(1));
        QVERIFY2(r.out.contains(QStringLiteral("[1] Active")), qPrintable(r.out));
        r = run_cli({QStringLiteral("stop"), QStringLiteral("--port"), port()});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        QCOMPARE(logger->state().recording_state, quint8(0));

        r = run_cli({QStringLiteral("erase"), QStringLiteral("--port"), port(),
                     QStringLiteral("mag"), QStringLiteral("--yes")});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        const LoggerState s = logger->state();
        // Erasing mag empties index 1 alone; the accelerometer's three default blocks at index 0
        // must survive.
        QCOMPARE(s.block_counts[1], quint32(0));
        QCOMPARE(s.block_counts[0], quint32(3));

        // The logger's clock counts seconds from a fixed later epoch, so a constant offset turns
        // it into Unix time. It must lie within one second before the run started and one second
        // after it ended.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        r = run_cli({QStringLiteral("set-time"), QStringLiteral("--port"), port(),
                     QStringLiteral("--info-file"), QStringLiteral("--out"), out_dir->path()});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        const qint64 set = static_cast<qint64>(logger->state().clock) + 946684800;
        QVERIFY2(set >= before - 1 && set <= QDateTime::currentSecsSinceEpoch() + 1,
                 qPrintable(QString::number(set - before)));
        const QStringList files = files_in(out_dir->path());
        QCOMPARE(files.size(), 1);
        // --info-file writes one file named after the serial, and the output names that file.
        QVERIFY(files.first().startsWith(QStringLiteral("Info_Drevis1234_")));
        QVERIFY2(r.out.contains(files.first()), qPrintable(r.out));
    }

    void refused_command_exits_1() {
        // The logger does not give its second acknowledgement: exit 1, "did not confirm" on
        // standard error, and the block counts untouched.
        logger->set_fault(Fault::SecondAckFails);
        const CliRun r = run_cli({QStringLiteral("erase"), QStringLiteral("--port"), port(),
                                  QStringLiteral("all"), QStringLiteral("--yes")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("did not confirm")), qPrintable(r.err));
        QCOMPARE(logger->state().block_counts[0], quint32(3));
    }

    void silent_logger_exits_4() {
        // A logger that never answers gives exit 4, apart from the refusal code 1 and the download
        // failure code 5.
        logger->set_fault(Fault::Silent);
        const CliRun r = run_cli({QStringLiteral("info"), QStringLiteral("--port"), port()});
        QCOMPARE(r.code, 4);
        QVERIFY2(r.err.contains(QStringLiteral("no answer")), qPrintable(r.err));
    }

    // Nothing is sent to the logger for a usage error.
    void usage_errors_data() {
        // Rows hold the placeholder PORT because the emulator is made in init, after this data
        // function has run; usage_errors puts the real port name in. Every row exits 2, except a
        // port that cannot be found, which exits 3.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        const QString P = QStringLiteral("PORT");
        QTest::newRow("no command") << QStringList() << 2 << "Usage: kalvor-cli";
        QTest::newRow("unknown command") << QStringList{"fetch"} << 2 << "unknown command";
        QTest::newRow("no port") << QStringList{"info"} << 2 << "--port";
        QTest::newRow("unknown sensor")
            << QStringList{"download", "--port", P, "pressure"} << 2 << "unknown sensor";
        QTest::newRow("rate 30") << QStringList{"config", "--port", P, "--acc-rate", "30"} << 2
                                 << "10|25|50";
        QTest::newRow("on or off")
            << QStringList{"config", "--port", P, "--acc", "yes"} << 2 << "on|off";
        QTest::newRow("config with nothing to change")
            << QStringList{"config", "--port", P} << 2 << "name at least one setting";
        QTest::newRow("erase without --yes")
            << QStringList{"erase", "--port", P, "acc"} << 2 << "--yes";
        QTest::newRow("unknown option")
            << QStringList{"info", "--port", P, "--fast"} << 2 << "unknown option --fast";
        QTest::newRow("start block 0")
            << QStringList{"download", "--port", P, "acc", "--start-block", "0"} << 2
            << "--start-block";
        QTest::newRow("stray argument")
            << QStringList{"start", "--port", P, "now"} << 2 << "unexpected argument";
        QTest::newRow("missing port")
            << QStringList{"info", "--port", "/dev/no-such-port"} << 3 << "/dev/no-such-port";
    }

    void usage_errors() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, says);
        args.replaceInStrings(QStringLiteral("PORT"), port());
        // Frames from earlier runs are cleared, so the empty check below sees only this run; even
        // the missing-port row must send nothing to the emulator.
        logger->clear_received_frames();
        const CliRun r = run_cli(args);
        QVERIFY2(r.code == code, qPrintable(describe(r)));
        // Output and error streams are searched together, so the message may be on either stream.
        QVERIFY2((r.out + r.err).contains(says), qPrintable(describe(r)));
        QVERIFY(logger->received_frames().isEmpty());
    }

    // One row per command; --help needs no port and must exit 0 with a usage line that begins with
    // that command's name.
    void help_for_each_command_data() {
        QTest::addColumn<QString>("command");
        for (const char *c :
             {"ports", "info", "set-time", "config", "start", "stop", "download", "erase"}) {
            QTest::newRow(c) << QString::fromLatin1(c);
        }
    }

    void help_for_each_command() {
        QFETCH(QString, command);
        const CliRun r = run_cli({command, QStringLiteral("--help")});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith(QStringLiteral("Usage: kalvor-cli ") + command),
                 qPrintable(r.out));
    }

    // The whole output must be the single line "kalvor-cli" and three dot-separated numbers.
    void version_is_the_projects() {
        const CliRun r = run_cli({QStringLiteral("--version")});
        QCOMPARE(r.code, 0);
        QVERIFY2(QRegularExpression(QStringLiteral("^kalvor-cli \\d+\\.\\d+\\.\\d+\n$"))
                     .match(r.out)
                     .hasMatch(),
                 qPrintable(r.out));
    }

    void ports_lists_kalvor_ports() {
        // The variable is set in this process just before run_cli and removed right after it, so
        // no later test sees it. The list is colon-separated, and the name that does not exist
        // must still be listed.
        qputenv("KALVOR_PORTS", (port() + QStringLiteral(":/dev/pts/none")).toLocal8Bit());
        const CliRun r = run_cli({QStringLiteral("ports")});
        qunsetenv("KALVOR_PORTS");
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.contains(port() + QStringLiteral("\tOffered through KALVOR_PORTS")),
                 qPrintable(r.out));
        QVERIFY2(lines.contains(QStringLiteral("/dev/pts/none\tOffered through KALVOR_PORTS")),
                 qPrintable(r.out));
    }

    // Each way a download can fail names its cause on standard error, and the command that
    // fetches the rest only where asking the logger again can help.
    void download_causes_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("arg");
        QTest::addColumn<quint32>("light_count");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<bool>("resume");
        // Each row sets a fault and its argument, a light block count, an optional limit for the
        // run, the expected cause and whether --resume is offered. Worked: 471040 sectors at 2 per
        // block hold 235520 blocks, so a count of 235521 is one too many.
        const auto row = [](const char *name, Fault f, int arg, quint32 count, const char *limit,
                            const char *cause, bool resume) {
            QTest::newRow(name) << int(f) << arg << count << QString::fromUtf8(limit)
                                << QString::fromUtf8(cause) << resume;
        };
        row("bad CRC", Fault::BadBlockCrc, 3, 5, "", "block 3 of 5 failed its CRC check", true);
        // Half of the 1024 data bytes, of the 1024 + 2 the reply holds.
        row("cut block", Fault::CutBlock, 2, 5, "",
            "block 2 of 5 was cut short: 512 of 1026 bytes arrived", true);
        row("lost port", Fault::DropLineAfterBlocks, 2, 5, "",
            "the port was lost during block 3 of 5", true);
        row("no count", Fault::SilentBlockCount, 0, 5, "",
            "the logger did not report its block count", true);
        // The light area: 471040 sectors, 2 a block.
        row("absurd count", Fault::None, 0, 235521, "",
            "the logger reported 235521 saved blocks, more than this sensor's area holds (235520)",
            true);
        // 1024 bytes: the 512-byte header fits, the first block does not.
        row("file-size limit", Fault::None, 0, 5, "ulimit -f 1",
            "the data file failed: Writing block data to", false);
    }

    void download_causes() {
        QFETCH(int, fault);
        QFETCH(int, arg);
        QFETCH(quint32, light_count);
        QFETCH(QString, limit);
        QFETCH(QString, cause);
        QFETCH(bool, resume);
#if defined(__SANITIZE_THREAD__)
        // Under a file-size limit the ThreadSanitizer runtime itself was seen to die of a bus
        // error before the program met the limit. The limit is no thread matter; the other
        // builds test it.
        if (!limit.isEmpty()) {
            QSKIP("a file-size limit can stop ThreadSanitizer's own runtime");
        }
#endif
        LoggerState s = logger->state();
        // Only the light count is set; the other sensors report no blocks, so the download reads
        // nothing but the faulted area.
        s.block_counts = {0, 0, 0, light_count, 0};
        logger->set_state(s);
        logger->set_fault(static_cast<Fault>(fault), arg);
        // --retries 0 makes the single fault end the run, and the limit is handed to run_cli as
        // its third argument. Every row expects exit 5; the --resume check runs both ways, so a
        // hint where asking again cannot help also fails.
        const CliRun r = run_cli({QStringLiteral("download"), QStringLiteral("--port"), port(),
                                  QStringLiteral("light"), QStringLiteral("--retries"),
                                  QStringLiteral("0"), QStringLiteral("--out"), out_dir->path()},
                                 {}, limit);
        QVERIFY2(r.code == 5, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("kalvor-cli: ") + cause), qPrintable(describe(r)));
        QCOMPARE(r.err.contains(QStringLiteral("--resume")), resume);
    }

    // A read-out that delivered its set, but not all of it as it should be: the overview
    // and exit 0, with the warning on standard error in the command line's words.
    void readout_warnings_data() {
        // Each row spoils the parameter set in one way; the read-out still succeeds, so only the
        // warning differs.
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("warning");
        QTest::newRow("bad CRC") << int(Fault::BadParameterSetCrc)
                                 << "warning: the parameter set failed its CRC check";
        QTest::newRow("cut short")
            << int(Fault::ShortParameterSet) << "warning: the parameter set was cut short";
    }

    void readout_warnings() {
        QFETCH(int, fault);
        QFETCH(QString, warning);
        logger->set_fault(static_cast<Fault>(fault));
        const CliRun r = run_cli({QStringLiteral("info"), QStringLiteral("--port"), port()});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        QVERIFY2(r.out.contains(QStringLiteral("Device ID:")), qPrintable(describe(r)));
        // The warning must open standard error with the program's name and the port it came from;
        // the check for "Reload" keeps out wording meant for the window.
        QVERIFY2(r.err.startsWith(QStringLiteral("kalvor-cli: %1: %2").arg(port(), warning)),
                 qPrintable(describe(r)));
        QVERIFY2(!r.err.contains(QStringLiteral("Reload")), qPrintable(r.err));
    }

    // Nothing on standard error when all went well, on one port and on several.
    void clean_runs_keep_stderr_empty_data() {
        QTest::addColumn<int>("loggers");
        QTest::addColumn<QString>("command");
        QTest::newRow("info, one") << 1 << "info";
        QTest::newRow("download, one") << 1 << "download";
        QTest::newRow("info, three") << 3 << "info";
        QTest::newRow("download, three") << 3 << "download";
    }

    // The extra emulators live in the vector until the function returns, so their ports stay open
    // for the whole run.
    void clean_runs_keep_stderr_empty() {
        QFETCH(int, loggers);
        QFETCH(QString, command);
        std::vector<std::unique_ptr<LoggerEmulator>> more;
        QStringList args = {command};
        // For download the sensor and --out come before the first --port; every logger then adds
        // its own --port to one command line.
        if (command == QLatin1String("download")) {
            args << QStringLiteral("temp") << QStringLiteral("--out") << out_dir->path();
        }
        args << QStringLiteral("--port") << port();
        for (int i = 1; i < loggers; ++i) {
            auto l = std::make_unique<LoggerEmulator>();
            QVERIFY(l->start());
            args << QStringLiteral("--port") << l->port_name();
            more.push_back(std::move(l));
        }
        const CliRun r = run_cli(args);
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        // Exit 0 alone is not enough: any diagnostic line on standard error fails the test.
        QVERIFY2(r.err.isEmpty(), qPrintable(describe(r)));
    }

    // Four loggers at once, one thread and one port each: every file whole, one summary
    // line per logger, and one that fails does not spoil the others.
    void four_loggers_at_once() {
        std::vector<std::unique_ptr<LoggerEmulator>> loggers;
        QStringList args = {QStringLiteral("download"), QStringLiteral("light"),
                            QStringLiteral("--out"), out_dir->path()};
        // Serials 100 to 103 with six light blocks each; only the third logger, index 2, fails at
        // block 4.
        for (int i = 0; i < 4; ++i) {
            auto l = std::make_unique<LoggerEmulator>();
            QVERIFY(l->start());
            LoggerState s = l->state();
            s.serial_number = 100 + static_cast<quint32>(i);
            s.block_counts = {0, 0, 0, 6, 0};
            l->set_state(s);
            if (i == 2) {
                l->set_fault(Fault::BadBlockCrc, 4);
            }
            args << QStringLiteral("--port") << l->port_name();
            loggers.push_back(std::move(l));
        }
        const CliRun r = run_cli(args);
        QVERIFY2(r.code == 5, qPrintable(describe(r)));
        for (int i = 0; i < 4; ++i) {
            const QString id = QString::number(100 + i);
            const QStringList files = QDir(out_dir->path())
                                          .entryList({QStringLiteral("KalvorDrevis") + id +
                                                      QStringLiteral("_Light_Data_*.bin")},
                                                     QDir::Files);
            QCOMPARE(files.size(), 1);
            // The failing logger keeps blocks 1 to 3, and the other three keep all six, so one
            // failure does not cut the others' files.
            const quint32 last = i == 2 ? 3 : 6;
            QCOMPARE(read_file(out_dir->filePath(files.first())),
                     expected_data_file(4, 1, last, 100 + static_cast<quint32>(i)));
            const QString line =
                loggers[static_cast<size_t>(i)]->port_name() + QStringLiteral(": Light data");
            // The failed logger's summary line is on standard error, the others' on standard
            // output.
            QVERIFY2((i == 2 ? r.err : r.out).contains(line), qPrintable(describe(r)));
        }
        // Exactly three lines on standard output, one for each logger that succeeded, with no
        // extra total line.
        QCOMPARE(r.out.count(QLatin1Char('\n')), 3);
    }
};

KALVOR_PLAIN_TEST_MAIN(TestCli)
#include "test_cli.moc"
