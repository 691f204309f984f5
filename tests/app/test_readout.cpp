// Parameter read-out and overview, through the real window against the logger emulator.
#include "link/serial_link.h"
#include "support/app_fixture.h"
#include "support/box_watcher.h"
#include "support/test_main.h"

#include <QLineEdit>
#include <QSpinBox>

using kalvor::sim::Fault;
using kalvor::sim::LoggerEmulator;
using kalvor::sim::LoggerState;

namespace {

// Round numbers: 3200 accelerometer sectors leave 99.95 % free, 235520 light sectors 50 %.
LoggerState round_state() {
    // Every test starts from this state: 100, 2, 0, 117760 and 0 blocks for acc, mag, pressure,
    // light and temp, which the window shows as 3200, 64, 235520 and 0 written sectors; the user
    // settings leave the mode, the accelerometer range and the magnetometer rate unset (0xFF), so
    // those come from the factory settings, while the accelerometer rate 3 and the resolution 0xAA
    // are the user's own.
    LoggerState s;
    s.block_counts = {100, 2, 0, 117760, 0};
    s.user = {0xFF, 3, 0xFF, 0xFF, 0xAA};
    s.factory = {0x1F, 2, 1, 2, 0x55};
    return s;
}

// Compares the text alone; the style sheet is checked separately.
QString text_of(QLineEdit *edit) {
    return edit->text();
}

} // namespace

class TestReadout : public QObject, public WindowFixture {
    Q_OBJECT

private slots:
    // QVERIFY inside init fails the test about to run when the emulator cannot be started, so no
    // test body runs against a missing logger.
    void init() { QVERIFY(start_logger(round_state())); }
    void cleanup() { reset(); }

    // One connection fills the device, firmware, state and memory fields, the sensor boxes and the
    // start-block limits; each expectation follows from round_state.
    void connect_fills_every_widget() {
        connect_window();
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        QVERIFY(boxes->boxes.isEmpty());
        const Ui_MainWindow &ui = *w->ui;
        // Memory values worked from round_state: 3200 of 7028736 sectors leave 99.9544 % free, and
        // 0.999544 * 270 = 269.877 days at 50 Hz; 64 sectors leave 99.9990 %, and 0.99999 * 675 =
        // 674.993 days at 20 Hz; 235520 of 471040 light sectors leave 50 %, and 0.5 * 1358 = 679
        // days; no temperature sectors leave 100 %, or 1358 days.
        const QList<QPair<QLineEdit *, QString>> expected = {
            {ui.device_vl_id, QStringLiteral("1234")},
            {ui.device_vl_production_number, QStringLiteral("210042")},
            {ui.device_vl_type, QStringLiteral("Kalvor Drevis V1.2")},
            {ui.time_vl_time, QStringLiteral("07.03.2022 20:26:40")},
            {ui.firmware_version, QStringLiteral("1.2.3")},
            {ui.firmware_date, QStringLiteral("07.03.2021")},
            {ui.firmware_description, QStringLiteral("KD-APP  ")},
            {ui.bootloader_version, QStringLiteral("1.0.4")},
            {ui.bootloader_date, QStringLiteral("02.11.2020")},
            {ui.bootloader_description, QString::fromLatin1("KD-BOOT\0", 8)},
            {ui.logger_state_active_standby, QStringLiteral("[0] Standby")},
            {ui.logger_state_temperature, QString::fromUtf8("23.49\xC2\xB0"
                                                            "C")},
            {ui.logger_state_main_voltage, QStringLiteral("3.60 V")},
            {ui.w_s_a, QStringLiteral("3200")},
            {ui.w_s_m, QStringLiteral("64")},
            {ui.w_s_l, QStringLiteral("235520")},
            {ui.w_s_t, QStringLiteral("0")},
            {ui.p_a_a, QStringLiteral("99.95%")},
            {ui.p_a_m, QStringLiteral("100.00%")},
            {ui.p_a_l, QStringLiteral("50.00%")},
            {ui.p_a_t, QStringLiteral("100.00%")},
            // Accelerometer at its effective "[3] 50 Hz", magnetometer at "[2] 20 Hz".
            {ui.d_a_a, QStringLiteral("269.88")},
            {ui.d_a_m, QStringLiteral("674.99")},
            {ui.d_a_l, QStringLiteral("679.00")},
            {ui.d_a_t, QStringLiteral("1358.00")},
        };
        for (const auto &e : expected) {
            // The failure message names the widget and the text it shows, so a mismatch points
            // straight to the field.
            QVERIFY2(text_of(e.first) == e.second,
                     qPrintable(e.first->objectName() + QStringLiteral(": ") + e.first->text()));
        }
        // Recording state 0 is shown red, and the start/stop button then offers activation.
        QCOMPARE(ui.logger_state_active_standby->styleSheet(),
                 QStringLiteral("background-color: red"));
        QCOMPARE(ui.ss_logger->text(), QStringLiteral("Activate Drevis"));
        // User mode "0xFF" falls back to the factory mode 0x1F: every sensor on.
        for (QComboBox *box : {ui.on_off_a, ui.on_off_m, ui.on_off_l, ui.on_off_t}) {
            QCOMPARE(box->currentIndex(), 1);
        }
        QCOMPARE(ui.s_r_a->currentIndex(), 2); // user "[3] 50 Hz"
        QCOMPARE(ui.r_r_a->currentIndex(), 1); // factory "[1] ±4 g"
        QCOMPARE(ui.s_r_m->currentIndex(), 1); // factory "[2] 20 Hz"
        QCOMPARE(ui.r_r_m->currentIndex(), 0); // user "[0xAA] Half"
        for (QComboBox *box : {ui.s_r_a, ui.r_r_a, ui.s_r_m, ui.r_r_m}) {
            QVERIFY(box->isEnabled());
        }
        QVERIFY(!ui.s_r_l->isEnabled());
        QVERIFY(!ui.update_config->isEnabled());
        // Each start-block spin box is capped at the block count of its area: 100, 2, 117760 and
        // 0, so a start block can never lie past what has been written.
        QCOMPARE(ui.spinBox->maximum(), 100);
        QCOMPARE(ui.spinBox_2->maximum(), 2);
        QCOMPARE(ui.spinBox_4->maximum(), 117760);
        QCOMPARE(ui.spinBox_5->maximum(), 0);
        QCOMPARE(ui.spinBox_5->value(), 0);
    }

