// "Service all" in the Loggers panel against several loggers at once, each port a logger model
// in process (ModelLine in its row's session thread), and the panel's files with one folder
// per logger and day.
#include "app/presenters/logger_menu.h"
#include "app/presenters/loggers_panel.h"
#include "device/data_file.h"
#include "ops/port.h"
#include "proto/frames.h"
#include "sim/logger_emulator.h"
#include "sim/logger_model.h"
#include "support/app_fixture.h"
#include "support/box_watcher.h"
#include "support/file_fixtures.h"
#include "support/model_line.h"
#include "support/panel_fixture.h"
#include "support/test_main.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

using kalvor::sim::Fault;

namespace {

// Files are named with the visit's UTC time, 22:13:20 on 2023-11-14, not the local time under the
// TZ set in initTestCase.
const QString kStamp = QStringLiteral("20231114221320"); // FixedClock's
// FixedClock's time on the logger's clock: seconds since 2000-01-01 00:00 UTC.
const quint32 kPcOnLogger = 1700000000u - 946684800u;

// Returns the path without an extension, so callers append ".bin" or ".json"; for example,
// file_of(docs, 1301, "_Visit_") + ".json" gives docs +
// "/KalvorDrevis1301_Visit_20231114221320.json".
QString file_of(const QString &folder, quint32 id, const char *kind) {
    return folder + "/KalvorDrevis" + QString::number(id) + kind + kStamp;
}

// The five counts are block counts per sensor slot, and fault_arg qualifies the fault (a block
// number, or a number of blocks); the options come from panel_logger unchanged.
kalvor::sim::Options logger(quint32 id, std::array<quint32, 5> counts, Fault fault = Fault::None,
                            int fault_arg = 0) {
    return panel_logger(id, counts, fault, fault_arg);
}

// If the file is missing or not valid JSON, the object is empty, so every field lookup below
// yields an undefined value and the comparisons fail.
QJsonObject record_of(const QString &folder, quint32 id) {
    return QJsonDocument::fromJson(read_file(file_of(folder, id, "_Visit_") + ".json")).object();
}

} // namespace

// Each test plugs loggers onto named ports, opens the Loggers panel on them, runs one whole-panel
// action, and then checks four things: the frames each logger received, the logger's final state,
// the files written, and the row and status text the panel shows. Sensor slots in the five-entry
// counts line up with the erase mask bits and the sensor numbers given to expected_data_file: slot
// 0 is Acc. (sensor 1, bit 0x01), slot 3 is Light (sensor 4, bit 0x08) and slot 4 is Temp. (sensor
// 5, bit 0x10).
class TestServiceAll : public QObject, public PanelFixture {
    Q_OBJECT

private slots:
    // Set once for the whole case, so the day-folder tests can show that folders follow the UTC
    // day (the 14th), not the local one (the 15th).
    void initTestCase() {
        // Thirteen hours ahead of UTC: the visit's start, 22:13 UTC on the 14th, is the 15th
        // on this PC's calendar; a logger's day folder still says the 14th.
        qputenv("TZ", "XYZ-13");
    }
    void init() { PanelFixture::init(); }
    void cleanup() { PanelFixture::cleanup(); }

