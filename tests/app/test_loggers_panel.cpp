// Logger > Loggers panel against several loggers at once: each port a logger model in
// process (ModelLine in its row's session thread), the port list and the opener given by the
// test.
#include "app/presenters/logger_menu.h"
#include "app/presenters/loggers_panel.h"
#include "app/session/fleet.h"
#include "device/data_file.h"
#include "sim/logger_emulator.h"
#include "support/app_fixture.h"
#include "support/box_watcher.h"
#include "support/file_fixtures.h"
#include "support/model_line.h"
#include "support/panel_fixture.h"
#include "support/test_main.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <algorithm>

using kalvor::sim::Fault;

namespace {

const QString kStamp = QStringLiteral("20231114221320"); // FixedClock's

QString file_of(quint32 id, const char *kind) {
    return kalvor::documents_folder() + "/KalvorDrevis" + QString::number(id) + kind + kStamp;
}

kalvor::sim::Options logger(quint32 id, std::array<quint32, 5> counts, Fault fault = Fault::None,
                            int fault_arg = 0) {
    return panel_logger(id, counts, fault, fault_arg);
}

// The CSV's rows after its header, each split at its commas (no field here holds one).
QList<QStringList> csv_rows(const QString &path) {
    QList<QStringList> rows;
    QString text = QString::fromUtf8(read_file(path));
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        rows << line.split(QLatin1Char(','));
    }
    return rows;
}

} // namespace

class TestLoggersPanel : public QObject, public PanelFixture {
    Q_OBJECT

    QStringList port_texts() const {
        QStringList texts;
        for (int i = 0; i < w->ui->Port->count(); ++i) {
            texts << w->ui->Port->itemText(i);
        }
        return texts;
    }
    bool download_all(LoggersPanel *panel) { return run(panel, panel->download_button()); }

private slots:
    void init() { PanelFixture::init(); }
    void cleanup() { PanelFixture::cleanup(); }

    // Closed by default and remembered: the window keeps its designed size until the panel
    // opens, then grows to the right by it, the designed central widget exactly where and as
    // large as it was; after a rebuild (Disconnect) too; closed again, it is as designed.
    void the_window_grows_by_the_panel() {
        QVERIFY(w->loggers_panel_action != nullptr);
        QVERIFY(w->loggers_panel_action->isCheckable());
        QVERIFY(!w->loggers_panel_action->isChecked());
        QVERIFY(w->loggers_dock == nullptr);
        QCOMPARE(w->size(), QSize(709, 819));
        const QRect central = w->centralWidget()->geometry();

        LoggersPanel *panel = open_panel({});
        QVERIFY(panel != nullptr);
        QCoreApplication::processEvents();
        QVERIFY(w->loggers_dock->isVisible());
        QCOMPARE(w->centralWidget()->geometry(), central);
        QVERIFY(w->width() > 709 + 200);
        QCOMPARE(w->height(), 819);
        QCOMPARE(w->loggers_dock->geometry().left() > central.right(), true);
        QVERIFY(QSettings(QStringLiteral("Kalvor"), QStringLiteral("KalvorDrevis"))
                    .value(QStringLiteral("window/loggers_panel"))
                    .toBool());

        plug(QStringLiteral("W"), logger(1401, {0, 0, 0, 1, 0}));
        connect_to(*w, QStringLiteral("W"));
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        boxes = std::make_unique<BoxWatcher>(QList<QMessageBox::StandardButton>{QMessageBox::Yes});
        QTest::mouseClick(w->ui->Connect_Disconnect, Qt::LeftButton); // a rebuild
        QCOMPARE(w->Status, QStringLiteral("Not Connected"));
        QCoreApplication::processEvents();
        QVERIFY(w->loggers_panel_action->isChecked());
        QCOMPARE(w->centralWidget()->geometry(), central);

        w->loggers_panel_action->setChecked(false);
        QCoreApplication::processEvents();
        QVERIFY(!w->loggers_dock->isVisible());
        QCOMPARE(w->size(), QSize(709, 819));
        QCOMPARE(w->centralWidget()->geometry(), central);
        QVERIFY(!QSettings(QStringLiteral("Kalvor"), QStringLiteral("KalvorDrevis"))
                     .value(QStringLiteral("window/loggers_panel"))
                     .toBool());

        // Remembered open: a new window opens with it.
        w->loggers_panel_action->setChecked(true);
        w.reset();
        w = make_test_window(clock, &opened);
        QVERIFY(w->loggers_panel_action->isChecked());
        QVERIFY(w->loggers_dock != nullptr);
        QVERIFY(w->loggers_dock->isVisible());
        QCOMPARE(w->centralWidget()->geometry(), central);
    }

