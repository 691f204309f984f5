// The window changes only what was asked and says what really happened: a partial read-out
// offers no configuration write, an incomplete read-out writes no information file, a taken
// file name is told in the log, the logger's texts stay in their fields, a line lost during a
// command says the command may or may not have taken effect, and the days follow the rate
// boxes after a Disconnect. The real window against the logger emulator.
#include "support/app_fixture.h"
#include "support/box_watcher.h"
#include "support/file_fixtures.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

using kalvor::sim::Fault;
using kalvor::sim::LoggerEmulator;
using kalvor::sim::LoggerState;

namespace {

const QByteArray kWriteHandshakeStart = QByteArray::fromHex("66");

QStringList files_in_documents() {
    QStringList files =
        QDir(documents()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    files.sort();
    return files;
}

void flush_deferred_deletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

bool any_write(const QList<QByteArray> &frames) {
    for (const QByteArray &f : frames) {
        if (f.size() == 7 && f.startsWith(kWriteHandshakeStart)) {
            return true;
        }
    }
    return false;
}

} // namespace

class TestWhatHappened : public QObject {
    Q_OBJECT
    std::unique_ptr<LoggerEmulator> logger;
    std::unique_ptr<GUI_C> w;
    std::unique_ptr<BoxWatcher> boxes;
    FixedClock clock;
    QStringList opened;

    bool connect_window() {
        w = make_test_window(clock, &opened);
        connect_to(*w, logger->port_name());
        logger->clear_received_frames();
        return w->Status == QLatin1String("Connected");
    }
    QString message() const { return w->statusBar()->currentMessage(); }

private slots:
    void init() {
        remove_documents();
        clock = FixedClock();
        opened.clear();
        logger = std::make_unique<LoggerEmulator>();
        QVERIFY(logger->start());
    }
    void cleanup() {
        w.reset();
        boxes.reset();
        logger.reset();
        remove_documents();
    }

    // A read-out that did not deliver a setting Update Config writes leaves Update Config
    // disabled whatever the user changes, names the settings in its tooltip and in the
    // status bar, and writes nothing. A complete read-out offers the write as before.
    void partial_readout_offers_no_write_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("fault_arg");
        QTest::addColumn<QList<QByteArray>>("omitted");
        QTest::addColumn<QString>("not_read");
        // The set ends with 8F 04 01 FF and 8F 0B 01 AA, five bytes each: 10 bytes fewer
        // lose both magnetometer settings.
        QTest::newRow("set cut short") << int(Fault::ShortParameterSet) << 10 << QList<QByteArray>{}
                                       << "magnetometer sample rate, magnetometer resolution";
        // The user's accelerometer rate is 3; without its chunk it is not known.
        QTest::newRow("user acc rate missing")
            << int(Fault::None) << 0 << QList<QByteArray>{QByteArray::fromHex("8F0201")}
            << "accelerometer sample rate";
        // The user's mode is 0xFF (not set): the factory mode decides, and it is missing.
        QTest::newRow("factory mode missing behind 0xFF")
            << int(Fault::None) << 0 << QList<QByteArray>{QByteArray::fromHex("0F0101")}
            << "sensors ON/OFF (device mode)";
        QTest::newRow("complete") << int(Fault::None) << 0 << QList<QByteArray>{} << "";
    }
    void partial_readout_offers_no_write() {
        QFETCH(int, fault);
        QFETCH(int, fault_arg);
        QFETCH(QList<QByteArray>, omitted);
        QFETCH(QString, not_read);
        logger->set_fault(Fault(fault), fault_arg);
        logger->set_omitted_chunks(omitted);
        boxes = std::make_unique<BoxWatcher>();
        QVERIFY(connect_window());
        QVERIFY(boxes->boxes.isEmpty());
        const QString port = logger->port_name();
        QPushButton *update = w->ui->update_config;
        QVERIFY(!update->isEnabled());

        // The user changes a setting.
        w->ui->on_off_l->setCurrentIndex(1 - w->ui->on_off_l->currentIndex());
        if (not_read.isEmpty()) {
            QVERIFY2(message().startsWith(QStringLiteral("Parameters read from %1").arg(port)),
                     qPrintable(message()));
            QVERIFY(!message().contains(QStringLiteral("partly")));
            QVERIFY(update->isEnabled());
            QCOMPARE(update->toolTip(), QString());
            return;
        }
        QVERIFY2(message().startsWith(QStringLiteral("Parameters read from %1, partly: %2 not "
                                                     "read")
                                          .arg(port, not_read)),
                 qPrintable(message()));
        QVERIFY(!update->isEnabled());
        QCOMPARE(update->toolTip(),
                 QStringLiteral("Not read from the logger: %1. Press Reload to read every "
                                "setting before writing the configuration")
                     .arg(not_read));
        // Even a click that reaches the operation writes nothing.
        w->Write_config();
        QTest::mouseClick(update, Qt::LeftButton);
        QVERIFY(!any_write(logger->received_frames()));
        QCOMPARE(logger->state().user.acc_rate, LoggerState().user.acc_rate);
        QCOMPARE(logger->state().user.device_mode, LoggerState().user.device_mode);

        // A complete read-out offers the write again.
        logger->set_fault(Fault::None);
        logger->set_omitted_chunks({});
        QTest::mouseClick(w->ui->sc_rc, Qt::LeftButton);
        QVERIFY(!message().contains(QStringLiteral("partly")));
        QVERIFY(!update->isEnabled());
        w->ui->on_off_l->setCurrentIndex(1 - w->ui->on_off_l->currentIndex());
        QVERIFY(update->isEnabled());
    }

