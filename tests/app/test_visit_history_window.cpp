// Logger > Visit history…: the window over a folder of visit records, on the offscreen
// platform. The guide's worked example (three records of logger 1234, taken from the guide
// itself) and small hand-written records; the table's rows, the plots' points and the files
// named as not read are worked out by hand from the records.
#include "app/session/fleet.h"
#include "app/presenters/visit_history_window.h"
#include "support/app_fixture.h"
#include "support/source_tree.h"
#include "support/test_main.h"
#include "support/window_on_model.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <atomic>

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
using namespace QtCharts;
#endif

namespace {

// The three records of the guide's worked example, as the guide prints them.
QStringList guide_records() {
    // The guide is read from the source tree, so these tests follow whatever the guide prints.
    const QString guide = read_source(QStringLiteral("docs/guide.md"));
    // Records are looked for only after this heading. If it is missing, the empty list makes the
    // callers' size check fail.
    const int example = guide.indexOf(QStringLiteral("\n### An example, worked by hand\n"));
    QStringList records;
    if (example < 0) {
        return records;
    }
    // The lazy .*? with dots matching newlines stops each match at the nearest closing fence. The
    // capture runs from the opening brace to the last line before that fence, without its final
    // newline.
    const QRegularExpression fence(QStringLiteral("\n```json\n(\\{\n  \"format\": .*?)\n```\n"),
                                   QRegularExpression::DotMatchesEverythingOption);
    // Starts at the heading, so JSON blocks earlier in the guide are ignored.
    auto it = fence.globalMatch(guide, example);
    // Only the first three fenced records after the heading are taken.
    while (it.hasNext() && records.size() < 3) {
        // Adds back the final newline, which the capture leaves out.
        records << it.next().captured(1) + QLatin1Char('\n');
    }
    return records;
}

// Logger 77, one visit on 1 December: its clock found standing at the end, the record cut
// short, everything on it empty, left recording at 3.71 V.
const char *const kStoppedCutShort = R"({
  "format": "kalvor-drevis-visit",
  "format_version": 1,
  "ended_utc": null,
  "logger": {"id": 77},
  "first_readout": {
    "pc_time_utc": "2026-12-01T09:00:00Z",
    "drift_seconds": -5,
    "voltage_v": 3.71,
    "block_counts": {"acc": 0, "mag": 0, "light": 0, "temp": 0}
  },
  "departure": {"recording": "[1] Active", "device_mode": "0x1B"},
  "last_readout": {
    "clock_running": false,
    "block_counts": {"acc": 0, "mag": 0, "light": 0, "temp": 0}
  },
  "downloads": [],
  "erases": [],
  "clock_settings": []
}
)";

// A format_version above 1 is expected to be named as a later format.
const char *const kLaterFormat =
    R"({"format": "kalvor-drevis-visit", "format_version": 2, "logger": {"id": 5}})";
// No logger object, so no ID.
const char *const kNoId = R"({"format": "kalvor-drevis-visit", "format_version": 1,
  "first_readout": {"pc_time_utc": "2026-12-01T09:00:00Z"}})";
// sensor_number is a string where the reader expects another type.
const char *const kWrongType = R"({"format": "kalvor-drevis-visit", "format_version": 1,
  "logger": {"id": 8}, "first_readout": {"pc_time_utc": "2026-12-01T09:00:00Z"},
  "downloads": [{"sensor_number": "two", "outcome": "complete"}]})";
// Ends inside the logger object, so it is not whole JSON.
const char *const kCutOff = R"({
  "format": "kalvor-drevis-visit",
  "format_version": 1,
  "logger": {"id": 12)";
// Valid JSON without a format field, expected to be named as not a visit record.
const char *const kFleetSummaryLike = R"({"loggers": []})";

// Creates missing parent folders first, which the site/ and backup/ names need. Returns true only
// if every byte was written.
bool write_file(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Gives the x value the plots use for a visit: UTC milliseconds since the Unix epoch, as qreal.
qreal at_ms(int year, int month, int day, int hour, int minute) {
    return static_cast<qreal>(
        QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC).toMSecsSinceEpoch());
}

using Points = QList<QPointF>;