    // One row per port where a logger answers, with its facts; a port that streams text,
    // one that does not answer and one that cannot be opened are not listed.
    void lists_the_loggers() {
        kalvor::sim::Options a = logger(1301, {2, 0, 0, 3, 0});
        a.state.recording_state = 1;
        a.state.voltage = 181; // 3.62 V
        plug(QStringLiteral("A"), a);
        kalvor::sim::Options b = logger(1302, {0, 7, 0, 0, 11});
        b.state.clock = 700000000 + 53315200 + 41; // 41 s ahead of the test's clock
        plug(QStringLiteral("B"), b);
        plug(QStringLiteral("C"), logger(1303, {0, 0, 0, 5, 0}, Fault::BadBlockCrc, 3));
        plug(QStringLiteral("T"), logger(1304, {1, 0, 0, 0, 0}, Fault::StreamingText));
        plug(QStringLiteral("S"), logger(1305, {1, 0, 0, 0, 0}, Fault::Silent));
        LoggersPanel *panel = open_panel({"A", "T", "B", "gone", "S", "C"});
        QVERIFY(panel != nullptr);
        QCOMPARE(row_count(panel), 3);
        // ID, port, state, voltage, clock, blocks (acc / mag / light / temp).
        const QList<QStringList> expected = {
            {"1301", "A", "recording", "3.62 V", "1 year 8 months behind", "2 / 0 / 3 / 0"},
            {"1302", "B", "Standby", "3.60 V", "41 s ahead", "0 / 7 / 0 / 11"},
            {"1303", "C", "Standby", "3.60 V", "1 year 8 months behind", "0 / 0 / 5 / 0"},
        };
        for (int i = 0; i < expected.size(); ++i) {
            for (int c = 0; c < expected[i].size(); ++c) {
                QCOMPARE(cell(panel, i, c), expected[i][c]);
            }
            QCOMPARE(cell(panel, i, LoggersPanel::ColOutcome), QString());
        }
        QVERIFY(panel->download_button()->isEnabled());
        QVERIFY(!panel->stop_button()->isEnabled());
        QCOMPARE(boxes->boxes.size(), 0);
    }

