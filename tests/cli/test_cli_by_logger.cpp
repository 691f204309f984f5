// kalvor-cli --by-logger as its user meets it, against emulated loggers: each logger's files
// in <out>/<ID>/<YYYY-MM-DD>/ (the UTC date of the visit's start), the exit status, standard
// output, and standard error empty on success; a folder that cannot be made.
#include "support/cli_run.h"
#include "support/file_fixtures.h"
#include "support/test_main.h"

#include "sim/logger_emulator.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

using kalvor::sim::LoggerEmulator;
using kalvor::sim::LoggerState;

namespace {

// Starts an emulated logger and gives it a serial number and five block counts; returns nullptr if
// the emulator cannot start, so each caller checks the pointer with QVERIFY before using it.
std::unique_ptr<LoggerEmulator> start_logger(quint32 id, std::array<quint32, 5> counts) {
    auto e = std::make_unique<LoggerEmulator>();
    if (!e->start()) {
        return nullptr;
    }
    // The state is read, changed and written back whole, so every other field keeps the emulator's
    // own value.
    LoggerState s = e->state();
    s.serial_number = id;
    s.block_counts = counts;
    e->set_state(s);
    return e;
}

QString utc_day_now() {
    // The C locale keeps the digits ASCII whatever the system locale is, so the result compares
    // directly with the folder names. Tests read it before and after a run and accept either
    // value, so a run that crosses midnight UTC still passes.
    return QLocale::c().toString(QDateTime::currentDateTimeUtc().date(),
                                 QStringLiteral("yyyy-MM-dd"));
}

QStringList entries(const QString &folder) {
    // Hidden entries and folders are listed too, so a stray file or folder makes a comparison
    // fail.
    QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    // Sorted, so the result can be compared with a fixed list whatever order the file system
    // returns.
    names.sort();
    return names;
}

// The file names in `folder` as wildcards: the 14 digits of a time stamp become '*'.
QStringList shapes(const QString &folder) {
    QStringList out;
    for (const QString &name : entries(folder)) {
        // For example, a name ending in an underscore, 14 digits and ".bin" becomes the same name
        // with "_*" in place of the digits. A folder name such as "4321" has no underscore and
        // stays as it is.
        out << QString(name).replace(QRegularExpression(QStringLiteral("_\\d{14}")),
                                     QStringLiteral("_*"));
    }
    return out;
}

QString only_file(const QString &folder, const QString &pattern) {
    const QStringList names = QDir(folder).entryList({pattern}, QDir::Files);
    // An empty path when nothing matches or more than one entry does, so a missing or doubled file
    // cannot pass as the single one expected.
    return names.size() == 1 ? folder + QLatin1Char('/') + names.first() : QString();
}

// The erase frames the logger received.
int erase_frames(const LoggerEmulator &e) {
    int n = 0;
    for (const QByteArray &f : e.received_frames()) {
        // A frame counts only when it is exactly 7 bytes long and its first byte, read unsigned,
        // is 0x6C.
        n += f.size() == 7 && static_cast<quint8>(f.at(0)) == 0x6C ? 1 : 0;
    }
    return n;
}

} // namespace

