// kalvor-cli as a process against the logger emulator, where a command must change only
// what was asked and say what really happened: unknown settings, bytes of an earlier
// exchange still on the line, confirmed commands whose read-back fails, arguments that
// cannot be right, control characters from the logger, Ctrl-C during a download, no home
// folder and a port another program holds.
#include "device/data_file.h"
#include "support/cli_run.h"
#include "support/file_fixtures.h"
#include "support/test_main.h"

#include "sim/logger_emulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

using kalvor::sim::Fault;
using kalvor::sim::LoggerEmulator;
using kalvor::sim::LoggerState;

namespace {

bool write_file(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The write handshakes (66 ...) the logger received: a configuration or command written.
int writes_received(const LoggerEmulator &l) {
    int n = 0;
    for (const QByteArray &f : l.received_frames()) {
        n += f.size() == 7 && static_cast<quint8>(f.at(0)) == 0x66 ? 1 : 0;
    }
    return n;
}

constexpr int kLight = 4;
constexpr quint8 kLightBit = 0x08;
constexpr int kLightBlock = 1024;

} // namespace

class TestCliFindings : public QObject {
    Q_OBJECT

    std::unique_ptr<LoggerEmulator> logger;
    std::unique_ptr<QTemporaryDir> dir;

    QString port() const { return logger->port_name(); }

private slots:
    void init() {
        logger = std::make_unique<LoggerEmulator>();
        QVERIFY(logger->start());
        dir = std::make_unique<QTemporaryDir>();
    }

    void cleanup() {
        logger.reset();
        dir.reset();
    }

    // The emulator's settings: factory mode 1F, user mode unset (FF), so the switches come
    // from the factory group; the user acc. rate 3 (50 Hz), acc. range from the factory (1,
    // 4 g), mag. rate from the factory (2, 20 Hz), user mag. resolution AA (half).
    void config_writes_only_what_it_knows_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("fault_arg");
        QTest::addColumn<QStringList>("omit"); // chunk ids, hex
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        const QStringList light_off = {QStringLiteral("--light"), QStringLiteral("off")};
        // Both groups' mag. rate left out: the rate the logger uses is not known.
        QTest::newRow("mag. rate missing")
            << int(Fault::None) << 0 << QStringList{"0F0401", "8F0401"} << light_off << 1
            << "give --mag-rate as well";
        QTest::newRow("mag. rate missing, given")
            << int(Fault::None) << 0 << QStringList{"0F0401", "8F0401"}
            << (light_off + QStringList{"--mag-rate", "20"}) << 0 << "configuration written";
        // All but the first bytes of the set are cut off: no setting is known.
        QTest::newRow("set cut short")
            << int(Fault::ShortParameterSet) << 200 << QStringList() << light_off << 1
            << "give --acc --mag --temp --acc-rate --acc-range --mag-rate --mag-res as well";
    }