    // Three loggers, one with a bad block, serviced at once; one confirmation lists per logger
    // what goes and what stays and why. Confirmed, every sensor downloaded whole is erased;
    // declined, nothing is erased on any logger. Either way every clock is set and every
    // logger records as it leaves, and its record says so.
    void services_every_logger_with_one_confirmation_data() {
        // True answers Yes to the single erase confirmation, false answers No.
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QStringList>("erases"); // A's, B's and C's erase frames
        // These are the masks from the loggers table below, written as frames: 0x09 is Acc. and
        // Light on A, 0x18 is Light and Temp. on B, and only 0x01 on C, whose Light is not
        // downloaded whole.
        QTest::newRow("confirmed") << true << QStringList{"erase 09", "erase 18", "erase 01"};
        // Empty strings mean no erase frame is expected on any logger when the confirmation is
        // declined.
        QTest::newRow("declined") << false << QStringList{QString(), QString(), QString()};
    }
    void services_every_logger_with_one_confirmation() {
        QFETCH(bool, confirm);
        QFETCH(QStringList, erases);
        plug(QStringLiteral("A"), logger(1301, {2, 0, 0, 3, 0}));
        plug(QStringLiteral("B"), logger(1302, {0, 0, 0, 4, 1}));
        // A bad block at Light block 3 means only blocks 1 and 2 reach the file, so blocks 3 to 5
        // are listed as staying and Light is left out of C's erase.
        plug(QStringLiteral("C"), logger(1303, {1, 0, 0, 5, 0}, Fault::BadBlockCrc, 3));
        LoggersPanel *panel = open_panel({"A", "B", "C"});
        QVERIFY(panel != nullptr);
        QCOMPARE(row_count(panel), 3);
        // The choices asked once for all: recording is not stopped, and started at the end.
        QVERIFY(!panel->stop_recording_choice()->isChecked());
        QVERIFY(panel->start_recording_choice()->isChecked());
        // One answer is queued because exactly one confirmation box is expected for all three
        // loggers together.
        boxes = std::make_unique<BoxWatcher>(
            QList<QMessageBox::StandardButton>{confirm ? QMessageBox::Yes : QMessageBox::No});
        QVERIFY(run(panel, panel->service_button()));

        QCOMPARE(boxes->boxes.size(), 1);
        const SeenBox &box = boxes->boxes[0];
        QCOMPARE(box.title, QStringLiteral("Service all"));
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
        // The confirmation lists loggers in port order, and each logger names its erased sensors,
        // its kept sensors, and for a kept sensor the block range that no file of this visit
        // holds.
        QCOMPARE(box.text,
                 QStringLiteral("Every block of the sensors to be erased is in a file of this "
                                "visit. Erase them?\n\n"
                                "Logger 1301 on A\nErased: Acc., Light\n"
                                "These stay on the logger: none\n\n"
                                "Logger 1302 on B\nErased: Light, Temp.\n"
                                "These stay on the logger: none\n\n"
                                "Logger 1303 on C\nErased: Acc.\nThese stay on the logger: \n"
                                "Light: blocks 3 to 5 of 5 are in no file of this visit."));

        const QString docs = kalvor::documents_folder();
        // Mirrors the plugged counts; mask holds the bits of the sensors erased on confirmation,
        // for example 0x09 = Acc. (0x01) + Light (0x08).
        const struct {
            QString port;
            quint32 id;
            std::array<quint32, 5> counts;
            quint8 mask;
        } loggers[] = {{"A", 1301, {2, 0, 0, 3, 0}, 0x09},
                       {"B", 1302, {0, 0, 0, 4, 1}, 0x18},
                       {"C", 1303, {1, 0, 0, 5, 0}, 0x01}};
        for (int i = 0; i < 3; ++i) {
            const auto &l = loggers[i];
            // Expected order on every logger is read, clock, read again, download, read; then the
            // erase, if any; then start and a final read.
            QStringList frames{"read", "clock", "read", "download", "read"};
            if (!erases[i].isEmpty()) {
                frames << erases[i];
            }
            frames << "start"
                   << "read";
            // Each port's ModelLine records the frames its model received and exposes the model's
            // state after the run.
            ModelLine *m = line(l.port);
            QCOMPARE(exchanges(m->received_frames()), frames);
            const kalvor::sim::LoggerState s = m->state();
            // Every clock is set to the fixed PC time, whatever the answer to the confirmation.
            QCOMPARE(s.clock, kPcOnLogger);
            // The value 1 means recording, which the start frame produces on all three loggers.
            QCOMPARE(s.recording_state, quint8(1));
            for (int n = 0; n < 5; ++n) {
                // A slot is emptied only when the erase was confirmed and its mask bit is set. For
                // A confirmed, slots 0 and 3 drop to 0. When declined, every slot keeps its
                // plugged count, because downloading alone removes nothing from a logger.
                const bool erased = confirm && (l.mask & (1u << n)) != 0;
                QCOMPARE(s.block_counts[static_cast<size_t>(n)],
                         erased ? 0u : l.counts[static_cast<size_t>(n)]);
            }

            // On failure, prints the documents folder's file names to show what was written
            // instead.
            QVERIFY2(QFile::exists(file_of(docs, l.id, "_Visit_") + ".json"),
                     qPrintable(QDir(docs).entryList(QDir::Files).join(' ')));
            const QJsonObject record = record_of(docs, l.id);
            QVERIFY(record["ended_utc"].isString());
            const QJsonArray clocks = record["clock_settings"].toArray();
            QCOMPARE(clocks.size(), 1);
            // JSON keeps numbers as doubles, so time_set is compared as a double against the
            // seconds value 753315200.
            QCOMPARE(clocks[0].toObject()["time_set"].toDouble(), double(kPcOnLogger));
            QVERIFY(clocks[0].toObject()["confirmed"].toBool());
            const QJsonArray activations = record["activations"].toArray();
            QCOMPARE(activations.size(), 1);
            QVERIFY(activations[0].toObject()["recording_on"].toBool());
            QVERIFY(activations[0].toObject()["confirmed"].toBool());
            const QJsonArray erased = record["erases"].toArray();
            // A declined confirmation leaves no erase entry at all, rather than an unconfirmed
            // one.
            QCOMPARE(erased.size(), confirm ? 1 : 0);
            if (confirm) {
                QCOMPARE(erased[0].toObject()["mask"].toInt(), int(l.mask));
                QVERIFY(erased[0].toObject()["confirmed"].toBool());
            }
        }

        // expected_data_file takes the sensor number and the number of blocks as its first and
        // third arguments, and the logger id as its last.
        QCOMPARE(read_file(file_of(docs, 1301, "_Acc_Data_") + ".bin"),
                 expected_data_file(1, 1, 2, 1301));
        QCOMPARE(read_file(file_of(docs, 1301, "_Light_Data_") + ".bin"),
                 expected_data_file(4, 1, 3, 1301));
        QCOMPARE(read_file(file_of(docs, 1302, "_Light_Data_") + ".bin"),
                 expected_data_file(4, 1, 4, 1302));
        QCOMPARE(read_file(file_of(docs, 1302, "_Temp_Data_") + ".bin"),
                 expected_data_file(5, 1, 1, 1302));
        QCOMPARE(read_file(file_of(docs, 1303, "_Acc_Data_") + ".bin"),
                 expected_data_file(1, 1, 1, 1303));
        // C's Light file holds the two blocks that come before the bad block 3.
        QCOMPARE(read_file(file_of(docs, 1303, "_Light_Data_") + ".bin"),
                 expected_data_file(4, 1, 2, 1303));

        QCOMPARE(cell(panel, "A", LoggersPanel::ColOutcome), QStringLiteral("Ready to unplug"));
        QCOMPARE(cell(panel, "B", LoggersPanel::ColOutcome), QStringLiteral("Ready to unplug"));
        // The unfinished Light download is what keeps C from being ready to unplug.
        QCOMPARE(cell(panel, "C", LoggersPanel::ColOutcome),
                 QStringLiteral("Left to do: download Light"));
        // With no data folder chosen, the fleet summary goes into the documents folder alongside
        // the loggers' files.
        QCOMPARE(panel->fleet_summary_path(), docs + "/KalvorDrevis_Fleet_" + kStamp + ".csv");
        QVERIFY(QFile::exists(panel->fleet_summary_path()));
        // Counts only rows that are ready, 2 of 3 here, and shows the summary path with native
        // separators.
        QCOMPARE(panel->status_text(),
                 QStringLiteral("Service all: 2 of 3 logger(s) ready to unplug. Fleet summary: ") +
                     QDir::toNativeSeparators(panel->fleet_summary_path()));
    }

