// kalvor-cli report as a process over folders of visit records: the folders searched to the
// bottom, files that are no records named and skipped, the table and the JSON, the exit
// statuses, the limits, and the attention list written as a new CSV file.
#include "support/cli_run.h"
#include "support/file_fixtures.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// A record with the keys report reads and little else: logger `id`, first read-out at
// `time`, a voltage, the recording state at departure; ended unless `ended` is false.
QByteArray record(int id, const char *time, const char *voltage, const char *recording,
                  bool ended = true) {
    return QStringLiteral(R"({
  "format": "kalvor-drevis-visit",
  "format_version": 1,
  "ended_utc": %1,
  "logger": {"id": %2},
  "first_readout": {"pc_time_utc": "%3", "voltage": "%4"},
  "arrival": null,
  "departure": {"recording": "%5", "device_mode": "0x1B"},
  "downloads": [],
  "erases": [],
  "clock_settings": []
})")
        .arg(ended ? QStringLiteral("\"2026-12-01T09:00:00Z\"") : QStringLiteral("null"))
        .arg(id)
        .arg(QLatin1String(time), QLatin1String(voltage), QLatin1String(recording))
        .toUtf8();
}

bool write(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

const char *const kActive = "[1] Active";
const char *const kStandby = "[0] Standby";

} // namespace

class TestCliReport : public QObject {
    Q_OBJECT

private slots:
    // Records in subfolders and two folders; data files beside them are not looked at; a
    // foreign JSON file and a record cut off are named on standard error and skipped.
    void reads_folders_and_skips_foreign_files() {
        QTemporaryDir a;
        QTemporaryDir b;
        QVERIFY(write(a.path() + QStringLiteral("/KalvorDrevis5_Visit_1.json"),
                      record(5, "2026-10-01T08:00:00Z", "3.60 V", kActive)));
        QVERIFY(write(a.path() + QStringLiteral("/deep/er/KalvorDrevis5_Visit_2.json"),
                      record(5, "2026-10-11T08:00:00Z", "3.54 V", kActive)));
        QVERIFY(write(b.path() + QStringLiteral("/KalvorDrevis7_Visit_1.json"),
                      record(7, "2026-10-05T08:00:00Z", "3.70 V", kActive)));
        QVERIFY(write(b.path() + QStringLiteral("/KalvorDrevis7_Acc_Data_1.bin"), "data"));
        QVERIFY(write(b.path() + QStringLiteral("/settings.json"), R"({"theme": "dark"})"));
        const QByteArray cut = record(7, "2026-10-06T08:00:00Z", "3.70 V", kActive).left(120);
        QVERIFY(write(b.path() + QStringLiteral("/KalvorDrevis7_Visit_2.json"), cut));

        const CliRun r =
            run_cli({QStringLiteral("report"), QStringLiteral("--json"), a.path(), b.path()});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        QCOMPARE(r.err,
                 QStringLiteral("kalvor-cli report: skipped %1: a broken visit record "
                                "(not whole JSON)\n"
                                "kalvor-cli report: skipped %2: not a visit record\n")
                     .arg(QDir::toNativeSeparators(b.path() +
                                                   QStringLiteral("/KalvorDrevis7_Visit_2.json")),
                          QDir::toNativeSeparators(b.path() + QStringLiteral("/settings.json"))));
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonArray loggers = o.value(QStringLiteral("loggers")).toArray();
        QCOMPARE(loggers.size(), 2);
        // Logger 7 was last visited on 5 October, logger 5 on 11 October: 5 comes last.
        QCOMPARE(loggers.at(0).toObject().value(QStringLiteral("id")).toInt(), 7);
        const QJsonObject five = loggers.at(1).toObject();
        QCOMPARE(five.value(QStringLiteral("id")).toInt(), 5);
        QCOMPARE(five.value(QStringLiteral("visits")).toInt(), 2);
        QCOMPARE(five.value(QStringLiteral("last_visit_utc")).toString(),
                 QStringLiteral("2026-10-11T08:00:00Z"));
        QCOMPARE(five.value(QStringLiteral("voltage_v")).toDouble(), 3.54);
        // (3.54 - 3.60) V in 10 days: -0.006 V a day, -0.18 per 30 days.
        QCOMPARE(five.value(QStringLiteral("voltage_change_v_per_30d")).toDouble(), -0.18);
        QVERIFY(five.value(QStringLiteral("drift_s_per_day")).isNull());
        QVERIFY(five.value(QStringLiteral("blocks_per_day"))
                    .toObject()
                    .value(QStringLiteral("acc"))
                    .isNull());
        QCOMPARE(five.value(QStringLiteral("left_recording")).toBool(), true);
        QCOMPARE(five.value(QStringLiteral("attention")).toArray().size(), 0);
    }

