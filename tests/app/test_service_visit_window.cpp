// Logger > Service visit… with the logger model in process (ModelLine in the session's
// thread): the questions asked, the frames the logger receives in order, the visit record,
// the checklist at the end, a Stop during a download and a logger that refuses the start.
#include "app/presenters/download_status.h"
#include "app/presenters/logger_menu.h"
#include "app/presenters/message_log.h"
#include "app/presenters/service_visit.h"
#include "device/data_file.h"
#include "device/settings_table.h"
#include "proto/frames.h"
#include "support/app_fixture.h"
#include "support/box_watcher.h"
#include "support/file_fixtures.h"
#include "support/model_line.h"
#include "support/test_main.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSettings>

using kalvor::sim::Fault;

namespace {

const QString kStamp = QStringLiteral("20231114221320"); // FixedClock's

QString file_of(const char *id, const char *kind) {
    return kalvor::documents_folder() + "/KalvorDrevis" + id + kind + kStamp;
}

// The logger model behind a line that presses the window's Stop, as a user would, once the
// tool asks for the block-read of the `stop_at`-th block: that block is still fetched whole.
class StoppingLine : public ModelLine {
public:
    StoppingLine(const kalvor::sim::Options &o, QPushButton *stop, int stop_at)
        : ModelLine(o), m_stop(stop), m_stop_at(stop_at) {}
    bool write(const QByteArray &bytes) override {
        if (bytes.size() == kalvor::kHandshakeSize &&
            static_cast<quint8>(bytes.at(0)) == kalvor::OpBlockReadHandshake &&
            ++m_blocks == m_stop_at) {
            QMetaObject::invokeMethod(m_stop, "click", Qt::BlockingQueuedConnection);
        }
        return ModelLine::write(bytes);
    }

private:
    QPushButton *m_stop;
    int m_stop_at;
    int m_blocks = 0;
};

} // namespace

class TestServiceVisitWindow : public QObject {
    Q_OBJECT

    FixedClock clock;
    QStringList opened;
    std::unique_ptr<GUI_C> w;
    std::unique_ptr<BoxWatcher> boxes;
    kalvor::sim::Options plugged; // the logger the next Connect finds
    int stop_at = 0;              // the block-read at which Stop is pressed; 0: never
    ModelLine *line = nullptr;

    void plug(quint32 id, std::array<quint32, 5> counts, bool recording) {
        plugged = kalvor::sim::Options();
        plugged.state.serial_number = id;
        plugged.state.block_counts = counts;
        plugged.state.recording_state = recording ? 1 : 0;
    }
    ServiceVisitFlow *flow() const {
        return w->findChild<ServiceVisitFlow *>(QStringLiteral("service_visit"));
    }
    // Runs the visit from the menu, the boxes answered in order, until its checklist closed.
    void serve(QList<QMessageBox::StandardButton> answers,
               const std::function<void(const SeenBox &)> &while_open = {}) {
        boxes = std::make_unique<BoxWatcher>(answers);
        boxes->while_open = while_open;
        QVERIFY(w->logger_menu->service_visit_action->isEnabled());
        w->logger_menu->service_visit_action->trigger();
        QVERIFY(
            wait_until([this] { return !flow()->running() && !w->download_running(); }, 120000));
        QVERIFY(!flow()->checklist().isEmpty());
    }
    QJsonObject record(const char *id) const {
        return QJsonDocument::fromJson(read_file(file_of(id, "_Visit_") + ".json")).object();
    }

private slots:
    void init() {
        QDir(kalvor::documents_folder()).removeRecursively();
        w = make_test_window(clock, &opened);
        stop_at = 0;
        w->open_line = [this](const QString &, kalvor::ops::OpenFailure *) {
            std::unique_ptr<ModelLine> made =
                stop_at > 0
                    ? std::make_unique<StoppingLine>(plugged, w->download_status->stop, stop_at)
                    : std::make_unique<ModelLine>(plugged);
            line = made.get();
            return std::unique_ptr<kalvor::Line>(std::move(made));
        };
        boxes = std::make_unique<BoxWatcher>();
    }
    void cleanup() {
        w.reset();
        boxes.reset();
        // One folder per logger and day, where a test chose it, is not kept for the next.
        QSettings(QStringLiteral("Kalvor"), QStringLiteral("KalvorDrevis"))
            .remove(QStringLiteral("files/by_logger"));
    }