    // Standby chosen for all, on a logger that records and one that does not: nothing is
    // stopped and nothing started; the one that records is told as left recording.
    void standby_chosen_leaves_each_logger_as_it_was() {
        kalvor::sim::Options a = logger(1301, {0, 0, 0, 2, 0});
        // A arrives recording; B stays at the Standby default.
        a.state.recording_state = 1;
        plug(QStringLiteral("A"), a);
        plug(QStringLiteral("B"), logger(1302, {0, 0, 0, 2, 0}));
        LoggersPanel *panel = open_panel({"A", "B"});
        QVERIFY(panel != nullptr);
        // Unchecking start, with stop left unchecked at its default, means no logger gets a stop
        // or start frame.
        panel->start_recording_choice()->setChecked(false);
        boxes = std::make_unique<BoxWatcher>(QList<QMessageBox::StandardButton>{QMessageBox::Yes});
        QVERIFY(run(panel, panel->service_button()));
        // A records: its judgement lets nothing go; B's light goes.
        QCOMPARE(exchanges(line("A")->received_frames()),
                 (QStringList{"read", "clock", "read", "download", "read", "read"}));
        QCOMPARE(exchanges(line("B")->received_frames()),
                 (QStringList{"read", "clock", "read", "download", "read", "erase 08", "read"}));
        // A is still recording because no stop was sent, which is why its row lists stopping as
        // left to do.
        QCOMPARE(line("A")->state().recording_state, quint8(1));
        QCOMPARE(line("B")->state().recording_state, quint8(0));
        QCOMPARE(cell(panel, "A", LoggersPanel::ColOutcome),
                 QStringLiteral("Left to do: stop recording"));
        QCOMPARE(cell(panel, "B", LoggersPanel::ColOutcome), QStringLiteral("Ready to unplug"));
    }