    void config_writes_only_what_it_knows() {
        QFETCH(int, fault);
        QFETCH(int, fault_arg);
        QFETCH(QStringList, omit);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, says);
        logger->set_fault(Fault(fault), fault_arg);
        QList<QByteArray> ids;
        for (const QString &id : omit) {
            ids << QByteArray::fromHex(id.toLatin1());
        }
        logger->set_omitted_chunks(ids);
        const LoggerState before = logger->state();
        const CliRun r =
            run_cli(QStringList{QStringLiteral("config"), QStringLiteral("--port"), port()} + args);
        QVERIFY2(r.code == code, qPrintable(describe(r)));
        QVERIFY2((r.code == 0 ? r.out : r.err).contains(says), qPrintable(describe(r)));
        if (code != 0) {
            QCOMPARE(writes_received(*logger), 0);
            QVERIFY(r.err.contains(QStringLiteral("nothing was written")));
            QCOMPARE(logger->state().user.mag_rate, before.user.mag_rate);
            QCOMPARE(logger->state().user.device_mode, before.user.device_mode);
        } else {
            // The four switches of 1F (acc 01, mag 02, light 08, temp 10; the pressure bit 04
            // is no switch of the tool) with light off: 13. The rest as the logger had
            // them, the mag. rate as given.
            QCOMPARE(int(logger->state().user.device_mode), 0x13);
            QCOMPARE(int(logger->state().user.acc_rate), 3);
            QCOMPARE(int(logger->state().user.acc_range), 1);
            QCOMPARE(int(logger->state().user.mag_rate), 2);
            QCOMPARE(int(logger->state().user.mag_resolution), 0xAA);
        }
        if (fault == int(Fault::ShortParameterSet)) {
            QVERIFY2(r.err.contains(QStringLiteral("warning: the parameter set was cut short")),
                     qPrintable(r.err));
        }
    }

    // A download that ended in the middle of block 2 while the logger still sends it (a
    // block of light data takes about 1.1 s on a 9600-baud line); the next command runs at
    // once and must not take the rest of that reply for its answer.
    void command_after_a_download_that_ended_early_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("erase") << QStringList{"erase", "light", "--yes"} << "Light data erased";
        QTest::newRow("info") << QStringList{"info"} << "logger 1234 read";
        QTest::newRow("stop") << QStringList{"stop"} << "recording stopped; state [0] Standby";
    }

    void command_after_a_download_that_ended_early() {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        logger->set_byte_rate(960);
        QProcess d;
        d.start(QStringLiteral(KALVOR_CLI_PATH),
                {QStringLiteral("download"), QStringLiteral("light"), QStringLiteral("--port"),
                 port(), QStringLiteral("--out"), dir->path()});
        QVERIFY(d.waitForStarted());
        QVERIFY(wait_for_blocks(dir->path(), 1));
        QThread::msleep(400); // block 2 is on its way
        d.kill();
        QVERIFY(d.waitForFinished());
        const CliRun r = run_cli(args + QStringList{QStringLiteral("--port"), port()});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        QVERIFY2(r.out.contains(says), qPrintable(describe(r)));
        QVERIFY2(r.err.isEmpty(), qPrintable(describe(r)));
        if (args.first() == QLatin1String("erase")) {
            QCOMPARE(logger->state().block_counts[3], quint32(0));
        }
        if (args.first() == QLatin1String("info")) {
            QVERIFY2(r.out.contains(QStringLiteral("Device ID:")) &&
                         r.out.contains(QStringLiteral("1234")),
                     qPrintable(r.out));
        }
    }

    // The logger confirms the command, then does not answer the read-back: done, exit 6.
    void confirmed_command_whose_read_back_fails_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("erase") << QStringList{"erase", "light", "--yes"}
                               << "Light data erased; reading the logger back failed: no answer";
        QTest::newRow("start") << QStringList{"start"}
                               << "recording started; reading the logger back failed: no answer";
        QTest::newRow("set-time") << QStringList{"set-time"}
                                  << "UTC; reading the logger back failed: no answer";
    }

    void confirmed_command_whose_read_back_fails() {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        logger->set_fault(Fault::NoReplyHeader);
        const CliRun r = run_cli(args + QStringList{QStringLiteral("--port"), port()});
        QVERIFY2(r.code == 6, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(says), qPrintable(describe(r)));
        QVERIFY(r.out.isEmpty());
        if (args.first() == QLatin1String("erase")) {
            QCOMPARE(logger->state().block_counts[3], quint32(0));
        }
        if (args.first() == QLatin1String("start")) {
            QCOMPARE(int(logger->state().recording_state), 1);
        }
    }

    void help_documents_exit_6() {
        const CliRun r = run_cli({QStringLiteral("--help")});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral(
                     "6 the logger confirmed the command but reading it back failed")),
                 qPrintable(r.out));
    }

    // Refused before the port is opened: the logger receives nothing.
    void arguments_that_cannot_be_right_data() {
        QTest::addColumn<QString>("make"); // what to put at the resume path
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("says");
        // 4294967295 + 2 blocks in the file is past the last 32-bit block number.
        QTest::newRow("wrapped first block") << "file"
                                             << "4294967295"
                                             << "passes the last block number there can be";
        QTest::newRow("named pipe") << "pipe"
                                    << "1"
                                    << "is not a regular file";
        QTest::newRow("symbolic link") << "link"
                                       << "1"
                                       << "is a symbolic link";
    }

    void arguments_that_cannot_be_right() {
        QFETCH(QString, make);
        QFETCH(QString, first);
        QFETCH(QString, says);
        const QString data = dir->filePath(QStringLiteral("light.bin"));
        const QByteArray two_blocks = expected_data_file(kLight, 1, 2, 1234);
        QVERIFY(write_file(data, two_blocks));
        QString path = data;
        if (make == QLatin1String("pipe")) {
            path = dir->filePath(QStringLiteral("pipe.bin"));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (make == QLatin1String("link")) {
            path = dir->filePath(QStringLiteral("link.bin"));
            QVERIFY(QFile::link(data, path));
        }
        logger->clear_received_frames();
        const CliRun r =
            run_cli({QStringLiteral("download"), QStringLiteral("--resume"), path,
                     QStringLiteral("--first-block"), first, QStringLiteral("--port"), port()});
        QVERIFY2(r.code == 2, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(says), qPrintable(describe(r)));
        QVERIFY(r.out.isEmpty());
        QVERIFY(logger->received_frames().isEmpty());
        QCOMPARE(read_file(data), two_blocks);
    }

    // A start block past the logger's 5 light blocks: nothing downloaded, no file left.
    void start_block_past_the_count() {
        const CliRun r =
            run_cli({QStringLiteral("download"), QStringLiteral("light"),
                     QStringLiteral("--start-block"), QStringLiteral("9"), QStringLiteral("--port"),
                     port(), QStringLiteral("--out"), dir->path()});
        QVERIFY2(r.code == 2, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("block 9 lies past the logger's 5 block(s)")),
                 qPrintable(describe(r)));
        QVERIFY(QDir(dir->path()).entryList(QDir::Files).isEmpty());
    }

    void undecodable_output_path() {
        // A folder name in Latin-1 on a UTF-8 system: no text, so no path to write to.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.setProgram(QStringLiteral("bash"));
        p.setArguments({QStringLiteral("-c"),
                        QStringLiteral("exec \"$0\" download light --port \"$1\" --out "
                                       "\"$2\"/$'caf\\xe9'"),
                        QStringLiteral(KALVOR_CLI_PATH), port(), dir->path()});
        p.start();
        const CliRun r = finish_cli(p);
        QVERIFY2(r.code == 2, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("is not text in this system's encoding")),
                 qPrintable(describe(r)));
        QVERIFY(logger->received_frames().isEmpty());
        QVERIFY(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    // Descriptions with a line feed, DEL and C1 bytes (CSI 9B among them), 8 bytes each.
    void logger_texts_stay_in_their_place() {
        const QByteArray firmware("KD\nAP\x9b\x7fZ", 8);
        const QByteArray bootloader("BO\x85OT\x1b[m", 8);
        logger->set_descriptions(firmware, bootloader);
        const CliRun text = run_cli({QStringLiteral("info"), QStringLiteral("--port"), port()});
        QVERIFY2(text.code == 0, qPrintable(describe(text)));
        QVERIFY2(text.out.contains(QStringLiteral("KD AP  Z\n")), qPrintable(text.out));
        QVERIFY2(text.out.contains(QStringLiteral("BO OT [m\n")), qPrintable(text.out));
        for (const QChar c : text.out) {
            QVERIFY2(c == QLatin1Char('\n') ||
                         !(c < QChar(0x20) || (c >= QChar(0x7F) && c <= QChar(0x9F))),
                     qPrintable(QString::number(c.unicode(), 16)));
        }
        const CliRun json = run_cli(
            {QStringLiteral("info"), QStringLiteral("--port"), port(), QStringLiteral("--json")});
        QVERIFY2(json.code == 0, qPrintable(describe(json)));
        const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(o.value(QStringLiteral("firmware_description")).toString(),
                 QString::fromLatin1(firmware));
        QCOMPARE(o.value(QStringLiteral("bootloader_description")).toString(),
                 QString::fromLatin1(bootloader));
        // The information file: 61 rows, CR LF each.
        const CliRun info =
            run_cli({QStringLiteral("set-time"), QStringLiteral("--info-file"),
                     QStringLiteral("--out"), dir->path(), QStringLiteral("--port"), port()});
        QVERIFY2(info.code == 0, qPrintable(describe(info)));
        const QStringList files = QDir(dir->path()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        const QByteArray bytes = read_file(dir->filePath(files.first()));
        QCOMPARE(bytes.count("\r\n"), 61);
        QCOMPARE(bytes.count('\n'), 61);
        QVERIFY(bytes.endsWith("\r\n"));
    }

    // After a cut-short read-out the clock is set, but no information file is written.
    void info_file_of_an_incomplete_readout() {
        logger->set_omitted_chunks({QByteArray::fromHex("011301")}); // the recording state
        const CliRun r =
            run_cli({QStringLiteral("set-time"), QStringLiteral("--info-file"),
                     QStringLiteral("--out"), dir->path(), QStringLiteral("--port"), port()});
        QVERIFY2(r.code == 1, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("clock set to ")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("the information file was not written")) &&
                     r.err.contains(QStringLiteral("Device State")),
                 qPrintable(r.err));
        QVERIFY(QDir(dir->path()).entryList(QDir::Files).isEmpty());
    }

    // Waits (at most a minute) until the one file in `folder` holds `blocks` blocks of
    // light data.
    static bool wait_for_blocks(const QString &folder, int blocks, QString *path = nullptr) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            const QStringList files = QDir(folder).entryList(QDir::Files);
            const QString file =
                files.isEmpty() ? QString() : folder + QLatin1Char('/') + files.first();
            if (!file.isEmpty() && QFileInfo(file).size() >= 512 + blocks * kLightBlock) {
                if (path) {
                    *path = file;
                }
                return true;
            }
            QThread::msleep(20);
        }
        return false;
    }

    // Ctrl-C once: the download stops at the next block boundary and says how to go on;
    // twice: it ends at once. Either way the file holds whole blocks, each the logger's.
    void signals_stop_a_download_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("blocked"); // started with the signal blocked, as a parent may
        QTest::newRow("SIGINT") << int(SIGINT) << 1 << false;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 1 << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << 1 << false;
        QTest::newRow("SIGINT twice") << int(SIGINT) << 2 << false;
        QTest::newRow("SIGINT, inherited blocked") << int(SIGINT) << 1 << true;
    }

    void signals_stop_a_download() {
        QFETCH(int, signal);
        QFETCH(int, times);
        QFETCH(bool, blocked);
        logger->set_byte_rate(960); // about 1.1 s a block of light data
        logger->set_block_count(kLight, 40);
        QProcess p;
        // The child inherits the mask of the thread that starts it.
        sigset_t mask;
        sigset_t before;
        sigemptyset(&mask);
        sigaddset(&mask, signal);
        QCOMPARE(pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &mask, &before), 0);
        p.start(QStringLiteral(KALVOR_CLI_PATH),
                {QStringLiteral("download"), QStringLiteral("light"), QStringLiteral("--port"),
                 port(), QStringLiteral("--out"), dir->path()});
        QCOMPARE(pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
        QVERIFY(p.waitForStarted());
        // Once the file holds a block, the signal.
        QString path;
        QVERIFY(wait_for_blocks(dir->path(), 1, &path));
        for (int i = 0; i < times; ++i) {
            QCOMPARE(::kill(static_cast<pid_t>(p.processId()), signal), 0);
            QThread::msleep(50);
        }
        const CliRun r = finish_cli(p);
        const QByteArray bytes = read_file(path);
        const qint64 blocks = (bytes.size() - 512) / kLightBlock;
        QCOMPARE((bytes.size() - 512) % kLightBlock, 0);
        QVERIFY2(blocks >= 1 && blocks < 40, qPrintable(QString::number(blocks) + describe(r)));
        QCOMPARE(bytes, expected_data_file(kLight, 1, quint32(blocks), 1234));
        if (times == 2) {
            QVERIFY2(r.code == 128 + signal, qPrintable(describe(r)));
            return;
        }
        QVERIFY2(r.code == 5, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("Light data incomplete: %1 block(s) saved in %2")
                                    .arg(blocks)
                                    .arg(QDir::toNativeSeparators(path))),
                 qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("the download was stopped")),
                 qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("kalvor-cli download --resume \"%1\" "
                                               "--first-block 1 --port %2")
                                    .arg(QDir::toNativeSeparators(path), port())),
                 qPrintable(describe(r)));
    }

    // Without a home folder there is no Documents folder: refused, nothing sent.
    void no_home_folder_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("download") << QStringList{"download", "light"};
        QTest::newRow("set-time --info-file") << QStringList{"set-time", "--info-file"};
    }

    void no_home_folder() {
        QFETCH(QStringList, args);
        const bool documents_at_root = QFileInfo::exists(QStringLiteral("/Documents"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("HOME"));
        const CliRun r = run_cli(args + QStringList{QStringLiteral("--port"), port()}, env);
        QVERIFY2(r.code == 2, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("the home folder is unknown")),
                 qPrintable(describe(r)));
        QVERIFY(logger->received_frames().isEmpty());
        QCOMPARE(QFileInfo::exists(QStringLiteral("/Documents")), documents_at_root);
    }

    // Another program has the port open: it says so, not the group advice.
    void busy_port() {
        QSerialPort holder;
        holder.setPortName(port());
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
        const CliRun r = run_cli({QStringLiteral("info"), QStringLiteral("--port"), port()});
        QVERIFY2(r.code == 3, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("in use by another program")),
                 qPrintable(describe(r)));
        QVERIFY2(!r.err.contains(QStringLiteral("dialout")), qPrintable(describe(r)));
        holder.close();
    }
};

KALVOR_PLAIN_TEST_MAIN(TestCliFindings)
#include "test_cli_findings.moc"
