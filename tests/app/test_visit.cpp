// A service visit in the real window against the logger emulator: the Logger menu's download
// of every sensor, a download continued in its own file, the erase of exactly the sensors
// downloaded in whole, the questions before a logger is left in Standby or switched off, and
// the visit record on disk.
#include "app/presenters/download_status.h"
#include "device/data_file.h"
#include "device/settings_table.h"
#include "support/app_fixture.h"
#include "support/box_watcher.h"
#include "support/cli_run.h"
#include "support/file_fixtures.h"
#include "support/test_main.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocument>

using kalvor::sim::Fault;
using kalvor::sim::LoggerEmulator;
using kalvor::sim::LoggerState;

namespace {

// Every data file and visit record path built below ends in this stamp, so data_path and
// record_path only find files that the window named while the fixed clock was running.
const QString kStamp = QStringLiteral("20231114221320"); // the fixed clock below
// Together with kDeviceEpoch this gives the expected drift: logger_time + kDeviceEpoch - kPcUnix.
// A logger_time of 753315200 gives 0, and one of 700000000 gives -53315200.
const qint64 kPcUnix = 1700000000;                       // 2023-11-14 22:13:20 UTC
// Adding this converts the logger's own seconds to Unix seconds, so they can be compared with
// kPcUnix.
const qint64 kDeviceEpoch = 946684800;                   // 2000-01-01 00:00:00 UTC

// One sensor of the emulator's default state: its data file's suffix, its number of blocks
// and its block length.
struct Sensor {
    // The number that count_of, expected_data_file and the emulator's block_counts use. Number 3
    // is left out of kSensors, so every per-sensor loop expects Download all to skip it.
    int number;
    const char *key; // as the visit record names it
    const char *suffix;
    const char *short_name; // as the loading message says it
    // Blocks in the emulator's default state. The loops below expect exactly this many in the file
    // and in the record.
    quint32 count;
    // Bytes per block. A whole file is 512 + count × block_length, e.g. Acc 512 + 3 × 16384 =
    // 49664 and Light 512 + 5 × 1024 = 5632.
    qint64 block_length;
};
// Kept in the order Download all fetches the sensors. The loops below index the record's downloads
// array and the list of end lines in step with this list.
const QList<Sensor> kSensors = {{1, "acc", "_Acc_Data_", "Acc", 3, 16384},
                                {2, "mag", "_MAG_Data_", "Mag", 2, 16384},
                                {4, "light", "_Light_Data_", "Light", 5, 1024},
                                {5, "temp", "_Temp_Data_", "Temp", 4, 1024}};

// Where the window saves a sensor's download for logger 1234 at the fixed stamp, e.g.
// data_path("_Light_Data_") ends "KalvorDrevis1234_Light_Data_20231114221320.bin".
QString data_path(const char *suffix) {
    return kalvor::documents_folder() + "/KalvorDrevis1234" + suffix + kStamp + ".bin";
}

// The visit record sits beside the data files and carries the same stamp.
QString record_path() {
    return kalvor::documents_folder() + "/KalvorDrevis1234_Visit_" + kStamp + ".json";
}

// Reads the file again on every call, so a check after a later action sees what is on disk at that
// moment. Content that does not parse gives an empty object, whose fields read as undefined.
QJsonObject read_record() {
    return QJsonDocument::fromJson(read_file(record_path())).object();
}

// Everything the log terminal shows while it lives, though the download clears it now and
// then.
class LogPages : public QObject {
public:
    // shown starts empty, so the first change adds everything the terminal holds at that point,
    // including text written before this object existed.
    explicit LogPages(QPlainTextEdit *terminal) : doc(terminal->document()) {
        connect(doc, &QTextDocument::contentsChanged, this, [this] {
            const QString now = doc->toPlainText();
            // If the new text extends the last text seen, only the new tail is added. Otherwise
            // the terminal was cleared or rewritten, and the whole new text is added. Example:
            // "ab" then "abc" adds "c"; a clear to "" adds nothing; then "x" adds "x".
            text += now.startsWith(shown) ? now.mid(shown.size()) : now;
            shown = now;
        });
    }
    // Text that the terminal rewrote without keeping the old start can appear twice here; the
    // tests only look for lines with contains().
    QString all() const { return text; }

private:
    // The terminal's document. It is not owned here, so a LogPages must not outlive the window.
    QTextDocument *doc;
    // The terminal's full text as of the last change, used to tell appends from clears.
    QString shown;
    // Everything collected so far, in order, across clears.
    QString text;
};

} // namespace

// init and cleanup run around every test slot. No settings, documents folder, emulator, window or
// box answers carry over from one slot to the next.
class TestVisit : public QObject {
    Q_OBJECT