    // A logger unplugged mid-visit is marked in its row and its record is true (the clock
    // set, the blocks saved, an unended visit); the others are serviced to the end.
    void an_unplugged_logger_is_marked_and_the_others_finish() {
        plug(QStringLiteral("A"), logger(1301, {0, 0, 0, 3, 0}));
        // B's line drops after two Light blocks, so its exchanges end at download and its file
        // holds blocks 1 and 2.
        plug(QStringLiteral("B"), logger(1302, {0, 0, 0, 5, 0}, Fault::DropLineAfterBlocks, 2));
        plug(QStringLiteral("C"), logger(1303, {0, 0, 0, 4, 0}));
        LoggersPanel *panel = open_panel({"A", "B", "C"});
        QVERIFY(panel != nullptr);
        boxes = std::make_unique<BoxWatcher>(QList<QMessageBox::StandardButton>{QMessageBox::Yes});
        QVERIFY(run(panel, panel->service_button()));

        QCOMPARE(boxes->boxes.size(), 1);
        // The confirmation comes after the downloads and leaves out B, whose port is gone, while A
        // and C are still listed.
        QVERIFY(!boxes->boxes[0].text.contains(QStringLiteral("1302")));
        for (const QString &port : {QStringLiteral("A"), QStringLiteral("C")}) {
            QCOMPARE(exchanges(line(port)->received_frames()),
                     (QStringList{"read", "clock", "read", "download", "read", "erase 08", "start",
                                  "read"}));
            QCOMPARE(cell(panel, port, LoggersPanel::ColOutcome),
                     QStringLiteral("Ready to unplug"));
        }
        QCOMPARE(cell(panel, "B", LoggersPanel::ColOutcome),
                 QStringLiteral("Port lost, the visit was cut short; left to do: download Light, "
                                "connect the logger again"));
        QCOMPARE(exchanges(line("B")->received_frames()),
                 (QStringList{"read", "clock", "read", "download"}));
        const QString docs = kalvor::documents_folder();
        QCOMPARE(read_file(file_of(docs, 1302, "_Light_Data_") + ".bin"),
                 expected_data_file(4, 1, 2, 1302));
        const QJsonObject b = record_of(docs, 1302);
        // A null ended_utc marks a visit that never reached its end, unlike the stopped runs
        // below, which do set it.
        QVERIFY(b["ended_utc"].isNull());
        QCOMPARE(b["clock_settings"].toArray().size(), 1);
        QCOMPARE(b["erases"].toArray().size(), 0);
        QCOMPARE(b["activations"].toArray().size(), 0);
        const QJsonArray downloads = b["downloads"].toArray();
        QCOMPARE(downloads.size(), 1);
        QCOMPARE(downloads[0].toObject()["blocks_saved"].toInt(), 2);
        // The cause is kept with the download entry, so the partial save can be told apart from a
        // stopped one.
        QCOMPARE(downloads[0].toObject()["cause"].toString(), QStringLiteral("port_lost"));
        QCOMPARE(record_of(docs, 1301)["erases"].toArray().size(), 1);
        QCOMPARE(record_of(docs, 1303)["erases"].toArray().size(), 1);
    }