    // Counter chunks left out of a read-out must not blank the counters from the read-out before;
    // the voltage is changed at the same time to prove the rest of the set was still read and
    // shown.
    void second_readout_without_counters_keeps_them() {
        connect_window();
        QCOMPARE(w->record.iwrc, std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(w->record.psvic, std::optional<QString>(QStringLiteral("14")));
        LoggerState s = logger->state();
        // Never shown: the counter chunk carrying this value is left out of the next read-out, so
        // the record must still hold 1.
        s.iwrc = 99;
        s.voltage = 0;
        logger->set_state(s);
        logger->set_omitted_chunks(kalvor::sim::counter_chunk_ids());
        QTest::mouseClick(w->ui->sc_rc, Qt::LeftButton);
        QCOMPARE(w->record.iwrc, std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(w->record.psvic, std::optional<QString>(QStringLiteral("14")));
        QCOMPARE(w->ui->logger_state_main_voltage->text(), QStringLiteral("0.00 V"));
    }

    // The state field and the button follow the logger's recording state: 1 turns the field green
    // and the button to deactivation.
    void state_colour_follows_the_logger() {
        LoggerState s = logger->state();
        s.recording_state = 1;
        logger->set_state(s);
        connect_window();
        QCOMPARE(w->ui->logger_state_active_standby->styleSheet(),
                 QStringLiteral("background-color: green"));
        QCOMPARE(w->ui->ss_logger->text(), QStringLiteral("Deactivate Drevis"));
        // An undefined state keeps the colour and the button of the last known one.
        s.recording_state = 7;
        logger->set_state(s);
        QTest::mouseClick(w->ui->sc_rc, Qt::LeftButton);
        QCOMPARE(w->ui->logger_state_active_standby->text(), QStringLiteral("undefined"));
        QCOMPARE(w->ui->logger_state_active_standby->styleSheet(),
                 QStringLiteral("background-color: green"));
        QCOMPARE(w->ui->ss_logger->text(), QStringLiteral("Deactivate Drevis"));
    }

    // Each row sets a user and a factory mode; the expected on/off indices are listed in the order
    // accelerometer, magnetometer, light, temperature.
    void mode_rules_data() {
        QTest::addColumn<int>("user_mode");
        QTest::addColumn<int>("factory_mode");
        QTest::addColumn<QList<int>>("on_off");
        QTest::newRow("pressure only") << 0x04 << 0x1F << QList<int>{0, 0, 0, 0};
        QTest::newRow("user 0x1B") << 0x1B << 0x00 << QList<int>{1, 1, 1, 1};
        QTest::newRow("user unset, factory 0x12") << 0xFF << 0x12 << QList<int>{0, 1, 0, 1};
        // Both unset: the boxes keep what the previous read-out showed (0x09 here).
        QTest::newRow("both unset") << 0xFF << 0xFF << QList<int>{1, 0, 1, 0};
    }
    // The first connection reads mode 0x09, so the boxes already show {1, 0, 1, 0}; the reload
    // with the row's modes must then move them or, with both modes unset, leave them.
    void mode_rules() {
        QFETCH(int, user_mode);
        QFETCH(int, factory_mode);
        QFETCH(QList<int>, on_off);
        LoggerState s = logger->state();
        s.user.device_mode = 0x09;
        logger->set_state(s);
        connect_window();
        s.user.device_mode = static_cast<quint8>(user_mode);
        s.factory.device_mode = static_cast<quint8>(factory_mode);
        logger->set_state(s);
        QTest::mouseClick(w->ui->sc_rc, Qt::LeftButton);
        const Ui_MainWindow &ui = *w->ui;
        QCOMPARE((QList<int>{ui.on_off_a->currentIndex(), ui.on_off_m->currentIndex(),
                             ui.on_off_l->currentIndex(), ui.on_off_t->currentIndex()}),
                 on_off);
        // A sensor's rate and range boxes are enabled exactly when its on/off box shows index 1.
        QCOMPARE(ui.s_r_a->isEnabled(), on_off[0] == 1);
        QCOMPARE(ui.r_r_a->isEnabled(), on_off[0] == 1);
        QCOMPARE(ui.s_r_m->isEnabled(), on_off[1] == 1);
        QCOMPARE(ui.r_r_m->isEnabled(), on_off[1] == 1);
        // Boxes filled by a read-out are not changes by the user, so the update stays disabled.
        QVERIFY(!ui.update_config->isEnabled());
    }

    // User rate 9 has no entry and is shown as undefined instead of taking the factory rate, while
    // the unset range, rate and resolution (0xFF) each take the factory value.
    void setting_fallbacks() {
        LoggerState s = logger->state();
        s.user = {0x1B, 9, 0xFF, 0xFF, 0xFF}; // rate "undefined", range and resolution unset
        s.factory = {0x1F, 3, 3, 3, 0x55};
        logger->set_state(s);
        connect_window();
        QCOMPARE(w->ui->s_r_a->currentIndex(), 0); // "undefined" does not fall back
        QCOMPARE(w->ui->r_r_a->currentIndex(), 3); // factory "[3] ±16 g"
        QCOMPARE(w->ui->s_r_m->currentIndex(), 2); // factory "[3] 50 Hz"
        QCOMPARE(w->ui->r_r_m->currentIndex(), 1); // factory "[0x55] Full"
    }

    // Only a real change of a configuration box enables the update, and a reload disables it
    // again.
    void config_controls_enable_the_update() {
        connect_window();
        Ui_MainWindow &ui = *w->ui;
        QVERIFY(!ui.update_config->isEnabled());
        // QComboBox emits no change signal when the index stays the same, so this must not count
        // as an edit.
        ui.r_r_a->setCurrentIndex(ui.r_r_a->currentIndex()); // the entry already shown
        QVERIFY(!ui.update_config->isEnabled());
        // Days scale with the rate factor: 0.999544 * 1350 = 1349.385, which rounds to 1349.39,
        // five times the 269.88 shown at 50 Hz.
        ui.s_r_a->setCurrentIndex(0); // 50 Hz -> 10 Hz: five times the days
        QCOMPARE(ui.d_a_a->text(), QStringLiteral("1349.39"));
        QVERIFY(ui.update_config->isEnabled());
        // Switching the accelerometer off disables its rate and range boxes but leaves the days as
        // they were.
        ui.on_off_a->setCurrentIndex(0);
        QVERIFY(!ui.s_r_a->isEnabled());
        QVERIFY(!ui.r_r_a->isEnabled());
        QCOMPARE(ui.d_a_a->text(), QStringLiteral("1349.39"));
        // Reload disables it again.
        QTest::mouseClick(ui.sc_rc, Qt::LeftButton);
        QVERIFY(!w->ui->update_config->isEnabled());
        // Before each edit a reload puts the box back to the logger's value; 1 - index then
        // toggles between entries 0 and 1, so every pass is a real change.
        for (QComboBox *box : {ui.on_off_l, ui.on_off_t, ui.r_r_m}) {
            QTest::mouseClick(w->ui->sc_rc, Qt::LeftButton);
            QVERIFY(!w->ui->update_config->isEnabled());
            box->setCurrentIndex(1 - box->currentIndex());
            QVERIFY2(w->ui->update_config->isEnabled(), qPrintable(box->objectName()));
        }
    }

    // Leaves out every known chunk and the one unknown chunk as well, so the logger sends a set of
    // zero bytes; on a connection already open this changes nothing and raises no message box.
    void empty_parameter_set_changes_nothing() {
        connect_window();
        QList<QByteArray> all = kalvor::sim::known_chunk_ids();
        all << QByteArray::fromHex("014001");
        logger->set_omitted_chunks(all);
        QCOMPARE(logger->parameter_set().size(), 0);
        QTest::mouseClick(w->ui->sc_rc, Qt::LeftButton);
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        QCOMPARE(w->ui->device_vl_id->text(), QStringLiteral("1234"));
        QVERIFY(!w->ui->update_config->isEnabled());
        QVERIFY(boxes->boxes.isEmpty());
    }

    // The emulator sends an extra chunk 01 40 01 that the window does not know; it is printed to
    // standard output as a line "else" followed by the chunk's bytes in hex.
    void unknown_chunk_is_reported_on_standard_output() {
        DiagCapture diag;
        connect_window();
        const QStringList lines = diag.lines();
        const int at = lines.indexOf(QStringLiteral("else"));
        QVERIFY(at >= 0);
        QCOMPARE(lines.value(at + 1), QStringLiteral("01 40 01 04 00 00 A5 C3"));
    }

    // A set whose CRC does not match is still shown, with a warning in the log terminal.
    void parameter_set_with_a_wrong_crc_is_shown_with_a_warning() {
        // With this fault the set's CRC does not match; the values are still shown, the terminal
        // gets a warning and standard output a mismatch line.
        logger->set_fault(Fault::BadParameterSetCrc);
        DiagCapture diag;
        connect_window();
        QVERIFY(boxes->boxes.isEmpty());
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        QCOMPARE(w->ui->device_vl_id->text(), QStringLiteral("1234"));
        QVERIFY(terminal_text(*w).contains(QStringLiteral("failed its CRC check")));
        bool reported = false;
        for (const QString &line : diag.lines()) {
            reported |= line.startsWith(QStringLiteral("parameter set CRC mismatch"));
        }
        QVERIFY(reported);
        // A good set afterwards gives no new warning.
        logger->set_fault(Fault::None);
        // Clearing the terminal first means any text after the reload can only come from that
        // read-out.
        w->ui->log_terminal->clear();
        QTest::mouseClick(w->ui->sc_rc, Qt::LeftButton);
        QVERIFY(terminal_text(*w).isEmpty());
    }

    // The header faults end in the communication-error box and a closed session; a set cut short
    // by arg bytes is still shown, with a warning.
    void broken_replies_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("arg");
        QTest::addColumn<bool>("comm_error");
        QTest::newRow("no reply header") << int(Fault::NoReplyHeader) << 0 << true;
        QTest::newRow("3 bytes of header") << int(Fault::ShortReplyHeader) << 3 << true;
        QTest::newRow("1 byte of header") << int(Fault::ShortReplyHeader) << 1 << true;
        QTest::newRow("set cut short") << int(Fault::ShortParameterSet) << 10 << false;
    }
    void broken_replies() {
        QFETCH(int, fault);
        QFETCH(int, arg);
        QFETCH(bool, comm_error);
        logger->set_fault(static_cast<Fault>(fault), arg);
        DiagCapture diag;
        connect_window();
        if (comm_error) {
            QCOMPARE(boxes->boxes.size(), 1);
            QCOMPARE(boxes->boxes[0].text,
                     QStringLiteral("Communication error!!!\nPlease make sure "
                                    "you choose the right Comport"));
            QVERIFY(diag.lines().contains(QStringLiteral("comm error")));
            QCOMPARE(w->Status, QStringLiteral("Not Connected"));
            QVERIFY(!w->session().is_open());
        } else {
            QVERIFY(boxes->boxes.isEmpty());
            QCOMPARE(w->Status, QStringLiteral("Connected"));
            // The complete chunks before the cut are decoded.
            QCOMPARE(w->ui->device_vl_id->text(), QStringLiteral("1234"));
            bool reported = false;
            for (const QString &line : diag.lines()) {
                reported |= line.startsWith(QStringLiteral("parameter set short: 10 of"));
            }
            QVERIFY(reported);
            // The technician sees it too, in the form of the CRC warning.
            const int whole = logger->parameter_set().size();
            QCOMPARE(
                terminal_text(*w),
                QStringLiteral("Hello .\nWarning: the parameter set was cut short (%1 of %2 bytes "
                               "arrived); the values shown may be incomplete. Press Reload "
                               "to read them again.\n")
                    .arg(whole - arg)
                    .arg(whole));
        }
    }

    // A whole set in which a known parameter holds fewer bytes than it needs.
    void cut_parameter_gives_a_warning() {
        // Appends a second chunk with this ID holding only the two bytes "KD", fewer than the
        // parameter needs; it is counted as cut short in the warning and not decoded.
        LoggerState s = logger->state();
        s.extra_chunks = {{QByteArray::fromHex("010B01"), QByteArray("KD")}};
        logger->set_state(s);
        connect_window();
        QVERIFY(boxes->boxes.isEmpty());
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        // The whole description that came first is kept.
        QCOMPARE(w->ui->firmware_description->text(), QStringLiteral("KD-APP  "));
        QCOMPARE(terminal_text(*w),
                 QStringLiteral(
                     "Hello .\nWarning: 1 parameter(s) of the set arrived cut short and could "
                     "not be read; the values shown may be incomplete. Press Reload "
                     "to read them again.\n"));
    }

    // Something answers, but not like a logger: the communication-error path at once,
    // without waiting for what it announced.
    void not_a_logger_data() {
        // Each row is a device that answers but not like a logger; reason holds the expected text
        // inside the box's parentheses, or is left empty where only the start and end of the text
        // are checked.
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("arg");
        QTest::addColumn<bool>("known_chunks");
        QTest::addColumn<QString>("reason"); // empty: not compared
        const QString announced =
            QStringLiteral("its reply announced %1 bytes of parameters; a logger sends at most "
                           "1024");
        QTest::newRow("announces 65535 bytes, then trickles")
            << int(Fault::OversizedReplyHeader) << 0 << true << announced.arg(65535);
        QTest::newRow("announces 8192 bytes, then trickles")
            << int(Fault::OversizedReplyHeader) << 8192 << true << announced.arg(8192);
        // 1024 bytes is the longest set a logger sends, so 1025 is the smallest announced length
        // refused.
        QTest::newRow("one byte more than the longest set")
            << int(Fault::OversizedReplyHeader) << 1025 << true << announced.arg(1025);
        // Text in the length bytes always announces 2560 bytes or more.
        QTest::newRow("streams text") << int(Fault::StreamingText) << 0 << true << QString();
        // Without the known chunks the logger sends only the unknown 8-byte chunk, so none of its
        // bytes holds a known parameter.
        QTest::newRow("no known parameter")
            << int(Fault::None) << 0 << false
            << QStringLiteral("none of the 8 bytes it sent holds a parameter a logger reports");
    }
    void not_a_logger() {
        QFETCH(int, fault);
        QFETCH(int, arg);
        QFETCH(bool, known_chunks);
        QFETCH(QString, reason);
        logger->set_fault(static_cast<Fault>(fault), arg);
        if (!known_chunks) {
            logger->set_omitted_chunks(kalvor::sim::known_chunk_ids());
        }
        DiagCapture diag;
        // A fresh window connects to the emulator's port directly, so the box, the status and the
        // read counters all come from this one connection.
        w = std::make_unique<GUI_C>();
        w->show();
        const kalvor::ReadEnds before = kalvor::serial_read_ends();
        connect_to(*w, logger->port_name());
        // At once: no read waits its 2 seconds.
        QCOMPARE(kalvor::serial_read_ends().timed_out, before.timed_out);
        QCOMPARE(boxes->boxes.size(), 1);
        const SeenBox &box = boxes->boxes[0];
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, QStringLiteral("Something went Wrong :("));
        const QString start = QStringLiteral("The device on ") + logger->port_name() +
                              QStringLiteral(" did not answer like a Kalvor Drevis logger (");
        const QString end = QStringLiteral(").\nPlease make sure you choose the right Comport.");
        QVERIFY2(box.text.startsWith(start) && box.text.endsWith(end), qPrintable(box.text));
        if (!reason.isEmpty()) {
            QCOMPARE(box.text, start + reason + end);
        }
        QVERIFY(diag.lines().contains(QStringLiteral("comm error")));
        QCOMPARE(w->Status, QStringLiteral("Not Connected"));
        QVERIFY(!w->session().is_open());
        // A refused device leaves no logger ID in the record.
        QVERIFY(!w->record.qv_device_vl_id.has_value());
    }