// The points of the plot's series called `name` (the plots of one series: its only one).
Points series_points(VisitHistoryWindow &w, const char *plot, const QString &name = QString()) {
    // A missing plot gives no points rather than failing.
    Points points;
    auto *view = w.findChild<QChartView *>(QLatin1String(plot));
    if (view == nullptr) {
        return points;
    }
    for (QAbstractSeries *s : view->chart()->series()) {
        auto *line = qobject_cast<QLineSeries *>(s);
        // An empty name takes every line series of the plot, joined in the chart's order. Series
        // of other kinds are skipped.
        if (line != nullptr && (name.isEmpty() || line->name() == name)) {
            for (int i = 0; i < line->count(); ++i) {
                points << line->at(i);
            }
        }
    }
    return points;
}

QList<QStringList> table_rows(VisitHistoryWindow &w) {
    QList<QStringList> rows;
    // A missing table gives no rows.
    auto *table = w.findChild<QTableWidget *>(QStringLiteral("history_attention"));
    for (int r = 0; table != nullptr && r < table->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < table->columnCount(); ++c) {
            // An empty cell reads as an empty string, so rows keep their column count.
            row << (table->item(r, c) != nullptr ? table->item(r, c)->text() : QString());
        }
        rows << row;
    }
    return rows;
}

QString label_text(VisitHistoryWindow &w, const char *name) {
    auto *label = w.findChild<QLabel *>(QLatin1String(name));
    // A missing or hidden label reads as an empty string. This is how tests expect no "Not read"
    // line with QString().
    return label != nullptr && label->isVisibleTo(&w) ? label->text() : QString();
}

bool read_through(VisitHistoryWindow &w) {
    // Waits up to 60 s for the reading to finish. Returns false on timeout.
    return wait_until([&] { return !w.reading(); }, 60000);
}

// The first attention row of the guide example, used by two tests.
const QStringList kGuideRow1 = {
    QStringLiteral("1234"), QStringLiteral("Battery low"),
    QStringLiteral("Battery at 3.38 V at the last visit, below 3.40 V."),
    QStringLiteral("Check the battery before the logger goes out again.")};

} // namespace

// Each slot builds its own records in a temporary folder and its own window over them.
class TestVisitHistoryWindow : public QObject {
    Q_OBJECT

private slots:
    // The guide's example with a cut-off record and a file of another kind beside it: the
    // guide's five flags for 1234, in the flags' order, with their reasons and what to do;
    // logger 1234's plots at its three visits; both other files named under the table.
    void guide_example() {
        // Fewer than three means the guide's worked example was not found as expected.
        const QStringList records = guide_records();
        QCOMPARE(records.size(), 3);
        QTemporaryDir dir;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(write_file(
                dir.filePath(QStringLiteral("KalvorDrevis1234_Visit_%1.json").arg(i + 1)),
                records.at(i).toUtf8()));
        }
        // Not whole JSON, so it is named as broken.
        QVERIFY(write_file(dir.filePath(QStringLiteral("cut.json")), kCutOff));
        // Valid JSON but not a visit record.
        QVERIFY(write_file(dir.filePath(QStringLiteral("fleet.json")), kFleetSummaryLike));

        VisitHistoryWindow w(dir.path());
        w.show();
        QVERIFY(read_through(w));

        // Three records of the same logger make three visits of one logger, and that logger needs
        // attention.
        QCOMPARE(label_text(w, "history_state"),
                 QStringLiteral("3 visit(s) of 1 logger(s); 1 need(s) attention."));
        // Five flags for logger 1234, in the window's flag order, each with its reason and what to
        // do.
        const QList<QStringList> expected = {
            kGuideRow1,
            {QStringLiteral("1234"), QStringLiteral("Clock drifts"),
             QStringLiteral("The clock gains 3 s a day since it was last set, more than 2 s."),
             QStringLiteral("Set the clock at the next visit (Set Time and Generate Info file).")},
            {QStringLiteral("1234"), QStringLiteral("Not recording"),
             QStringLiteral("Left in Standby: it records nothing."),
             QStringLiteral("Start recording: Activate/Deactivate Drevis, or kalvor-cli start "
                            "--port PORT")},
            {QStringLiteral("1234"), QStringLiteral("Download incomplete"),
             QStringLiteral("mag was not downloaded whole at the last visit; the rest begins at "
                            "block 2101."),
             QStringLiteral("kalvor-cli download mag --start-block 2101 --port PORT")},
            {QStringLiteral("1234"), QStringLiteral("No new data"),
             QStringLiteral("temp is switched on but recorded no block in the 20 days between "
                            "the last two visits."),
             QStringLiteral("Check the temp sensor's settings at the next visit.")},
        };
        QCOMPARE(table_rows(w), expected);
        // In the order of their paths.
        QCOMPARE(label_text(w, "history_skipped"),
                 QStringLiteral("Not read: cut.json: a broken visit record (not whole JSON); "
                                "fleet.json: not a visit record"));