    // The clock setting with "Generate Info File" after a read-out that lost the last two
    // parameters: the clock is set, no file is written, and a box names the empty rows.
    void incomplete_readout_writes_no_information_file() {
        boxes = std::make_unique<BoxWatcher>();
        QVERIFY(connect_window());
        QVERIFY(w->ui->gen_files->isChecked());
        logger->set_fault(Fault::ShortParameterSet, 10);

        QTest::mouseClick(w->ui->button_set_time_gen_info, Qt::LeftButton);

        // 2023-11-14 22:13:20 UTC is device time 753315200.
        QCOMPARE(logger->state().clock, quint32(753315200));
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes->boxes[0].title, QStringLiteral("Set Time and Generate Info File"));
        QCOMPARE(boxes->boxes[0].text,
                 QStringLiteral("The clock was set, but the information file was not written: "
                                "the read-out after the clock setting did not deliver every "
                                "value, and these rows would be empty:\n"
                                "  row 53: Mag. Resolution\n"
                                "  row 54: Mag. Recording Sample Rate\n"
                                "Press the button again to set the clock and read the logger "
                                "again."));
        QVERIFY(files_in_documents().isEmpty());
        QVERIFY(opened.isEmpty());
        QCOMPARE(w->Status, QStringLiteral("Connected"));
    }

    // No home folder: a box says so and nothing is written anywhere.
    void no_home_folder_writes_no_information_file() {
        boxes = std::make_unique<BoxWatcher>();
        QVERIFY(connect_window());
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", "");
        QTest::mouseClick(w->ui->button_set_time_gen_info, Qt::LeftButton);
        qputenv("HOME", home);
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes->boxes[0].text,
                 QStringLiteral("The clock was set, but the information file was not written: "
                                "the home folder is unknown, so there is no Documents folder "
                                "to write it to."));
        QVERIFY(opened.isEmpty());
        QVERIFY(!QFileInfo::exists(QStringLiteral("/Documents")));
        QCOMPARE(logger->state().clock, quint32(753315200));
    }

    // A name that is taken: the other file is left as it was, the data goes to the numbered
    // name beside it, and the log says so, once. The information file likewise.
    void taken_names_are_told_in_the_log() {
        boxes = std::make_unique<BoxWatcher>();
        QVERIFY(connect_window());
        QVERIFY(QDir().mkpath(documents()));
        const QString data_taken =
            documents() + QStringLiteral("/KalvorDrevis1234_Acc_Data_20231114221320.bin");
        const QString data_free =
            documents() + QStringLiteral("/KalvorDrevis1234_Acc_Data_20231114221320-2.bin");
        const QByteArray other = QByteArrayLiteral("another download's blocks");
        {
            QFile f(data_taken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(other);
        }
        QTest::mouseClick(w->ui->read_acc_data_button, Qt::LeftButton);
        QVERIFY(wait_until([this] { return !w->download_running(); }, 60000));
        const QString said =
            QStringLiteral("The name %1 was taken; writing %2 instead.\n")
                .arg(QDir::toNativeSeparators(data_taken), QDir::toNativeSeparators(data_free));
        QCOMPARE(terminal_text(*w).count(said), 1);
        QCOMPARE(read_file(data_taken), other);
        // The emulator holds 3 accelerometer blocks.
        QCOMPARE(read_file(data_free), expected_data_file(1, 1, 3));
        QVERIFY(boxes->boxes.isEmpty());

        const QString info_taken =
            documents() + QStringLiteral("/Info_Drevis1234_20231114221320.txt");
        const QString info_free =
            documents() + QStringLiteral("/Info_Drevis1234_20231114221320-2.txt");
        {
            QFile f(info_taken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(other);
        }
        QTest::mouseClick(w->ui->button_set_time_gen_info, Qt::LeftButton);
        QVERIFY(boxes->boxes.isEmpty());
        QCOMPARE(opened, QStringList{info_free});
        QCOMPARE(read_file(info_taken), other);
        QCOMPARE(terminal_text(*w).count(QStringLiteral("The name %1 was taken; writing %2 "
                                                        "instead.\n")
                                             .arg(QDir::toNativeSeparators(info_taken),
                                                  QDir::toNativeSeparators(info_free))),
                 1);
    }

    // Descriptions with a line feed, an escape and C1 bytes: each stays in its field, eight
    // characters, the control characters shown as spaces.
    void logger_texts_stay_in_their_fields_data() {
        QTest::addColumn<QByteArray>("firmware");
        QTest::addColumn<QByteArray>("bootloader");
        QTest::addColumn<QString>("firmware_shown");
        QTest::addColumn<QString>("bootloader_shown");
        QTest::newRow("line feed, carriage return")
            << QByteArray("KD\nAPP\r ") << QByteArray("BOOT\n\n12") << "KD APP  "
            << "BOOT  12";
        QTest::newRow("escape sequence, C1 CSI, DEL") << QByteArray("\x1b[2JAPP\x7f", 8)
                                                      << QByteArray("\x9b"
                                                                    "31mB\x85\x90Z",
                                                                    8)
                                                      << " [2JAPP "
                                                      << " 31mB  Z";
    }
    void logger_texts_stay_in_their_fields() {
        QFETCH(QByteArray, firmware);
        QFETCH(QByteArray, bootloader);
        QFETCH(QString, firmware_shown);
        QFETCH(QString, bootloader_shown);
        logger->set_descriptions(firmware, bootloader);
        boxes = std::make_unique<BoxWatcher>();
        QVERIFY(connect_window());
        QCOMPARE(w->ui->firmware_description->text(), firmware_shown);
        QCOMPARE(w->ui->bootloader_description->text(), bootloader_shown);
        QVERIFY(boxes->boxes.isEmpty());
    }

    // The line lost while a command is under way: the box says the command may or may not
    // have taken effect and how to find out.
    void lost_line_during_a_command_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("said");
        QTest::newRow("erase") << "erase_acc_data_button"
                               << "The erase may or may not have taken place. After connecting "
                                  "again, the written sectors show whether it did: 0 for the "
                                  "accelerometer when the data was erased.";
        QTest::newRow("erase all") << "erase_all_data_button"
                                   << "The erase may or may not have taken place. After "
                                      "connecting again, the written sectors show whether it "
                                      "did: 0 for every sensor when the data was erased.";
        QTest::newRow("clock") << "button_set_time_gen_info"
                               << "The clock may or may not have been set. After connecting "
                                  "again, the logger's time (Drevis Time) shows whether it was.";
        QTest::newRow("activation") << "ss_Drevis"
                                    << "The logger may or may not have started recording. After "
                                       "connecting again, its state (Active or Standby) shows "
                                       "whether it did.";
    }
    void lost_line_during_a_command() {
        QFETCH(QString, button);
        QFETCH(QString, said);
        QList<QMessageBox::StandardButton> answers;
        if (button.startsWith(QStringLiteral("erase"))) {
            // The warning that the sensors hold blocks not downloaded in this visit, then
            // the question.
            answers << QMessageBox::Yes << QMessageBox::Yes;
        }
        boxes = std::make_unique<BoxWatcher>(answers);
        QVERIFY(connect_window());
        const QString port = logger->port_name();
        logger->stop();
        QTest::mouseClick(w->findChild<QPushButton *>(button), Qt::LeftButton);
        const SeenBox &lost = boxes->boxes.last();
        QCOMPARE(lost.icon, QMessageBox::Critical);
        QVERIFY2(lost.text.startsWith(QStringLiteral("The connection to %1 was lost (").arg(port)),
                 qPrintable(lost.text));
        QVERIFY2(lost.text.endsWith(QStringLiteral(").\n%1\nCheck the cable, then press R and "
                                                   "Connect again.")
                                        .arg(said)),
                 qPrintable(lost.text));
        flush_deferred_deletes();
        QCOMPARE(w->Status, QStringLiteral("Not Connected"));
    }

    // The configuration write with the line lost: the same, in its own words.
    void lost_line_during_a_configuration_write() {
        boxes = std::make_unique<BoxWatcher>();
        QVERIFY(connect_window());
        w->ui->on_off_l->setCurrentIndex(1 - w->ui->on_off_l->currentIndex());
        QVERIFY(w->ui->update_config->isEnabled());
        logger->stop();
        QTest::mouseClick(w->ui->update_config, Qt::LeftButton);
        QCOMPARE(boxes->boxes.size(), 1);
        QVERIFY2(boxes->boxes[0].text.contains(
                     QStringLiteral("\nThe new configuration may or may not have been written. "
                                    "After connecting again, the sensor settings the window "
                                    "shows are the ones the logger uses.\n")),
                 qPrintable(boxes->boxes[0].text));
    }

    // After a Disconnect the free shares of the last overview remain: a changed rate box shows
    // its days again. The emulator's 3 accelerometer blocks are 96 sectors of 7028736:
    // 99.998634... % free; at 25 Hz (index 1) 540 days of an empty area give 539.99.
    // 2 magnetometer blocks, 64 sectors: 99.999089... %, at 50 Hz (index 2) 270 give 270.00.
    void days_follow_the_rate_boxes_after_a_disconnect() {
        // A recording logger: Disconnect leaves it without asking.
        kalvor::sim::LoggerState recording = logger->state();
        recording.recording_state = 1;
        logger->set_state(recording);
        boxes = std::make_unique<BoxWatcher>();
        QVERIFY(connect_window());
        QTest::mouseClick(w->ui->Connect_Disconnect, Qt::LeftButton);
        flush_deferred_deletes();
        QCOMPARE(w->Status, QStringLiteral("Not Connected"));
        const QString layout = QStringLiteral("-------------");
        QCOMPARE(w->ui->d_a_a->text(), layout);
        w->ui->on_off_a->setCurrentIndex(1);
        w->ui->on_off_m->setCurrentIndex(1);
        w->ui->s_r_a->setCurrentIndex(1);
        QCOMPARE(w->ui->d_a_a->text(), QStringLiteral("539.99"));
        w->ui->s_r_m->setCurrentIndex(2);
        QCOMPARE(w->ui->d_a_m->text(), QStringLiteral("270.00"));
        QVERIFY(!w->ui->update_config->isEnabled());
        QVERIFY(boxes->boxes.isEmpty());
    }
};

KALVOR_TEST_MAIN(TestWhatHappened)
#include "test_what_happened.moc"
