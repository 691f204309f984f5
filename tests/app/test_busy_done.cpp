// Busy, then done, through the real window against the logger emulator: the wait cursor and
// the busy message while an exchange blocks the GUI thread, the clicks made meanwhile, the
// status-bar message of each outcome, the hints of the disabled controls in each state, the
// port list's tooltips and the permission hint.
#include "support/app_fixture.h"
#include "support/box_watcher.h"
#include "support/file_fixtures.h"
#include "support/test_main.h"

#include "app/words/port_words.h"
#include "ops/port_access.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QMutex>
#include <QMutexLocker>
#include <QStatusBar>
#include <QTemporaryFile>
#include <QWindow>
#include <atomic>

#ifndef Q_OS_WIN
#include <grp.h>
#include <unistd.h>
#endif

using kalvor::sim::Fault;
using kalvor::sim::LoggerEmulator;
using kalvor::sim::LoggerState;

namespace {

const QString kReadCommand = QStringLiteral("<- 00 00 80 00 98 1B");
const QString kReadHandshake = QStringLiteral("65 00 00 00 00 04 00");

// What the window showed while the logger was answering, sampled from the emulator's thread
// the moment the read command arrived (the GUI thread is then blocked in the exchange).
struct Sample {
    bool taken = false;
    bool wait_cursor = false;
    QString message;
    bool message_painted = false;
    bool reload_enabled = true;
    bool connect_enabled = true;
    QString reload_hint;
};

int read_handshakes(const QList<QByteArray> &frames) {
    int n = 0;
    for (const QByteArray &f : frames) {
        if (QString::fromLatin1(f.toHex(' ').toUpper()) == kReadHandshake) {
            ++n;
        }
    }
    return n;
}

} // namespace

class TestBusyDone : public QObject {
    Q_OBJECT
    std::unique_ptr<LoggerEmulator> logger;
    std::unique_ptr<GUI_C> w;
    std::unique_ptr<BoxWatcher> boxes;
    FixedClock clock;
    QStringList opened;

    // Sampling while an exchange blocks the GUI thread.
    std::atomic<GUI_C *> watched{nullptr};
    std::atomic<bool> painted_busy{false};
    std::atomic<bool> click_during{false};
    QMutex sample_mutex;
    Sample sample;

    void start_logger(const LoggerState &state = LoggerState()) {
        kalvor::sim::Options options;
        options.state = state;
        options.log = [this](const QString &line) { on_logger_line(line); };
        logger = std::make_unique<LoggerEmulator>(options);
        QVERIFY(logger->start());
    }