    // "Stop recording first" on a logger that records, whose line drops during the downloads:
    // its row shows the state its confirmed stop left it in (Standby), not the recording it
    // arrived with, and that its port was lost; its record holds the confirmed stop.
    void a_logger_pulled_after_its_stop_shows_standby() {
        kalvor::sim::Options b = logger(1302, {0, 0, 0, 5, 0}, Fault::DropLineAfterBlocks, 2);
        // B arrives recording, so the stop choice has something to act on.
        b.state.recording_state = 1;
        plug(QStringLiteral("B"), b);
        LoggersPanel *panel = open_panel({"B"});
        QVERIFY(panel != nullptr);
        QCOMPARE(cell(panel, "B", LoggersPanel::ColState), QStringLiteral("recording"));
        // Stop is sent right after the first read and before the clock is set, as the expected
        // frames below show.
        panel->stop_recording_choice()->setChecked(true);
        QVERIFY(run(panel, panel->service_button()));

        // No BoxWatcher is created here, so this count is of boxes seen by whatever watcher was
        // already set.
        QCOMPARE(boxes->boxes.size(), 0); // nothing waits for an erase
        QCOMPARE(exchanges(line("B")->received_frames()),
                 (QStringList{"read", "stop", "clock", "read", "download"}));
        QCOMPARE(line("B")->state().recording_state, quint8(0));
        // The row shows the state left by the confirmed stop, even though the port is lost later
        // in the visit.
        QCOMPARE(cell(panel, "B", LoggersPanel::ColState), QStringLiteral("Standby"));
        QVERIFY2(cell(panel, "B", LoggersPanel::ColOutcome)
                     .startsWith(QStringLiteral("Port lost, the visit was cut short")),
                 qPrintable(cell(panel, "B", LoggersPanel::ColOutcome)));
        const QJsonObject record = record_of(kalvor::documents_folder(), 1302);
        QVERIFY(record["ended_utc"].isNull());
        const QJsonArray activations = record["activations"].toArray();
        QCOMPARE(activations.size(), 1);
        // The default of true makes a missing recording_on field fail the comparison instead of
        // passing it.
        QCOMPARE(activations[0].toObject()["recording_on"].toBool(true), false);
        QVERIFY(activations[0].toObject()["confirmed"].toBool());
        const QJsonArray downloads = record["downloads"].toArray();
        QCOMPARE(downloads.size(), 1);
        QCOMPARE(downloads[0].toObject()["blocks_saved"].toInt(), 2);
        QCOMPARE(downloads[0].toObject()["cause"].toString(), QStringLiteral("port_lost"));
    }