    // A recording logger, everything answered Yes: stopped, set, downloaded, erased, started;
    // the checklist ends "Ready to unplug".
    void one_logger_served() {
        plug(1237, {2, 0, 0, 3, 0}, true);
        connect_to(*w, QStringLiteral("model"));
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        line->model().clear_received_frames();
        serve({QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Ok});

        QCOMPARE(boxes->boxes.size(), 4);
        QCOMPARE(boxes->boxes[0].text,
                 QStringLiteral("Logger 1237 is recording. Blocks it records during the download "
                                "will be in no file, and its sensors cannot be erased safely "
                                "afterwards.\nStop recording first?"));
        QCOMPARE(boxes->boxes[1].text,
                 QStringLiteral("Every block of these sensors is in a file of this visit. Erase "
                                "them from logger 1237?\nErased: Acc., Light\nThese stay on the "
                                "logger: none"));
        QCOMPARE(boxes->boxes[2].text,
                 QStringLiteral("Start recording on logger 1237 now, or leave it in Standby?"));
        // The read-back after the clock gives the information file; the window reads the
        // logger once more at the end to show it as it left.
        QCOMPARE(exchanges(*line), (QStringList{"read", "stop", "clock", "read", "download", "read",
                                                "erase 09", "start", "read", "read"}));
        QCOMPARE(read_file(file_of("1237", "_Acc_Data_") + ".bin"),
                 expected_data_file(1, 1, 2, 1237));
        QCOMPARE(read_file(file_of("1237", "_Light_Data_") + ".bin"),
                 expected_data_file(4, 1, 3, 1237));
        QCOMPARE(line->state().block_counts, (std::array<quint32, 5>{0, 0, 0, 0, 0}));
        QCOMPARE(line->state().recording_state, quint8(1));

        const QJsonObject r = record("1237");
        QCOMPARE(r["downloads"].toArray().size(), 2);
        QCOMPARE(r["erases"].toArray().size(), 1);
        QCOMPARE(r["erases"].toArray()[0].toObject()["confirmed"].toBool(), true);
        QCOMPARE(r["clock_settings"].toArray().size(), 1);
        QCOMPARE(r["activations"].toArray().size(), 2);
        QVERIFY(r["departure"].isObject());

        const QString path = QDir::toNativeSeparators(file_of("1237", "_Visit_") + ".json");
        const QStringList expected = {
            "Recording: on",
            "Clock: set, running not judged yet (Logger clock on time with the PC)",
            "Acc.: downloaded whole (2 block(s)); erased",
            "Mag.: no data",
            "Light: downloaded whole (3 block(s)); erased",
            "Temp.: no data",
            "Erased: Acc., Light",
            "Battery: 3.60 V",
            "Record: " + path,
            "Ready to unplug",
        };
        QCOMPARE(flow()->checklist(), expected);
        QCOMPARE(boxes->boxes[3].text,
                 "Logger 1237 as it leaves:\n" + expected.join(QLatin1Char('\n')));
        // Every step in Messages.
        const QString messages = w->message_log->text();
        for (const char *step :
             {"Service visit: stopping recording", "Stop recording: confirmed",
              "Clock setting: confirmed", "Information file written",
              "Erase of Acc., Light: confirmed", "Start of recording: confirmed"}) {
            QVERIFY2(messages.contains(QLatin1String(step)), step);
        }
        QVERIFY(w->download_status->line_text().endsWith(QStringLiteral("Ready to unplug")));
        // The window shows the logger as it left.
        QCOMPARE(w->ui->ss_logger->text(), QStringLiteral("Deactivate Drevis"));
    }