    std::unique_ptr<LoggerEmulator> logger;
    // Created fresh in init and destroyed last in cleanup.
    std::unique_ptr<DiagCapture> diag;
    std::unique_ptr<GUI_C> w;
    // Each call to answer replaces this. Tests read boxes->boxes to see the message boxes shown
    // since that call, in order.
    std::unique_ptr<BoxWatcher> boxes;
    // Gives the window its UTC time. This is why the file names end in kStamp and the record's PC
    // times read as the kPcUnix moment.
    FixedClock clock;

    // Replaces any earlier emulator, so a second call models the same logger on a new line. If
    // start fails, QVERIFY records the failure and returns from this helper only.
    void start_logger(const LoggerState &state = LoggerState()) {
        logger = std::make_unique<LoggerEmulator>();
        logger->set_state(state);
        QVERIFY(logger->start());
    }

    // Needs start_logger first, because it connects to the emulator's port. The fixed clock is
    // installed before show, so every time the window stamps comes from it.
    void connect_window() {
        w = std::make_unique<GUI_C>();
        w->clock_utc = clock.function();
        w->show();
        connect_to(*w, logger->port_name());
        QCOMPARE(w->Status, QStringLiteral("Connected"));
    }

    // Drops the previous watcher along with its recorded boxes. The given answers are then used in
    // order for the next message boxes.
    void answer(QList<QMessageBox::StandardButton> answers) {
        boxes = std::make_unique<BoxWatcher>(answers);
    }

    // The download status line. During a run it shows progress. After Download all it holds a
    // summary that starts with "Download all:".
    QString outcome() const { return w->download_status->line_text(); }

    // Both conditions are required: right after the trigger the line still shows progress, not the
    // summary. The 120 s limit leaves room for a slowed byte rate. On timeout the current outcome
    // line is printed.
    void wait_for_download_all() {
        QVERIFY2(wait_until(
                     [this] {
                         return !w->download_running() &&
                                outcome().startsWith(QStringLiteral("Download all:"));
                     },
                     120000),
                 qPrintable(outcome()));
    }

    // Downloads one sensor with its read button and waits for the end.
    void download(QPushButton *button) {
        // A disabled button would ignore the click, and the wait below would then pass at once
        // without any download, so the enabled state is checked first.
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        // Returns as soon as the run ends, whether the sensor finished, failed on a fault or lost
        // its line.
        QVERIFY(wait_until([this] { return !w->download_running(); }, 60000));
    }

    // Sensor numbers start at 1. For example, count_of(4) reads block_counts[3], the Light sensor.
    quint32 count_of(int sensor) const {
        return logger->state().block_counts[static_cast<size_t>(sensor - 1)];
    }

private slots:
    // Clearing the settings makes Keep a visit record start unchecked. Removing the documents
    // folder makes sure no older file matches data_path, record_path or a Continue.
    void init() {
        QSettings(QStringLiteral("Kalvor"), QStringLiteral("KalvorDrevis")).clear();
        QDir(kalvor::documents_folder()).removeRecursively();
        diag = std::make_unique<DiagCapture>();
        answer({});
    }
    // The window goes first, then the box watcher, the emulator and the diagnostic capture.
    void cleanup() {
        w.reset();
        boxes.reset();
        logger.reset();
        diag.reset();
    }