    // Stop, on loggers on real ports (pseudo-terminals) at a line's pace: every logger ends
    // its download after its current block, nothing is asked, erased or started, and each
    // row and record says what is left.
    void stop_ends_every_visit_after_its_block() {
        // Loggers here are emulators reached through real serial lines, so the downloads run at
        // line speed and can be interrupted.
        w->open_line = kalvor::ops::open_serial_line;
        std::vector<std::unique_ptr<kalvor::sim::LoggerEmulator>> loggers;
        QStringList names;
        for (quint32 id : {1501u, 1502u, 1503u}) {
            auto e = std::make_unique<kalvor::sim::LoggerEmulator>();
            QVERIFY(e->start());
            kalvor::sim::LoggerState s = e->state();
            s.serial_number = id;
            // Sixty Light blocks make the download long enough to stop partway through.
            s.block_counts = {0, 0, 0, 60, 0};
            s.recording_state = 0;
            e->set_state(s);
            names << e->port_name();
            loggers.push_back(std::move(e));
        }
        w->loggers_panel_action->setChecked(true);
        LoggersPanel *panel = w->loggers_panel;
        QVERIFY(panel != nullptr);
        // The port list is replaced only after the first probe, so the refresh that follows probes
        // exactly the three emulators.
        panel->rows().list_ports = [names] { return names; };
        QVERIFY(wait_until([panel] { return !panel->rows().probing(); }, 60000));
        QTest::mouseClick(panel->refresh_button(), Qt::LeftButton);
        QVERIFY(wait_until([panel] { return !panel->rows().probing(); }, 60000));
        QCOMPARE(row_count(panel), 3);

        // The spy is attached before the click so that the finish signal cannot be missed.
        QSignalSpy ended(panel, &LoggersPanel::run_finished);
        QTest::mouseClick(panel->service_button(), Qt::LeftButton);
        // While a run is going, only Stop is available; the run buttons and the recording choice
        // are locked.
        QVERIFY(panel->stop_button()->isEnabled());
        QVERIFY(!panel->service_button()->isEnabled());
        QVERIFY(!panel->download_button()->isEnabled());
        QVERIFY(!panel->start_recording_choice()->isEnabled());
        // Matches progress of at least one block, such as "Light 7 of 60", so every logger is
        // mid-download before Stop is pressed.
        const QRegularExpression shown(QStringLiteral("^Light [1-9][0-9]* of 60$"));
        QVERIFY(wait_until(
            [&] {
                for (const QString &port : names) {
                    if (!shown.match(cell(panel, port, LoggersPanel::ColProgress)).hasMatch()) {
                        return false;
                    }
                }
                return true;
            },
            60000));
        QTest::mouseClick(panel->stop_button(), Qt::LeftButton);
        QVERIFY(wait_until([&ended] { return ended.count() > 0; }, 60000));

        QCOMPARE(boxes->boxes.size(), 0);
        for (int i = 0; i < 3; ++i) {
            const quint32 id = 1501 + static_cast<quint32>(i);
            const kalvor::sim::LoggerState s = loggers[static_cast<size_t>(i)]->state();
            // All 60 blocks stay on the logger, because a stopped visit erases nothing.
            QCOMPARE(s.block_counts[3], 60u);
            QCOMPARE(s.recording_state, quint8(0));
            QCOMPARE(cell(panel, names[i], LoggersPanel::ColOutcome),
                     QStringLiteral("Stopped; left to do: start recording, download Light"));
            const QStringList files =
                QDir(kalvor::documents_folder())
                    .entryList({QStringLiteral("KalvorDrevis%1_Light_Data_*").arg(id)});
            QCOMPARE(files.size(), 1);
            const QByteArray data = read_file(kalvor::documents_folder() + "/" + files.first());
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
            const int saved = download["blocks_saved"].toInt();
            // At least one block and fewer than all 60 means the download really was cut off
            // partway.
            QVERIFY2(saved >= 1 && saved < 60, qPrintable(QString::number(saved)));
            // The file holds exactly the blocks counted as saved, with no partial block after
            // them.
            QCOMPARE(data, expected_data_file(4, 1, static_cast<quint32>(saved), id));
            QCOMPARE(record["clock_settings"].toArray().size(), 1);
            QCOMPARE(record["erases"].toArray().size(), 0);
            QCOMPARE(record["activations"].toArray().size(), 0);
            // Unlike a lost port, a stop still closes the visit, so ended_utc is set.
            QVERIFY(!record["ended_utc"].isNull());
        }
        QVERIFY(!panel->stop_button()->isEnabled());
        QVERIFY(panel->service_button()->isEnabled());
        // The next run on all may be stopped again.
        QSignalSpy again(panel, &LoggersPanel::run_finished);
        QTest::mouseClick(panel->download_button(), Qt::LeftButton);
        QVERIFY(panel->stop_button()->isEnabled());
        // Stop is pressed immediately after Download all starts, checking that a second run can be
        // stopped too.
        QTest::mouseClick(panel->stop_button(), Qt::LeftButton);
        QVERIFY(wait_until([&again] { return again.count() > 0; }, 60000));
        QVERIFY(panel->status_text().startsWith(QStringLiteral("Download all loggers: ")));
        // An empty port list followed by a refresh lets go of the emulators' ports before the
        // emulators are destroyed.
        panel->rows().list_ports = [] { return QStringList(); };
        QTest::mouseClick(panel->refresh_button(), Qt::LeftButton); // let go of the ports
        QVERIFY(wait_until([panel] { return !panel->rows().probing(); }, 60000));
    }

