// Block download through the real window and its download thread, against the logger
// emulator: the files are compared byte for byte with the emulator's blocks, and the log
// terminal is recorded page by page (a page is what the terminal shows between clears).
#include "app/presenters/download_status.h"
#include "device/data_file.h"
#include "device/memory_map.h"
#include "device/number_format.h"
#include "proto/diagnostics.h"
#include "proto/frames.h"
#include "support/app_fixture.h"
#include "support/box_watcher.h"
#include "support/file_fixtures.h"
#include "support/test_main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSet>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextDocument>
#include <QThread>

#include <csignal>
#include <sys/resource.h>

using kalvor::sim::Fault;
using kalvor::sim::LoggerEmulator;

namespace {

const quint32 kLightStart = 14766592;
const QString kLightErrors =
    QStringLiteral("End Read Ligth Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\n");

// True while some descriptor of this process still refers to `path`.
bool file_is_open(const QString &path) {
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System)) {
        if (fd.symLinkTarget() == target) {
            return true;
        }
    }
    return false;
}

// Records everything the log terminal shows, split where it was cleared.
class Transcript : public QObject {
public:
    explicit Transcript(QPlainTextEdit *terminal) {
        QTextDocument *doc = terminal->document();
        shown = doc->toPlainText();
        pages << QString();
        connect(doc, &QTextDocument::contentsChanged, this, [this, doc] {
            const QString now = doc->toPlainText();
            if (now.startsWith(shown)) {
                pages.last() += now.mid(shown.size());
            } else {
                pages << now; // cleared, possibly followed by new text
            }
            shown = now;
        });
    }
    // Every page that held text, oldest first; the text shown before recording is left out.
    QStringList shown_pages() const {
        QStringList out = pages.mid(1);
        out.removeAll(QString());
        return out;
    }

private:
    QString shown;
    QStringList pages;
};

using EnabledMap = QMap<QString, bool>;

} // namespace

class TestDownload : public QObject {
    Q_OBJECT

    std::unique_ptr<LoggerEmulator> logger;
    std::unique_ptr<DiagCapture> diag; // keeps the byte dumps off the test output
    std::unique_ptr<GUI_C> w;
    std::unique_ptr<BoxWatcher> boxes;
    std::unique_ptr<Transcript> transcript;
    FixedClock clock;
    EnabledMap before;

    QString data_path(const QString &suffix) const {
        return QDir::toNativeSeparators(kalvor::documents_folder() + "/KalvorDrevis1234" + suffix +
                                        "20231114221320.bin");
    }
    QString light_path() const { return data_path("_Light_Data_"); }
    QString path_item(const QString &path) const { return "Binary Path:\n" + path + "\n"; }

    void connect_window() {
        w = std::make_unique<GUI_C>();
        w->clock_utc = clock.function();
        w->show();
        connect_to(*w, logger->port_name());
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        QCOMPARE(w->ui->device_vl_id->text(), QStringLiteral("1234"));
    }

    // Every control of the window and whether it is enabled.
    EnabledMap enabled_states() const {
        EnabledMap out;
        for (QWidget *widget : w->findChildren<QWidget *>()) {
            const QString name = widget->objectName();
            if (!name.isEmpty() && !name.startsWith("qt_") &&
                (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget) ||
                 qobject_cast<QAbstractSpinBox *>(widget) || qobject_cast<QLineEdit *>(widget))) {
                out[name] = widget->isEnabled();
            }
        }
        return out;
    }

    // R too: the port box must keep naming the port in use.
    QList<QWidget *> port_controls() const {
        QList<QWidget *> controls{w->ui->Connect_Disconnect, w->ui->R};
        for (QPushButton *b : exchange_buttons(*w->ui)) {
            controls << b;
        }
        return controls;
    }

    // While a download runs, the controls that use or close the port are disabled and
    // every other control is as it was before the read button was pressed.
    void verify_busy_controls() {
        QVERIFY(w->download_running());
        EnabledMap expected = before;
        for (QWidget *c : port_controls()) {
            expected[c->objectName()] = false;
        }
        // The retry choice was taken when the download began.
        expected[QStringLiteral("download_retry")] = false;
        // Stop is there until it has been pressed.
        expected[QStringLiteral("download_stop")] =
            !w->download_status->line_text().startsWith(QStringLiteral("Stopping"));
        QCOMPARE(enabled_states(), expected);
    }

    // Presses the read button of `sensor` with the start block in its spin box.
    void start_download(int sensor, int start_block) {
        Ui_MainWindow &ui = *w->ui;
        QPushButton *button = nullptr;
        QSpinBox *box = nullptr;
        switch (sensor) {
        case 1:
            button = ui.read_acc_data_button;
            box = ui.spinBox;
            break;
        case 2:
            button = ui.read_mag_data_button;
            box = ui.spinBox_2;
            break;
        case 4:
            button = ui.read_Light_data_button;
            box = ui.spinBox_4;
            break;
        case 5:
            button = ui.read_temperature_data_button;
            box = ui.spinBox_5;
            break;
        }
        QVERIFY(button != nullptr);
        box->setValue(start_block);
        QCOMPARE(box->value(), start_block);
        logger->clear_received_frames();
        before = enabled_states();
        QVERIFY(button->isEnabled());
        transcript = std::make_unique<Transcript>(ui.log_terminal);
        QTest::mouseClick(button, Qt::LeftButton);
        verify_busy_controls();
    }

    void wait_for_end() {
        QVERIFY2(wait_until([this] { return !w->download_running(); }, 60000),
                 "the download did not end");
    }

    // The download ended with the port still open: the controls are as before it.
    void finish_download() {
        wait_for_end();
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        QVERIFY(w->session().is_open() && !w->session().running()); // free for the next exchange
        QCOMPARE(enabled_states(), before);
        QVERIFY(boxes->boxes.isEmpty());
    }

    QStringList pages() const { return transcript->shown_pages(); }