    void download_all_fetches_every_sensor_and_keeps_the_record() {
        start_logger();
        logger->set_block_count(3, 6); // the pressure area is never downloaded
        connect_window();
        QVERIFY(w->logger_menu->download_all_action->isEnabled());
        QVERIFY(!w->logger_menu->keep_record_action
                     ->isChecked()); // off by default, on for a download of all
        // Logger clock before the first readout. It is the upper bound for the logger_time the
        // record reports.
        const quint32 clock_before = logger->state().clock;
        // Created before the trigger, because the download clears the terminal along the way and
        // these lines would otherwise be lost.
        LogPages pages(w->ui->log_terminal);
        w->logger_menu->download_all_action->trigger();
        QVERIFY(w->download_running());
        // The action stays disabled for the whole run, so a second Download all cannot start
        // inside the first one.
        QVERIFY(!w->logger_menu->download_all_action->isEnabled());
        wait_for_download_all();
        QVERIFY(w->logger_menu->download_all_action->isEnabled());

        // Each file as a single download of the sensor leaves it, each with its log items.
        const QString log = pages.all();
        // In kSensors order. Acc., Mag. and Temp. are written with a period, Light is not, exactly
        // as the log writes them.
        const QStringList ends = {
            "End Read Acc. Data without errors", "End Read Mag. Data without errors",
            "End Read Light Data without errors", "End Read Temp. Data without errors"};
        for (int i = 0; i < kSensors.size(); ++i) {
            const Sensor &s = kSensors[i];
            const QString path = data_path(s.suffix);
            // expected_data_file(number, 1, count) is the file holding blocks 1 to count, e.g.
            // Light blocks 1 to 5.
            QCOMPARE(read_file(path), expected_data_file(s.number, 1, s.count));
            // Each end line is followed directly by the native path of the file it wrote, the same
            // as after a single-sensor download.
            QVERIFY2(log.contains(ends[i] + "\nBinary Path:\n" + QDir::toNativeSeparators(path)),
                     qPrintable(log));
            // The line for the last block, e.g. "Loading Light block 5/5 \n". The space before the
            // newline belongs to the line.
            QVERIFY(log.contains(
                QStringLiteral("Loading %1 block %2/%2 \n").arg(s.short_name).arg(s.count)));
        }
        // The summary names each sensor in download order with its block count, then the native
        // path of the record.
        QCOMPARE(outcome(),
                 QStringLiteral("Download all: Acc. complete (3 block(s)); Mag. complete (2 "
                                "block(s)); Light complete (5 block(s)); Temp. complete (4 "
                                "block(s)). Visit record: ") +
                     QDir::toNativeSeparators(record_path()));

        const QJsonObject rec = read_record();
        QCOMPARE(rec["format"].toString(), QStringLiteral("kalvor-drevis-visit"));
        // The window is still connected, so the visit has not ended. The disconnect at the end of
        // this test fills ended_utc in.
        QVERIFY(rec["ended_utc"].isNull());
        const QJsonObject id = rec["logger"].toObject();
        QCOMPARE(id["id"].toInt(), 1234);
        QCOMPARE(id["production_number"].toInt(), 210042);
        // The two trailing spaces belong to the description as it is stored.
        QCOMPARE(id["firmware"].toObject()["description"].toString(), QStringLiteral("KD-APP  "));
        const QJsonObject first = rec["first_readout"].toObject();
        QCOMPARE(first["pc_time_utc"].toString(), QStringLiteral("2023-11-14T22:13:20Z"));
        const qint64 logger_time = first["logger_time"].toVariant().toLongLong();
        QVERIFY(logger_time >= 700000000 && logger_time <= clock_before);
        // For example, a logger_time of 753315200 gives a drift of 0, and each second less makes
        // the drift one second more negative.
        QCOMPARE(first["drift_seconds"].toVariant().toLongLong(),
                 logger_time + kDeviceEpoch - kPcUnix);
        QCOMPARE(first["voltage"].toString(), QStringLiteral("3.60 V"));
        QCOMPARE(first["reset_counters"].toObject()["porc"].toInt(), 12);
        QCOMPARE(first["irq_counters"].toObject()["psvic"].toInt(), 14);
        // The default emulator state does not record, so the visit arrives to Standby.
        QCOMPARE(rec["arrival"].toObject()["recording"].toString(), QStringLiteral("[0] Standby"));
        const QJsonArray downloads = rec["downloads"].toArray();
        // Sensor 3 holds 6 blocks, yet only the four kSensors entries appear.
        QCOMPARE(downloads.size(), kSensors.size());
        for (int i = 0; i < kSensors.size(); ++i) {
            const Sensor &s = kSensors[i];
            const QJsonObject d = downloads[i].toObject();
            QCOMPARE(d["sensor"].toString(), QString(s.key));
            QCOMPARE(d["block_count"].toInt(), int(s.count));
            QCOMPARE(d["first_block"].toInt(), 1);
            QCOMPARE(d["blocks_saved"].toInt(), int(s.count));
            QCOMPARE(d["retries"].toInt(), 0);
            QCOMPARE(d["file"].toString(), QFileInfo(data_path(s.suffix)).fileName());
            // For example, Temp: 512 + 4 × 1024 = 4608 bytes.
            QCOMPARE(d["file_bytes"].toVariant().toLongLong(), 512 + s.count * s.block_length);
            QCOMPARE(d["continued"].toBool(), false);
            QCOMPARE(d["outcome"].toString(), QStringLiteral("complete"));
            // A complete download has no place to continue from. Compare the stopped download in
            // the next test.
            QVERIFY(d["next_block"].isNull());
        }
        QCOMPARE(count_of(3), 6u); // nothing erased

        // Disconnect ends the visit (the logger is in Standby: the question comes first).
        answer({QMessageBox::Yes});
        // Yes answers the Standby question, so the disconnect goes ahead and closes the visit.
        QTest::mouseClick(w->ui->Connect_Disconnect, Qt::LeftButton);
        QCOMPARE(w->Status, QStringLiteral("Not Connected"));
        // The end time also comes from the fixed clock.
        QCOMPARE(read_record()["ended_utc"].toString(), QStringLiteral("2023-11-14T22:13:20Z"));
    }

