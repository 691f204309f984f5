// Start-up, the port list, Connect and Disconnect, and the log terminal, through the real window.
#include "link/serial_link.h"
#include "support/app_fixture.h"
#include "support/box_watcher.h"
#include "support/layout_check.h"
#include "support/test_main.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>

#include <csignal>
#include <sys/resource.h>

using kalvor::sim::Fault;
using kalvor::sim::LoggerEmulator;

namespace {

// Starts the real tool on the offscreen platform; true once it runs.
bool start_tool_offscreen(QProcess &tool) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(KALVOR_TOOL_PATH), QStringList());
    return tool.waitForStarted(30000);
}

void flush_deferred_deletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A logger that records: Disconnect leaves it as it should be and asks nothing.
kalvor::sim::LoggerState recording() {
    kalvor::sim::LoggerState s;
    s.recording_state = 1;
    return s;
}

// The window right after start or after a disconnect.
void check_not_connected(GUI_C &w) {
    QCOMPARE(w.Status, QStringLiteral("Not Connected"));
    QVERIFY(!w.session().is_open());
    QCOMPARE(w.ui->Connect_Disconnect->text(), QStringLiteral("Connect"));
    QVERIFY(w.ui->Connect_Disconnect->isEnabled());
    QCOMPARE(w.ui->Port->count(), 0);
    QCOMPARE(terminal_text(w), QStringLiteral("Hello .\n"));
    for (QPushButton *b : exchange_buttons(*w.ui)) {
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    }
    QTRY_VERIFY(w.ui->centralwidget->isVisible());
    check_start_layout(&w, *w.ui, true);
}

// Starts a program as a shell would under `prlimit --fsize=...`: with a file-size limit
// and the default action for SIGXFSZ (ending the process), whatever this test process
// has set for itself.
class LimitedProcess : public QProcess {
public:
    explicit LimitedProcess(rlim_t file_size) : file_size(file_size) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        // Qt 6 calls a function in the child where Qt 5 calls the virtual below.
        setChildProcessModifier([this] { limit_child(); });
#endif
    }

protected:
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    void setupChildProcess() override {
        limit_child();
    }
#endif

private:
    void limit_child() const {
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = file_size;
        setrlimit(RLIMIT_FSIZE, &limit);
    }

    rlim_t file_size;
};

// The signals a running process ignores, from the SigIgn line of /proc/<pid>/status.
quint64 ignored_signals(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:")) {
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
        }
    }
    return 0;
}

} // namespace

class TestConnection : public QObject {
    Q_OBJECT
private slots:
    void init() { qunsetenv("KALVOR_PORTS"); }

    void start_state() {
        GUI_C w;
        w.show();
        check_not_connected(w);
        QVERIFY(!w.record.qv_device_vl_id.has_value());
    }

    void process_id_comes_first_on_standard_output() {
        QProcess tool;
        QVERIFY(start_tool_offscreen(tool));
        QVERIFY(wait_until([&] { return tool.canReadLine(); }, 60000));
        const QByteArray first = tool.readLine().trimmed();
        QCOMPARE(first, QByteArray::number(tool.processId()));
        tool.kill();
        tool.waitForFinished(30000);
    }

    // The tool under a file-size limit: from its first line on it ignores SIGXFSZ, so a
    // block write past the limit fails with a message instead of ending the tool.
    void tool_ignores_the_file_size_signal() {
#ifndef Q_OS_LINUX
        QSKIP("the signal dispositions are read from /proc");
#else
        LimitedProcess tool(2660);
        QVERIFY(start_tool_offscreen(tool));
        // The process id comes after the setting.
        QVERIFY(wait_until([&] { return tool.canReadLine(); }, 60000));
        const quint64 ignored = ignored_signals(tool.processId());
        const bool running = tool.state() == QProcess::Running;
        tool.kill();
        tool.waitForFinished(30000);
        QVERIFY(running);
        QVERIFY2(ignored & (quint64(1) << (SIGXFSZ - 1)), qPrintable(QString::number(ignored, 16)));
#endif
    }

    // Nothing can start an exchange without a port, however the controls change.
    void configuration_changes_offer_no_write_while_not_connected() {
        GUI_C w;
        w.show();
        for (QComboBox *box : {w.ui->on_off_a, w.ui->on_off_m, w.ui->on_off_l, w.ui->on_off_t}) {
            box->setCurrentIndex(1);
        }
        w.ui->s_r_a->setCurrentIndex(2);
        w.ui->r_r_m->setCurrentIndex(1);
        QVERIFY(w.ui->s_r_a->isEnabled());
        QVERIFY(!w.ui->update_config->isEnabled());
        // Days stay as they are without a read-out.
        QCOMPARE(w.ui->d_a_a->text(), QStringLiteral("-------------"));
    }