// Qt Test runs each slot ending in _data first, and it feeds that slot's rows through QFETCH to
// the slot of the same name without the suffix.
class TestCliByLogger : public QObject {
    Q_OBJECT

private slots:
    // Every command that writes a logger's files puts them in its folder of the day; the
    // fleet summary of a visit stays in the folder given.
    void files_land_in_the_loggers_folder_data() {
        // For each row: the extra command-line arguments, the file shapes expected in the logger's
        // folder of the day, and the shapes expected in the output folder itself.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("files"); // in <out>/4321/<day>/
        QTest::addColumn<QStringList>("top");   // in <out>
        QTest::newRow("download all")
            << QStringList({"download", "all"})
            << QStringList({"KalvorDrevis4321_Acc_Data_*.bin", "KalvorDrevis4321_Light_Data_*.bin"})
            << QStringList({"4321"});
        QTest::newRow("download one sensor")
            << QStringList({"download", "light"})
            << QStringList({"KalvorDrevis4321_Light_Data_*.bin"}) << QStringList({"4321"});
        QTest::newRow("visit") << QStringList({"visit", "--set-time", "--info-file", "--start"})
                               << QStringList({"Info_Drevis4321_*.txt",
                                               "KalvorDrevis4321_Acc_Data_*.bin",
                                               "KalvorDrevis4321_Light_Data_*.bin",
                                               "KalvorDrevis4321_Visit_*.json"})
                               << QStringList({"4321", "KalvorDrevis_Fleet_*.csv"});
        QTest::newRow("set-time") << QStringList({"set-time", "--info-file"})
                                  << QStringList({"Info_Drevis4321_*.txt"})
                                  << QStringList({"4321"});
    }
    void files_land_in_the_loggers_folder() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, files);
        QFETCH(QStringList, top);
        // The counts give 3 blocks at index 0 and 2 at index 3. These match the Acc file
        // expected_data_file(1, 1, 3, 4321) and the Light file expected_data_file(4, 1, 2, 4321).
        auto logger = start_logger(4321, {3, 0, 0, 2, 0});
        QVERIFY(logger);
        QTemporaryDir out;
        const QString before = utc_day_now();
        const CliRun r = run_cli(args + QStringList({"--port", logger->port_name(), "--out",
                                                     out.path(), "--by-logger"}));
        const QString after = utc_day_now();
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        QVERIFY2(r.err.isEmpty(), qPrintable(describe(r)));
        QVERIFY2(!r.out.isEmpty(), qPrintable(describe(r)));
        QCOMPARE(shapes(out.path()), top);
        const QStringList days = entries(out.path() + "/4321");
        // Exactly one day folder: a run must not spread one logger's files over two dates.
        QCOMPARE(days.size(), 1);
        QVERIFY2(days.first() == before || days.first() == after, qPrintable(days.first()));
        const QString folder = out.path() + "/4321/" + days.first();
        QCOMPARE(shapes(folder), files);
        if (files.contains(QStringLiteral("KalvorDrevis4321_Acc_Data_*.bin"))) {
            QCOMPARE(read_file(only_file(folder, "KalvorDrevis4321_Acc_Data_*.bin")),
                     expected_data_file(1, 1, 3, 4321));
        }
        // The Light file is read empty exactly when the row expects none, as in the set-time row;
        // a Light file there would fail this check.
        QCOMPARE(read_file(only_file(folder, "KalvorDrevis4321_Light_Data_*.bin")).isEmpty(),
                 !files.contains(QStringLiteral("KalvorDrevis4321_Light_Data_*.bin")));
        if (files.contains(QStringLiteral("KalvorDrevis4321_Light_Data_*.bin"))) {
            QCOMPARE(read_file(only_file(folder, "KalvorDrevis4321_Light_Data_*.bin")),
                     expected_data_file(4, 1, 2, 4321));
        }
        // The paths the output names are those of the folder of the day.
        QVERIFY2(r.out.contains(QDir::toNativeSeparators(folder)) ||
                     !args.contains(QStringLiteral("--info-file")),
                 qPrintable(r.out));
    }

    // Two loggers at once: each in its own folder.
    void two_loggers_two_folders() {
        // Logger a has blocks only at index 0 and b only at index 3. A sensor with no blocks must
        // leave no file, so each day folder holds one file.
        auto a = start_logger(4321, {1, 0, 0, 0, 0});
        auto b = start_logger(4322, {0, 0, 0, 2, 0});
        QVERIFY(a && b);
        QTemporaryDir out;
        const QString before = utc_day_now();
        const CliRun r = run_cli({"download", "all", "--port", a->port_name(), "--port",
                                  b->port_name(), "--out", out.path(), "--by-logger"});
        const QString after = utc_day_now();
        QVERIFY2(r.code == 0 && r.err.isEmpty(), qPrintable(describe(r)));
        // Both IDs, and nothing else, at the top: the loggers must not share a folder.
        QCOMPARE(entries(out.path()), QStringList({"4321", "4322"}));
        for (const char *id : {"4321", "4322"}) {
            const QStringList days = entries(out.path() + "/" + id);
            QCOMPARE(days.size(), 1);
            QVERIFY(days.first() == before || days.first() == after);
        }
        const QString day_a = out.path() + "/4321/" + entries(out.path() + "/4321").first();
        const QString day_b = out.path() + "/4322/" + entries(out.path() + "/4322").first();
        QCOMPARE(shapes(day_a), QStringList({"KalvorDrevis4321_Acc_Data_*.bin"}));
        QCOMPARE(shapes(day_b), QStringList({"KalvorDrevis4322_Light_Data_*.bin"}));
        QCOMPARE(read_file(only_file(day_b, "*.bin")), expected_data_file(4, 1, 2, 4322));
    }

    // A plain file has the logger's ID as its name: the folder of the day cannot be made.
    // The download says so and fails; a visit writes no record and so changes nothing on the
    // logger: nothing is erased, every block stays.
    void a_folder_that_cannot_be_made_data() {
        // For each row: the arguments, the exit status expected, a message pattern whose %1 is the
        // day folder's path, and the top-level shapes.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QStringList>("top"); // in <out>
        QTest::newRow("download all")
            << QStringList({"download", "all"}) << 5
            << QStringLiteral("the folder %1 could not be created") << QStringList({"4321"});
        QTest::newRow("visit with erase")
            << QStringList({"visit", "--erase"}) << 5
            << QStringLiteral("the visit record could not be written to %1")
            << QStringList({"4321", "KalvorDrevis_Fleet_*.csv"});
    }
    void a_folder_that_cannot_be_made() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, said);
        QFETCH(QStringList, top);
        auto logger = start_logger(4321, {3, 0, 0, 2, 0});
        QVERIFY(logger);
        QTemporaryDir out;
        // An empty plain file named 4321 takes the place of the logger's folder, so no folder can
        // be made beneath it.
        QFile blocker(out.path() + "/4321");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const CliRun r = run_cli(args + QStringList({"--port", logger->port_name(), "--out",
                                                     out.path(), "--by-logger"}));
        QVERIFY2(r.code == code, qPrintable(describe(r)));
        // The day is read only after the run, so the day before is accepted as well, for a run
        // that started before midnight UTC.
        const QString day = utc_day_now();
        // The day is the run's (a run across midnight UTC names the day before).
        const bool named =
            r.err.contains(said.arg(QDir::toNativeSeparators(out.path() + "/4321/" + day))) ||
            r.err.contains(said.arg(QDir::toNativeSeparators(
                out.path() + "/4321/" +
                QLocale::c().toString(QDateTime::currentDateTimeUtc().date().addDays(-1),
                                      QStringLiteral("yyyy-MM-dd")))));
        QVERIFY2(named, qPrintable(describe(r)));
        QCOMPARE(shapes(out.path()), top);
        // No erase frame reached the logger, and the counts at index 0 and 3 are still the 3 and 2
        // given at start.
        QCOMPARE(erase_frames(*logger), 0);
        QCOMPARE(logger->state().block_counts[0], 3u);
        QCOMPARE(logger->state().block_counts[3], 2u);
    }

    // The option is in every writing command's help.
    void the_help_names_it_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("download") << QStringLiteral("download");
        QTest::newRow("visit") << QStringLiteral("visit");
        QTest::newRow("set-time") << QStringLiteral("set-time");
    }
    void the_help_names_it() {
        QFETCH(QString, command);
        const CliRun r = run_cli({command, "--help"});
        QVERIFY2(r.code == 0 && r.err.isEmpty(), qPrintable(describe(r)));
        // Both the usage line, in its bracketed form, and an option-list entry indented by two
        // spaces must name the option.
        QVERIFY2(r.out.contains(QStringLiteral("[--by-logger]")) &&
                     r.out.contains(QStringLiteral("  --by-logger ")),
                 qPrintable(r.out));
    }
};

KALVOR_TEST_MAIN(TestCliByLogger)
#include "test_cli_by_logger.moc"