    void stop_during_the_second_sensor_stops_the_whole() {
        start_logger();
        // With 40 magnetometer blocks at about 0.4 s each, Mag. runs about 16 s, which leaves time
        // for Stop to land inside it.
        logger->set_block_count(2, 40);
        logger->set_byte_rate(40000); // a magnetometer block takes about 0.4 s
        connect_window();
        w->logger_menu->download_all_action->trigger();
        // "Mag. 2/4 " shows that Download all has moved on to the second of its four sensors. Mag.
        // holds 40 blocks here, so the 2/4 is not its block progress.
        QVERIFY(wait_until([this] { return outcome().startsWith(QStringLiteral("Mag. 2/4 ")); },
                           60000));
        QTest::mouseClick(w->download_status->stop, Qt::LeftButton);
        // A stopped run still ends with the "Download all:" summary.
        wait_for_download_all();

        const QJsonArray downloads = read_record()["downloads"].toArray();
        QCOMPARE(downloads.size(), 2);
        QCOMPARE(downloads[0].toObject()["outcome"].toString(), QStringLiteral("complete"));
        const QJsonObject mag = downloads[1].toObject();
        QCOMPARE(mag["outcome"].toString(), QStringLiteral("stopped"));
        const int saved = mag["blocks_saved"].toInt();
        // Stop may come before the first magnetometer block is saved, so 0 is allowed. 40 would
        // mean Mag. finished.
        QVERIFY(saved >= 0 && saved < 40);
        // For example, 7 blocks saved gives next_block 8, and the summary says "continue from
        // block 8".
        QCOMPARE(mag["next_block"].toInt(), saved + 1);
        // The file holds exactly the blocks reported as saved, nothing partial.
        QCOMPARE(read_file(data_path("_MAG_Data_")), expected_data_file(2, 1, quint32(saved)));
        // Stop ends the whole run, so Light gets no file at all.
        QVERIFY(!QFileInfo::exists(data_path("_Light_Data_")));
        QCOMPARE(outcome(), QStringLiteral("Download all: Acc. complete (3 block(s)); Mag. "
                                           "stopped, continue from block %1; Light not "
                                           "started; Temp. not started. Visit record: %2")
                                .arg(saved + 1)
                                .arg(QDir::toNativeSeparators(record_path())));
        // Start Block stays the user's: Continue knows where each sensor goes on.
        QCOMPARE(w->ui->spinBox_2->value(), 1);
        QVERIFY(w->logger_menu->continue_button->isVisible());
    }