    // "Download all loggers": every logger's downloads at once, each in the window's files;
    // the two good ones byte-exact and complete, the one with a bad block incomplete with
    // its continue point; each with its visit record; one fleet summary for all.
    void downloads_every_logger_at_once() {
        w->logger_menu->keep_record_action->setChecked(true);
        plug(QStringLiteral("A"), logger(1301, {2, 0, 0, 3, 0}));
        plug(QStringLiteral("B"), logger(1302, {0, 0, 0, 4, 1}));
        // C's block 3 comes damaged once, then whole: the panel's one try fails on it, the
        // window's Continue gets it.
        plug(QStringLiteral("C"), logger(1303, {0, 0, 0, 5, 0}, Fault::FlakyBlockCrc, 3));
        LoggersPanel *panel = open_panel({"A", "B", "C"});
        QVERIFY(panel != nullptr);
        QCOMPARE(row_count(panel), 3);
        QVERIFY(download_all(panel));

        QCOMPARE(read_file(file_of(1301, "_Acc_Data_") + ".bin"),
                 expected_data_file(1, 1, 2, 1301));
        QCOMPARE(read_file(file_of(1301, "_Light_Data_") + ".bin"),
                 expected_data_file(4, 1, 3, 1301));
        QCOMPARE(read_file(file_of(1302, "_Light_Data_") + ".bin"),
                 expected_data_file(4, 1, 4, 1302));
        QCOMPARE(read_file(file_of(1302, "_Temp_Data_") + ".bin"),
                 expected_data_file(5, 1, 1, 1302));
        QCOMPARE(read_file(file_of(1303, "_Light_Data_") + ".bin"),
                 expected_data_file(4, 1, 2, 1303));
        QCOMPARE(cell(panel, row_of(panel, "A"), LoggersPanel::ColOutcome),
                 QStringLiteral("Complete"));
        QCOMPARE(cell(panel, row_of(panel, "B"), LoggersPanel::ColOutcome),
                 QStringLiteral("Complete"));
        QCOMPARE(cell(panel, row_of(panel, "C"), LoggersPanel::ColOutcome),
                 QStringLiteral("Light incomplete, continue from block 3"));

        const QJsonObject c_record =
            QJsonDocument::fromJson(read_file(file_of(1303, "_Visit_") + ".json")).object();
        const QJsonArray c_downloads = c_record["downloads"].toArray();
        QCOMPARE(c_downloads.size(), 1);
        QCOMPARE(c_downloads[0].toObject()["outcome"].toString(), QStringLiteral("incomplete"));
        QCOMPARE(c_downloads[0].toObject()["blocks_saved"].toInt(), 2);
        QCOMPARE(c_downloads[0].toObject()["next_block"].toInt(), 3);
        QVERIFY(!c_record["ended_utc"].isNull());
        const QJsonObject a_record =
            QJsonDocument::fromJson(read_file(file_of(1301, "_Visit_") + ".json")).object();
        QCOMPARE(a_record["downloads"].toArray().size(), 2);

        // The fleet summary: one row per logger, in the panel's order, as kalvor-cli writes it.
        QVERIFY(!panel->fleet_summary_path().isEmpty());
        QCOMPARE(panel->fleet_summary_path(),
                 kalvor::documents_folder() + "/KalvorDrevis_Fleet_" + kStamp + ".csv");
        QVERIFY(panel->status_text().startsWith(
            QStringLiteral("Download all loggers: 2 of 3 logger(s) complete. Fleet summary: ")));
        const QList<QStringList> rows = csv_rows(panel->fleet_summary_path());
        QCOMPARE(rows.size(), 4);
        const int port = rows[0].indexOf(QStringLiteral("port"));
        const int id = rows[0].indexOf(QStringLiteral("id"));
        const int worst = rows[0].indexOf(QStringLiteral("worst_outcome"));
        const int record = rows[0].indexOf(QStringLiteral("record"));
        const QList<QStringList> expected = {
            {"A", "1301", "complete"}, {"B", "1302", "complete"}, {"C", "1303", "incomplete"}};
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(rows[i + 1][port], expected[i][0]);
            QCOMPARE(rows[i + 1][id], expected[i][1]);
            QCOMPARE(rows[i + 1][worst], expected[i][2]);
            QCOMPARE(
                rows[i + 1][record],
                QDir::toNativeSeparators(file_of(expected[i][1].toUInt(), "_Visit_") + ".json"));
        }
        QCOMPARE(boxes->boxes.size(), 0);