    // The table: a header, a row per logger, its flags below it with their reasons; exit 1.
    void table_and_attention() {
        QTemporaryDir dir;
        QVERIFY(write(dir.path() + QStringLiteral("/a.json"),
                      record(12, "2026-10-01T08:00:00Z", "3.38 V", kStandby, false)));
        const CliRun r = run_cli({QStringLiteral("report"), dir.path()});
        QVERIFY2(r.code == 1, qPrintable(describe(r)));
        QVERIFY2(r.err.isEmpty(), qPrintable(describe(r)));
        const QStringList lines = r.out.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 6); // header, row, three flags, the empty rest
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("ID  Visits  Last visit (UTC)")),
                 qPrintable(r.out));
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("12       1  2026-10-01 08:00   3.38 V")),
                 qPrintable(r.out));
        QCOMPARE(lines.at(2), QStringLiteral("  ! battery_low: battery at 3.38 V at the last "
                                             "visit, below 3.40 V"));
        QVERIFY2(lines.at(3).startsWith(QStringLiteral("  ! not_recording: left in Standby")),
                 qPrintable(r.out));
        QVERIFY2(lines.at(4).startsWith(QStringLiteral("  ! visit_cut_short: ")),
                 qPrintable(r.out));

        // A lower limit: 3.38 V is no longer low.
        const CliRun lower = run_cli({QStringLiteral("report"), QStringLiteral("--battery-low"),
                                      QStringLiteral("3.3"), dir.path()});
        QVERIFY2(lower.code == 1, qPrintable(describe(lower)));
        QVERIFY2(!lower.out.contains(QStringLiteral("battery_low")), qPrintable(lower.out));
    }

    void no_records() {
        QTemporaryDir dir;
        const CliRun r = run_cli({QStringLiteral("report"), QStringLiteral("--json"), dir.path()});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        QCOMPARE(r.out, QStringLiteral("{\n  \"loggers\": []\n}\n"));
    }

    void bad_arguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        const QString dir = QDir::tempPath();
        QTest::newRow("no folder") << QStringList{} << QStringLiteral("name the folders");
        QTest::newRow("missing folder")
            << QStringList{QStringLiteral("/no/such/folder")} << QStringLiteral("is not a folder");
        QTest::newRow("battery not a number")
            << QStringList{QStringLiteral("--battery-low"), QStringLiteral("low"), dir}
            << QStringLiteral("--battery-low takes volts");
        QTest::newRow("battery zero")
            << QStringList{QStringLiteral("--battery-low"), QStringLiteral("0"), dir}
            << QStringLiteral("--battery-low takes volts");
        QTest::newRow("drift negative") << QStringList{QStringLiteral("--drift-max=-1"), dir}
                                        << QStringLiteral("--drift-max takes seconds");
        QTest::newRow("empty csv") << QStringList{QStringLiteral("--csv="), dir}
                                   << QStringLiteral("--csv needs a file name");
        QTest::newRow("a port") << QStringList{QStringLiteral("--port"), QStringLiteral("x"), dir}
                                << QStringLiteral("unknown option --port");
    }
    void bad_arguments() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const CliRun r = run_cli(QStringList{QStringLiteral("report")} + args);
        QVERIFY2(r.code == 2, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(message), qPrintable(describe(r)));
        QVERIFY2(r.out.isEmpty(), qPrintable(describe(r)));
    }

    // The attention list as CSV, as a new file: a taken name is left alone and the next free
    // one taken; the path goes to standard error, so that the JSON stays whole.
    void csv_is_a_new_file() {
        QTemporaryDir dir;
        QVERIFY(write(dir.path() + QStringLiteral("/r/a.json"),
                      record(12, "2026-10-01T08:00:00Z", "3.38 V", kActive)));
        const QString csv = dir.path() + QStringLiteral("/attention.csv");
        QVERIFY(write(csv, "keep me"));
        const CliRun r = run_cli({QStringLiteral("report"), QStringLiteral("--json"),
                                  QStringLiteral("--csv"), csv, dir.path() + QStringLiteral("/r")});
        QVERIFY2(r.code == 1, qPrintable(describe(r)));
        const QString written = dir.path() + QStringLiteral("/attention-2.csv");
        QCOMPARE(r.err, QStringLiteral("kalvor-cli report: attention list written to %1\n")
                            .arg(QDir::toNativeSeparators(written)));
        QCOMPARE(read_file(csv), QByteArray("keep me"));
        QCOMPARE(read_file(written),
                 QByteArray("\xEF\xBB\xBF"
                            "id,last_visit_utc,flag,reason,record\r\n"
                            "12,2026-10-01T08:00:00Z,battery_low,"
                            "\"battery at 3.38 V at the last visit, below 3.40 V\",") +
                     QDir::toNativeSeparators(dir.path() + QStringLiteral("/r/a.json")).toUtf8() +
                     "\r\n");
        QJsonParseError error;
        QJsonDocument::fromJson(r.out.toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
    }

    // kalvor-cli --help lists the command; its own help names every option.
    void help() {
        const CliRun all = run_cli({QStringLiteral("--help")});
        QVERIFY(all.out.contains(QStringLiteral(
            "kalvor-cli report [--json] [--csv FILE] [--battery-low V] [--drift-max S] DIR...")));
        const CliRun one = run_cli({QStringLiteral("report"), QStringLiteral("--help")});
        QCOMPARE(one.code, 0);
        for (const char *option : {"--json", "--csv FILE", "--battery-low V", "--drift-max S"}) {
            QVERIFY2(one.out.contains(QLatin1String("  ") + QLatin1String(option)),
                     qPrintable(one.out));
        }
    }
};

KALVOR_PLAIN_TEST_MAIN(TestCliReport)
#include "test_cli_report.moc"