    void continue_appends_the_rest_to_the_same_file() {
        start_logger();
        connect_window();
        // Block 3 fails its check, so the Light download ends with blocks 1 and 2 in the file and
        // the continuation point at block 3.
        logger->set_fault(Fault::BadBlockCrc, 3);
        download(w->ui->read_Light_data_button);
        const QString path = data_path("_Light_Data_");
        QCOMPARE(read_file(path), expected_data_file(4, 1, 2));
        QCOMPARE(w->ui->spinBox_4->value(), 1); // the user's Start Block, untouched
        QVERIFY(w->logger_menu->continue_button->isVisible());

        // Cleared before continuing; otherwise block 3 would fail again.
        logger->set_fault(Fault::None);
        LogPages pages(w->ui->log_terminal);
        QTest::mouseClick(w->logger_menu->continue_button, Qt::LeftButton);
        QVERIFY(wait_until([this] { return !w->download_running(); }, 60000));
        // Blocks 3 to 5 are appended. The file now equals a whole download of blocks 1 to 5.
        QCOMPARE(read_file(path), expected_data_file(4, 1, 5));
        // Only one Light file exists: Continue wrote into the same file and made no new stamped
        // one.
        const QStringList files =
            QDir(kalvor::documents_folder()).entryList({"*_Light_Data_*"}, QDir::Files);
        QCOMPARE(files, QStringList{QFileInfo(path).fileName()});
        const QString log = pages.all();
        QVERIFY2(log.contains(QStringLiteral("Continuing file %1 from block 3\n")
                                  .arg(QDir::toNativeSeparators(path))),
                 qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("End Read Light Data without errors")));
        // The button hides once nothing is left to continue.
        QVERIFY(!w->logger_menu->continue_button->isVisible());
    }

    void continue_after_a_dropped_line() {
        start_logger();
        connect_window();
        // The emulator drops the line after two blocks, so the file keeps blocks 1 and 2.
        logger->set_fault(Fault::DropLineAfterBlocks, 2);
        download(w->ui->read_Light_data_button);
        QCOMPARE(w->Status, QStringLiteral("Not Connected")); // the box said the line was lost
        const QString path = data_path("_Light_Data_");
        QCOMPARE(read_file(path), expected_data_file(4, 1, 2));

        // The same logger on a new line.
        start_logger();
        connect_to(*w, logger->port_name());
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        QCOMPARE(w->ui->spinBox_4->value(), 1); // the user's Start Block, untouched
        QVERIFY(w->logger_menu->continue_button->isVisible());
        QTest::mouseClick(w->logger_menu->continue_button, Qt::LeftButton);
        QVERIFY(wait_until([this] { return !w->download_running(); }, 60000));
        // The rest is appended, so the file ends up as a whole download of blocks 1 to 5.
        QCOMPARE(read_file(path), expected_data_file(4, 1, 5));
        QCOMPARE(QDir(kalvor::documents_folder()).entryList({"*_Light_Data_*"}, QDir::Files),
                 QStringList{QFileInfo(path).fileName()});
    }

    void erase_warns_of_blocks_never_downloaded() {
        start_logger();
        connect_window();
        // No to the warning stops the erase before its own question.
        answer({QMessageBox::No});
        QTest::mouseClick(w->ui->erase_acc_data_button, Qt::LeftButton);
        // Only the warning appeared: the erase question never came, and the Acc. blocks stay.
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].icon, QMessageBox::Warning);
        // Acc. holds 3 blocks by default, and none is in a file, so the range is 1 to 3 of 3.
        QCOMPARE(boxes->boxes[0].text,
                 QStringLiteral("Acc.: blocks 1 to 3 of 3 are in no file of this visit.\n"
                                "Erasing deletes them from the logger for good. Erase anyway?"));
        QCOMPARE(count_of(1), 3u);

        // Yes to the warning, then the erase's own question.
        answer({QMessageBox::Yes, QMessageBox::Yes});
        QTest::mouseClick(w->ui->erase_acc_data_button, Qt::LeftButton);
        // Only the first two boxes are checked. Any box after the erase is not part of this test.
        QVERIFY(boxes->boxes.size() >= 2);
        QCOMPARE(boxes->boxes[1].text, QStringLiteral("Do you want to erase Acc. data ?"));
        QCOMPARE(count_of(1), 0u);
        // Only Acc. was erased. Mag. keeps its 2 blocks.
        QCOMPARE(count_of(2), 2u);

        // A sensor downloaded whole gets the erase's own question alone.
        download(w->ui->read_Light_data_button);
        answer({QMessageBox::No});
        QTest::mouseClick(w->ui->erase_light_data_button, Qt::LeftButton);
        QCOMPARE(boxes->boxes.size(), 1);
        // The question writes "light" in lower case, unlike the warnings.
        QCOMPARE(boxes->boxes[0].text, QStringLiteral("Do you want to erase light data ?"));
    }

    void erase_downloaded_erases_only_the_complete_sensors() {
        start_logger();
        // Sensor 3 is not in kSensors. Its 7 blocks were never downloaded and must survive the
        // erase.
        logger->set_block_count(3, 7);
        connect_window();
        download(w->ui->read_Light_data_button);
        // Block 2 fails, so Temp. ends after block 1 and blocks 2 to 4 are in no file.
        logger->set_fault(Fault::BadBlockCrc, 2);
        download(w->ui->read_temperature_data_button); // ends early: stays
        logger->set_fault(Fault::None);
        // Cleared so that only the frames sent for the erase are collected below.
        logger->clear_received_frames();
        // Two answers are queued, but only one box is expected, as checked below.
        answer({QMessageBox::Yes, QMessageBox::Yes});
        w->logger_menu->erase_downloaded_action->trigger();
        // One erase handshake, with the light sensor's bit alone as its mask.
        QList<QByteArray> erases;
        // Frames whose first byte is 0x6C are taken as erase frames.
        for (const QByteArray &frame : logger->received_frames()) {
            if (frame.startsWith(char(0x6C))) {
                erases << frame;
            }
        }
        // Exactly one such frame, with exactly these bytes.
        QCOMPARE(erases, QList<QByteArray>{QByteArray::fromHex("6C010008000000")});
        QCOMPARE(boxes->boxes.size(), 1);
        // The question names Light as complete, then lists every kSensors sensor with blocks in no
        // file. Temp. counts from block 2 because block 1 is in its file. Sensor 3 is not listed.
        QCOMPARE(boxes->boxes[0].text,
                 QStringLiteral("Erase Light from the logger? Every block of them is in a file "
                                "of this visit.\nThese stay on the logger: \n"
                                "Acc.: blocks 1 to 3 of 3 are in no file of this visit.\n"
                                "Mag.: blocks 1 to 2 of 2 are in no file of this visit.\n"
                                "Temp.: blocks 2 to 4 of 4 are in no file of this visit."));
        QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("Downloaded sensors erased"));
        const QList<quint32> counts = {count_of(1), count_of(2), count_of(3), count_of(4),
                                       count_of(5)};
        // Only sensor 4, Light, dropped to 0. The partly downloaded Temp. keeps all 4 blocks.
        QCOMPARE(counts, (QList<quint32>{3, 2, 7, 0, 4}));
    }

    void erase_downloaded_asks_again_when_blocks_came_since_data() {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<quint32>("count_now");
        QTest::addColumn<QString>("warning");
        QTest::newRow("count grown")
            << false << 7u
            << "Light: 2 block(s) recorded since the download would be lost.\nErase anyway?";
        // The count is unchanged, but recording alone is enough to warn.
        QTest::newRow("recording")
            << true << 5u
            << "Light: the logger is recording; blocks it records until the erase would be "
               "lost.\nErase anyway?";
    }
    void erase_downloaded_asks_again_when_blocks_came_since() {
        QFETCH(bool, recording);
        QFETCH(quint32, count_now);
        QFETCH(QString, warning);
        LoggerState state;
        // 1 starts the emulator recording, 0 leaves it in Standby.
        state.recording_state = recording ? 1 : 0;
        start_logger(state);
        connect_window();
        download(w->ui->read_Light_data_button);
        // For the first row this raises Light's count after the download. For the second it keeps
        // 5.
        logger->set_block_count(4, count_now);
        // Yes answers the erase question. No answers the warning that follows it, which is
        // boxes[1].
        answer({QMessageBox::Yes, QMessageBox::No});
        w->logger_menu->erase_downloaded_action->trigger();
        QCOMPARE(boxes->boxes.size(), 2);
        QCOMPARE(boxes->boxes[1].icon, QMessageBox::Warning);
        QCOMPARE(boxes->boxes[1].text, warning);
        QCOMPARE(count_of(4), count_now); // No: nothing erased

        // Yes to both boxes erases Light alone. Temp. keeps its default 4 blocks, since it was
        // never downloaded.
        answer({QMessageBox::Yes, QMessageBox::Yes});
        w->logger_menu->erase_downloaded_action->trigger();
        QCOMPARE(count_of(4), 0u);
        QCOMPARE(count_of(5), 4u);
    }

    // Stopped during the second sensor, Continue finishes every sensor left, each in its
    // own file; Download all then has nothing left to fetch.
    void continue_finishes_the_download_of_all() {
        start_logger();
        // The same slowing as the stop test, so Stop lands while Mag.'s two default blocks are
        // downloading.
        logger->set_byte_rate(40000);
        connect_window();
        w->logger_menu->download_all_action->trigger();
        // Mag. holds 2 blocks here, so "2/4" can only be its place among the four sensors.
        QVERIFY(wait_until([this] { return outcome().startsWith(QStringLiteral("Mag. 2/4 ")); },
                           60000));
        QTest::mouseClick(w->download_status->stop, Qt::LeftButton);
        wait_for_download_all();
        QVERIFY(w->logger_menu->continue_button->isVisible());
        logger->set_byte_rate(0);
        QTest::mouseClick(w->logger_menu->continue_button, Qt::LeftButton);
        // Continue after a stopped Download all ends with the same "Download all:" summary.
        wait_for_download_all();
        for (const Sensor &s : kSensors) {
            QCOMPARE(read_file(data_path(s.suffix)), expected_data_file(s.number, 1, s.count));
        }
        // Exactly four data files: the stopped Mag. file was completed in place, not written
        // again.
        QCOMPARE(QDir(kalvor::documents_folder()).entryList({"*.bin"}, QDir::Files).size(), 4);
        QVERIFY(!w->logger_menu->continue_button->isVisible());
        // Cleared so the check below proves that no frame at all went to the logger.
        logger->clear_received_frames();
        w->logger_menu->download_all_action->trigger();
        QVERIFY(!w->download_running());
        QCOMPARE(w->statusBar()->currentMessage(),
                 QStringLiteral("Nothing to download: every sensor with data is complete in "
                                "this visit's files."));
        // Download all decided that nothing was missing from the visit's own files, without asking
        // the logger.
        QVERIFY(logger->received_frames().isEmpty());
    }

    // Download all on a logger that records asks first: Cancel does nothing, No downloads
    // while it records, Yes stops recording, then downloads.
    void download_all_on_a_recording_logger_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("downloads");
        QTest::addColumn<quint8>("recording_after");
        // Cancel leaves everything as it was.
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false << quint8(1);
        // No downloads while the logger goes on recording.
        QTest::newRow("No") << int(QMessageBox::No) << true << quint8(1);
        // Yes stops recording first, then downloads.
        QTest::newRow("Yes") << int(QMessageBox::Yes) << true << quint8(0);
    }
    void download_all_on_a_recording_logger() {
        QFETCH(int, answer);
        QFETCH(bool, downloads);
        QFETCH(quint8, recording_after);
        LoggerState state;
        state.recording_state = 1;
        // Only sensor 4, Light, holds data, with 2 blocks.
        state.block_counts = {0, 0, 0, 2, 0};
        start_logger(state);
        connect_window();
        // this-> is needed because the int fetched above shadows the member function answer.
        this->answer({static_cast<QMessageBox::StandardButton>(answer)});
        w->logger_menu->download_all_action->trigger();
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].title, QStringLiteral("Download all sensors"));
        QVERIFY(boxes->boxes[0].text.startsWith(QStringLiteral("The logger is recording")));
        if (downloads) {
            wait_for_download_all();
            // Both No and Yes download Light's 2 blocks whole.
            QCOMPARE(read_file(data_path("_Light_Data_")), expected_data_file(4, 1, 2));
        } else {
            QVERIFY(!w->download_running());
            QVERIFY(!QFileInfo::exists(data_path("_Light_Data_")));
        }
        // Only Yes changes the recording state, from 1 to 0.
        QCOMPARE(logger->state().recording_state, recording_after);
    }

    // The record's departure is the logger as last read when the visit ends, also when it
    // was read only once.
    void departure_is_recorded_at_disconnect() {
        LoggerState state;
        state.recording_state = 1;
        start_logger(state);
        connect_window();
        // init cleared the setting, so this trigger turns the record on for this visit.
        w->logger_menu->keep_record_action->trigger();
        // The logger is Active, so no question comes and the disconnect goes ahead at once.
        QTest::mouseClick(w->ui->Connect_Disconnect, Qt::LeftButton);
        const QJsonObject rec = read_record();
        QCOMPARE(rec["departure"].toObject()["recording"].toString(), QStringLiteral("[1] Active"));
        QVERIFY(!rec["ended_utc"].isNull());
    }

    // The window and kalvor-cli on the same logger state: the same outcome per sensor, the
    // same erase and the same record entries (times and file names aside). Acc. 2 blocks,
    // light 2, temp 3 whose block 3 fails on every try.
    void window_and_command_line_agree() {
        LoggerState state;
        state.block_counts = {2, 0, 0, 2, 3};
        // Matches the 1234 that data_path and record_path put in the names.
        state.serial_number = 1234;
        // The window: Download all with retries, then Erase downloaded sensors.
        start_logger(state);
        // Acc. and Light have only 2 blocks, so a fault at block 3 hits Temp. alone, on every
        // retry.
        logger->set_fault(Fault::BadBlockCrc, 3);
        connect_window();
        // Retries on, so the failing block is tried again before Temp. gives up.
        w->download_status->retry->setChecked(true);
        w->logger_menu->keep_record_action->trigger();
        w->logger_menu->download_all_action->trigger();
        wait_for_download_all();
        // Cleared so the erase itself is not disturbed.
        logger->set_fault(Fault::None);
        answer({QMessageBox::Yes});
        w->logger_menu->erase_downloaded_action->trigger();
        // Collects the byte at index 3 of every 7-byte frame starting with 0x6C, over the whole
        // session.
        const QList<int> window_masks = [this] {
            QList<int> m;
            for (const QByteArray &f : logger->received_frames()) {
                if (f.size() == 7 && static_cast<quint8>(f.at(0)) == 0x6C) {
                    m << static_cast<quint8>(f.at(3));
                }
            }
            return m;
        }();
        // Read now, before the second emulator replaces the one this visit used.
        const QJsonObject window_record = read_record();

        // kalvor-cli visit --erase on a logger in the same state.
        start_logger(state);
        logger->set_fault(Fault::BadBlockCrc, 3);
        // The command line writes its files into this temporary folder, away from the window's
        // documents folder.
        QTemporaryDir out;
        const CliRun r =
            run_cli({QStringLiteral("visit"), QStringLiteral("--erase"), QStringLiteral("--port"),
                     logger->port_name(), QStringLiteral("--out"), out.path()});
        // 5 is the exit code when a download is incomplete.
        QCOMPARE(r.code, 5); // temp is incomplete
        QList<int> cli_masks;
        for (const QByteArray &f : logger->received_frames()) {
            if (f.size() == 7 && static_cast<quint8>(f.at(0)) == 0x6C) {
                cli_masks << static_cast<quint8>(f.at(3));
            }
        }
        QCOMPARE(window_masks, QList<int>{0x09});
        QCOMPARE(cli_masks, window_masks);
        // Exactly one visit record in the output folder.
        const QStringList names = QDir(out.path()).entryList({"*_Visit_*.json"}, QDir::Files);
        QCOMPARE(names.size(), 1);
        const QJsonObject cli_record =
            QJsonDocument::fromJson(read_file(out.path() + "/" + names.first())).object();
        // Takes the array by value, so the records stay untouched. Each entry loses time_utc and
        // file, which depend on when and where each run wrote.
        const auto comparable = [](QJsonArray list) {
            for (int i = 0; i < list.size(); ++i) {
                QJsonObject o = list[i].toObject();
                o.remove(QStringLiteral("time_utc"));
                o.remove(QStringLiteral("file"));
                list[i] = o;
            }
            return list;
        };
        QCOMPARE(comparable(cli_record["downloads"].toArray()),
                 comparable(window_record["downloads"].toArray()));
        QCOMPARE(comparable(cli_record["erases"].toArray()),
                 comparable(window_record["erases"].toArray()));
        // Acc., Light and Temp.: sensors with no blocks do not appear. This also shows the earlier
        // equality was not between two empty lists.
        QCOMPARE(comparable(window_record["downloads"].toArray()).size(), 3);
    }

    void disconnect_in_standby_asks_first() {
        start_logger();
        connect_window();
        // No keeps the window connected.
        answer({QMessageBox::No});
        QTest::mouseClick(w->ui->Connect_Disconnect, Qt::LeftButton);
        QCOMPARE(boxes->boxes.size(), 1);
        // Asked only because the default emulator is in Standby. Compare the Active logger in the
        // next test.
        QCOMPARE(boxes->boxes[0].text,
                 QStringLiteral("The logger is in Standby: it does not record.\n"
                                "Disconnect anyway?"));
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        answer({QMessageBox::Yes});
        QTest::mouseClick(w->ui->Connect_Disconnect, Qt::LeftButton);
        QCOMPARE(w->Status, QStringLiteral("Not Connected"));
    }

    void disconnect_when_active_is_as_before() {
        LoggerState state;
        state.recording_state = 1;
        start_logger(state);
        connect_window();
        QTest::mouseClick(w->ui->Connect_Disconnect, Qt::LeftButton);
        // An Active logger disconnects without any question.
        QVERIFY(boxes->boxes.isEmpty());
        QCOMPARE(w->Status, QStringLiteral("Not Connected"));
        QCOMPARE(w->ui->Connect_Disconnect->text(), QStringLiteral("Connect"));
        // init cleared Keep a visit record and nothing turned it on, so no record was written.
        QVERIFY(!QFileInfo::exists(record_path())); // no record unless asked for
    }

    void deactivate_asks_first() {
        LoggerState state;
        state.recording_state = 1;
        start_logger(state);
        connect_window();
        // The button text shows the logger is Active.
        QCOMPARE(w->ui->ss_logger->text(), QStringLiteral("Deactivate Drevis"));
        answer({QMessageBox::No});
        QTest::mouseClick(w->ui->ss_logger, Qt::LeftButton);
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].text,
                 QStringLiteral("The logger will stop recording. Stop recording?"));
        // No leaves the logger recording.
        QCOMPARE(logger->state().recording_state, quint8(1));
        answer({QMessageBox::Yes});
        QTest::mouseClick(w->ui->ss_logger, Qt::LeftButton);
        QCOMPARE(logger->state().recording_state, quint8(0));
        // Activating asks nothing.
        answer({});
        QTest::mouseClick(w->ui->ss_logger, Qt::LeftButton);
        QVERIFY(boxes->boxes.isEmpty());
        QCOMPARE(logger->state().recording_state, quint8(1));
    }

    void keep_a_visit_record_follows_the_check_box() {
        start_logger();
        connect_window();
        w->logger_menu->keep_record_action->trigger();
        // The choice is persisted in the application's settings, which init clears before each
        // test.
        QVERIFY(QSettings(QStringLiteral("Kalvor"), QStringLiteral("KalvorDrevis"))
                    .value(QStringLiteral("visit/keep_record"))
                    .toBool());
        download(w->ui->read_Light_data_button);
        const QJsonArray downloads = read_record()["downloads"].toArray();
        // Only the one download of this visit appears, since the record is kept from the moment
        // the box is checked.
        QCOMPARE(downloads.size(), 1);
        QCOMPARE(downloads[0].toObject()["sensor"].toString(), QStringLiteral("light"));
    }

    // Update Config goes into the record: the settings sent, as the read-out after it
    // shows them, and the logger's confirmation.
    void configuration_write_is_recorded() {
        LoggerState state;
        state.user = {0x1F, 1, 0, 1, 0xAA}; // every sensor on, 10 Hz, ±2 g, 10 Hz, half
        start_logger(state);
        connect_window();
        w->logger_menu->keep_record_action->trigger();
        // 50 Hz is code 3 for the accelerometer's rate.
        const kalvor::SettingChoice *fifty = kalvor::choice_by_code(kalvor::Setting::AccRate, 3);
        // choice_by_code gives null for an unknown code. QVERIFY stops the test before it is
        // dereferenced.
        QVERIFY(fifty);
        // The combo is driven by the choice's index, not its code.
        w->ui->s_r_a->setCurrentIndex(fifty->index);
        // Checked because a click on a disabled button would write nothing and leave config_writes
        // empty.
        QVERIFY(w->ui->update_config->isEnabled());
        QTest::mouseClick(w->ui->update_config, Qt::LeftButton);
        const QJsonObject rec = read_record();
        const QJsonArray writes = rec["config_writes"].toArray();
        QCOMPARE(writes.size(), 1);
        const QJsonObject written = writes[0].toObject();
        // The logger confirmed the write.
        QCOMPARE(written["confirmed"].toBool(), true);
        const QJsonObject settings = written["settings"].toObject();
        QCOMPARE(settings["acc_sample_rate"].toString(), QStringLiteral("[3] 50 Hz"));
        // The read-out after the write shows the same settings.
        QJsonObject departure = rec["departure"].toObject();
        // Recording is the only departure field that is not a setting, so without it the departure
        // must equal the written settings.
        departure.remove(QStringLiteral("recording"));
        QCOMPARE(settings, departure);
    }
};

KALVOR_TEST_MAIN(TestVisit)
#include "test_visit.moc"