    // The window closed while every logger is serviced: each ends after its current block,
    // its file holding whole blocks only; nothing is asked, erased or started, and its record
    // says what was done.
    void closing_the_window_mid_visit_leaves_whole_blocks() {
        w->open_line = kalvor::ops::open_serial_line;
        std::vector<std::unique_ptr<kalvor::sim::LoggerEmulator>> loggers;
        QStringList names;
        for (quint32 id : {1601u, 1602u}) {
            auto e = std::make_unique<kalvor::sim::LoggerEmulator>();
            QVERIFY(e->start());
            kalvor::sim::LoggerState s = e->state();
            s.serial_number = id;
            s.block_counts = {0, 0, 0, 60, 0};
            s.recording_state = 0;
            e->set_state(s);
            names << e->port_name();
            loggers.push_back(std::move(e));
        }
        w->loggers_panel_action->setChecked(true);
        LoggersPanel *panel = w->loggers_panel;
        QVERIFY(panel != nullptr);
        panel->rows().list_ports = [names] { return names; };
        QVERIFY(wait_until([panel] { return !panel->rows().probing(); }, 60000));
        QTest::mouseClick(panel->refresh_button(), Qt::LeftButton);
        QVERIFY(wait_until([panel] { return !panel->rows().probing(); }, 60000));
        QCOMPARE(row_count(panel), 2);
        QTest::mouseClick(panel->service_button(), Qt::LeftButton);
        // Waits until each row has saved at least one block, so the window is closed with every
        // download under way.
        QVERIFY(every_row_saved_a_block(panel));
        // Destroying the window mid-run is what ends each visit after its current block.
        w.reset();
        QCOMPARE(boxes->boxes.size(), 0);
        const QDir documents(kalvor::documents_folder());
        for (int i = 0; i < 2; ++i) {
            const quint32 id = 1601 + static_cast<quint32>(i);
            const kalvor::sim::LoggerState s = loggers[static_cast<size_t>(i)]->state();
            QCOMPARE(s.block_counts[3], 60u);
            QCOMPARE(s.recording_state, quint8(0));
            const QStringList files =
                documents.entryList({QStringLiteral("KalvorDrevis%1_Light_Data_*").arg(id)});
            QCOMPARE(files.size(), 1);
            const QByteArray data = read_file(documents.filePath(files.first()));
            // Recovers the block count from the file size, assuming 1024 bytes per block after the
            // header; for example, the header plus 5120 bytes gives 5. Integer division drops any
            // partial tail, and the exact comparison with expected_data_file then rejects it.
            const qint64 blocks = (data.size() - kalvor::kDataFileHeaderSize) / 1024;
            QVERIFY2(blocks >= 1 && blocks < 60, qPrintable(QString::number(blocks)));
            QCOMPARE(data, expected_data_file(4, 1, static_cast<quint32>(blocks), id));
            const QStringList records =
                documents.entryList({QStringLiteral("KalvorDrevis%1_Visit_*").arg(id)});
            QCOMPARE(records.size(), 1);
            const QJsonObject record =
                QJsonDocument::fromJson(read_file(documents.filePath(records.first()))).object();
            const QJsonObject download = record["downloads"].toArray()[0].toObject();
            QCOMPARE(download["outcome"].toString(), QStringLiteral("stopped"));
            // The record's count must match what the file actually holds.
            QCOMPARE(download["blocks_saved"].toInt(), static_cast<int>(blocks));
            QCOMPARE(record["clock_settings"].toArray().size(), 1);
            QCOMPARE(record["erases"].toArray().size(), 0);
            QCOMPARE(record["activations"].toArray().size(), 0);
        }
    }

    // With Generate Info File checked and one folder per logger and day, each logger is read
    // again after its clock setting and its information file, data files and record go into
    // its own day folder; the fleet summary into the data folder.
    void writes_each_loggers_files_into_its_day_folder() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path();
        // Returns the temporary folder in place of a folder dialog, so triggering the action below
        // picks it without user input.
        w->choose_folder = [folder](const QString &) { return folder; };
        w->findChild<QAction *>(QStringLiteral("actionDataFolder"))->trigger();
        w->findChild<QAction *>(QStringLiteral("actionFolderPerLogger"))->setChecked(true);
        // Generate Info File adds an Info text file to each logger's day folder.
        w->ui->gen_files->setChecked(true);
        plug(QStringLiteral("A"), logger(1301, {0, 0, 0, 2, 0}));
        // B has only Temp. blocks, so its erase is 0x10, alongside A's Light erase of 0x08.
        plug(QStringLiteral("B"), logger(1302, {0, 0, 0, 0, 3}));
        LoggersPanel *panel = open_panel({"A", "B"});
        QVERIFY(panel != nullptr);
        boxes = std::make_unique<BoxWatcher>(QList<QMessageBox::StandardButton>{QMessageBox::Yes});
        QVERIFY(run(panel, panel->service_button()));