        // The only logger is the one shown.
        QCOMPARE(w.findChild<QComboBox *>(QStringLiteral("history_logger"))->currentText(),
                 QStringLiteral("1234"));
        const qreal oct1 = at_ms(2026, 10, 1, 8, 0);
        const qreal oct31 = at_ms(2026, 10, 31, 8, 0);
        const qreal nov20 = at_ms(2026, 11, 20, 8, 0);
        // One point per visit, at the visit's PC time.
        QCOMPARE(series_points(w, "history_voltage"),
                 (Points{{oct1, 3.62}, {oct31, 3.58}, {nov20, 3.38}}));
        // first_readout.drift_seconds of each visit.
        QCOMPARE(series_points(w, "history_offset"),
                 (Points{{oct1, -12}, {oct31, 54}, {nov20, 60}}));
        // The first record has no block counts on arrival: its downloads' counts stand in.
        QCOMPARE(series_points(w, "history_blocks", QStringLiteral("acc")),
                 (Points{{oct1, 1200}, {oct31, 4800}, {nov20, 3200}}));
        QCOMPARE(series_points(w, "history_blocks", QStringLiteral("mag")),
                 (Points{{oct1, 1200}, {oct31, 4800}, {nov20, 3250}}));
        QCOMPARE(series_points(w, "history_blocks", QStringLiteral("light")),
                 (Points{{oct1, 1300}, {oct31, 5100}, {nov20, 3400}}));
        QCOMPARE(series_points(w, "history_blocks", QStringLiteral("temp")),
                 (Points{{oct1, 1300}, {oct31, 5100}, {nov20, 0}}));
        // The -0.136 V agrees with a least-squares line through the three voltages, about -0.0045
        // V a day at visit days 0, 30 and 50, times 30.
        QCOMPARE(label_text(w, "history_figures"),
                 QStringLiteral("3 visit(s), the last 2026-11-20 08:00 UTC; battery 3.38 V "
                                "(-0.136 V in 30 days); clock gains 3 s a day"));
    }

    // Two loggers: 77 visited last comes after 1234; choosing its row shows its one visit.
    void choosing_a_row_shows_its_logger() {
        const QStringList records = guide_records();
        QCOMPARE(records.size(), 3);
        QTemporaryDir dir;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(write_file(dir.filePath(QStringLiteral("site/1234_%1.json").arg(i)),
                               records.at(i).toUtf8()));
        }
        // Records in a subfolder are read too.
        QVERIFY(write_file(dir.filePath(QStringLiteral("site/77.json")), kStoppedCutShort));
        VisitHistoryWindow w(dir.path());
        w.show();
        QVERIFY(read_through(w));

        const QList<QStringList> rows = table_rows(w);
        // Five rows for 1234 and two for 77.
        QCOMPARE(rows.size(), 7);
        // Rows are grouped by logger, and 1234 comes first.
        QCOMPARE(rows.at(0), kGuideRow1);
        QCOMPARE(rows.at(5),
                 (QStringList{QStringLiteral("77"), QStringLiteral("Clock stopped"),
                              QStringLiteral("The logger's clock does not run."),
                              QStringLiteral("Set the clock and read the logger again: its time "
                                             "must move.")}));
        QCOMPARE(rows.at(6),
                 (QStringList{QStringLiteral("77"), QStringLiteral("Visit cut short"),
                              QStringLiteral("The last visit's record ends before the visit did."),
                              QStringLiteral("Connect the logger again and check what it was "
                                             "left as.")}));
        auto *combo = w.findChild<QComboBox *>(QStringLiteral("history_logger"));
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), QStringLiteral("1234"));
        QCOMPARE(combo->itemText(1), QStringLiteral("77"));
        // The first logger that needs attention is shown first.
        QCOMPARE(combo->currentText(), QStringLiteral("1234"));

        auto *table = w.findChild<QTableWidget *>(QStringLiteral("history_attention"));
        // Selecting a row of 77 switches the chosen logger and its plots.
        table->selectRow(6);
        QCOMPARE(combo->currentText(), QStringLiteral("77"));
        const qreal dec1 = at_ms(2026, 12, 1, 9, 0);
        // One visit gives one point.
        QCOMPARE(series_points(w, "history_voltage"), (Points{{dec1, 3.71}}));
        QCOMPARE(series_points(w, "history_offset"), (Points{{dec1, -5}}));
        for (const char *sensor : {"acc", "mag", "light", "temp"}) {
            QCOMPARE(series_points(w, "history_blocks", QLatin1String(sensor)),
                     (Points{{dec1, 0}}));
        }
        // With a single visit, no battery trend or clock rate is given.
        QCOMPARE(label_text(w, "history_figures"),
                 QStringLiteral("1 visit(s), the last 2026-12-01 09:00 UTC; battery 3.71 V"));

        // Read again: the same logger stays chosen.
        QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("history_reload")),
                          Qt::LeftButton);
        // The reload keeps both the chosen logger and the rows.
        QVERIFY(read_through(w));
        QCOMPARE(combo->currentText(), QStringLiteral("77"));
        QCOMPARE(table_rows(w).size(), 7);
    }

    // What a folder holds, as the window says it.
    void folders_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<QByteArray>>("contents");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("skipped");

        // An empty folder gives no rows and no "Not read" line.
        QTest::newRow("empty") << QStringList() << QList<QByteArray>()
                               << QStringLiteral("No visit records in this folder.") << 0
                               << QString();
        // A record copied into a second folder is one visit.
        QTest::newRow("a copy counts once")
            << QStringList{QStringLiteral("77.json"), QStringLiteral("backup/77.json")}
            << QList<QByteArray>{kStoppedCutShort, kStoppedCutShort}
            << QStringLiteral("1 visit(s) of 1 logger(s); 1 need(s) attention.") << 2 << QString();
        // notes.txt does not appear in the "Not read" line at all. The three .json files are named
        // in path order with their reasons.
        QTest::newRow("records that cannot be used")
            << QStringList{QStringLiteral("a_future.json"), QStringLiteral("b_noid.json"),
                           QStringLiteral("c_wrong.json"), QStringLiteral("notes.txt")}
            << QList<QByteArray>{kLaterFormat, kNoId, kWrongType, "not looked at"}
            << QStringLiteral("No visit records in this folder.") << 0
            << QStringLiteral("Not read: a_future.json: a visit record of a later format; "
                              "b_noid.json: a visit record without the logger's ID; "
                              "c_wrong.json: a broken visit record (downloads[0].sensor_number)");
        // A broken file does not stop the good record beside it from being read.
        QTest::newRow("a broken one beside a good one")
            << QStringList{QStringLiteral("77.json"), QStringLiteral("x.json")}
            << QList<QByteArray>{kStoppedCutShort, "{\"format\": \"kalvor-drevis-visit\", "}
            << QStringLiteral("1 visit(s) of 1 logger(s); 1 need(s) attention.") << 2
            << QStringLiteral("Not read: x.json: a broken visit record (not whole JSON)");
    }
    void folders() {
        QFETCH(QStringList, names);
        QFETCH(QList<QByteArray>, contents);
        QFETCH(QString, state);
        QFETCH(int, rows);
        QFETCH(QString, skipped);
        QTemporaryDir dir;
        for (int i = 0; i < names.size(); ++i) {
            // write_file creates subfolders such as backup/ as needed.
            QVERIFY(write_file(dir.filePath(names.at(i)), contents.at(i)));
        }
        VisitHistoryWindow w(dir.path());
        w.show();
        QVERIFY(read_through(w));
        QCOMPARE(label_text(w, "history_state"), state);
        QCOMPARE(table_rows(w).size(), rows);
        QCOMPARE(label_text(w, "history_skipped"), skipped);
    }

    void missing_folder() {
        QTemporaryDir dir;
        // The folder does not exist. The window must still finish reading and say so.
        VisitHistoryWindow w(dir.filePath(QStringLiteral("not-there")));
        w.show();
        QVERIFY(read_through(w));
        QCOMPARE(label_text(w, "history_state"), QStringLiteral("The folder was not found."));
        QCOMPARE(table_rows(w).size(), 0);
        QVERIFY(series_points(w, "history_voltage").isEmpty());
    }

    // Many records are read away from the window's thread: it says so, stays usable, and
    // closing it while it reads ends the reading.
    void reading_many_records() {
        QTemporaryDir dir;
        const QByteArray one(kStoppedCutShort);
        // Logger IDs 100 + i % 20 with day i / 20 give 20 loggers of 30 visits each. For logger k
        // the visits fall on days 0 to 29, since i = k + 20j gives day j.
        for (int i = 0; i < 600; ++i) {
            QByteArray record = one;
            record.replace("\"id\": 77", QByteArray("\"id\": ") + QByteArray::number(100 + i % 20));
            record.replace("2026-12-01T09:00:00Z",
                           QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC)
                               .addDays(i / 20)
                               .toString(Qt::ISODate)
                               .toLatin1());
            QVERIFY(write_file(dir.filePath(QStringLiteral("r%1.json").arg(i)), record));
        }
        {
            // Destroyed at the end of this block while still reading. This exercises ending the
            // reading when the window closes.
            VisitHistoryWindow closed_early(dir.path());
            closed_early.show();
            // Still reading right after show: the reading runs off the window's thread.
            QVERIFY(closed_early.reading());
            QCOMPARE(label_text(closed_early, "history_state"),
                     QStringLiteral("Reading the visit records\u2026"));
        }
        VisitHistoryWindow w(dir.path());
        w.show();
        QVERIFY(w.reading());
        // Reload stays disabled until the reading ends.
        QVERIFY(!w.findChild<QPushButton *>(QStringLiteral("history_reload"))->isEnabled());
        QVERIFY(read_through(w));
        QVERIFY(w.findChild<QPushButton *>(QStringLiteral("history_reload"))->isEnabled());
        QCOMPARE(label_text(w, "history_state"),
                 QStringLiteral("600 visit(s) of 20 logger(s); 20 need(s) attention."));
        QCOMPARE(w.findChild<QComboBox *>(QStringLiteral("history_logger"))->count(), 20);
        // The chosen logger's 30 visits give 30 points.
        QCOMPARE(series_points(w, "history_voltage").size(), 30);
    }

    // On a screen smaller than its designed 960 x 640 (the offscreen screen is 800 x 600) the
    // window takes what the screen has, and its plots stay visible.
    void fits_a_small_screen() {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // A precondition: on a larger screen this test would prove nothing.
        QVERIFY2(screen.width() < 960 || screen.height() < 640,
                 qPrintable(QStringLiteral("%1 x %2").arg(screen.width()).arg(screen.height())));
        QTemporaryDir dir;
        QVERIFY(write_file(dir.filePath(QStringLiteral("77.json")), kStoppedCutShort));
        VisitHistoryWindow w(dir.path());
        w.show();
        QVERIFY(read_through(w));
        QVERIFY(w.width() <= screen.width());
        QVERIFY(w.height() <= screen.height());
        for (const char *plot : {"history_voltage", "history_offset", "history_blocks"}) {
            auto *view = w.findChild<QChartView *>(QLatin1String(plot));
            QVERIFY(view->isVisible());
            // A plot squeezed below these sizes counts as unusable.
            QVERIFY(view->width() >= 200);
            QVERIFY(view->height() >= 150);
        }
    }

    // The visit under way in the window has no end in its record until the logger is
    // disconnected: its own history shows it under way, not cut short. The same record read
    // with no visit open (a report, another PC) stays cut short; after Disconnect it ended.
    void the_running_visit_is_under_way() {
        ModelWindowFixture f;
        f.make_window();
        QTemporaryDir dir;
        // The folder prompt returns the temporary folder without showing a dialog.
        f.w->choose_folder = [&dir](const QString &) { return dir.path(); };
        // Choosing the data folder also decides where the visit records and the history go.
        f.w->findChild<QAction *>(QStringLiteral("actionDataFolder"))->trigger();
        f.plug(1235, {0, 0, 0, 5, 0});
        f.connect_window();
        f.w->logger_menu->keep_record_action->trigger();
        // With the record on, the visit already has a file that the history can read.
        QVERIFY(!f.w->logger().record_path().isEmpty());
        // Reads the history window that is a child of the main window and returns the flag column
        // of logger 1235's rows. "<no reading>" stands for a missing window or a reading that
        // never finished.
        const auto flags_of_1235 = [&f] {
            QStringList flags;
            VisitHistoryWindow *history = f.w->findChild<VisitHistoryWindow *>();
            if (history == nullptr || !read_through(*history)) {
                return QStringList{QStringLiteral("<no reading>")};
            }
            for (const QStringList &row : table_rows(*history)) {
                if (row.value(0) == QLatin1String("1235")) {
                    flags << row.value(1);
                }
            }
            return flags;
        };
        auto *action = f.w->findChild<QAction *>(QStringLiteral("actionVisitHistory"));
        action->trigger();
        QStringList flags = flags_of_1235();
        QVERIFY2(flags.contains(QStringLiteral("Visit under way")), qPrintable(flags.join('|')));
        QVERIFY2(!flags.contains(QStringLiteral("Visit cut short")), qPrintable(flags.join('|')));

        // Never set, so the reading below runs to the end.
        const std::atomic<bool> cancel{false};
        // Read with no visit open, the same file has no end time and counts as cut short.
        const HistoryReading elsewhere =
            read_visit_history(dir.path(), kalvor::HistoryLimits(), cancel);
        QCOMPARE(elsewhere.loggers.size(), 1);
        QVERIFY(!elsewhere.loggers.first().visit_under_way);
        QVERIFY(std::any_of(elsewhere.loggers.first().attention.begin(),
                            elsewhere.loggers.first().attention.end(),
                            [](const kalvor::Attention &a) {
                                return a.flag == kalvor::AttentionFlag::VisitCutShort;
                            }));

        // After disconnecting, the record has its end, so neither flag appears.
        f.disconnect_anyway();
        action->trigger();
        flags = flags_of_1235();
        QVERIFY2(!flags.contains(QStringLiteral("Visit under way")), qPrintable(flags.join('|')));
        QVERIFY2(!flags.contains(QStringLiteral("Visit cut short")), qPrintable(flags.join('|')));
        // Makes sure the empty flag list above came from a real reading.
        QVERIFY(!flags.contains(QStringLiteral("<no reading>")));
        f.reset();
    }

    // Logger > Visit history… opens the window over the folder the visit records go to; a
    // second time it is the same window.
    void logger_menu_opens_it() {
        FixedClock clock;
        QStringList opened;
        // opened collects what the test window opens.
        std::unique_ptr<GUI_C> main = make_test_window(clock, &opened);
        QTemporaryDir dir;
        QVERIFY(write_file(dir.filePath(QStringLiteral("77.json")), kStoppedCutShort));
        // The history is over the data folder the user chose.
        main->choose_folder = [&dir](const QString &) { return dir.path(); };
        main->findChild<QAction *>(QStringLiteral("actionDataFolder"))->trigger();
        auto *action = main->findChild<QAction *>(QStringLiteral("actionVisitHistory"));
        QVERIFY(action != nullptr);
        QCOMPARE(action->text(), QStringLiteral("Visit history\u2026"));
        QVERIFY(action->isEnabled());
        action->trigger();
        QList<VisitHistoryWindow *> windows = main->findChildren<VisitHistoryWindow *>();
        QCOMPARE(windows.size(), 1);
        // The window reads the folder the user chose.
        QCOMPARE(windows.first()->folder(), dir.path());
        QVERIFY(windows.first()->isVisible());
        QVERIFY(windows.first()->isWindow());
        // A separate window that is not modal, so the main window stays usable.
        QVERIFY(!windows.first()->isModal());
        QVERIFY(read_through(*windows.first()));
        // The two rows of logger 77's cut-short, stopped-clock record.
        QCOMPARE(table_rows(*windows.first()).size(), 2);
        // A second trigger reuses the window, and that window reads the folder again.
        action->trigger();
        QCOMPARE(main->findChildren<VisitHistoryWindow *>().size(), 1);
        QVERIFY(read_through(*windows.first()));
        // Closed, it is gone (deleted when the deferred deletes run).
        QPointer<VisitHistoryWindow> history = windows.first();
        history->close();
        // Runs the pending deferred deletes now. The QPointer turns null once the window is really
        // deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(history.isNull());
    }
};

KALVOR_TEST_MAIN(TestVisitHistoryWindow)
#include "test_visit_history_window.moc"
