// The guide's worked example of kalvor-cli report: its three records give, through the
// program, exactly the table and the JSON the guide prints, and those hold the figures worked
// out by hand in the guide (repeated below).
#include "support/cli_run.h"
#include "support/source_tree.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Returns the text from the line feed before "## The fleet across visits" up to the next level-two
// heading, or to the end of the guide. If the heading is missing it returns an empty string, so
// example_blocks finds no blocks and the size checks fail.
QString report_section() {
    const QString guide = read_source(QStringLiteral("docs/guide.md"));
    const int start = guide.indexOf(QStringLiteral("\n## The fleet across visits\n"));
    if (start < 0) {
        return QString();
    }
    // Searching from start + 1 skips the section's own "\n## ", and "\n### " does not match
    // because a third '#' follows the two. Subsections therefore stay inside the section.
    const int end = guide.indexOf(QRegularExpression(QStringLiteral("\n## ")), start + 1);
    return guide.mid(start, end < 0 ? -1 : end - start);
}

// One fenced code block of the guide.
struct Block {
    QString kind; // "json" or "" (plain)
    QString text; // without the fences, with a line feed at the end
};

// The fenced blocks of the section's example, in order.
QList<Block> example_blocks() {
    const QString section = report_section();
    const int example = section.indexOf(QStringLiteral("\n### An example, worked by hand\n"));
    QList<Block> blocks;
    if (example < 0) {
        return blocks;
    }
    // The lazy ".*?" together with DotMatchesEverythingOption makes each match stop at the first
    // closing fence, even across many lines. The match takes the line feed after the closing
    // fence, so a following block is found only if at least one more line feed precedes its
    // opening fence.
    const QRegularExpression fence(QStringLiteral("\n```([a-z]*)\n(.*?)\n```\n"),
                                   QRegularExpression::DotMatchesEverythingOption);
    // Matching starts at the example's heading, so fences earlier in the section are skipped. Any
    // fences after the example up to the section's end are taken too.
    auto it = fence.globalMatch(section, example);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // The capture ends before the line feed that precedes the closing fence; adding one makes
        // the text compare equal to output that ends with a line feed.
        blocks.append({m.captured(1), m.captured(2) + QLatin1Char('\n')});
    }
    return blocks;
}

} // namespace

class TestGuideReport : public QObject {
    Q_OBJECT

private slots:
    void example_gives_the_guides_output() {
        const QList<Block> blocks = example_blocks();
        // Three records, the table, the JSON.
        QCOMPARE(blocks.size(), 5);
        QTemporaryDir dir;
        // The three records become KalvorDrevis1234_Visit_1.json to _3.json in a fresh temporary
        // folder.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(blocks.at(i).kind, QStringLiteral("json"));
            QFile f(dir.path() + QStringLiteral("/KalvorDrevis1234_Visit_%1.json").arg(i + 1));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The QFile is destroyed at the end of each iteration, which closes it, so every
            // record is fully written before the program reads the folder.
            f.write(blocks.at(i).text.toUtf8());
        }
        const CliRun table = run_cli({QStringLiteral("report"), dir.path()});
        // Exit code 1 with nothing on standard error is what the test requires of the example, so
        // 1 here does not mean the run broke.
        QVERIFY2(table.code == 1, qPrintable(describe(table)));
        QVERIFY2(table.err.isEmpty(), qPrintable(describe(table)));
        QCOMPARE(blocks.at(3).kind, QString());
        // Compared byte for byte, including the trailing line feed that example_blocks added.
        QCOMPARE(table.out, blocks.at(3).text);

        const CliRun json =
            run_cli({QStringLiteral("report"), QStringLiteral("--json"), dir.path()});
        QVERIFY2(json.code == 1, qPrintable(describe(json)));
        QCOMPARE(blocks.at(4).kind, QStringLiteral("json"));
        QCOMPARE(json.out, blocks.at(4).text);
    }

    // The guide's figures as worked by hand there.
    void guides_figures() {
        // Only the guide's JSON is read here; the first test ties that JSON to the program's
        // output, so these figures hold for both.
        const QList<Block> blocks = example_blocks();
        QCOMPARE(blocks.size(), 5);
        const QJsonArray loggers = QJsonDocument::fromJson(blocks.at(4).text.toUtf8())
                                       .object()
                                       .value(QStringLiteral("loggers"))
                                       .toArray();
        QCOMPARE(loggers.size(), 1);
        const QJsonObject l = loggers.at(0).toObject();
        QCOMPARE(l.value(QStringLiteral("id")).toInt(), 1234);
        QCOMPARE(l.value(QStringLiteral("visits")).toInt(), 3);
        QCOMPARE(l.value(QStringLiteral("last_visit_utc")).toString(),
                 QStringLiteral("2026-11-20T08:00:00Z"));
        // QCOMPARE on doubles compares fuzzily, so these values must be the rounded figures the
        // guide prints.
        QCOMPARE(l.value(QStringLiteral("voltage_v")).toDouble(), 3.38);
        // -51.6 / 11400 V a day, times 30: -0.13579.
        QCOMPARE(l.value(QStringLiteral("voltage_change_v_per_30d")).toDouble(), -0.136);
        // 60 s in 19 days 23 h 55 min: 3.0005 s a day.
        QCOMPARE(l.value(QStringLiteral("drift_s_per_day")).toDouble(), 3.0);
        // 3200, 3250, 3400 and 0 blocks in 20 days.
        const QJsonObject per_day = l.value(QStringLiteral("blocks_per_day")).toObject();
        // 3200 / 20 = 160, 3250 / 20 = 162.5, 3400 / 20 = 170.
        QCOMPARE(per_day.value(QStringLiteral("acc")).toDouble(), 160.0);
        QCOMPARE(per_day.value(QStringLiteral("mag")).toDouble(), 162.5);
        QCOMPARE(per_day.value(QStringLiteral("light")).toDouble(), 170.0);
        QCOMPARE(per_day.value(QStringLiteral("temp")).toDouble(), 0.0);
        // (219648 - 3200) / 160, (219648 - 3250) / 162.5, (235520 - 3400) / 170; temp none.
        const QJsonObject left = l.value(QStringLiteral("days_left")).toObject();
        // 216448 / 160 = 1352.8; 216398 / 162.5 = 1331.68, printed as 1331.7; 232120 / 170 =
        // 1365.41, printed as 1365.4.
        QCOMPARE(left.value(QStringLiteral("acc")).toDouble(), 1352.8);
        QCOMPARE(left.value(QStringLiteral("mag")).toDouble(), 1331.7);
        QCOMPARE(left.value(QStringLiteral("light")).toDouble(), 1365.4);
        // A rate of 0 gives null rather than a number of days.
        QVERIFY(left.value(QStringLiteral("temp")).isNull());
        // The default of true makes a missing key fail the check instead of reading as false.
        QCOMPARE(l.value(QStringLiteral("left_recording")).toBool(true), false);
        QStringList flags;
        for (const QJsonValue &a : l.value(QStringLiteral("attention")).toArray()) {
            flags << a.toObject().value(QStringLiteral("flag")).toString();
        }
        // QStringList comparison is ordered, so the flags must also come in this order.
        QCOMPARE(flags, (QStringList{QStringLiteral("battery_low"), QStringLiteral("clock_drift"),
                                     QStringLiteral("not_recording"),
                                     QStringLiteral("incomplete_download"),
                                     QStringLiteral("no_new_data")}));
    }
};

KALVOR_PLAIN_TEST_MAIN(TestGuideReport)
#include "test_guide_report.moc"