        // C's visit goes on in the window: chosen, its session handed over with its port
        // open (the same logger, not opened again), Continue finishes its light file and its
        // record.
        const LoggerSession *c_session = panel->rows().row(QStringLiteral("C"));
        const int opens = opens_of(QStringLiteral("C"));
        const QRect at = cell_rect(panel, row_of(panel, "C"), LoggersPanel::ColId);
        QTest::mouseClick(panel->table()->viewport(), Qt::LeftButton, {}, at.center());
        QVERIFY(wait_until([this] { return w->Status == QLatin1String("Connected"); }, 30000));
        QCOMPARE(w->ui->device_vl_id->text(), QStringLiteral("1303"));
        QCOMPARE(&w->logger(), c_session);
        QCOMPARE(opens_of(QStringLiteral("C")), opens);
        QVERIFY(w->logger_menu->continue_button->isVisible());
        QTest::mouseClick(w->logger_menu->continue_button, Qt::LeftButton);
        QVERIFY(wait_until([this] { return !w->download_running(); }, 60000));
        QCOMPARE(read_file(file_of(1303, "_Light_Data_") + ".bin"),
                 expected_data_file(4, 1, 5, 1303));
        QVERIFY(!w->logger_menu->continue_button->isVisible());
        const QJsonArray c_after =
            QJsonDocument::fromJson(read_file(file_of(1303, "_Visit_") + ".json"))
                .object()["downloads"]
                .toArray();
        QCOMPARE(c_after.size(), 2);
        QCOMPARE(c_after[1].toObject()["first_block"].toInt(), 3);
        QCOMPARE(c_after[1].toObject()["outcome"].toString(), QStringLiteral("complete"));
        QCOMPARE(boxes->boxes.size(), 0);
    }

    // Listed again after a Refresh, each logger goes on with its visit: what it holds whole
    // is not fetched again, and what it left is finished in the same file.
    void a_refresh_keeps_each_loggers_visit() {
        w->logger_menu->keep_record_action->setChecked(true);
        plug(QStringLiteral("A"), logger(1301, {0, 0, 0, 3, 0}));
        plug(QStringLiteral("C"), logger(1303, {0, 0, 0, 5, 0}, Fault::BadBlockCrc, 3));
        LoggersPanel *panel = open_panel({"A", "C"});
        QVERIFY(panel != nullptr);
        QVERIFY(download_all(panel));
        QCOMPARE(read_file(file_of(1303, "_Light_Data_") + ".bin"),
                 expected_data_file(4, 1, 2, 1303));

        // C is mended and both come back on each other's port.
        plug(QStringLiteral("A"), logger(1303, {0, 0, 0, 5, 0}));
        plug(QStringLiteral("C"), logger(1301, {0, 0, 0, 3, 0}));
        QTest::mouseClick(panel->refresh_button(), Qt::LeftButton);
        QVERIFY(wait_until([panel] { return !panel->rows().probing(); }, 60000));
        QCOMPARE(row_count(panel), 2);
        QVERIFY(download_all(panel));
        QCOMPARE(cell(panel, row_of(panel, "A"), LoggersPanel::ColOutcome),
                 QStringLiteral("Complete"));
        QCOMPARE(cell(panel, row_of(panel, "C"), LoggersPanel::ColOutcome),
                 QStringLiteral("Complete"));
        const QDir documents(kalvor::documents_folder());
        QCOMPARE(documents.entryList({QStringLiteral("KalvorDrevis1301_Light_*")}).size(), 1);
        QCOMPARE(documents.entryList({QStringLiteral("KalvorDrevis1303_Light_*")}).size(), 1);
        QCOMPARE(read_file(file_of(1301, "_Light_Data_") + ".bin"),
                 expected_data_file(4, 1, 3, 1301));
        QCOMPARE(read_file(file_of(1303, "_Light_Data_") + ".bin"),
                 expected_data_file(4, 1, 5, 1303));
        const QJsonArray a_downloads =
            QJsonDocument::fromJson(read_file(file_of(1301, "_Visit_") + ".json"))
                .object()["downloads"]
                .toArray();
        QCOMPARE(a_downloads.size(), 1);
        const QJsonArray c_downloads =
            QJsonDocument::fromJson(read_file(file_of(1303, "_Visit_") + ".json"))
                .object()["downloads"]
                .toArray();
        QCOMPARE(c_downloads.size(), 2);
        QCOMPARE(c_downloads[1].toObject()["first_block"].toInt(), 3);
    }

    // A logger unplugged mid-visit is marked in its row, its record holds the blocks saved
    // and an unended visit; the others finish.
    void an_unplugged_logger_is_marked_and_the_others_finish() {
        w->logger_menu->keep_record_action->setChecked(true);
        plug(QStringLiteral("A"), logger(1301, {0, 0, 0, 3, 0}));
        plug(QStringLiteral("B"), logger(1302, {0, 0, 0, 5, 0}, Fault::DropLineAfterBlocks, 2));
        plug(QStringLiteral("C"), logger(1303, {0, 0, 0, 4, 0}));
        LoggersPanel *panel = open_panel({"A", "B", "C"});
        QVERIFY(panel != nullptr);
        QCOMPARE(row_count(panel), 3);
        QVERIFY(download_all(panel));

        QCOMPARE(read_file(file_of(1301, "_Light_Data_") + ".bin"),
                 expected_data_file(4, 1, 3, 1301));
        QCOMPARE(read_file(file_of(1303, "_Light_Data_") + ".bin"),
                 expected_data_file(4, 1, 4, 1303));
        QCOMPARE(read_file(file_of(1302, "_Light_Data_") + ".bin"),
                 expected_data_file(4, 1, 2, 1302));
        QCOMPARE(cell(panel, row_of(panel, "A"), LoggersPanel::ColOutcome),
                 QStringLiteral("Complete"));
        QCOMPARE(cell(panel, row_of(panel, "C"), LoggersPanel::ColOutcome),
                 QStringLiteral("Complete"));
        QCOMPARE(cell(panel, row_of(panel, "B"), LoggersPanel::ColOutcome),
                 QStringLiteral("Port lost, the visit was cut short: Light incomplete, continue "
                                "from block 3"));
        const QJsonObject b_record =
            QJsonDocument::fromJson(read_file(file_of(1302, "_Visit_") + ".json")).object();
        QVERIFY(b_record["ended_utc"].isNull());
        const QJsonArray downloads = b_record["downloads"].toArray();
        QCOMPARE(downloads.size(), 1);
        QCOMPARE(downloads[0].toObject()["blocks_saved"].toInt(), 2);
        QCOMPARE(downloads[0].toObject()["cause"].toString(), QStringLiteral("port_lost"));

        const QList<QStringList> rows = csv_rows(panel->fleet_summary_path());
        QCOMPARE(rows.size(), 4);
        const int attention = rows[0].indexOf(QStringLiteral("needs_attention"));
        QVERIFY(rows[2][attention].contains(QStringLiteral("visit_cut_short")));
        QCOMPARE(rows[1][attention], QString());
        QCOMPARE(rows[3][attention], QString());
    }

    // Stop, on loggers on real ports (pseudo-terminals) at a line's pace: every logger ends
    // after its current block, its file holds whole blocks up to its continue point, its
    // record says so, and no row goes on.
    void stop_ends_every_logger_after_its_block() {
        w->logger_menu->keep_record_action->setChecked(true);
        w->open_line = kalvor::ops::open_serial_line;
        std::vector<std::unique_ptr<kalvor::sim::LoggerEmulator>> loggers;
        QStringList names;
        for (quint32 id : {1501u, 1502u, 1503u}) {
            auto e = std::make_unique<kalvor::sim::LoggerEmulator>();
            QVERIFY(e->start());
            kalvor::sim::LoggerState s = e->state();
            s.serial_number = id;
            s.block_counts = {0, 0, 0, 60, 0};
            e->set_state(s);
            names << e->port_name();
            loggers.push_back(std::move(e));
        }
        LoggersPanel *panel = open_panel(names);
        QVERIFY(panel != nullptr);
        QCOMPARE(row_count(panel), 3);
        QSignalSpy ended(panel, &LoggersPanel::run_finished);
        QTest::mouseClick(panel->download_button(), Qt::LeftButton);
        QVERIFY(panel->stop_button()->isEnabled());
        QVERIFY(!panel->download_button()->isEnabled());
        QVERIFY(!panel->refresh_button()->isEnabled());
        // Each logger has saved a block or more: its progress shows it.
        QVERIFY(every_row_saved_a_block(panel));
        // Each row shows its own progress.
        const QRegularExpression shown(QStringLiteral("^Light [1-9][0-9]* of 60$"));
        QVERIFY(wait_until(
            [&] {
                for (const QString &port : names) {
                    if (!shown.match(cell(panel, row_of(panel, port), LoggersPanel::ColProgress))
                             .hasMatch()) {
                        return false;
                    }
                }
                return true;
            },
            60000));
        QTest::mouseClick(panel->stop_button(), Qt::LeftButton);
        QVERIFY(wait_until([&ended] { return ended.count() > 0; }, 60000));
        for (int i = 0; i < 3; ++i) {
            const quint32 id = 1501 + static_cast<quint32>(i);
            const LoggerSession *row = panel->rows().row(names[i]);
            QVERIFY(row != nullptr);
            QCOMPARE(row->last.outcome, SessionOutcome::Stopped);
            const kalvor::ops::SensorRun *light = nullptr;
            for (const kalvor::ops::SensorRun &run : row->last.runs) {
                if (run.plan.sensor == kalvor::SensorLight) {
                    light = &run;
                }
            }
            QVERIFY(light != nullptr);
            QCOMPARE(light->outcome, kalvor::ops::SensorOutcome::Stopped);
            const quint32 next = light->next_block;
            QVERIFY2(next >= 2 && next <= 60, qPrintable(QString::number(next)));
            QCOMPARE(cell(panel, row_of(panel, names[i]), LoggersPanel::ColOutcome),
                     QStringLiteral("Stopped: Light stopped, continue from block %1").arg(next));
            const QStringList files =
                QDir(kalvor::documents_folder())
                    .entryList({QStringLiteral("KalvorDrevis%1_Light_Data_*").arg(id)});
            QCOMPARE(files.size(), 1);
            QCOMPARE(read_file(kalvor::documents_folder() + "/" + files.first()),
                     expected_data_file(4, 1, next - 1, id));
            const QStringList records =
                QDir(kalvor::documents_folder())
                    .entryList({QStringLiteral("KalvorDrevis%1_Visit_*").arg(id)});
            QCOMPARE(records.size(), 1);
            const QJsonObject record =
                QJsonDocument::fromJson(
                    read_file(kalvor::documents_folder() + "/" + records.first()))
                    .object();
            const QJsonObject download = record["downloads"].toArray()[0].toObject();
            QCOMPARE(download["outcome"].toString(), QStringLiteral("stopped"));
            QCOMPARE(download["blocks_saved"].toInt(), static_cast<int>(next - 1));
            QCOMPARE(download["next_block"].toInt(), static_cast<int>(next));
        }
        QVERIFY(!panel->stop_button()->isEnabled());
        QVERIFY(panel->download_button()->isEnabled());
        panel->rows().list_ports = [] { return QStringList(); };
        QTest::mouseClick(panel->refresh_button(), Qt::LeftButton); // let go of the ports
        QVERIFY(wait_until([panel] { return !panel->rows().probing(); }, 60000));
    }

    // The window closed while every logger downloads: each ends after its current block,
    // its file holding whole blocks only, and its record what was saved.
    void closing_the_window_mid_run_leaves_whole_blocks() {
        w->logger_menu->keep_record_action->setChecked(true);
        w->open_line = kalvor::ops::open_serial_line;
        std::vector<std::unique_ptr<kalvor::sim::LoggerEmulator>> loggers;
        QStringList names;
        for (quint32 id : {1601u, 1602u}) {
            auto e = std::make_unique<kalvor::sim::LoggerEmulator>();
            QVERIFY(e->start());
            kalvor::sim::LoggerState s = e->state();
            s.serial_number = id;
            s.block_counts = {0, 0, 0, 60, 0};
            e->set_state(s);
            names << e->port_name();
            loggers.push_back(std::move(e));
        }
        LoggersPanel *panel = open_panel(names);
        QVERIFY(panel != nullptr);
        QCOMPARE(row_count(panel), 2);
        QTest::mouseClick(panel->download_button(), Qt::LeftButton);
        QVERIFY(every_row_saved_a_block(panel));
        w.reset();
        for (quint32 id : {1601u, 1602u}) {
            const QString wrong = stopped_light_download(id, 60);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
    }

    // Closing the panel ends its loggers' sessions: no row is left and every port it had
    // open is closed; Connect in the window on one of them opens it anew and reads its logger.
    void closing_the_panel_closes_its_loggers_ports() {
        const QStringList names{"A", "B", "C"};
        for (int i = 0; i < names.size(); ++i) {
            plug(names[i], logger(1301 + static_cast<quint32>(i), {0, 0, 0, 3, 0}));
        }
        LoggersPanel *panel = open_panel(names);
        QVERIFY(panel != nullptr);
        QCOMPARE(row_count(panel), 3);
        for (const QString &port : names) {
            QCOMPARE(lines_open(port), 1);
        }
        w->loggers_panel_action->setChecked(false);
        QVERIFY(all_lines_closed(names));
        QVERIFY(panel->rows().rows().empty());
        QCOMPARE(row_count(panel), 0);

        const int opens = opens_of(QStringLiteral("B"));
        connect_to(*w, QStringLiteral("B"));
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        QCOMPARE(w->ui->device_vl_id->text(), QStringLiteral("1302"));
        QCOMPARE(opens_of(QStringLiteral("B")), opens + 1);
        QCOMPARE(lines_open(QStringLiteral("B")), 1);
        QCOMPARE(lines_open(QStringLiteral("A")), 0);
        QCOMPARE(boxes->boxes.size(), 0);
    }

    // The panel closed during "Download all loggers": each logger ends after its current
    // block (its file holds whole blocks, its record says the download stopped there), then
    // every port closes.
    void closing_the_panel_mid_run_ends_each_logger_after_its_block() {
        w->logger_menu->keep_record_action->setChecked(true);
        pace(10); // a block takes real time: the run is still under way when the panel closes
        const QStringList names{"A", "B", "C"};
        for (int i = 0; i < names.size(); ++i) {
            plug(names[i], logger(1701 + static_cast<quint32>(i), {0, 0, 0, 200, 0}));
        }
        LoggersPanel *panel = open_panel(names);
        QVERIFY(panel != nullptr);
        QCOMPARE(row_count(panel), 3);
        QSignalSpy ended(panel, &LoggersPanel::run_finished);
        QTest::mouseClick(panel->download_button(), Qt::LeftButton);
        QVERIFY(every_row_saved_a_block(panel));
        w->loggers_panel_action->setChecked(false);
        QVERIFY(wait_until([&ended] { return ended.count() > 0; }, 120000));
        QVERIFY(all_lines_closed(names));
        QVERIFY(panel->rows().rows().empty());
        QCOMPARE(row_count(panel), 0);
        for (quint32 id : {1701u, 1702u, 1703u}) {
            const QString wrong = stopped_light_download(id, 200);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
        QCOMPARE(boxes->boxes.size(), 0);
    }

    // With finding loggers on, the window's list reads "port (logger ID)": choosing a row
    // selects the port's own entry by its name and adds no plain one beside it.
    void choosing_a_row_finds_the_labelled_entry() {
        plug(QStringLiteral("A"), logger(1301, {2, 0, 0, 3, 0}));
        plug(QStringLiteral("B"), logger(1302, {0, 0, 0, 4, 1}));
        w->list_ports = [] {
            QList<kalvor::ops::PortEntry> entries;
            for (const char *name : {"A", "B"}) {
                kalvor::ops::PortEntry e;
                e.name = QLatin1String(name);
                entries << e;
            }
            return entries;
        };
        w->find_loggers_action->trigger();
        QVERIFY(wait_until([this] { return !w->probing_ports(); }, 60000));
        const QStringList labelled{"A (logger 1301)", "B (logger 1302)"};
        QCOMPARE(port_texts(), labelled);
        LoggersPanel *panel = open_panel({"A", "B"});
        QVERIFY(panel != nullptr);
        const int b = row_of(panel, "B");
        QVERIFY(b >= 0);
        const QRect at = cell_rect(panel, b, LoggersPanel::ColId);
        QTest::mouseClick(panel->table()->viewport(), Qt::LeftButton, {}, at.center());
        QVERIFY(wait_until([this] { return w->Status == QLatin1String("Connected"); }, 30000));
        QVERIFY(wait_until([this] { return !w->probing_ports(); }, 60000));
        QCOMPARE(w->ui->device_vl_id->text(), QStringLiteral("1302"));
        QCOMPARE(port_texts(), labelled);
        QCOMPARE(w->ui->Port->currentData().toString(), QStringLiteral("B"));
        QCOMPARE(boxes->boxes.size(), 0);
    }

    // Choosing a row shows that logger in the window; the panel's session let go of its port
    // first, and the window's port is not probed again.
    void choosing_a_row_shows_it_in_the_window() {
        plug(QStringLiteral("A"), logger(1301, {2, 0, 0, 3, 0}));
        plug(QStringLiteral("B"), logger(1302, {0, 0, 0, 4, 1}));
        LoggersPanel *panel = open_panel({"A", "B"});
        QVERIFY(panel != nullptr);
        QCOMPARE(row_count(panel), 2);
        const int b = row_of(panel, "B");
        const QRect at = cell_rect(panel, b, LoggersPanel::ColId);
        QTest::mouseClick(panel->table()->viewport(), Qt::LeftButton, {}, at.center());
        QVERIFY(wait_until([this] { return w->Status == QLatin1String("Connected"); }, 30000));
        QCOMPARE(w->ui->device_vl_id->text(), QStringLiteral("1302"));
        QCOMPARE(w->ui->Port->currentText(), QStringLiteral("B"));
        QCOMPARE(cell(panel, b, LoggersPanel::ColState), QStringLiteral("in the window"));

        QTest::mouseClick(panel->refresh_button(), Qt::LeftButton);
        QVERIFY(wait_until([panel] { return !panel->rows().probing(); }, 60000));
        QCOMPARE(row_count(panel), 1);
        QCOMPARE(cell(panel, 0, LoggersPanel::ColPort), QStringLiteral("A"));
        QCOMPARE(boxes->boxes.size(), 0);
    }
};

KALVOR_TEST_MAIN(TestLoggersPanel)
#include "test_loggers_panel.moc"