    // The logger unplugged while connected: the next exchange ends at once and the
    // tool disconnects with a message that says so.
    void lost_port_disconnects_with_a_clear_message() {
        LoggerEmulator logger;
        QVERIFY(logger.start());
        GUI_C w;
        w.show();
        BoxWatcher boxes;
        connect_to(w, logger.port_name());
        QCOMPARE(w.Status, QStringLiteral("Connected"));
        const QString port = logger.port_name();
        logger.stop();
        const kalvor::ReadEnds before = kalvor::serial_read_ends();
        QTest::mouseClick(w.ui->sc_rc, Qt::LeftButton);
        // At once: no read waited for its 2 seconds on the lost line.
        QCOMPARE(kalvor::serial_read_ends().timed_out, before.timed_out);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Something went Wrong :("));
        QVERIFY(boxes.boxes[0].text.contains(QStringLiteral("was lost")));
        QVERIFY(boxes.boxes[0].text.contains(port));
        flush_deferred_deletes();
        check_not_connected(w);
    }

    void connect_with_empty_list_asks_for_a_port() {
        GUI_C w;
        w.show();
        BoxWatcher boxes;
        QTest::mouseClick(w.ui->Connect_Disconnect, Qt::LeftButton);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Something went Wrong :("));
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("Please select a Comport"));
        check_not_connected(w);
    }

    void connect_to_a_missing_port_names_it_and_stays_not_connected() {
        GUI_C w;
        w.show();
        BoxWatcher boxes;
        const QString missing = QDir::tempPath() + QStringLiteral("/no-such-logger-port");
        qputenv("KALVOR_PORTS", missing.toLocal8Bit());
        QTest::mouseClick(w.ui->R, Qt::LeftButton);
        w.ui->Port->setCurrentIndex(w.ui->Port->findText(missing));
        QCOMPARE(w.ui->Port->currentText(), missing);
        QTest::mouseClick(w.ui->Connect_Disconnect, Qt::LeftButton);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Something went Wrong :("));
        QVERIFY(boxes.boxes[0].text.contains(missing));
        QCOMPARE(w.Status, QStringLiteral("Not Connected"));
        QVERIFY(!w.session().is_open());
        QCOMPARE(w.ui->Connect_Disconnect->text(), QStringLiteral("Connect"));
        QCOMPARE(w.ui->Port->currentText(), missing);
    }

    void port_list_holds_system_ports_then_extra_names_once() {
        GUI_C w;
        QStringList expected;
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
            expected << info.portName();
        }
        const QString a = QStringLiteral("/tmp/kalvor-a");
        const QString b = QStringLiteral("/tmp/kalvor-b");
        qputenv("KALVOR_PORTS",
                QStringList({a, b, a, QString()}).join(QDir::listSeparator()).toLocal8Bit());
        expected << a << b;
        for (int press = 0; press < 2; ++press) {
            QTest::mouseClick(w.ui->R, Qt::LeftButton);
            QStringList shown;
            for (int i = 0; i < w.ui->Port->count(); ++i) {
                shown << w.ui->Port->itemText(i);
            }
            QCOMPARE(shown, expected);
        }
        // A port that has gone disappears on the next press.
        qputenv("KALVOR_PORTS", b.toLocal8Bit());
        QTest::mouseClick(w.ui->R, Qt::LeftButton);
        QCOMPARE(w.ui->Port->findText(a), -1);
        QVERIFY(w.ui->Port->findText(b) >= 0);
    }

    void connect_and_disconnect_return_the_window_to_its_start() {
        LoggerEmulator logger;
        logger.set_state(recording());
        QVERIFY(logger.start());
        GUI_C w;
        w.show();
        BoxWatcher boxes;
        connect_to(w, logger.port_name());
        QCOMPARE(w.Status, QStringLiteral("Connected"));
        QVERIFY(w.session().is_open());
        QCOMPARE(w.ui->Connect_Disconnect->text(), QStringLiteral("Disconnect"));
        QCOMPARE(w.ui->device_vl_id->text(), QStringLiteral("1234"));
        for (QPushButton *b : exchange_buttons(*w.ui)) {
            if (b != w.ui->update_config) {
                QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
            }
        }
        QVERIFY(!w.ui->update_config->isEnabled());
        QVERIFY(boxes.boxes.isEmpty());

        w.resize(900, 500);
        QTest::mouseClick(w.ui->Connect_Disconnect, Qt::LeftButton);
        flush_deferred_deletes();
        check_not_connected(w);
        QVERIFY(boxes.boxes.isEmpty());

        // The wake-up is connected once: a later item shows once.
        w.println_log(QStringLiteral("after\n"));
        QCOMPARE(terminal_text(w), QStringLiteral("Hello .\nafter\n"));

        // A second connection works on the rebuilt window.
        connect_to(w, logger.port_name());
        QCOMPARE(w.Status, QStringLiteral("Connected"));
        QTest::mouseClick(w.ui->Connect_Disconnect, Qt::LeftButton);
        flush_deferred_deletes();
        check_not_connected(w);
    }

    void silent_logger_gives_the_communication_error_and_disconnects() {
        LoggerEmulator logger;
        QVERIFY(logger.start());
        logger.set_fault(Fault::Silent);
        GUI_C w;
        w.show();
        BoxWatcher boxes;
        DiagCapture diag;
        QElapsedTimer t;
        t.start();
        const kalvor::ReadEnds before = kalvor::serial_read_ends();
        connect_to(w, logger.port_name());
        // Two reads of 2 seconds each (acknowledge and reply header), not a third.
        QVERIFY2(t.elapsed() >= 3800, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(kalvor::serial_read_ends().timed_out - before.timed_out, qint64(2));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Something went Wrong :("));
        QCOMPARE(boxes.boxes[0].text,
                 QStringLiteral(
                     "Communication error!!!\nPlease make sure you choose the right Comport"));
        QVERIFY(diag.lines().contains(QStringLiteral("comm error")));
        flush_deferred_deletes();
        check_not_connected(w);
    }

    // Items from any thread, drained in the GUI thread.
    void log_terminal_data() {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<bool>("from_thread");
        QTest::addColumn<QString>("shown");
        const QString clear = QStringLiteral("!!CLEAR!!");
        QTest::newRow("greeting then text")
            << QStringList{QStringLiteral("a\n")} << false << QStringLiteral("Hello .\na\n");
        QTest::newRow("marker clears")
            << QStringList{clear, QStringLiteral("b\n")} << false << QStringLiteral("b\n");
        QTest::newRow("download thread, four items before a drain")
            << QStringList{clear, QStringLiteral("Loading Acc block 1/2 \n"), clear,
                           QStringLiteral("Loading Acc block 2/2 \n")}
            << true << QStringLiteral("Loading Acc block 2/2 \n");
        QTest::newRow("marker with a line end is text")
            << QStringList{QStringLiteral("!!CLEAR!!\n")} << false
            << QStringLiteral("Hello .\n!!CLEAR!!\n");
        QTest::newRow("marker inside a longer text")
            << QStringList{QStringLiteral("x!!CLEAR!!")} << false
            << QStringLiteral("Hello .\nx!!CLEAR!!");
        QTest::newRow("no line end continues the line")
            << QStringList{QStringLiteral("ab"), QStringLiteral("cd\n")} << true
            << QStringLiteral("Hello .\nabcd\n");
        QTest::newRow("markup is plain text") << QStringList{QStringLiteral("<b>x</b>\n")} << false
                                              << QStringLiteral("Hello .\n<b>x</b>\n");
    }
    void log_terminal() {
        QFETCH(QStringList, items);
        QFETCH(bool, from_thread);
        QFETCH(QString, shown);
        GUI_C w;
        w.show();
        if (from_thread) {
            QThread *t = QThread::create([&] {
                for (const QString &item : items) {
                    w.println_log(item);
                }
            });
            t->start();
            t->wait();
            delete t;
            // Nothing is shown until the GUI thread runs its queued wake-ups.
            QCOMPARE(terminal_text(w), QStringLiteral("Hello .\n"));
            QCoreApplication::processEvents();
        } else {
            for (const QString &item : items) {
                w.println_log(item);
            }
        }
        QCOMPARE(terminal_text(w), shown);
        QScrollBar *bar = w.ui->log_terminal->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
    }

    // A click into the read-only pane moves its cursor; the log still grows at the end.
    void items_go_to_the_end_after_a_click_into_the_pane() {
        GUI_C w;
        w.show();
        QTextCursor start = w.ui->log_terminal->textCursor();
        start.setPosition(0);
        w.ui->log_terminal->setTextCursor(start);
        w.println_log(QStringLiteral("next\n"));
        QCOMPARE(terminal_text(w), QStringLiteral("Hello .\nnext\n"));
    }

    void a_drain_with_nothing_queued_changes_nothing() {
        GUI_C w;
        w.show();
        w.terminals_thred(0);
        QCOMPARE(terminal_text(w), QStringLiteral("Hello .\n"));
    }

    // Items still queued when the window is rebuilt are dropped with the old terminal.
    void items_pending_at_a_rebuild_are_lost() {
        LoggerEmulator logger;
        logger.set_state(recording());
        QVERIFY(logger.start());
        GUI_C w;
        w.show();
        connect_to(w, logger.port_name());
        QThread *t = QThread::create([&] { w.println_log(QStringLiteral("late\n")); });
        t->start();
        t->wait();
        delete t;
        QTest::mouseClick(w.ui->Connect_Disconnect, Qt::LeftButton);
        QCoreApplication::processEvents();
        flush_deferred_deletes();
        QCOMPARE(terminal_text(w), QStringLiteral("Hello .\n"));
    }
};

KALVOR_TEST_MAIN(TestConnection)
#include "test_connection.moc"