private slots:
    void init() {
        QSettings(QStringLiteral("Kalvor"), QStringLiteral("KalvorDrevis")).clear();
        QFile::remove(kalvor::documents_folder()); // a file left where the folder belongs
        QDir(kalvor::documents_folder()).removeRecursively();
        diag = std::make_unique<DiagCapture>();
        logger = std::make_unique<LoggerEmulator>();
        QVERIFY(logger->start());
        boxes = std::make_unique<BoxWatcher>();
    }
    void cleanup() {
        transcript.reset();
        w.reset();
        boxes.reset();
        logger.reset();
        diag.reset();
    }

    void full_download_data() {
        QTest::addColumn<int>("sensor");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("name");       // as the start, count and end messages say it
        QTest::addColumn<QString>("short_name"); // as the loading message says it
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<quint32>("first_sector");
        QTest::addColumn<int>("sectors_per_block");
        QTest::newRow("accelerometer") << 1 << 3 << "Acc."
                                       << "Acc"
                                       << "_Acc_Data_" << 2560u << 32;
        QTest::newRow("magnetometer") << 2 << 2 << "Mag."
                                      << "Mag"
                                      << "_MAG_Data_" << 7031296u << 32;
        QTest::newRow("light") << 4 << 5 << "Light"
                               << "Light"
                               << "_Light_Data_" << kLightStart << 2;
        QTest::newRow("temperature") << 5 << 4 << "Temp."
                                     << "Temp"
                                     << "_Temp_Data_" << 15237632u << 2;
    }
    void full_download() {
        QFETCH(int, sensor);
        QFETCH(int, count);
        QFETCH(QString, name);
        QFETCH(QString, short_name);
        QFETCH(QString, suffix);
        QFETCH(quint32, first_sector);
        QFETCH(int, sectors_per_block);
        logger->set_block_count(sensor, static_cast<quint32>(count));
        connect_window();
        start_download(sensor, 1);
        finish_download();

        const QString path = data_path(suffix);
        QCOMPARE(read_file(path), expected_data_file(sensor, 1, static_cast<quint32>(count)));
        QVERIFY(!file_is_open(path));

        QStringList expected = {QString("Read %1 data starting from block 01! \n"
                                        "Fetching number of %1 data block saved \n"
                                        "%2 %1 Data Block saved \n")
                                    .arg(name)
                                    .arg(count)};
        for (int b = 1; b <= count; ++b) {
            expected << QString("Loading %1 block %2/%3 \n").arg(short_name).arg(b).arg(count);
        }
        expected.last() += QString("End Read %1 Data without errors\n").arg(name) + path_item(path);
        QCOMPARE(pages(), expected);

        QList<quint32> sectors;
        for (int b = 0; b < count; ++b) {
            sectors << first_sector + static_cast<quint32>(b * sectors_per_block);
        }
        QCOMPARE(block_reads(*logger), sectors);
        // The count request first: the read handshake and the command frame of this sensor.
        const QList<QByteArray> frames = logger->received_frames();
        QCOMPARE(frames.value(0), QByteArray::fromHex("65000000000200"));
        const QMap<int, QByteArray> count_frames = {{1, QByteArray::fromHex("0F059B40")},
                                                    {2, QByteArray::fromHex("0F06F870")},
                                                    {4, QByteArray::fromHex("0F083691")},
                                                    {5, QByteArray::fromHex("0F091781")}};
        QCOMPARE(frames.value(1), count_frames.value(sensor));
    }

    // Block counts that leave nothing to download. A count of 0 at the read-out lowers
    // the spin box to 0; the download then starts at block 1.
    void nothing_to_download_data() {
        QTest::addColumn<quint32>("count_at_readout");
        QTest::addColumn<int>("start_block");
        QTest::addColumn<quint32>("count_at_download");
        QTest::addColumn<QStringList>("expected_pages");
        const QString path = QDir::toNativeSeparators(
            QDir::homePath() + "/Documents/KalvorDrevis1234_Light_Data_20231114221320.bin");
        QTest::newRow("0 blocks") << 0u << 0 << 0u
                                  << QStringList{"Read Light data starting from block 01! \n"
                                                 "Fetching number of Light data block saved \n"
                                                 "0 Light Data Block saved \n"};
        QTest::newRow("start block beyond the count")
            << 5u << 5 << 3u
            << QStringList{"Read Light data starting from block 05! \n"
                           "Fetching number of Light data block saved \n"
                           "3 Light Data Block saved \n"
                           "End Read Light Data without errors\n"
                           "Binary Path:\n" +
                           path + "\n"};
    }
    void nothing_to_download() {
        QFETCH(quint32, count_at_readout);
        QFETCH(int, start_block);
        QFETCH(quint32, count_at_download);
        QFETCH(QStringList, expected_pages);
        logger->set_block_count(4, count_at_readout);
        connect_window();
        logger->set_block_count(4, count_at_download);
        start_download(4, start_block);
        finish_download();
        QCOMPARE(pages(), expected_pages);
        QCOMPARE(read_file(light_path()), expected_data_file(4, 1, 0));
        QVERIFY(!file_is_open(light_path()));
        QVERIFY(block_reads(*logger).isEmpty());
    }

    void zero_spin_box_starts_at_block_1() {
        logger->set_block_count(4, 0);
        connect_window();
        QCOMPARE(w->ui->spinBox_4->value(), 0);
        logger->set_block_count(4, 2); // recorded since the read-out
        start_download(4, 0);
        finish_download();
        QCOMPARE(pages().value(0).section('\n', 0, 0),
                 QStringLiteral("Read Light data starting from block 01! "));
        QCOMPARE(block_reads(*logger), (QList<quint32>{kLightStart, kLightStart + 2}));
        QCOMPARE(read_file(light_path()), expected_data_file(4, 1, 2));
    }

    void start_block_3_of_light() {
        logger->set_block_count(4, 5);
        connect_window();
        start_download(4, 3);
        finish_download();
        QCOMPARE(block_reads(*logger),
                 (QList<quint32>{kLightStart + 4, kLightStart + 6, kLightStart + 8}));
        QCOMPARE(read_file(light_path()), expected_data_file(4, 3, 5));
        QCOMPARE(pages(), (QStringList{"Read Light data starting from block 03! \n"
                                       "Fetching number of Light data block saved \n"
                                       "5 Light Data Block saved \n",
                                       "Loading Light block 3/5 \n", "Loading Light block 4/5 \n",
                                       "Loading Light block 5/5 \n"
                                       "End Read Light Data without errors\n" +
                                           path_item(light_path())}));
    }

    // A block that fails its check ends the download; the blocks before it stay.
    void bad_block_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("bad_block");
        QTest::addColumn<QString>("named"); // what the fault was, before the CRC line
        QTest::newRow("wrong CRC on the first block") << int(Fault::BadBlockCrc) << 1 << "";
        QTest::newRow("wrong CRC on block 3") << int(Fault::BadBlockCrc) << 3 << "";
        // Half of the 1024 data bytes arrive; the reply is 1024 + 2 bytes long.
        QTest::newRow("block 2 cut short")
            << int(Fault::CutBlock) << 2 << "Block 2/5 arrived incomplete (512 of 1026 bytes)\n";
    }
    void bad_block() {
        QFETCH(int, fault);
        QFETCH(int, bad_block);
        QFETCH(QString, named);
        logger->set_block_count(4, 5);
        logger->set_fault(static_cast<Fault>(fault), bad_block);
        connect_window();
        start_download(4, 1);
        finish_download();
        const quint32 good = static_cast<quint32>(bad_block - 1);
        QCOMPARE(read_file(light_path()), expected_data_file(4, 1, good));
        QVERIFY(!file_is_open(light_path()));
        QCOMPARE(block_reads(*logger).size(), bad_block); // nothing after the bad block
        const QStringList shown = pages();
        QCOMPARE(shown.size(), 1 + bad_block);
        QCOMPARE(shown.last(), QString("Loading Light block %1/5 \n").arg(bad_block) + named +
                                   QString("CRC ERROR of block %1/5!!\n").arg(bad_block) +
                                   kLightErrors + path_item(light_path()));
    }

    void silent_block_count() {
        logger->set_block_count(4, 5);
        connect_window();
        logger->set_fault(Fault::SilentBlockCount);
        start_download(4, 1);
        finish_download();
        QCOMPARE(pages(), (QStringList{"Read Light data starting from block 01! \n"
                                       "Fetching number of Light data block saved \n"
                                       "The logger did not report its block count.\n" +
                                       kLightErrors + path_item(light_path())}));
        QCOMPARE(read_file(light_path()), expected_data_file(4, 1, 0));
        QVERIFY(!file_is_open(light_path()));
        QVERIFY(block_reads(*logger).isEmpty());
    }

    // The logger unplugged mid-download: the verified blocks stay, and once the port is
    // back in the GUI thread the tool disconnects with a box that says so.
    void line_dropped() {
        logger->set_block_count(4, 5);
        connect_window();
        const QString port = logger->port_name();
        logger->set_fault(Fault::DropLineAfterBlocks, 2);
        start_download(4, 1);
        wait_for_end();
        QCOMPARE(read_file(light_path()), expected_data_file(4, 1, 2));
        QVERIFY(!file_is_open(light_path()));
        QCOMPARE(pages().mid(2),
                 (QStringList{"Loading Light block 2/5 \n",
                              "Loading Light block 3/5 \n"
                              "The connection to the logger was lost during block 3/5.\n" +
                                  kLightErrors + path_item(light_path())}));
        QVERIFY(wait_until([this] { return !boxes->boxes.isEmpty(); }, 10000));
        QCOMPARE(boxes->boxes.size(), 1);
        const SeenBox &box = boxes->boxes[0];
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, QStringLiteral("Something went Wrong :("));
        QVERIFY2(box.text.startsWith("The connection to " + port + " was lost ("),
                 qPrintable(box.text));
        QVERIFY2(box.text.contains("Check the cable"), qPrintable(box.text));
        // The rebuilt window has no log any more: the box says what the file holds.
        QVERIFY2(
            box.text.contains("The download kept 2 verified block(s) in " + light_path() + "."),
            qPrintable(box.text));
        // Disconnected: only Connect and the port choice are left to use.
        QCOMPARE(w->Status, QStringLiteral("Not Connected"));
        QVERIFY(!w->session().is_open());
        QVERIFY(w->ui->Connect_Disconnect->isEnabled());
        QCOMPARE(w->ui->Connect_Disconnect->text(), QStringLiteral("Connect"));
        for (QWidget *c : port_controls().mid(2)) {
            QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
        }
    }

    // A disk that refuses the third block: two blocks stay, and the log says so.
    void full_disk() {
        logger->set_block_count(4, 5);
        connect_window();
        {
            FileSizeLimit limit(512 + 2 * 1024 + 100);
            QVERIFY(limit.ok());
            start_download(4, 1);
            finish_download();
        }
        QCOMPARE(read_file(light_path()), expected_data_file(4, 1, 2));
        QVERIFY(!file_is_open(light_path()));
        QCOMPARE(block_reads(*logger).size(), 3);
        const QStringList last = pages().last().split('\n');
        QCOMPARE(last.value(0), QStringLiteral("Loading Light block 3/5 "));
        QVERIFY2(last.value(1).startsWith("Writing block data to " + light_path() +
                                          " failed: File too large. 2 whole block(s) were saved."),
                 qPrintable(last.value(1)));
        QVERIFY(pages().last().endsWith("2 block(s) saved.\n" + kLightErrors +
                                        path_item(light_path())));
    }

    void create_failure_sends_nothing() {
        logger->set_block_count(4, 5);
        connect_window();
        QFile blocker(kalvor::documents_folder());
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        start_download(4, 1);
        finish_download();
        const QStringList shown = pages();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith("Cannot create the data file " + light_path() + ": "),
                 qPrintable(shown[0]));
        QVERIFY2(
            shown[0].contains(QDir::toNativeSeparators(kalvor::documents_folder()) + " is a file"),
            qPrintable(shown[0]));
        QTest::qWait(50);
        QVERIFY(logger->received_frames().isEmpty());
        QFile::remove(kalvor::documents_folder());
    }

    // The download has the port for as long as it runs: nothing else can start an
    // exchange, while the configuration boxes stay usable.
    void controls_while_a_download_runs() {
        logger->set_block_count(4, 3);
        connect_window();
        logger->set_byte_rate(4000); // about 0.4 s a block
        const QString days_before = w->ui->d_a_a->text();
        start_download(4, 1);
        QVERIFY(w->session().running()); // the session's thread runs the download

        // A changed sample rate shows at once, but the write stays disabled.
        w->ui->s_r_a->setCurrentIndex(0);
        QVERIFY(w->ui->d_a_a->text() != days_before);
        QVERIFY(!w->ui->update_config->isEnabled());
        before["update_config"] = true; // the change enables it once the port is free

        // Disabled buttons do nothing, and a second start is refused.
        QTest::mouseClick(w->ui->sc_rc, Qt::LeftButton);
        QTest::mouseClick(w->ui->Connect_Disconnect, Qt::LeftButton);
        w->read_log_thread_starter(5, 1);
        QVERIFY(!QFileInfo::exists(kalvor::documents_folder() +
                                   "/KalvorDrevis1234_Temp_Data_20231114221320.bin"));
        QCOMPARE(w->Status, QStringLiteral("Connected"));

        int looks = 0;
        while (w->download_running() && looks < 2000) {
            verify_busy_controls();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(20);
            ++looks;
        }
        QVERIFY2(looks >= 5, "the download ended too early to look at the controls");
        finish_download();
        QCOMPARE(read_file(light_path()), expected_data_file(4, 1, 3));
        // Only the download spoke to the logger.
        QCOMPARE(logger->received_frames().size(), 2 + 3);
        QVERIFY(w->ui->update_config->isEnabled());
    }

    // Closing the window stops the download before the next block; the window closes
    // once the file is closed.
    void close_during_download() {
        logger->set_block_count(4, 5);
        connect_window();
        logger->set_byte_rate(4000);
        start_download(4, 1);
        QVERIFY(wait_until([this] { return logger->blocks_sent() >= 1; }, 20000));
        QVERIFY(!w->close()); // refused while the download runs
        QVERIFY(w->isVisible());
        QVERIFY(w->download_running());
        // The application's event loop, as the tool runs it, ends by itself once the
        // download has ended and the last window has closed.
        bool gave_up = false;
        QTimer give_up;
        give_up.setSingleShot(true);
        connect(&give_up, &QTimer::timeout, qApp, [&] {
            gave_up = true;
            qApp->exit(1);
        });
        give_up.start(20000);
        QCOMPARE(qApp->exec(), 0);
        QVERIFY(!gave_up);
        QVERIFY(!w->isVisible());
        QVERIFY(!w->download_running());

        const QByteArray file = read_file(light_path());
        const int saved = (file.size() - 512) / 1024;
        QVERIFY2(saved >= 1 && saved < 5, qPrintable(QString::number(saved)));
        QCOMPARE(file, expected_data_file(4, 1, static_cast<quint32>(saved)));
        QVERIFY(!file_is_open(light_path()));
        QCOMPARE(block_reads(*logger).size(), saved); // no block requested after the stop
        QCOMPARE(pages().last(),
                 QString("Loading Light block %1/5 \n").arg(saved) +
                     QString("Download stopped by the user after %1 saved block(s).\n").arg(saved) +
                     kLightErrors + path_item(light_path()));
    }

    // The status bar while a download runs on a slow line: the bar over the blocks, the
    // short line with the logger's block, its bytes, the rate and the time left, every figure
    // in its tooltip, Stop, and R disabled. The central widget keeps its designed place.
    void progress_in_the_status_bar() {
        logger->set_block_count(4, 6);
        connect_window();
        const QRect central = w->ui->centralwidget->geometry();
        logger->set_byte_rate(4000); // about 0.4 s a block
        start_download(4, 1);
        DownloadStatus &status = *w->download_status;
        QVERIFY(status.stop->isVisible());
        QVERIFY(!w->ui->R->isEnabled());
        QVERIFY(wait_until([&] { return status.progress_bar->value() >= 2; }, 30000));
        const int done = status.progress_bar->value();
        const QString line = status.line_text();
        const QString details = status.line->toolTip();
        QCOMPARE(status.progress_bar->minimum(), 0);
        QCOMPARE(status.progress_bar->maximum(), 6);
        // The block after the k saved ones is being fetched, unless all six are in.
        const int block = done < 6 ? done + 1 : 6;
        const QRegularExpression figures(
            QString("^Light \u00B7 block %1 of 6 \u00B7 (\\d\\.\\d/1 KB \u00B7 )?.+/s \u00B7 "
                    "\\d+:\\d\\d left$")
                .arg(block));
        QVERIFY2(figures.match(line).hasMatch(), qPrintable(line));
        // k blocks of 1024 bytes after the 512-byte header.
        const QString saved = kalvor::format_bytes(512.0 + 1024.0 * done);
        QVERIFY2(details.contains(
                     QString("\nThis download: %1 of 6 blocks saved, from block 1\n").arg(done)) &&
                     details.contains(QString("\nData file: %1 so far\n").arg(saved)) &&
                     details.contains("\nElapsed: "),
                 qPrintable(details));
        QCOMPARE(status.progress_bar->toolTip(), details);
        QCOMPARE(w->ui->centralwidget->geometry(), central);
        finish_download();
        QCOMPARE(read_file(light_path()), expected_data_file(4, 1, 6));
        QVERIFY(!status.stop->isVisible());
        QVERIFY(w->ui->R->isEnabled());
        QCOMPARE(w->ui->centralwidget->geometry(), central);
        QVERIFY(w->statusBar()->currentMessage().isEmpty());
    }

    // On a true 9600-baud line an accelerometer block of 16 KB takes about 17 s: during the
    // first one the bytes that arrived (in the line) and the elapsed time (in its tooltip)
    // keep changing, and a time left is shown once bytes are in. Sampled for 6 s; a change at
    // least every second gives 6 elapsed times, and some are allowed to be missed on a loaded
    // machine.
    void progress_moves_within_a_block() {
        logger->set_block_count(1, 2);
        connect_window();
        logger->set_byte_rate(960);
        start_download(1, 1);
        DownloadStatus &status = *w->download_status;
        const QRegularExpression figures(QStringLiteral(
            "^Acc\\. \u00B7 block 1 of 2 \u00B7 (\\d+\\.\\d)/16 KB \u00B7 .+/s \u00B7 "
            "\\d+:\\d\\d left$"));
        const QRegularExpression details(QStringLiteral(
            "\nThis download: 0 of 2 blocks saved, from block 1\nData file: 512 B so far\n"
            "Rate: .+/s\nElapsed: (\\d+:\\d\\d)\nTime left: \\d+:\\d\\d$"));
        QVERIFY2(wait_until([&] { return figures.match(status.line_text()).hasMatch(); }, 20000),
                 qPrintable(status.line_text()));
        QSet<QString> arrived;
        QSet<QString> elapsed;
        QElapsedTimer sampling;
        sampling.start();
        while (sampling.elapsed() < 6000 && status.progress_bar->value() == 0) {
            const QString line = status.line_text();
            const QString tip = status.line->toolTip();
            const QRegularExpressionMatch m = figures.match(line);
            const QRegularExpressionMatch d = details.match(tip);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            QVERIFY2(d.hasMatch(), qPrintable(tip));
            arrived << m.captured(1);
            elapsed << d.captured(1);
            QCOMPARE(status.progress_bar->maximum(), 2);
            QTest::qWait(100);
        }
        QVERIFY2(elapsed.size() >= 4, qPrintable(QStringList(elapsed.values()).join(' ')));
        QVERIFY2(arrived.size() >= 4, qPrintable(QStringList(arrived.values()).join(' ')));
        QTest::mouseClick(status.stop, Qt::LeftButton);
        logger->set_byte_rate(0);
        finish_download();
    }

    // With no report coming (the line silent between blocks), the elapsed time (in the
    // tooltip) still goes on every second and the time left goes down with it; both stop at
    // the outcome.
    void elapsed_ticks_between_reports() {
        QStatusBar bar;
        DownloadStatus status;
        status.attach(&bar);
        status.show_started();
        kalvor::ops::DownloadProgress p;
        p.sensor = kalvor::SensorLight;
        p.start_block = 1;
        p.count = 10;
        p.blocks_total = 10;
        p.blocks_done = 4;
        p.block_length = 1024;
        p.bytes_saved = 512 + 4 * 1024;
        p.bytes_per_second = 1024;
        p.elapsed_ms = 2000;
        p.remaining_ms = 60000;
        status.show_progress(p);
        QCOMPARE(status.line_text(),
                 QString("Light \u00B7 block 5 of 10 \u00B7 0.0/1 KB \u00B7 1.00 KB/s \u00B7 "
                         "1:00 left"));
        // 512 + 4 × 1024 bytes = 4.5 KB.
        QCOMPARE(status.line->toolTip(),
                 QString("Light sensor\n"
                         "Block 5 of 10 on the logger: 0 B of 1.00 KB in\n"
                         "This download: 4 of 10 blocks saved, from block 1\n"
                         "Data file: 4.50 KB so far\n"
                         "Rate: 1.00 KB/s\n"
                         "Elapsed: 0:02\n"
                         "Time left: 1:00"));
        const QRegularExpression elapsed("\nElapsed: 0:(\\d\\d)\n");
        QVERIFY2(wait_until(
                     [&] { return elapsed.match(status.line->toolTip()).captured(1).toInt() >= 4; },
                     20000),
                 qPrintable(status.line->toolTip()));
        // Elapsed and left add up to the 62 s of the report, each rounded down: 61 or 62; the
        // line shows the same time left.
        const QString tip = status.line->toolTip();
        const QString line = status.line_text();
        const QRegularExpressionMatch m =
            QRegularExpression("\nElapsed: 0:(\\d\\d)\nTime left: (0:(\\d\\d))$").match(tip);
        QVERIFY2(m.hasMatch(), qPrintable(tip));
        const int sum = m.captured(1).toInt() + m.captured(3).toInt();
        QVERIFY2(sum == 61 || sum == 62, qPrintable(tip));
        QVERIFY2(line.endsWith(" \u00B7 " + m.captured(2) + " left"), qPrintable(line));
        QCOMPARE(status.progress_bar->value(), 4);
        QCOMPARE(status.progress_bar->maximum(), 10);
        kalvor::ops::DownloadResult done;
        status.show_outcome(done, 1);
        const QString outcome = status.line_text();
        QTest::qWait(1500);
        QCOMPARE(status.line_text(), outcome);
    }

    // Continued from Start Block 36 of 300: the bar and the tooltip count the same blocks of
    // this download (265), and the line names the logger's block.
    void continued_download_numbering() {
        logger->set_block_count(4, 300);
        connect_window();
        logger->set_byte_rate(4000);
        start_download(4, 36);
        DownloadStatus &status = *w->download_status;
        QVERIFY(wait_until([&] { return status.progress_bar->value() >= 2; }, 30000));
        const int done = status.progress_bar->value();
        QCOMPARE(status.progress_bar->minimum(), 0);
        QCOMPARE(status.progress_bar->maximum(), 265);
        const QString tip = status.progress_bar->toolTip();
        QVERIFY2(tip.contains(
                     QString("\nThis download: %1 of 265 blocks saved, from block 36\n").arg(done)),
                 qPrintable(tip));
        const QString line = status.line_text();
        QVERIFY2(line.startsWith(QString("Light \u00B7 block %1 of 300 \u00B7 ").arg(36 + done)),
                 qPrintable(line));
        QTest::mouseClick(status.stop, Qt::LeftButton);
        finish_download();
    }

    // Stop: acknowledged at once, then the download ends at the next block boundary with
    // the verified blocks in the file; the outcome line says what to enter to go on.
    void stop_button() {
        logger->set_block_count(4, 6);
        connect_window();
        logger->set_byte_rate(4000);
        QString opened;
        w->open_with_application = [&](const QString &path) { opened = path; };
        start_download(4, 1);
        DownloadStatus &status = *w->download_status;
        QVERIFY(wait_until([this] { return logger->blocks_sent() >= 1; }, 20000));
        QTest::mouseClick(status.stop, Qt::LeftButton);
        const QString ack = status.line_text();
        QVERIFY2(ack.startsWith("Stopping after block ") && ack.endsWith(QChar(0x2026)),
                 qPrintable(ack));
        const int stopping_at = ack.mid(21).chopped(1).toInt();
        QVERIFY(stopping_at >= 1);
        QVERIFY(!status.stop->isEnabled());
        finish_download();
        const QByteArray file = read_file(light_path());
        const int saved = (file.size() - 512) / 1024;
        QCOMPARE(saved, stopping_at); // the block in progress is finished, no other
        QCOMPARE(file, expected_data_file(4, 1, static_cast<quint32>(saved)));
        QCOMPARE(block_reads(*logger).size(), saved);
        QVERIFY(pages().last().endsWith(
            QString("Download stopped by the user after %1 saved block(s).\n").arg(saved) +
            kLightErrors + path_item(light_path())));
        QCOMPARE(status.line_text(),
                 QString("Stopped by you: %1 block(s) saved, %2, %3. To fetch the rest, enter "
                         "%4 as Start Block.")
                     .arg(saved)
                     .arg(kalvor::format_bytes(512.0 + 1024.0 * saved))
                     .arg(light_path())
                     .arg(saved + 1));
        QVERIFY(status.open_folder->isVisible());
        QTest::mouseClick(status.open_folder, Qt::LeftButton);
        QCOMPARE(opened, kalvor::documents_folder());
    }

    // The outcome stays until the next exchange with the logger.
    void outcome_until_the_next_exchange() {
        logger->set_block_count(4, 3);
        connect_window();
        start_download(4, 1);
        finish_download();
        DownloadStatus &status = *w->download_status;
        // 512 + 3 × 1024 = 3584 bytes = 3.5 KB.
        QCOMPARE(status.line_text(),
                 "Download finished: 3 block(s) saved, 3.50 KB, " + light_path());
        QVERIFY(status.open_folder->isVisible());
        QTest::qWait(100);
        QCOMPARE(status.line_text(),
                 "Download finished: 3 block(s) saved, 3.50 KB, " + light_path());
        QTest::mouseClick(w->ui->sc_rc, Qt::LeftButton); // Reload
        QVERIFY(status.line_text().isEmpty());
        QVERIFY(!status.open_folder->isVisible());
    }

    // After a download that ended early, erasing that sensor (or all) first warns and
    // names what was not saved; only Yes leads on to the usual question.
    void erase_after_an_incomplete_download_data() {
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("erase_sensor"); // 0: all
        QTest::addColumn<int>("answer_value");
        QTest::newRow("light, No") << false << 4 << int(QMessageBox::No);
        QTest::newRow("all, Yes") << false << 0 << int(QMessageBox::Yes);
        QTest::newRow("other sensor") << false << 5 << int(QMessageBox::Yes);
        QTest::newRow("after a complete download") << true << 4 << int(QMessageBox::Yes);
    }
    void erase_after_an_incomplete_download() {
        QFETCH(bool, complete);
        QFETCH(int, erase_sensor);
        QFETCH(int, answer_value);
        const auto answer = static_cast<QMessageBox::StandardButton>(answer_value);
        logger->set_block_count(4, 5);
        // The other sensors hold nothing, so no block of theirs is left undownloaded.
        for (int other : {1, 2, 5}) {
            logger->set_block_count(other, 0);
        }
        if (!complete) {
            logger->set_fault(Fault::BadBlockCrc, 3);
        }
        connect_window();
        start_download(4, 1);
        finish_download();
        logger->set_fault(Fault::None);
        logger->clear_received_frames();
        const bool warned = !complete && erase_sensor != 5;
        boxes = std::make_unique<BoxWatcher>(
            warned ? QList<QMessageBox::StandardButton>{answer, QMessageBox::No}
                   : QList<QMessageBox::StandardButton>{QMessageBox::No});
        QPushButton *erase = erase_sensor == 4   ? w->ui->erase_light_data_button
                             : erase_sensor == 5 ? w->ui->erase_temperature_data_button
                                                 : w->ui->erase_all_data_button;
        QTest::mouseClick(erase, Qt::LeftButton);
        const QString question = erase_sensor == 4   ? "Do you want to erase light data ?"
                                 : erase_sensor == 5 ? "Do you want to erase temperature data ?"
                                                     : "Do you want to erase ALL data ?";
        QList<QString> texts;
        for (const SeenBox &b : boxes->boxes) {
            texts << b.text;
        }
        if (warned) {
            QVERIFY(!boxes->boxes.isEmpty());
            const SeenBox &warning = boxes->boxes[0];
            QCOMPARE(warning.icon, QMessageBox::Warning);
            QCOMPARE(warning.text,
                     QStringLiteral("Light: blocks 3 to 5 of 5 are in no file of this visit.\n"
                                    "Erasing deletes them from the logger for good. Erase "
                                    "anyway?"));
            QCOMPARE(boxes->boxes.size(), answer == QMessageBox::Yes ? 2 : 1);
            if (answer == QMessageBox::Yes) {
                QCOMPARE(boxes->boxes[1].text, question);
            }
        } else {
            QCOMPARE(texts, QList<QString>{question});
        }
        QVERIFY(logger->received_frames().isEmpty()); // the last answer was always No
    }

    // "Retry a failed block": off at first, remembered between runs; when on, a block
    // whose CRC was bad once is asked for again and the file is as from a clean line.
    void retry_check_box() {
        logger->set_block_count(4, 3);
        connect_window();
        QCheckBox *retry = w->download_status->retry;
        QCOMPARE(retry->text(), QStringLiteral("Retry a failed block"));
        QVERIFY(!retry->isChecked());
        QTest::mouseClick(retry, Qt::LeftButton);
        QVERIFY(retry->isChecked());
        w.reset();
        connect_window();
        retry = w->download_status->retry;
        QVERIFY(retry->isChecked());                // remembered
        logger->set_fault(Fault::FlakyBlockCrc, 2); // block 2, once
        start_download(4, 1);
        finish_download();
        QCOMPARE(read_file(light_path()), expected_data_file(4, 1, 3));
        QCOMPARE(block_reads(*logger).size(), 3 + 1);
        QCOMPARE(pages().value(2), QStringLiteral("Loading Light block 2/3 \n"
                                                  "Block 2/3 failed (CRC error); asking for it "
                                                  "again, attempt 2 of 3.\n"));
    }

    void no_download_without_a_read_out() {
        w = std::make_unique<GUI_C>();
        w->show();
        QVERIFY(!w->ui->read_Light_data_button->isEnabled());
        w->read_log_thread_starter(4, 1);
        QVERIFY(!w->download_running());
        QVERIFY(!QDir(kalvor::documents_folder()).exists());
    }
};

KALVOR_TEST_MAIN(TestDownload)
#include "test_download.moc"