    // Runs on the emulator's thread.
    void on_logger_line(const QString &line) {
        GUI_C *window = watched.load();
        if (window == nullptr || line != kReadCommand) {
            return;
        }
        QMutexLocker lock(&sample_mutex);
        if (sample.taken) {
            return;
        }
        sample.taken = true;
        const QCursor *cursor = QApplication::overrideCursor();
        sample.wait_cursor = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
        sample.message = window->statusBar()->currentMessage();
        sample.message_painted = painted_busy.load();
        sample.reload_enabled = window->ui->sc_rc->isEnabled();
        sample.connect_enabled = window->ui->Connect_Disconnect->isEnabled();
        sample.reload_hint = window->ui->sc_rc->toolTip();
        if (click_during.load()) {
            // A click on Reload as the window system would deliver it: to the window, at the
            // button's place.
            QWindow *handle = window->windowHandle();
            const QPoint at = window->ui->sc_rc->mapTo(window, window->ui->sc_rc->rect().center());
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QCoreApplication::postEvent(
                    handle, new QMouseEvent(type, at, at, window->mapToGlobal(at), Qt::LeftButton,
                                            type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                             : Qt::NoButton,
                                            Qt::NoModifier));
            }
        }
    }

    bool eventFilter(QObject *object, QEvent *event) override {
        GUI_C *window = watched.load();
        if (window != nullptr && event->type() == QEvent::Paint && object == window->statusBar() &&
            window->statusBar()->currentMessage().startsWith(QStringLiteral("Reading"))) {
            painted_busy = true;
        }
        return QObject::eventFilter(object, event);
    }

    void make_window() {
        w = make_test_window(clock, &opened);
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    bool connect_window(bool downloaded = false) {
        make_window();
        return connect_for_commands(*w, *logger, *boxes, downloaded);
    }

    QString port() const { return logger->port_name(); }
    QString message() const { return w->statusBar()->currentMessage(); }

private slots:
    void init() {
        remove_documents();
        clock = FixedClock();
        opened.clear();
        watched = nullptr;
        painted_busy = false;
        click_during = false;
        sample = Sample();
        boxes = std::make_unique<BoxWatcher>();
    }
    void cleanup() {
        watched = nullptr;
        w.reset();
        boxes.reset();
        logger.reset();
        remove_documents();
    }

    // ---- busy ---------------------------------------------------------------------------

    // A read-out of a logger on a true 9600-baud line: while it runs the window shows the wait
    // cursor and names the exchange and the port, already painted, with the exchange controls
    // held off; a click on Reload made meanwhile is dropped, not carried out afterwards.
    void busy_while_a_slow_read_out_runs() {
        start_logger();
        QVERIFY(connect_window());
        const QString terminal_before = terminal_text(*w);
        w->statusBar()->installEventFilter(this);
        logger->set_byte_rate(960);
        click_during = true;
        watched = w.get();

        QTest::mouseClick(w->ui->sc_rc, Qt::LeftButton);
        watched = nullptr;

        {
            QMutexLocker lock(&sample_mutex);
            QVERIFY(sample.taken);
            QVERIFY(sample.wait_cursor);
            QCOMPARE(sample.message,
                     QStringLiteral("Reading the logger's parameters on %1…").arg(port()));
            QVERIFY(sample.message_painted);
            QVERIFY(!sample.reload_enabled);
            QVERIFY(!sample.connect_enabled);
            QCOMPARE(sample.reload_hint, QStringLiteral("Waiting for the logger to answer"));
        }
        // Give a carried-out click every chance to show itself.
        QTest::qWait(500);
        QCOMPARE(read_handshakes(logger->received_frames()), 1);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        // The fixture's PC clock stands at 14.11.2023 22:13:20 UTC (1700000000 s since 1970),
        // the logger's at 07.03.2022 20:26:40 UTC (1646684800 s): 53315200 s behind, that is
        // 1 year (31556952 s) and 8 months (8 x 2629746 s), the rest (720280 s) cut.
        QCOMPARE(
            message(),
            QStringLiteral("Parameters read from %1. Logger clock 1 year 8 months behind the PC")
                .arg(port()));
        QVERIFY(w->ui->sc_rc->isEnabled());
        QVERIFY(w->ui->sc_rc->toolTip().isEmpty());
        QCOMPARE(terminal_text(*w), terminal_before);
    }

    // Without a click during the exchange, the same Reload runs once per click.
    void clicks_after_the_exchange_are_carried_out() {
        start_logger();
        QVERIFY(connect_window());
        QTest::mouseClick(w->ui->sc_rc, Qt::LeftButton);
        QTest::mouseClick(w->ui->sc_rc, Qt::LeftButton);
        QCOMPARE(read_handshakes(logger->received_frames()), 2);
    }

    // ---- done ---------------------------------------------------------------------------

    void done_messages_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("recording_state");
        QTest::addColumn<QString>("expected");
        QTest::newRow("activation") << "ss_Drevis" << 0 << "Recording started";
        QTest::newRow("deactivation") << "ss_Drevis" << 1 << "Recording stopped";
        QTest::newRow("erase acc.") << "erase_acc_data_button" << 0 << "Acc. data erased";
        QTest::newRow("erase mag.") << "erase_mag_data_button" << 0 << "Mag. data erased";
        QTest::newRow("erase light") << "erase_light_data_button" << 0 << "Light data erased";
        QTest::newRow("erase temp.") << "erase_temperature_data_button" << 0 << "Temp. data erased";
        QTest::newRow("erase all") << "erase_all_data_button" << 0 << "All data erased";
    }
    void done_messages() {
        QFETCH(QString, button);
        QFETCH(int, recording_state);
        QFETCH(QString, expected);
        LoggerState s;
        s.recording_state = static_cast<quint8>(recording_state);
        start_logger(s);
        QVERIFY(connect_window(button.startsWith(QLatin1String("erase"))));
        const QString terminal_before = terminal_text(*w);
        boxes = std::make_unique<BoxWatcher>(
            QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::Ok});
        QTest::mouseClick(w->findChild<QPushButton *>(button), Qt::LeftButton);
        QCOMPARE(message(), expected);
        QCOMPARE(logger->state().recording_state,
                 quint8(button == "ss_Drevis" ? 1 - recording_state : recording_state));
        QCOMPARE(terminal_text(*w), terminal_before);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // Every read-out, by Connect or by Reload, ends with the logger clock's offset from the
    // PC's time when the read-out was asked. The logger stands at 07.03.2022 20:26:40.
    void read_out_names_the_clock_offset_data() {
        QTest::addColumn<QDateTime>("pc_at_read_out");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("an_hour_earlier"); // a Reload with the PC 3600 s earlier
        QTest::newRow("on time") << QDateTime(QDate(2022, 3, 7), QTime(20, 26, 40), Qt::UTC)
                                 << "Logger clock on time with the PC"
                                 << "Logger clock 1 h ahead of the PC";
        // -151 + 3600 = 3449 s = 57 min 29 s.
        QTest::newRow("2 min 31 s behind")
            << QDateTime(QDate(2022, 3, 7), QTime(20, 29, 11), Qt::UTC)
            << "Logger clock 2 min 31 s behind the PC"
            << "Logger clock 57 min 29 s ahead of the PC";
        // 59 + 3600 = 3659 s = 1 h 0 min 59 s: the minutes are 0, the seconds cut.
        QTest::newRow("59 s ahead") << QDateTime(QDate(2022, 3, 7), QTime(20, 25, 41), Qt::UTC)
                                    << "Logger clock 59 s ahead of the PC"
                                    << "Logger clock 1 h ahead of the PC";
        // 3 days 4 h 5 min = 273900 s behind, the minutes cut; an hour less: 3 days 3 h 5 min.
        QTest::newRow("3 days 4 h behind")
            << QDateTime(QDate(2022, 3, 11), QTime(0, 31, 40), Qt::UTC)
            << "Logger clock 3 days 4 h behind the PC"
            << "Logger clock 3 days 3 h behind the PC";
        // A PC with milliseconds: the logger's whole second is set against the PC's second.
        QTest::newRow("PC 0.9 s into the same second")
            << QDateTime(QDate(2022, 3, 7), QTime(20, 26, 40, 900), Qt::UTC)
            << "Logger clock on time with the PC"
            << "Logger clock 1 h ahead of the PC";
    }
    void read_out_names_the_clock_offset() {
        QFETCH(QDateTime, pc_at_read_out);
        QFETCH(QString, sentence);
        QFETCH(QString, an_hour_earlier);
        start_logger();
        clock.now = pc_at_read_out;
        QVERIFY(connect_window());
        QCOMPARE(message(), QStringLiteral("Parameters read from %1. %2").arg(port(), sentence));
        // Reload measures again; the Time field keeps the logger's time as read.
        clock.now = clock.now.addSecs(-3600);
        QTest::mouseClick(w->ui->sc_rc, Qt::LeftButton);
        QCOMPARE(message(),
                 QStringLiteral("Parameters read from %1. %2").arg(port(), an_hour_earlier));
        QCOMPARE(w->ui->time_vl_time->text(), QStringLiteral("07.03.2022 20:26:40"));
    }

    void configuration_written() {
        start_logger();
        QVERIFY(connect_window());
        w->ui->on_off_l->setCurrentIndex(1 - w->ui->on_off_l->currentIndex());
        QVERIFY(w->ui->update_config->isEnabled());
        QTest::mouseClick(w->ui->update_config, Qt::LeftButton);
        QCOMPARE(message(), QStringLiteral("Configuration written"));
    }

    // An erase the user declines talks to nobody and says nothing.
    void declined_erase_leaves_no_message() {
        start_logger();
        QVERIFY(connect_window());
        boxes = std::make_unique<BoxWatcher>(QList<QMessageBox::StandardButton>{QMessageBox::No});
        w->statusBar()->showMessage(QStringLiteral("before"));
        QTest::mouseClick(w->ui->erase_all_data_button, Qt::LeftButton);
        QCOMPARE(boxes->boxes.size(), 1);
        QVERIFY(logger->received_frames().isEmpty());
        QCOMPARE(message(), QStringLiteral("before"));
    }

    // The drift comes from the last read-out: the logger's time against the PC's time when it
    // was asked. The logger stands at 07.03.2022 20:26:40.
    void clock_set_names_the_time_and_the_drift_data() {
        QTest::addColumn<QDateTime>("pc_at_read_out");
        QTest::addColumn<QString>("drift");
        QTest::newRow("41 s behind")
            << QDateTime(QDate(2022, 3, 7), QTime(20, 27, 21), Qt::UTC) << "it was 41 s behind";
        QTest::newRow("12 s ahead")
            << QDateTime(QDate(2022, 3, 7), QTime(20, 26, 28), Qt::UTC) << "it was 12 s ahead";
        QTest::newRow("on time") << QDateTime(QDate(2022, 3, 7), QTime(20, 26, 40), Qt::UTC)
                                 << "it was on time";
        QTest::newRow("a day behind")
            << QDateTime(QDate(2022, 3, 8), QTime(20, 26, 40), Qt::UTC) << "it was 1 day behind";
        QTest::newRow("2 min 31 s ahead")
            << QDateTime(QDate(2022, 3, 7), QTime(20, 24, 9), Qt::UTC) << "it was 2 min 31 s ahead";
    }
    void clock_set_names_the_time_and_the_drift() {
        QFETCH(QDateTime, pc_at_read_out);
        QFETCH(QString, drift);
        start_logger();
        clock.now = pc_at_read_out;
        QVERIFY(connect_window());
        clock.now = QDateTime(QDate(2026, 12, 17), QTime(1, 33, 0), Qt::UTC);
        w->ui->gen_files->click(); // no information file
        QVERIFY(!w->ui->gen_files->isChecked());
        QTest::mouseClick(w->ui->button_set_time_gen_info, Qt::LeftButton);
        QCOMPARE(message(), QStringLiteral("Clock set to 17.12.2026 01:33:00 UTC; %1").arg(drift));

        // The read-out after the setting is the new evidence: the clock now stands where it
        // was set, 5 s before the PC's time.
        clock.now = clock.now.addSecs(5);
        QTest::mouseClick(w->ui->button_set_time_gen_info, Qt::LeftButton);
        QCOMPARE(message(), QStringLiteral("Clock set to 17.12.2026 01:33:05 UTC; it was on time"));
    }

    void clock_set_with_information_file() {
        start_logger();
        clock.now = QDateTime(QDate(2022, 3, 7), QTime(20, 27, 21), Qt::UTC);
        QVERIFY(connect_window());
        clock.now = QDateTime(QDate(2026, 12, 17), QTime(1, 33, 0), Qt::UTC);
        QVERIFY(w->ui->gen_files->isChecked());
        QTest::mouseClick(w->ui->button_set_time_gen_info, Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        QVERIFY(opened.first().startsWith(documents() + QLatin1Char('/')));
        QVERIFY(QFileInfo::exists(opened.first()));
        QCOMPARE(message(), QStringLiteral("Clock set to 17.12.2026 01:33:00 UTC; it was 41 s "
                                           "behind. Information file written: %1")
                                .arg(opened.first()));
    }

    // The clock is set, but the file cannot be written: both are said.
    void clock_set_but_information_file_refused() {
        start_logger();
        clock.now = QDateTime(QDate(2022, 3, 7), QTime(20, 27, 21), Qt::UTC);
        QVERIFY(connect_window());
        QFile blocker(documents()); // a plain file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        clock.now = QDateTime(QDate(2026, 12, 17), QTime(1, 33, 0), Qt::UTC);
        QTest::mouseClick(w->ui->button_set_time_gen_info, Qt::LeftButton);
        QCOMPARE(boxes->boxes.size(), 1);
        const QString prefix = QStringLiteral(
            "Clock set to 17.12.2026 01:33:00 UTC; it was 41 s behind. Information file not "
            "written: ");
        QVERIFY2(message().startsWith(prefix), qPrintable(message()));
        QVERIFY(message().size() > prefix.size());
    }

    void failures_are_named_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("expected");
        QTest::newRow("clock refused") << "button_set_time_gen_info" << int(Fault::SecondAckFails)
                                       << "Setting the clock on %1 failed: Something went Wrong";
        QTest::newRow("erase refused") << "erase_acc_data_button" << int(Fault::FirstAckFails)
                                       << "Erasing Acc. data on %1 failed: Something went Wrong";
        QTest::newRow("erase unanswered") << "erase_all_data_button" << int(Fault::Silent)
                                          << "Erasing All data on %1 failed: Something went Wrong";
    }
    void failures_are_named() {
        QFETCH(QString, button);
        QFETCH(int, fault);
        QFETCH(QString, expected);
        start_logger();
        QVERIFY(connect_window(button.startsWith(QLatin1String("erase"))));
        logger->set_fault(Fault(fault));
        boxes = std::make_unique<BoxWatcher>(
            QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::Ok});
        QTest::mouseClick(w->findChild<QPushButton *>(button), Qt::LeftButton);
        QCOMPARE(message(), expected.arg(port()));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(w->ui->sc_rc->isEnabled());
    }

    // A read-out that loses the logger ends in a disconnect: the box says what failed and the
    // rebuilt window starts as clean as at start-up.
    void failed_read_out_leaves_a_clean_window() {
        start_logger();
        QVERIFY(connect_window());
        logger->set_fault(Fault::Silent);
        QTest::mouseClick(w->ui->sc_rc, Qt::LeftButton);
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(w->Status, QStringLiteral("Not Connected"));
        QVERIFY(message().isEmpty());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // ---- hints on disabled controls -----------------------------------------------------

    void hints_when_not_connected() {
        make_window();
        const Ui_MainWindow &ui = *w->ui;
        for (QPushButton *b : exchange_buttons(ui)) {
            QVERIFY(!b->isEnabled());
            QCOMPARE(b->toolTip(), QStringLiteral("Connect to a logger first"));
        }
        QCOMPARE(ui.s_r_l->toolTip(), QStringLiteral("Only 1 Hz is available for this sensor"));
        QCOMPARE(ui.s_r_t->toolTip(), QStringLiteral("Only 1 Hz is available for this sensor"));
        QCOMPARE(ui.s_r_a->toolTip(), QStringLiteral("Switch the accelerometer on (ON/OFF) first"));
        QCOMPARE(ui.r_r_m->toolTip(), QStringLiteral("Switch the magnetometer on (ON/OFF) first"));
        QVERIFY(ui.Connect_Disconnect->toolTip().isEmpty());
    }

    void hints_when_connected() {
        LoggerState s;
        s.user.device_mode = 0x01; // accelerometer on, magnetometer off
        start_logger(s);
        QVERIFY(connect_window());
        const Ui_MainWindow &ui = *w->ui;
        for (QPushButton *b : exchange_buttons(ui)) {
            if (b == ui.update_config) {
                QVERIFY(!b->isEnabled());
                QCOMPARE(b->toolTip(), QStringLiteral("Change a setting first"));
            } else {
                QVERIFY(b->isEnabled());
                QVERIFY2(b->toolTip().isEmpty(), qPrintable(b->objectName()));
            }
        }
        QVERIFY(ui.s_r_a->isEnabled());
        QVERIFY(ui.s_r_a->toolTip().isEmpty());
        QVERIFY(!ui.s_r_m->isEnabled());
        QCOMPARE(ui.s_r_m->toolTip(), QStringLiteral("Switch the magnetometer on (ON/OFF) first"));

        // A changed setting offers the write; switching the magnetometer on frees its boxes.
        ui.on_off_m->setCurrentIndex(1);
        QVERIFY(ui.update_config->isEnabled());
        QVERIFY(ui.update_config->toolTip().isEmpty());
        QVERIFY(ui.s_r_m->isEnabled());
        QVERIFY(ui.s_r_m->toolTip().isEmpty());
        QCOMPARE(ui.s_r_l->toolTip(), QStringLiteral("Only 1 Hz is available for this sensor"));
    }

    void hints_while_a_download_runs() {
        start_logger();
        QVERIFY(connect_window());
        logger->set_byte_rate(960); // three 16 KiB blocks: many seconds
        QTest::mouseClick(w->ui->read_acc_data_button, Qt::LeftButton);
        QVERIFY(wait_until([&] { return w->download_running(); }));
        const Ui_MainWindow &ui = *w->ui;
        for (QWidget *b : std::initializer_list<QWidget *>{
                 ui.sc_rc, ui.update_config, ui.button_set_time_gen_info, ui.ss_logger,
                 ui.erase_all_data_button, ui.read_mag_data_button, ui.Connect_Disconnect}) {
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
            QCOMPARE(b->toolTip(), QStringLiteral("A download is running"));
        }
        logger->set_byte_rate(0);
        QVERIFY(wait_until([&] { return !w->download_running(); }, 120000));
        QVERIFY(ui.sc_rc->toolTip().isEmpty());
    }

    // ---- port list ----------------------------------------------------------------------

    void port_tooltip_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<bool>("usb");
        QTest::addColumn<int>("vid");
        QTest::addColumn<int>("pid");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("USB serial adapter")
            << "FT232R USB UART"
            << "FTDI" << true << 0x0403 << 0x6001 << "A50285BI"
            << "FT232R USB UART\nManufacturer: FTDI\nUSB 0403:6001, serial number A50285BI";
        QTest::newRow("USB without serial number") << "Kalvor Drevis"
                                                   << "" << true << 0x1a86 << 0x7523 << ""
                                                   << "Kalvor Drevis\nUSB 1a86:7523";
        QTest::newRow("built-in port") << ""
                                       << "" << false << 0 << 0 << ""
                                       << "The system knows nothing more about this port";
        QTest::newRow("serial number only") << ""
                                            << "" << false << 0 << 0 << "0001"
                                            << "Serial number 0001";
    }
    void port_tooltip() {
        QFETCH(QString, description);
        QFETCH(QString, manufacturer);
        QFETCH(bool, usb);
        QFETCH(int, vid);
        QFETCH(int, pid);
        QFETCH(QString, serial);
        QFETCH(QString, tooltip);
        kalvor::ops::PortEntry port;
        port.description = description;
        port.manufacturer = manufacturer;
        port.has_usb_ids = usb;
        port.vendor_id = quint16(vid);
        port.product_id = quint16(pid);
        port.serial_number = serial;
        QCOMPARE(::port_tooltip(port), tooltip);
    }

    // Every entry carries a tooltip; the texts and their order are the port names as listed.
    void port_entries_carry_tooltips() {
        start_logger();
        make_window();
        qputenv("KALVOR_PORTS", port().toLocal8Bit());
        QTest::mouseClick(w->ui->R, Qt::LeftButton);
        const int count = w->ui->Port->count();
        QVERIFY(count >= 1);
        QCOMPARE(w->ui->Port->itemText(count - 1), port());
        QCOMPARE(w->ui->Port->itemData(count - 1, Qt::ToolTipRole).toString(),
                 QStringLiteral("Offered through KALVOR_PORTS"));
        for (int i = 0; i < count; ++i) {
            QVERIFY(!w->ui->Port->itemData(i, Qt::ToolTipRole).toString().isEmpty());
        }
    }

    // ---- permission ---------------------------------------------------------------------

    // A new window, Connect to `device` pressed, and the opening seam refusing it with
    // `error`: returns the one box's text.
    QString connect_refused(const QString &device, QSerialPort::SerialPortError error) {
        make_window();
        w->open_port = [error](QSerialPort &, QSerialPort::SerialPortError *reported) {
            *reported = error;
            return false;
        };
        qputenv("KALVOR_PORTS", device.toLocal8Bit());
        QTest::mouseClick(w->ui->R, Qt::LeftButton);
        w->ui->Port->setCurrentIndex(w->ui->Port->findText(device));
        QTest::mouseClick(w->ui->Connect_Disconnect, Qt::LeftButton);
        return boxes->boxes.size() == 1 ? boxes->boxes.first().text : QString();
    }

    // A root user opens anything, so the refusal comes from the opening seam; the group is
    // looked up on a real file owned by dialout.
    void permission_denied_names_the_group() {
#ifdef Q_OS_WIN
        QSKIP("no device groups on Windows");
#else
        const struct group *dialout = ::getgrnam("dialout");
        if (dialout == nullptr) {
            QSKIP("this system has no dialout group");
        }
        QTemporaryFile device;
        QVERIFY(device.open());
        if (::chown(QFile::encodeName(device.fileName()).constData(), uid_t(-1), dialout->gr_gid) !=
            0) {
            QSKIP("cannot give a file to the dialout group here");
        }
        QCOMPARE(kalvor::ops::device_group(device.fileName()), QStringLiteral("dialout"));
        const QString text = connect_refused(device.fileName(), QSerialPort::PermissionError);
        QCOMPARE(boxes->boxes.size(), 1);
        QVERIFY2(text.contains(QStringLiteral("the port belongs to the group dialout")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("log out and log in again")), qPrintable(text));
        QCOMPARE(w->Status, QStringLiteral("Not Connected"));
        QCOMPARE(w->ui->Connect_Disconnect->text(), QStringLiteral("Connect"));
#endif
    }

    // A port another program holds is named as taken, with that program, not as a matter of
    // groups: the holder's lock file stands where serial programs leave it.
    void port_held_by_another_program_is_named() {
#ifdef Q_OS_WIN
        QSKIP("Windows names a held port \"access denied\" and keeps no lock files");
#else
        QTemporaryFile device(QDir::tempPath() + QStringLiteral("/kalvor-held-XXXXXX"));
        QVERIFY(device.open());
        QString lock_name = device.fileName();
        lock_name.replace(QLatin1Char('/'), QLatin1Char('_'));
        QFile lock(QDir::tempPath() + QStringLiteral("/LCK..") + lock_name);
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        const qint64 holder = ::getppid();
        lock.write(QByteArray::number(holder) + "\nminicom\n\n");
        lock.close();
        const QString text = connect_refused(device.fileName(), QSerialPort::PermissionError);
        lock.remove();
        QCOMPARE(boxes->boxes.size(), 1);
        const QString expected = QStringLiteral("Another program (process %1) has %2 open: "
                                                "close it, then press R and Connect again.")
                                     .arg(holder)
                                     .arg(device.fileName());
        QVERIFY2(text.endsWith(QLatin1Char('\n') + expected), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("log in again")), qPrintable(text));
        QCOMPARE(w->Status, QStringLiteral("Not Connected"));
#endif
    }

    // Other refusals keep the box as it was.
    void other_open_errors_add_no_group_hint() {
        const QString text =
            connect_refused(QStringLiteral("/dev/kalvor-none"), QSerialPort::DeviceNotFoundError);
        QCOMPARE(boxes->boxes.size(), 1);
        QVERIFY(!text.contains(QStringLiteral("log in again")));
        QVERIFY(!text.contains(QStringLiteral("Another program")));
    }
};

KALVOR_TEST_MAIN(TestBusyDone)

#include "test_busy_done.moc"
