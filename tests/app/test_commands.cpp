// Configuration write, activation, clock setting, erase and the information file, through
// the real window against the logger emulator. Frames are compared as the logger received
// them.
#include "support/app_fixture.h"
#include "support/box_watcher.h"
#include "support/file_fixtures.h"
#include "support/test_main.h"

#include "device/info_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

using kalvor::sim::Fault;
using kalvor::sim::LoggerEmulator;
using kalvor::sim::LoggerState;

namespace {

// The read handshake and read command that follow every successful command in these tests. They
// are written in the form as_hex gives them.
const QString kReadHandshake = QStringLiteral("65 00 00 00 00 04 00");
const QString kReadCommand = QStringLiteral("00 00 80 00 98 1B");
// This handshake opens every clock setting, with or without the information file.
const QString kClockHandshake = QStringLiteral("66 00 00 00 00 07 00");
// 2023-11-14 22:13:20 UTC, the fixed clock's default.
const QString kClockFrame = QStringLiteral("01 05 04 80 AD E6 2C 69 0F");
// Seconds since 2000-01-01 00:00:00 UTC, matching the "before 2000" row of clock_frame: 1700000000
// - 946684800 = 753315200.
const quint32 kClockDeviceTime = 753315200;
// The same instant as kClockDeviceTime, in the dd.MM.yyyy HH:mm:ss form the window shows in
// time_vl_time.
const QString kClockShown = QStringLiteral("14.11.2023 22:13:20");

// The emulator's clock before any setting, as the window shows it.
const QString kOldClockShown = QStringLiteral("07.03.2022 20:26:40");

// Turns each frame into uppercase hex bytes separated by spaces, so the bytes 0x66 0x00 become "66
// 00" and compare directly with the strings in the tables.
QStringList as_hex(const QList<QByteArray> &frames) {
    QStringList out;
    for (const QByteArray &f : frames) {
        // toHex(' ') yields lowercase digits, so they are uppercased before Latin-1 decoding to
        // match the literals.
        out << QString::fromLatin1(f.toHex(' ').toUpper());
    }
    return out;
}

// Lists files only, hidden ones included, so that a stray dot-file would also break the exact list
// comparison in info_file_after_clock_setting.
QStringList files_in_documents() {
    return QDir(documents()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Gives the emulator's user settings in the order of the user_after column: mode, acc rate, acc
// range, mag rate, mag resolution.
QList<int> user_settings(const LoggerState &s) {
    return {s.user.device_mode, s.user.acc_rate, s.user.acc_range, s.user.mag_rate,
            s.user.mag_resolution};
}

// Widens the emulator's five block counts to int so they compare with the QList<int> columns.
QList<int> block_counts(const LoggerState &s) {
    return {int(s.block_counts[0]), int(s.block_counts[1]), int(s.block_counts[2]),
            int(s.block_counts[3]), int(s.block_counts[4])};
}

// The sector counts shown for accelerometer, magnetometer, light and temperature.
QStringList shown_sectors(const Ui_MainWindow &ui) {
    // Only four widgets are read, so the third block count (index 2) never shows here; erase
    // checks it through block_counts alone.
    return {ui.w_s_a->text(), ui.w_s_m->text(), ui.w_s_l->text(), ui.w_s_t->text()};
}

} // namespace

// Each test gets a fresh emulator and a box watcher from init, and builds its window itself. Most
// tests do so through connect_window, which connects it to the emulator before any button is
// clicked.
class TestCommands : public QObject {
    Q_OBJECT
    std::unique_ptr<LoggerEmulator> logger;
    // The window under test. It is reset first in cleanup, before the watcher and the emulator it
    // used.
    std::unique_ptr<GUI_C> w;
    // Records every message box the window opens. Tests replace it when a question must be
    // answered Yes or No.
    std::unique_ptr<BoxWatcher> boxes;
    // Handed to each new window. init resets it, so every test starts from the same instant.
    FixedClock clock;
    QStringList opened; // files handed to the associated application

    // make_test_window takes the fixed clock and fills opened with each file handed on.
    void make_window() { w = make_test_window(clock, &opened); }
    // Builds a new window on each call and reports whether the connection for commands succeeded.
    // The erase paths pass downloaded as true.
    bool connect_window(bool downloaded = false) {
        make_window();
        return connect_for_commands(*w, *logger, *boxes, downloaded);
    }

    // Everything the emulator has received since it started, as hex strings in arrival order.
    QStringList received() const { return as_hex(logger->received_frames()); }

    // Finds a button by object name and returns nullptr if there is none, so callers check the
    // result before clicking.
    QPushButton *find_button(const QString &name) const {
        return w->findChild<QPushButton *>(name);
    }

private slots:
    // Documents is removed here as well as in cleanup, because several tests assert that the
    // folder does not exist afterwards.
    void init() {
        remove_documents();
        clock = FixedClock();
        opened.clear();
        logger = std::make_unique<LoggerEmulator>();
        // If the emulator cannot start, QVERIFY ends the test at once.
        QVERIFY(logger->start());
        boxes = std::make_unique<BoxWatcher>();
    }
    // The window is destroyed first, then the watcher, then the emulator, and last the files the
    // test left behind.
    void cleanup() {
        w.reset();
        boxes.reset();
        logger.reset();
        remove_documents();
    }

    // ---- configuration write ----------------------------------------------------------

    void write_config_data() {
        // on_off sets the current index of the four on/off combo boxes, and indexes sets those of
        // the four setting boxes, each in the order its comment gives.
        QTest::addColumn<QList<int>>("on_off");  // a, m, l, t
        QTest::addColumn<QList<int>>("indexes"); // s_r_a, r_r_a, s_r_m, r_r_m
        QTest::addColumn<QString>("frame");
        // Compared with user_settings(), so the order must match that helper's.
        QTest::addColumn<QList<int>>("user_after"); // mode, acc rate, range, mag rate, resolution
        // The logger's mode 0x1F has the pressure bit set; it is written back cleared.
        QTest::newRow("all on, 25 Hz, 8 g, 20 Hz, full")
            << QList<int>{1, 1, 1, 1} << QList<int>{1, 2, 1, 1}
            << QStringLiteral("8F 01 01 1B 8F 02 01 02 8F 03 01 02 8F 04 01 02 8F 0B 01 55 2D 58")
            << QList<int>{0x1B, 2, 2, 2, 0x55};
        // Switched-off sensors still have their (disabled) settings written.
        QTest::newRow("all off")
            << QList<int>{0, 0, 0, 0} << QList<int>{0, 0, 0, 0}
            << QStringLiteral("8F 01 01 00 8F 02 01 01 8F 03 01 00 8F 04 01 01 8F 0B 01 AA FA 09")
            << QList<int>{0x00, 1, 0, 1, 0xAA};
        // Only the magnetometer and temperature are on, and the written mode is 0x12.
        QTest::newRow("mag and temperature, 50 Hz, 16 g, half")
            << QList<int>{0, 1, 0, 1} << QList<int>{2, 3, 2, 0}
            << QStringLiteral("8F 01 01 12 8F 02 01 03 8F 03 01 03 8F 04 01 03 8F 0B 01 AA 3E D5")
            << QList<int>{0x12, 3, 3, 3, 0xAA};
    }
    void write_config() {
        QFETCH(QList<int>, on_off);
        QFETCH(QList<int>, indexes);
        QFETCH(QString, frame);
        QFETCH(QList<int>, user_after);
        LoggerState s;
        // The same starting user settings for every row. Only the mode's pressure bit is expected
        // to change on its own.
        s.user = {0x1F, 1, 0, 1, 0xAA};
        logger->set_state(s);
        // Connecting also runs a read-out, so the combo boxes start from the values set here.
        QVERIFY(connect_window());
        Ui_MainWindow &ui = *w->ui;
        QComboBox *const on_off_boxes[] = {ui.on_off_a, ui.on_off_m, ui.on_off_l, ui.on_off_t};
        for (int i = 0; i < 4; ++i) {
            on_off_boxes[i]->setCurrentIndex(on_off[i]);
        }
        QComboBox *const setting_boxes[] = {ui.s_r_a, ui.r_r_a, ui.s_r_m, ui.r_r_m};
        for (int i = 0; i < 4; ++i) {
            setting_boxes[i]->setCurrentIndex(indexes[i]);
        }
        // After the combo boxes are changed the write button must be enabled. Otherwise the click
        // below would do nothing.
        QVERIFY(ui.update_config->isEnabled());

        QTest::mouseClick(ui.update_config, Qt::LeftButton);

        // The write handshake and the settings frame come first, then the read that refreshes the
        // window.
        QCOMPARE(received(), (QStringList{QStringLiteral("66 00 00 00 00 14 00"), frame,
                                          kReadHandshake, kReadCommand}));
        QCOMPARE(user_settings(logger->state()), user_after);
        // The read-out that followed shows what the logger now holds.
        const QString mode_shown =
            QStringLiteral("0x") +
            QStringLiteral("%1").arg(user_after[0], 2, 16, QLatin1Char('0')).toUpper();
        // Example: a mode of 0x1B is shown as "0x1B" and 0 as "0x00". Only the digits are
        // uppercased, never the "0x" prefix.
        QCOMPARE(w->record.qv_user_parameter_device_mode, std::optional<QString>(mode_shown));
        QCOMPARE((QList<int>{w->ui->on_off_a->currentIndex(), w->ui->on_off_m->currentIndex(),
                             w->ui->on_off_l->currentIndex(), w->ui->on_off_t->currentIndex()}),
                 on_off);
        QCOMPARE((QList<int>{w->ui->s_r_a->currentIndex(), w->ui->r_r_a->currentIndex(),
                             w->ui->s_r_m->currentIndex(), w->ui->r_r_m->currentIndex()}),
                 indexes);
        // Once the read-out has shown the logger's values there is nothing left to write, so the
        // button is disabled again.
        QVERIFY(!w->ui->update_config->isEnabled());
        // A confirmed write opens no box at all.
        QVERIFY(boxes->boxes.isEmpty());
    }

    // ---- activation ---------------------------------------------------------------------

    void activation_data() {
        QTest::addColumn<int>("state_before");
        QTest::addColumn<QString>("caption"); // forced button text, empty: as the read-out set it
        QTest::addColumn<QString>("frame");
        QTest::addColumn<int>("state_after");
        QTest::addColumn<QString>("shown_after");
        QTest::addColumn<QString>("button_after");
        QTest::newRow("standby: activate")
            << 0 << QString() << QStringLiteral("01 13 01 01 97 4F") << 1
            << QStringLiteral("[1] Active") << QStringLiteral("Deactivate Drevis");
        QTest::newRow("active: deactivate")
            << 1 << QString() << QStringLiteral("01 13 01 00 B6 5F") << 0
            << QStringLiteral("[0] Standby") << QStringLiteral("Activate Drevis");
        QTest::newRow("undecided caption sends 0")
            << 1 << QStringLiteral("Activate/Deactivate Drevis")
            << QStringLiteral("01 13 01 00 B6 5F") << 0 << QStringLiteral("[0] Standby")
            << QStringLiteral("Activate Drevis");
    }
    // Clicking the button sends one recording-state frame. The emulator's state, the label and the
    // button caption must then follow the read-out.
    void activation() {
        QFETCH(int, state_before);
        QFETCH(QString, caption);
        QFETCH(QString, frame);
        QFETCH(int, state_after);
        QFETCH(QString, shown_after);
        QFETCH(QString, button_after);
        LoggerState s;
        s.recording_state = static_cast<quint8>(state_before);
        logger->set_state(s);
        QVERIFY(connect_window());
        // An empty caption keeps the text the read-out set. A forced caption checks which frame is
        // sent when the text names neither action.
        if (!caption.isEmpty()) {
            w->ui->ss_logger->setText(caption);
        }
        // Switching recording off asks first.
        const bool stops = state_after == 0;
        // This watcher answers Yes to the stop question and replaces the one init made, so only
        // boxes from this click are counted.
        boxes = std::make_unique<BoxWatcher>(QList<QMessageBox::StandardButton>{QMessageBox::Yes});

        QTest::mouseClick(w->ui->ss_logger, Qt::LeftButton);

        QCOMPARE(received(), (QStringList{QStringLiteral("66 00 00 00 00 04 00"), frame,
                                          kReadHandshake, kReadCommand}));
        QCOMPARE(int(logger->state().recording_state), state_after);
        QCOMPARE(w->ui->logger_state_active_standby->text(), shown_after);
        QCOMPARE(w->ui->ss_logger->text(), button_after);
        // Only a switch to standby asks first. Activating must open no box.
        QCOMPARE(boxes->boxes.size(), stops ? 1 : 0);
        if (stops) {
            QCOMPARE(boxes->boxes[0].text,
                     QStringLiteral("The logger will stop recording. Stop recording?"));
        }
    }

    // A write or activation the logger did not confirm: the frames and the read-out stay
    // as they are, and then a warning box says so.
    void unconfirmed_change_data() {
        QTest::addColumn<bool>("config"); // the configuration write, else the activation
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("arg");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("applied");
        QTest::newRow("write: handshake refused")
            << true << int(Fault::FirstAckFails) << 0
            << QStringLiteral("it answered the handshake with status 01") << false;
        QTest::newRow("write: command refused")
            << true << int(Fault::SecondAckFails) << 0
            << QStringLiteral("it answered the command with status 01") << false;
        QTest::newRow("write: acknowledge cut short")
            << true << int(Fault::ShortCommandAck) << 5
            << QStringLiteral("its acknowledge of the command was cut short, 5 of 8 bytes") << true;
        QTest::newRow("activation: handshake refused")
            << false << int(Fault::FirstAckFails) << 0
            << QStringLiteral("it answered the handshake with status 01") << false;
        QTest::newRow("activation: command refused")
            << false << int(Fault::SecondAckFails) << 0
            << QStringLiteral("it answered the command with status 01") << false;
        QTest::newRow("activation: acknowledge cut short")
            << false << int(Fault::ShortCommandAck) << 3
            << QStringLiteral("its acknowledge of the command was cut short, 3 of 8 bytes") << true;
    }
    // Each row clicks one of two buttons while a fault is set on the emulator. It checks the
    // frames, the one warning box and what the window showed while that box was open.
    void unconfirmed_change() {
        QFETCH(bool, config);
        QFETCH(int, fault);
        QFETCH(int, arg);
        QFETCH(QString, reason);
        QFETCH(bool, applied);
        QVERIFY(connect_window()); // standby; accelerometer at "[3] 50 Hz", "[1] ±4 g"
        Ui_MainWindow &ui = *w->ui;
        QPushButton *button = ui.ss_logger;
        // These are the activation frames for a logger in standby. The config branch replaces them
        // with the write frames.
        QStringList frames = {QStringLiteral("66 00 00 00 00 04 00"),
                              QStringLiteral("01 13 01 01 97 4F")};
        if (config) {
            // All on, 25 Hz, 8 g, 20 Hz, full resolution.
            ui.s_r_a->setCurrentIndex(1);
            ui.r_r_a->setCurrentIndex(2);
            ui.s_r_m->setCurrentIndex(1);
            ui.r_r_m->setCurrentIndex(1);
            button = ui.update_config;
            frames = QStringList{
                QStringLiteral("66 00 00 00 00 14 00"),
                QStringLiteral(
                    "8F 01 01 1B 8F 02 01 02 8F 03 01 02 8F 04 01 02 8F 0B 01 55 2D 58")};
        }
        // The read-out is always expected, even after a refused or cut-short acknowledge.
        frames << kReadHandshake << kReadCommand;
        // arg is the number of acknowledge bytes the emulator sends under ShortCommandAck, for
        // example 5 of 8. The other faults ignore it.
        logger->set_fault(static_cast<Fault>(fault), arg);
        QStringList received_when_shown;
        QString shown_when_shown;
        // Runs while the warning box is open. It records the frames received and the value the
        // window showed at that moment.
        boxes->while_open = [&](const SeenBox &) {
            received_when_shown = received();
            shown_when_shown =
                config ? w->ui->s_r_a->currentText() : w->ui->logger_state_active_standby->text();
        };

        QTest::mouseClick(button, Qt::LeftButton);

        QCOMPARE(received(), frames);
        QCOMPARE(boxes->boxes.size(), 1);
        const SeenBox &box = boxes->boxes[0];
        QCOMPARE(box.icon, QMessageBox::Warning);
        if (config) {
            QCOMPARE(box.title, QStringLiteral("Update Config"));
            QCOMPARE(box.text,
                     QStringLiteral("The logger did not confirm the new configuration (%1).\nThe "
                                    "window shows the settings the logger reports now; check them "
                                    "and try again.")
                         .arg(reason));
        } else {
            QCOMPARE(box.title, QStringLiteral("Activate Drevis"));
            QCOMPARE(box.text,
                     QStringLiteral("The logger did not confirm the change of its recording state "
                                    "(%1).\nThe window shows the state the logger reports now; "
                                    "check it and try again.")
                         .arg(reason));
        }
        // The box comes after the read-out, which shows what the logger holds.
        QCOMPARE(received_when_shown, frames);
        // With a cut-short acknowledge the emulator still applied the change. The acc rate is then
        // 2, not 3, and the window shows it.
        if (config) {
            QCOMPARE(logger->state().user.acc_rate, quint8(applied ? 2 : 3));
            QCOMPARE(shown_when_shown,
                     applied ? QStringLiteral("[2] 25 Hz") : QStringLiteral("[3] 50 Hz"));
        } else {
            QCOMPARE(int(logger->state().recording_state), applied ? 1 : 0);
            QCOMPARE(shown_when_shown,
                     applied ? QStringLiteral("[1] Active") : QStringLiteral("[0] Standby"));
        }
        // An unconfirmed change does not drop the connection.
        QCOMPARE(w->Status, QStringLiteral("Connected"));
    }

    // ---- clock setting ------------------------------------------------------------------

    void clock_frame_data() {
        // now feeds clock_utc. device_time is what the emulator must hold afterwards, and shown is
        // its text in the window.
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<quint32>("device_time");
        QTest::addColumn<QString>("shown");
        QTest::newRow("2023-11-14 22:13:20")
            << QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::UTC) << kClockFrame
            << kClockDeviceTime << kClockShown;
        // Before 2000 the count is negative; its low 32 bits are sent.
        QTest::newRow("one second before 2000")
            << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC)
            << QStringLiteral("01 05 04 FF FF FF FF A9 EB") << quint32(0xFFFFFFFF)
            << QStringLiteral("07.02.2136 06:28:15");
        // 1970 lies 946684800 s before 2000. Its low 32 bits are 4294967296 - 946684800 =
        // 3348282496 = 0xC792BC80, which the window shows as a date in 2106.
        QTest::newRow("1970-01-01") << QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC)
                                    << QStringLiteral("01 05 04 80 BC 92 C7 E2 F3")
                                    << quint32(0xC792BC80) << QStringLiteral("07.02.2106 06:28:16");
        // The time zone of the PC does not matter.
        QTest::newRow("same instant at UTC+2")
            << QDateTime(QDate(2023, 11, 15), QTime(0, 13, 20), Qt::OffsetFromUTC, 7200)
            << kClockFrame << kClockDeviceTime << kClockShown;
    }
    // Each row sets the clock from a given PC instant. It checks the frames, the stored device
    // time and the shown time, and that no box opened.
    void clock_frame() {
        QFETCH(QDateTime, now);
        QFETCH(QString, frame);
        QFETCH(quint32, device_time);
        QFETCH(QString, shown);
        QVERIFY(connect_window());
        // Clicking turns gen_files off, so this path writes no information file.
        w->ui->gen_files->click(); // the file has tests of its own
        // The clock is read only once the handshake has been answered.
        int frames_when_read = -1;
        // Records how many frames had arrived at the first reading of the PC clock. Every later
        // call only returns now.
        w->clock_utc = [&] {
            if (frames_when_read < 0) {
                frames_when_read = logger->received_frames().size();
            }
            return now;
        };

        QTest::mouseClick(w->ui->button_set_time_gen_info, Qt::LeftButton);

        QCOMPARE(received(), (QStringList{kClockHandshake, frame, kReadHandshake, kReadCommand}));
        // A count of 1 means only the clock handshake had been received when the time was read, so
        // the time is taken after the handshake is answered.
        QCOMPARE(frames_when_read, 1);
        QCOMPARE(logger->state().clock, device_time);
        QCOMPARE(w->ui->time_vl_time->text(), shown);
        QVERIFY(boxes->boxes.isEmpty());
    }

    // The caption follows the check box in both directions, starting from the checked default.
    void caption_follows_gen_files() {
        // No port needed.
        make_window();
        QCOMPARE(w->Status, QStringLiteral("Not Connected"));
        QVERIFY(w->ui->gen_files->isChecked());
        QCOMPARE(w->ui->button_set_time_gen_info->text(),
                 QStringLiteral("Set Time and Generate Info file"));
        w->ui->gen_files->click();
        QVERIFY(!w->ui->gen_files->isChecked());
        QCOMPARE(w->ui->button_set_time_gen_info->text(), QStringLiteral("Set Time"));
        w->ui->gen_files->click();
        QVERIFY(w->ui->gen_files->isChecked());
        QCOMPARE(w->ui->button_set_time_gen_info->text(),
                 QStringLiteral("Set Time and Generate Info file"));
    }

    // With no port every command button is disabled, and calling the slots directly must do
    // nothing visible.
    void commands_need_a_port() {
        make_window();
        const Ui_MainWindow &ui = *w->ui;
        for (QPushButton *b :
             {ui.update_config, ui.ss_logger, ui.button_set_time_gen_info, ui.erase_acc_data_button,
              ui.erase_mag_data_button, ui.erase_light_data_button,
              ui.erase_temperature_data_button, ui.erase_all_data_button}) {
            // The button's object name is the failure message, so the failing button can be named.
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        }
        // Reached some other way, they start nothing: no question, no box, no file.
        w->Write_config();
        w->start_stop_logger();
        w->set_time_gen_info();
        w->erase_acc_data();
        w->erase_all_data();
        QVERIFY(boxes->boxes.isEmpty());
        QCOMPARE(w->Status, QStringLiteral("Not Connected"));
        // Not even the Documents folder may be created.
        QVERIFY(!QFileInfo::exists(documents()));
        QVERIFY(opened.isEmpty());
    }

    // With gen_files off the clock is still set and read back, but nothing is written or opened.
    void clock_without_gen_files_writes_no_file() {
        QVERIFY(connect_window());
        // This one click unchecks gen_files, which starts out checked as caption_follows_gen_files
        // shows.
        w->ui->gen_files->click();
        QCOMPARE(w->ui->button_set_time_gen_info->text(), QStringLiteral("Set Time"));

        QTest::mouseClick(w->ui->button_set_time_gen_info, Qt::LeftButton);

        QCOMPARE(received(),
                 (QStringList{kClockHandshake, kClockFrame, kReadHandshake, kReadCommand}));
        QCOMPARE(w->ui->time_vl_time->text(), kClockShown);
        QVERIFY(!QFileInfo::exists(documents()));
        QVERIFY(opened.isEmpty());
        QVERIFY(boxes->boxes.isEmpty());
    }

    // ---- erase --------------------------------------------------------------------------

    void erase_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("handshake");
        QTest::addColumn<QString>("success");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QList<int>>("counts_after"); // blocks of sensors 1..5
        // All rows start from block counts {3, 2, 7, 5, 4}. Only the erased sensor's count drops
        // to 0, or every count for "all".
        QTest::newRow("acc") << QStringLiteral("erase_acc_data_button")
                             << QStringLiteral("Do you want to erase Acc. data ?")
                             << QStringLiteral("6C 01 00 01 00 00 00") << QStringLiteral("Done ")
                             << QStringLiteral("erase_acc_data") << QList<int>{0, 2, 7, 5, 4};
        QTest::newRow("mag") << QStringLiteral("erase_mag_data_button")
                             << QStringLiteral("Do you want to erase Mag. data ?")
                             << QStringLiteral("6C 01 00 02 00 00 00") << QStringLiteral("Done ")
                             << QStringLiteral("erase_mag_data") << QList<int>{3, 0, 7, 5, 4};
        QTest::newRow("light") << QStringLiteral("erase_light_data_button")
                               << QStringLiteral("Do you want to erase light data ?")
                               << QStringLiteral("6C 01 00 08 00 00 00") << QStringLiteral("Done ")
                               << QStringLiteral("erase_light_data") << QList<int>{3, 2, 7, 0, 4};
        QTest::newRow("temperature")
            << QStringLiteral("erase_temperature_data_button")
            << QStringLiteral("Do you want to erase temperature data ?")
            << QStringLiteral("6C 01 00 10 00 00 00") << QStringLiteral(" Done ")
            << QStringLiteral("erase_temperature_data") << QList<int>{3, 2, 7, 5, 0};
        QTest::newRow("all") << QStringLiteral("erase_all_data_button")
                             << QStringLiteral("Do you want to erase ALL data ?")
                             << QStringLiteral("6C 01 00 FF 00 00 00") << QStringLiteral(" Done ")
                             << QStringLiteral("erase_all_data") << QList<int>{0, 0, 0, 0, 0};
    }
    // Each row answers Yes to the erase question. It then checks both boxes and the frames, and
    // checks the sectors shown before and after the success box is closed.
    void erase() {
        QFETCH(QString, button);
        QFETCH(QString, question);
        QFETCH(QString, handshake);
        QFETCH(QString, success);
        QFETCH(QString, title);
        QFETCH(QList<int>, counts_after);
        LoggerState s;
        // The five counts are chosen to differ, so a wrong sensor being erased shows in
        // block_counts.
        s.block_counts = {3, 2, 7, 5, 4};
        logger->set_state(s);
        // The watcher is replaced before connecting, so it answers Yes to the erase question.
        boxes = std::make_unique<BoxWatcher>(QList<QMessageBox::StandardButton>{QMessageBox::Yes});
        QVERIFY(connect_window(true));
        // The starting counts as the window shows them: 3 x 32 = 96, 2 x 32 = 64, 5 x 2 = 10 and 4
        // x 2 = 8. The count 7 has no field.
        const QStringList old_sectors = {QStringLiteral("96"), QStringLiteral("64"),
                                         QStringLiteral("10"), QStringLiteral("8")};
        QCOMPARE(shown_sectors(*w->ui), old_sectors);
        // What the window showed and the logger had received while the success box was open.
        QStringList sectors_during, frames_during;
        // Only the Information box is sampled. The Question box comes before any frame is sent.
        boxes->while_open = [&](const SeenBox &box) {
            if (box.icon == QMessageBox::Information) {
                sectors_during = shown_sectors(*w->ui);
                frames_during = received();
            }
        };

        QPushButton *b = find_button(button);
        QVERIFY(b != nullptr);
        QTest::mouseClick(b, Qt::LeftButton);

        // Exactly two boxes are expected: the question, then the success box.
        QCOMPARE(boxes->boxes.size(), 2);
        const SeenBox &ask = boxes->boxes[0];
        QCOMPARE(ask.icon, QMessageBox::Question);
        QCOMPARE(ask.title, QStringLiteral("KalvorDrevis"));
        QCOMPARE(ask.text, question);
        QVERIFY(ask.has_parent);
        QCOMPARE(ask.buttons, QMessageBox::Yes | QMessageBox::No);
        const SeenBox &done = boxes->boxes[1];
        QCOMPARE(done.icon, QMessageBox::Information);
        QCOMPARE(done.title, title);
        QCOMPARE(done.text, success);
        // The question has the window as parent; the success box has none.
        QVERIFY(!done.has_parent);
        QCOMPARE(done.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The success box comes first; the read-out runs once it is closed.
        QCOMPARE(sectors_during, old_sectors);
        // While the success box is open only the erase handshake has arrived. The refresh read
        // comes after the box is closed.
        QCOMPARE(frames_during, QStringList{handshake});
        QCOMPARE(received(), (QStringList{handshake, kReadHandshake, kReadCommand}));
        QCOMPARE(block_counts(logger->state()), counts_after);
        // The same factors as the starting counts: 32 per block for acc and mag, and 2 per block
        // for light and temperature, which are counts_after[3] and [4].
        QCOMPARE(shown_sectors(*w->ui), (QStringList{QString::number(counts_after[0] * 32),
                                                     QString::number(counts_after[1] * 32),
                                                     QString::number(counts_after[3] * 2),
                                                     QString::number(counts_after[4] * 2)}));
    }

    // ---- failures of the clock setting and the erases ------------------------------------

    void command_failures_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("fault");
        // Stored as int because the column is int. QMessageBox::NoButton stands for a question
        // that was closed without an answer.
        QTest::addColumn<int>("answer"); // to the erase question
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QString>("title"); // of the failure box; empty: no failure box
        const QString clock_button = QStringLiteral("button_set_time_gen_info");
        const QStringList clock_frames = {kClockHandshake, kClockFrame};
        const QString clock_title = QStringLiteral("Set Time and Generate Info File");
        // A named int, so the rows stream the same column type as int(QMessageBox::No).
        const int yes = QMessageBox::Yes;
        QTest::newRow("clock: first ack refused")
            << clock_button << int(Fault::FirstAckFails) << 0 << clock_frames << clock_title;
        QTest::newRow("clock: second ack refused")
            << clock_button << int(Fault::SecondAckFails) << 0 << clock_frames << clock_title;
        QTest::newRow("clock: silent logger, short acks")
            << clock_button << int(Fault::Silent) << 0 << clock_frames << clock_title;
        QTest::newRow("erase acc: first ack refused")
            << QStringLiteral("erase_acc_data_button") << int(Fault::FirstAckFails) << yes
            << QStringList{QStringLiteral("6C 01 00 01 00 00 00")}
            << QStringLiteral("erase_acc_data");
        QTest::newRow("erase temperature: second ack refused")
            << QStringLiteral("erase_temperature_data_button") << int(Fault::SecondAckFails) << yes
            << QStringList{QStringLiteral("6C 01 00 10 00 00 00")}
            << QStringLiteral("erase_temperature_data");
        QTest::newRow("erase all: silent logger, short acks")
            << QStringLiteral("erase_all_data_button") << int(Fault::Silent) << yes
            << QStringList{QStringLiteral("6C 01 00 FF 00 00 00")}
            << QStringLiteral("erase_all_data");
        // With No or a closed question nothing is sent, and the only box is the question itself.
        QTest::newRow("erase mag: answered No")
            << QStringLiteral("erase_mag_data_button") << int(Fault::None) << int(QMessageBox::No)
            << QStringList() << QString();
        QTest::newRow("erase light: question closed")
            << QStringLiteral("erase_light_data_button") << int(Fault::None)
            << int(QMessageBox::NoButton) << QStringList() << QString();
    }
    // Each row clicks the clock or an erase button and checks the outcome: no read-out follows, at
    // most one Critical box opens, and the logger, the window and Documents are left unchanged.
    void command_failures() {
        QFETCH(QString, button);
        QFETCH(int, fault);
        QFETCH(int, answer);
        QFETCH(QStringList, frames);
        QFETCH(QString, title);
        // The row kind comes from the button name. Only erase rows connect with downloaded set and
        // get a question to answer.
        const bool erase = button.startsWith(QLatin1String("erase"));
        if (erase) {
            boxes = std::make_unique<BoxWatcher>(
                QList<QMessageBox::StandardButton>{QMessageBox::StandardButton(answer)});
        }
        QVERIFY(connect_window(erase));
        // What the downloads before an erase left in Documents, the visit record aside.
        const auto files = [this] {
            QStringList out;
            for (const QString &f : QDir(documents()).entryList(QDir::Files)) {
                if (!f.contains(QLatin1String("_Visit_"))) {
                    out << f;
                }
            }
            return out;
        };
        const QStringList files_before = files();
        const LoggerState before = logger->state();
        const QStringList sectors_before = shown_sectors(*w->ui);
        // The fault is set only after connecting, so the connection and its read-out still
        // succeed.
        logger->set_fault(static_cast<Fault>(fault));

        QPushButton *b = find_button(button);
        QVERIFY(b != nullptr);
        QTest::mouseClick(b, Qt::LeftButton);

        // Nothing after the command: no read-out.
        QCOMPARE(received(), frames);
        // A copy, so the question box can be taken off the front without touching the watcher's
        // list.
        QList<SeenBox> seen = boxes->boxes;
        if (erase) {
            QVERIFY(!seen.isEmpty());
            QCOMPARE(seen.takeFirst().icon, QMessageBox::Question);
        }
        if (title.isEmpty()) {
            QVERIFY(seen.isEmpty());
        } else {
            QCOMPARE(seen.size(), 1);
            QCOMPARE(seen[0].icon, QMessageBox::Critical);
            QCOMPARE(seen[0].title, title);
            QCOMPARE(seen[0].text, QStringLiteral("Something went Wrong"));
            QVERIFY(!seen[0].has_parent);
        }
        // Logger and window as they were; no file.
        QCOMPARE(logger->state().clock, before.clock);
        QCOMPARE(block_counts(logger->state()), block_counts(before));
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        // The window must still show the emulator's clock from before, because no refresh took
        // place.
        QCOMPARE(w->ui->time_vl_time->text(), kOldClockShown);
        QCOMPARE(shown_sectors(*w->ui), sectors_before);
        if (erase) {
            QCOMPARE(files(), files_before); // no information file
        } else {
            // Clock rows did no download, so Documents must not exist at all.
            QVERIFY(!QFileInfo::exists(documents()));
        }
        QVERIFY(opened.isEmpty());
    }

    // ---- the information file -------------------------------------------------------------

    void info_file_after_clock_setting() {
        QVERIFY(connect_window());
        // The name joins the logger number and the fixed clock's instant, as yyyyMMddHHmmss.
        const QString taken = documents() + QStringLiteral("/Info_Drevis1234_20231114221320.txt");
        // The existing name is taken, so the report is expected under the same name with "-2"
        // added.
        const QString path = documents() + QStringLiteral("/Info_Drevis1234_20231114221320-2.txt");
        // A file of the same name is left alone; the report takes the next free name.
        QVERIFY(QDir().mkpath(documents()));
        {
            QFile stale(taken);
            QVERIFY(stale.open(QIODevice::WriteOnly));
            // 10000 bytes of 'x', checked unchanged after the click.
            stale.write(QByteArray(10000, 'x'));
        }

        QTest::mouseClick(w->ui->button_set_time_gen_info, Qt::LeftButton);

        QVERIFY(boxes->boxes.isEmpty());
        QCOMPARE(received(),
                 (QStringList{kClockHandshake, kClockFrame, kReadHandshake, kReadCommand}));
        QCOMPARE(opened.size(), 1);
        // opened may hold native separators, so they are turned into '/' before comparing with
        // path.
        QCOMPARE(QDir::fromNativeSeparators(opened[0]), path);
        QStringList files = files_in_documents();
        files.sort();
        // After sorting the "-2" name comes first, because '-' (0x2D) sorts before '.' (0x2E).
        QCOMPARE(files, (QStringList{QFileInfo(path).fileName(), QFileInfo(taken).fileName()}));
        QCOMPARE(read_file(taken), QByteArray(10000, 'x'));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The whole file must equal info_file_bytes for the window's record and the fixed instant.
        // The checks below pin some of that content on their own.
        QCOMPARE(bytes, kalvor::info_file_bytes(w->record, clock.now));
        // Written from the read-out that followed the setting.
        QVERIFY(bytes.startsWith("Information File of KALVOR Drevis No.1234\r\n"
                                 "Date of Readout:14.11.2023 22:13:20 UTC\r\n"));
        QVERIFY(bytes.contains("    Device Time (UTC):\t\t\t14.11.2023 22:13:20\r\n"));
        QVERIFY(bytes.contains("----------------------------------------\r\n\r\nSYSTEM:\r\n"));
        // The literal is split after \xB0 because a hex escape would otherwise swallow the
        // following hex digit C. The splits after \xB1 keep the digits 2, 4, 8 and 1 out of the
        // escape.
        QVERIFY(bytes.contains("    Temperature::\t\t\t23.49\xB0"
                               "C\r\n"));
        QVERIFY(bytes.contains("    Acc. Sensor Range:\t\t\t[1] \xB1"
                               "4 g  (0:\xB1"
                               "2 g, 1:\xB1"
                               "4 g, 2:\xB1"
                               "8 g, 3:\xB1"
                               "16 g)\r\n"));
        QVERIFY(bytes.contains("    Data Memory Size:\t\t\t7670 MB\r\n"));
        QVERIFY(bytes.endsWith("    Written Temp. Data Block Nr.\t8\r\n"));
        // All three counts are 61, so each line ends in CR LF and there is no bare CR or LF.
        QCOMPARE(bytes.count('\n'), 61);
        QCOMPARE(bytes.count("\r\n"), 61);
        QCOMPARE(bytes.count('\r'), 61);
    }

    void documents_folder_cannot_be_made() {
        QVERIFY(connect_window());
        {
            // A plain file where the folder should be, so the Documents folder cannot be made.
            QFile blocker(documents()); // a plain file where the folder should be
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // The error text must name the file path with native separators.
        const QString path = QDir::toNativeSeparators(
            documents() + QStringLiteral("/Info_Drevis1234_20231114221320.txt"));

        QTest::mouseClick(w->ui->button_set_time_gen_info, Qt::LeftButton);

        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes->boxes[0].title, QStringLiteral("Set Time and Generate Info File"));
        QVERIFY2(boxes->boxes[0].text.contains(path), qPrintable(boxes->boxes[0].text));
        QVERIFY(opened.isEmpty());
        // The blocking file is left in place and not replaced.
        QVERIFY(QFileInfo(documents()).isFile());
        // The clock was set and the window refreshed all the same.
        QCOMPARE(logger->state().clock, kClockDeviceTime);
        QCOMPARE(w->ui->time_vl_time->text(), kClockShown);
        QCOMPARE(w->Status, QStringLiteral("Connected"));
    }

    // Here the failing step is the read-out after a successful clock setting.
    void silent_readout_after_clock_setting_writes_no_file() {
        QVERIFY(connect_window());
        // Writes are acknowledged, the parameter read gets no reply header.
        logger->set_fault(Fault::NoReplyHeader);

        QTest::mouseClick(w->ui->button_set_time_gen_info, Qt::LeftButton);

        QCOMPARE(received(),
                 (QStringList{kClockHandshake, kClockFrame, kReadHandshake, kReadCommand}));
        QCOMPARE(logger->state().clock, kClockDeviceTime);
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].icon, QMessageBox::Critical);
        // The failed read shows the general communication error box rather than the one titled for
        // the clock setting.
        QCOMPARE(boxes->boxes[0].title, QStringLiteral("Something went Wrong :("));
        QCOMPARE(boxes->boxes[0].text,
                 QStringLiteral("Communication error!!!\nPlease make sure you choose the right "
                                "Comport"));
        // A read-out without a reply header drops the connection, unlike the failures in
        // command_failures.
        QCOMPARE(w->Status, QStringLiteral("Not Connected"));
        // Without a read-out there is no information file, so Documents is not created.
        QVERIFY(!QFileInfo::exists(documents()));
        QVERIFY(opened.isEmpty());
    }
};

KALVOR_TEST_MAIN(TestCommands)
#include "test_commands.moc"