        const struct {
            QString port;
            quint32 id;
            const char *kind;
            int sensor;
            quint32 blocks;
            QString erase;
        } loggers[] = {{"A", 1301, "_Light_Data_", 4, 2, "erase 08"},
                       {"B", 1302, "_Temp_Data_", 5, 3, "erase 10"}};
        for (const auto &l : loggers) {
            QCOMPARE(exchanges(line(l.port)->received_frames()),
                     (QStringList{"read", "clock", "read", "download", "read", l.erase, "start",
                                  "read"}));
            // The day folder is named for the UTC day of the visit, the 14th, although the local
            // calendar under the TZ set in initTestCase is already on the 15th.
            const QString day = folder + "/" + QString::number(l.id) + "/2023-11-14";
            const QString stem = "KalvorDrevis" + QString::number(l.id);
            // Sorted by name, the Info file comes first, then the data file, then the visit
            // record.
            QCOMPARE(QDir(day).entryList(QDir::Files, QDir::Name),
                     (QStringList{"Info_Drevis" + QString::number(l.id) + "_" + kStamp + ".txt",
                                  stem + l.kind + kStamp + ".bin",
                                  stem + "_Visit_" + kStamp + ".json"}));
            QCOMPARE(read_file(file_of(day, l.id, l.kind) + ".bin"),
                     expected_data_file(l.sensor, 1, l.blocks, l.id));
            QCOMPARE(cell(panel, l.port, LoggersPanel::ColOutcome),
                     QStringLiteral("Ready to unplug"));
        }
        // Only the fleet summary sits at the top of the data folder; everything else is inside the
        // per-logger folders.
        QCOMPARE(QDir(folder).entryList(QDir::Files),
                 (QStringList{"KalvorDrevis_Fleet_" + kStamp + ".csv"}));
    }

    // With one folder per logger and day, Download all loggers puts each logger's files and
    // record in <folder>/<ID>/<YYYY-MM-DD>/ (the UTC day of the visit's start) and the fleet
    // summary in <folder>.
    void download_all_sorts_the_files_by_logger_and_day() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path();
        w->choose_folder = [folder](const QString &) { return folder; };
        QAction *data_folder = w->findChild<QAction *>(QStringLiteral("actionDataFolder"));
        QAction *by_logger = w->findChild<QAction *>(QStringLiteral("actionFolderPerLogger"));
        QVERIFY(data_folder != nullptr);
        QVERIFY(by_logger != nullptr);
        data_folder->trigger();
        by_logger->setChecked(true);
        // Keeping the record makes Download all write a visit record, which the file listings
        // below expect.
        w->logger_menu->keep_record_action->setChecked(true);
        plug(QStringLiteral("A"), logger(1301, {2, 0, 0, 3, 0}));
        plug(QStringLiteral("B"), logger(1302, {0, 0, 0, 4, 0}));
        LoggersPanel *panel = open_panel({"A", "B"});
        QVERIFY(panel != nullptr);
        QVERIFY(run(panel, panel->download_button()));

        const QString a = folder + "/1301/2023-11-14";
        const QString b = folder + "/1302/2023-11-14";
        QCOMPARE(read_file(file_of(a, 1301, "_Acc_Data_") + ".bin"),
                 expected_data_file(1, 1, 2, 1301));
        QCOMPARE(read_file(file_of(a, 1301, "_Light_Data_") + ".bin"),
                 expected_data_file(4, 1, 3, 1301));
        QCOMPARE(read_file(file_of(b, 1302, "_Light_Data_") + ".bin"),
                 expected_data_file(4, 1, 4, 1302));
        QCOMPARE(QDir(a).entryList(QDir::Files, QDir::Name),
                 (QStringList{"KalvorDrevis1301_Acc_Data_" + kStamp + ".bin",
                              "KalvorDrevis1301_Light_Data_" + kStamp + ".bin",
                              "KalvorDrevis1301_Visit_" + kStamp + ".json"}));
        QCOMPARE(QDir(b).entryList(QDir::Files, QDir::Name),
                 (QStringList{"KalvorDrevis1302_Light_Data_" + kStamp + ".bin",
                              "KalvorDrevis1302_Visit_" + kStamp + ".json"}));
        // One download entry per sensor downloaded, which for 1301 means Acc. and Light.
        QCOMPARE(record_of(a, 1301)["downloads"].toArray().size(), 2);
        QCOMPARE(panel->fleet_summary_path(), folder + "/KalvorDrevis_Fleet_" + kStamp + ".csv");
        QCOMPARE(QDir(folder).entryList(QDir::Files),
                 (QStringList{"KalvorDrevis_Fleet_" + kStamp + ".csv"}));
        // One folder per logger id, each holding only its day folder.
        QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
                 (QStringList{"1301", "1302"}));
        // With a data folder chosen, nothing is written into the documents folder.
        QVERIFY(!QDir(kalvor::documents_folder()).exists() ||
                QDir(kalvor::documents_folder()).isEmpty());
        // Download all asks nothing, because it erases nothing.
        QCOMPARE(boxes->boxes.size(), 0);
    }
};

KALVOR_TEST_MAIN(TestServiceAll)
#include "test_service_all.moc"