    // A line that trickles, each read within its own 2 seconds: the whole read-out still
    // ends within about 5.1 seconds (two 2-second reads plus the longest reply's time at
    // 9600 baud), where read after read would take 7.3 seconds with a byte every 1.5 s.
    void trickling_line_data() {
        QTest::addColumn<int>("gap_ms");
        QTest::addColumn<bool>("connected");
        // Too few bytes for one parameter: not a logger.
        QTest::newRow("a byte every 1.5 s") << 1500 << false;
        // A set cut short: shown with the warning.
        QTest::newRow("a byte every 0.1 s") << 100 << true;
    }
    // gap_ms is the time between the bytes the emulator sends; the read-end counters taken around
    // the connection show which way each read-out ended.
    void trickling_line() {
        QFETCH(int, gap_ms);
        QFETCH(bool, connected);
        logger->set_fault(Fault::TrickleReadout, gap_ms);
        w = std::make_unique<GUI_C>();
        w->show();
        const kalvor::ReadEnds before = kalvor::serial_read_ends();
        connect_to(*w, logger->port_name());
        // Not read after read at each one's 2 seconds: a byte every 1.5 s never lets a read
        // fall idle, and the read-out's limit ends it; at a byte every 0.1 s the set's read
        // ends at its own deadline for 281 bytes (2.3 s), once, and nothing is read after it.
        const kalvor::ReadEnds after = kalvor::serial_read_ends();
        if (gap_ms > 1000) {
            QVERIFY(after.at_limit > before.at_limit);
            QCOMPARE(after.timed_out, before.timed_out);
        } else {
            // Exactly one read ended at its deadline: the set's read, after which nothing else is
            // read.
            QCOMPARE(after.timed_out - before.timed_out, qint64(1));
        }
        if (connected) {
            QCOMPARE(w->Status, QStringLiteral("Connected"));
            QVERIFY(boxes->boxes.isEmpty());
            const QString shown = terminal_text(*w);
            QVERIFY2(shown.startsWith(
                         QStringLiteral("Hello .\nWarning: the parameter set was cut short (")),
                     qPrintable(shown));
            QVERIFY2(shown.endsWith(QStringLiteral(" bytes arrived); the values shown may be "
                                                   "incomplete. Press Reload to read them "
                                                   "again.\n")),
                     qPrintable(shown));
        } else {
            QCOMPARE(w->Status, QStringLiteral("Not Connected"));
            QCOMPARE(boxes->boxes.size(), 1);
            QVERIFY2(boxes->boxes[0].text.contains(
                         QStringLiteral("did not answer like a Kalvor Drevis logger")),
                     qPrintable(boxes->boxes[0].text));
        }
    }
};

KALVOR_TEST_MAIN(TestReadout)
#include "test_readout.moc"