    // After a visit that downloaded and erased Acc. and Light, Erase downloaded sensors says so
    // and sends nothing.
    void erase_downloaded_after_the_visit() {
        plug(1239, {2, 0, 0, 3, 0}, false);
        connect_to(*w, QStringLiteral("model"));
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        serve({QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok});
        QCOMPARE(line->state().block_counts, (std::array<quint32, 5>{0, 0, 0, 0, 0}));
        line->model().clear_received_frames();

        boxes = std::make_unique<BoxWatcher>(QList<QMessageBox::StandardButton>{QMessageBox::Ok});
        QVERIFY(w->logger_menu->erase_downloaded_action->isEnabled());
        w->logger_menu->erase_downloaded_action->trigger();
        QVERIFY(wait_until([this] { return !boxes->boxes.isEmpty(); }, 10000));
        QCOMPARE(boxes->boxes[0].title, QStringLiteral("Erase downloaded sensors"));
        QCOMPARE(boxes->boxes[0].text,
                 QStringLiteral("Already downloaded and erased in this visit: Acc., Light. "
                                "Nothing else was erased."));
        QVERIFY(!exchanges(*line).contains(QStringLiteral("erase 09")));
    }

    // Stop while Acc.'s second block is fetched: that block is finished and nothing after it
    // is fetched; nothing is erased or started, the logger is read as it leaves and the record
    // says so.
    void stop_during_a_download() {
        plug(1238, {4, 0, 0, 2, 0}, false);
        stop_at = 2;
        connect_to(*w, QStringLiteral("model"));
        line->model().clear_received_frames();
        serve({QMessageBox::Ok});
        QCOMPARE(boxes->boxes.size(), 1); // only the checklist: no question after a stop
        QCOMPARE(exchanges(*line),
                 (QStringList{"read", "clock", "read", "download", "read", "read"}));
        QCOMPARE(read_file(file_of("1238", "_Acc_Data_") + ".bin"),
                 expected_data_file(1, 1, 2, 1238));
        QVERIFY(!QFile::exists(file_of("1238", "_Light_Data_") + ".bin"));
        QCOMPARE(line->state().block_counts, (std::array<quint32, 5>{4, 0, 0, 2, 0}));
        QCOMPARE(line->state().recording_state, quint8(0));

        const QJsonObject r = record("1238");
        QCOMPARE(r["downloads"].toArray().size(), 1);
        const QJsonObject acc = r["downloads"].toArray()[0].toObject();
        QCOMPARE(acc["outcome"].toString(), QStringLiteral("stopped"));
        QCOMPARE(acc["blocks_saved"].toInt(), 2);
        QVERIFY(r["erases"].toArray().isEmpty());
        QVERIFY(r["activations"].toArray().isEmpty());
        QVERIFY(r["departure"].isObject());

        const QStringList list = flow()->checklist();
        QCOMPARE(list[0], QStringLiteral("Recording: not recording (Standby)"));
        QCOMPARE(list[2], QStringLiteral("Acc.: stopped by you, continue from block 3"));
        QCOMPARE(list[4], QStringLiteral("Light: not downloaded, the visit ended before it"));
        QCOMPARE(list[6], QStringLiteral("Erased: nothing"));
        QCOMPARE(list.last(), QStringLiteral("Left to do: download Acc., Light"));
        QVERIFY(!list.contains(QStringLiteral("Ready to unplug")));
        // Continue finishes the visit's downloads afterwards.
        QVERIFY(w->logger_menu->continue_button->isVisible());
    }

    // Settings changed in the window are written, between the erase and the start; never a
    // setting the last read-out did not deliver, and nothing when nothing was changed.
    void settings_changed_in_the_window_data() {
        QTest::addColumn<bool>("change");
        QTest::addColumn<bool>("range_unread");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("last"); // the checklist's last line
        QTest::newRow("a setting changed") << true << false << true << "Ready to unplug";
        // The information file, too, takes only what the read-out delivered.
        QTest::newRow("changed, the range not read")
            << true << true << false
            << "Left to do: write the information file, write the settings once every one has "
               "been read";
        QTest::newRow("nothing changed") << false << false << false << "Ready to unplug";
    }
    void settings_changed_in_the_window() {
        QFETCH(bool, change);
        QFETCH(bool, range_unread);
        QFETCH(bool, written);
        QFETCH(QString, last);
        plug(1240, {0, 0, 0, 0, 0}, false);
        if (range_unread) {
            plugged.omitted_chunks = {QByteArray::fromHex("8F0301"), QByteArray::fromHex("0F0301")};
        }
        connect_to(*w, QStringLiteral("model"));
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        const int range = (w->ui->r_r_a->currentIndex() + 1) % w->ui->r_r_a->count();
        if (change) {
            w->ui->r_r_a->setCurrentIndex(range);
        }
        line->model().clear_received_frames();
        serve({QMessageBox::Yes, QMessageBox::Ok}); // start; the checklist
        QCOMPARE(boxes->boxes.size(), 2);
        QStringList frames = {"read", "clock", "read", "read", "start", "read", "read"};
        if (written) {
            frames.insert(4, QStringLiteral("settings"));
        }
        QCOMPARE(exchanges(*line), frames);
        QCOMPARE(record("1240")["config_writes"].toArray().size(), written ? 1 : 0);
        if (written) {
            QCOMPARE(line->state().user.acc_range,
                     kalvor::code_for_index(kalvor::Setting::AccRange, range));
            QVERIFY(w->message_log->text().contains(QStringLiteral("Settings: confirmed")));
        }
        QCOMPARE(flow()->checklist().last(), last);
    }

    // With one folder per logger and day, the information file goes into the logger's folder
    // of the day beside its data and its record; nothing into the data folder itself.
    void info_file_in_the_loggers_folder() {
        plug(1241, {2, 0, 0, 0, 0}, false);
        w->by_logger_action->trigger();
        connect_to(*w, QStringLiteral("model"));
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        w->ui->gen_files->setChecked(true);
        serve({QMessageBox::No, QMessageBox::Yes, QMessageBox::Ok}); // erase; start; checklist
        const QString base = kalvor::documents_folder();
        const QString day = base + QStringLiteral("/1241/2023-11-14/");
        QVERIFY(QFileInfo::exists(day + "Info_Drevis1241_" + kStamp + ".txt"));
        QVERIFY(QFileInfo::exists(day + "KalvorDrevis1241_Acc_Data_" + kStamp + ".bin"));
        QVERIFY(QFileInfo::exists(day + "KalvorDrevis1241_Visit_" + kStamp + ".json"));
        QVERIFY(QDir(base).entryList(QDir::Files).isEmpty());
        QVERIFY(w->message_log->text().contains(
            "Information file written: " +
            QDir::toNativeSeparators(day + "Info_Drevis1241_" + kStamp + ".txt")));
        QCOMPARE(flow()->checklist().last(), QStringLiteral("Ready to unplug"));
    }

    // A logger that refuses the start: the checklist says it is not recording and what is
    // left to do, never "Ready to unplug".
    void a_logger_that_refuses_the_start() {
        plug(1239, {1, 0, 0, 0, 0}, false);
        connect_to(*w, QStringLiteral("model"));
        line->model().clear_received_frames();
        // The logger refuses every write from the start question on.
        serve({QMessageBox::No, QMessageBox::Yes, QMessageBox::Ok}, [this](const SeenBox &b) {
            if (b.text.startsWith(QStringLiteral("Start recording on"))) {
                line->model().set_fault(Fault::SecondAckFails, 0);
            }
        });
        QCOMPARE(boxes->boxes.size(), 3);
        QVERIFY(boxes->boxes[0].text.startsWith(QStringLiteral("Every block of these sensors")));
        QCOMPARE(line->state().recording_state, quint8(0));
        QCOMPARE(line->state().block_counts[0], 1u); // kept: the erase was answered No
        const QStringList list = flow()->checklist();
        QCOMPARE(list[0], QStringLiteral("Recording: not recording (Standby)"));
        QCOMPARE(list[2], QStringLiteral("Acc.: downloaded whole (1 block(s))"));
        QCOMPARE(list[6], QStringLiteral("Erased: nothing"));
        QCOMPARE(list.last(), QStringLiteral("Left to do: start recording"));
        const QJsonArray activations = record("1239")["activations"].toArray();
        QCOMPARE(activations.size(), 1);
        QCOMPARE(activations[0].toObject()["confirmed"].toBool(true), false);
        QVERIFY(w->message_log->text().contains(
            QStringLiteral("Start of recording: the logger did not confirm it.")));
    }
};

KALVOR_TEST_MAIN(TestServiceVisitWindow)
#include "test_service_visit_window.moc"
