// Logger > Find loggers on the ports: the loggers first with their IDs, the port used last
// selected, and a logger plugged in while none is connected offered in the status bar. The
// ports are the test's own list; behind each a logger model, a silent line or a port that
// does not open.
#include "support/app_fixture.h"
#include "support/box_watcher.h"
#include "support/model_line.h"
#include "support/test_main.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QMutex>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QTimer>

namespace {

// What stands behind a port name: a logger with this ID, a device that never answers, or
// a port the system does not open.
struct Behind {
    enum Kind { Logger, Silent, Unopenable } kind = Silent;
    quint32 id = 0;
};

QStringList item_texts(const QComboBox &box) {
    QStringList texts;
    for (int i = 0; i < box.count(); ++i) {
        texts << box.itemText(i);
    }
    return texts;
}

} // namespace

class TestPortFinding : public QObject {
    Q_OBJECT

    FixedClock clock;
    QStringList opened_files;
    std::unique_ptr<GUI_C> w;
    std::unique_ptr<BoxWatcher> boxes;

    // Shared with the probing threads: what is plugged in, and every open asked for.
    QMutex mutex;
    QStringList ports;                 // as the system lists them
    QMap<QString, Behind> plugged;     // what each port leads to
    QMap<QString, int> opens;          // opens asked for, by port
    QMap<QString, QSemaphore *> gates; // an open of this port waits until the gate opens

    void plug(const QString &port, Behind behind) {
        const QMutexLocker lock(&mutex);
        if (!ports.contains(port)) {
            ports << port;
        }
        plugged[port] = behind;
    }
    int opens_of(const QString &port) {
        const QMutexLocker lock(&mutex);
        return opens.value(port);
    }
    void make_window() {
        w = make_test_window(clock, &opened_files);
        w->list_ports = [this] {
            const QMutexLocker lock(&mutex);
            QList<kalvor::ops::PortEntry> entries;
            for (const QString &p : ports) {
                kalvor::ops::PortEntry e;
                e.name = p;
                entries << e;
            }
            return entries;
        };
        w->open_line = [this](const QString &name, kalvor::ops::OpenFailure *failure) {
            Behind b;
            QSemaphore *gate = nullptr;
            {
                const QMutexLocker lock(&mutex);
                ++opens[name];
                b = plugged.value(name);
                gate = gates.value(name);
            }
            if (gate != nullptr && !gate->tryAcquire(1, 60000)) {
                failure->reason = QStringLiteral("the test's gate stayed shut");
                return std::unique_ptr<kalvor::Line>();
            }
            if (b.kind == Behind::Unopenable) {
                failure->reason = QStringLiteral("No such file or directory");
                failure->location = name;
                return std::unique_ptr<kalvor::Line>();
            }
            if (b.kind == Behind::Silent) {
                return std::unique_ptr<kalvor::Line>(std::make_unique<ScriptedLine>());
            }
            kalvor::sim::Options o;
            o.state.serial_number = b.id;
            return std::unique_ptr<kalvor::Line>(std::make_unique<ModelLine>(o));
        };
    }
    bool settled() {
        return wait_until([this] { return !w->probing_ports(); }, 60000);
    }
    bool turn_finding_on() {
        w->find_loggers_action->trigger();
        return w->finding_loggers() && settled();
    }
    QString offer_text() const {
        return w->port_offer_text != nullptr ? w->port_offer_text->text() : QString();
    }

private slots:
    void init() {
        QSettings(QStringLiteral("Kalvor"), QStringLiteral("KalvorDrevis")).clear();
        {
            const QMutexLocker lock(&mutex);
            ports.clear();
            plugged.clear();
            opens.clear();
            gates.clear();
        }
        boxes = std::make_unique<BoxWatcher>(QList<QMessageBox::StandardButton>{});
        make_window();
    }
    void cleanup() {
        w.reset();
        boxes.reset();
    }

    // Off by default: R lists the ports as the system does, plain names, and nothing is
    // opened, asked or polled.
    void off_by_default_lists_as_designed() {
        plug(QStringLiteral("ttyS0"), {Behind::Unopenable});
        plug(QStringLiteral("ttyUSB0"), {Behind::Logger, 1234});
        QVERIFY(!w->find_loggers_action->isChecked());
        QTest::mouseClick(w->ui->R, Qt::LeftButton);
        QCOMPARE(item_texts(*w->ui->Port), QStringList({"ttyS0", "ttyUSB0"}));
        QCOMPARE(w->ui->Port->currentIndex(), 0);
        QVERIFY(!w->probing_ports());
        QVERIFY(!w->port_poll->isActive());
        QCOMPARE(opens_of(QStringLiteral("ttyUSB0")), 0);
        QCOMPARE(opens_of(QStringLiteral("ttyS0")), 0);
    }

    // The loggers first, in the system's order, with their IDs; then every other port as
    // designed: one that does not open and one that does not answer.
    void loggers_first_with_their_ids() {
        plug(QStringLiteral("ttyS0"), {Behind::Unopenable});
        plug(QStringLiteral("ttyUSB1"), {Behind::Silent});
        plug(QStringLiteral("ttyUSB0"), {Behind::Logger, 1234});
        plug(QStringLiteral("ttyACM0"), {Behind::Logger, 5678});
        QVERIFY(turn_finding_on());
        QCOMPARE(
            item_texts(*w->ui->Port),
            QStringList({"ttyUSB0 (logger 1234)", "ttyACM0 (logger 5678)", "ttyS0", "ttyUSB1"}));
        // Without a port used before, the first logger is chosen.
        QCOMPARE(w->ui->Port->currentText(), QStringLiteral("ttyUSB0 (logger 1234)"));
        QCOMPARE(w->ui->Port->currentData().toString(), QStringLiteral("ttyUSB0"));
        QVERIFY(QSettings(QStringLiteral("Kalvor"), QStringLiteral("KalvorDrevis"))
                    .value(QStringLiteral("ports/find_loggers"))
                    .toBool());
        // Every port was probed once, and only with the parameter read-out.
        for (const char *p : {"ttyS0", "ttyUSB1", "ttyUSB0", "ttyACM0"}) {
            QCOMPARE(opens_of(QLatin1String(p)), 1);
        }
        // Connect opens the port behind the entry, not its text.
        QTest::mouseClick(w->ui->Connect_Disconnect, Qt::LeftButton);
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        QCOMPARE(w->ui->device_vl_id->text(), QStringLiteral("1234"));
        QCOMPARE(opens_of(QStringLiteral("ttyUSB0")), 2);
    }

    // The port of the last connection is remembered: after Disconnect the list is there
    // again with that port chosen, and so in a new window, even when another logger is
    // listed first.
    void the_port_used_last_is_chosen() {
        plug(QStringLiteral("ttyUSB0"), {Behind::Logger, 1234});
        plug(QStringLiteral("ttyACM0"), {Behind::Logger, 5678});
        plug(QStringLiteral("ttyS0"), {Behind::Silent});
        QVERIFY(turn_finding_on());
        w->ui->Port->setCurrentIndex(w->ui->Port->findData(QStringLiteral("ttyACM0")));
        QTest::mouseClick(w->ui->Connect_Disconnect, Qt::LeftButton);
        QCOMPARE(w->ui->device_vl_id->text(), QStringLiteral("5678"));
        QVERIFY(!w->port_poll->isActive()); // nothing is polled while connected
        boxes = std::make_unique<BoxWatcher>(QList<QMessageBox::StandardButton>{QMessageBox::Yes});
        QTest::mouseClick(w->ui->Connect_Disconnect, Qt::LeftButton);
        QCOMPARE(w->Status, QStringLiteral("Not Connected"));
        QVERIFY(wait_until([this] { return w->ui->Port->count() == 3; }, 60000));
        QVERIFY(settled());
        QCOMPARE(item_texts(*w->ui->Port),
                 QStringList({"ttyUSB0 (logger 1234)", "ttyACM0 (logger 5678)", "ttyS0"}));
        QCOMPARE(w->ui->Port->currentData().toString(), QStringLiteral("ttyACM0"));
        QVERIFY(w->port_poll->isActive());

        // A new window finds them by itself.
        w.reset();
        make_window();
        QVERIFY(w->finding_loggers()); // remembered
        QVERIFY(wait_until([this] { return w->ui->Port->count() == 3; }, 60000));
        QVERIFY(settled());
        QCOMPARE(item_texts(*w->ui->Port),
                 QStringList({"ttyUSB0 (logger 1234)", "ttyACM0 (logger 5678)", "ttyS0"}));
        QCOMPARE(w->ui->Port->currentData().toString(), QStringLiteral("ttyACM0"));
    }

    // R while connected probes every port but the connected one, which keeps its place
    // among the loggers with the ID of the connection.
    void the_connected_port_is_never_probed() {
        plug(QStringLiteral("ttyS0"), {Behind::Silent});
        plug(QStringLiteral("ttyUSB0"), {Behind::Logger, 1234});
        QVERIFY(turn_finding_on());
        QTest::mouseClick(w->ui->Connect_Disconnect, Qt::LeftButton);
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        QCOMPARE(opens_of(QStringLiteral("ttyUSB0")), 2); // the probe, then the connection
        QTest::mouseClick(w->ui->R, Qt::LeftButton);
        QVERIFY(settled());
        QCOMPARE(opens_of(QStringLiteral("ttyUSB0")), 2);
        QCOMPARE(opens_of(QStringLiteral("ttyS0")), 2);
        QCOMPARE(item_texts(*w->ui->Port), QStringList({"ttyUSB0 (logger 1234)", "ttyS0"}));
        QCOMPARE(w->ui->Port->currentData().toString(), QStringLiteral("ttyUSB0"));
    }

    // A logger plugged in while none is connected is found by the port list's timer: it is
    // chosen in the list and offered in the status bar; the offer's Connect connects it. A
    // port plugged in that is no logger is listed after the loggers and offered nothing.
    void a_newly_plugged_logger_is_offered() {
        plug(QStringLiteral("ttyS0"), {Behind::Silent});
        QVERIFY(turn_finding_on());
        QCOMPARE(item_texts(*w->ui->Port), QStringList({"ttyS0"}));
        QVERIFY(!w->port_offer->isVisible());

        plug(QStringLiteral("ttyUSB1"), {Behind::Silent});
        QVERIFY(wait_until([this] { return w->ui->Port->count() == 2; }, 60000));
        QVERIFY(settled());
        QCOMPARE(item_texts(*w->ui->Port), QStringList({"ttyS0", "ttyUSB1"}));
        QVERIFY(!w->port_offer->isVisible());

        const QSize size = w->size();
        plug(QStringLiteral("ttyUSB0"), {Behind::Logger, 1234});
        QVERIFY(wait_until([this] { return w->port_offer->isVisible(); }, 60000));
        QCOMPARE(offer_text(), QStringLiteral("Logger 1234 found on ttyUSB0"));
        QCOMPARE(w->size(), size); // the offer fits in the status bar as it is
        QCOMPARE(item_texts(*w->ui->Port),
                 QStringList({"ttyUSB0 (logger 1234)", "ttyS0", "ttyUSB1"}));
        QCOMPARE(w->ui->Port->currentData().toString(), QStringLiteral("ttyUSB0"));
        QCOMPARE(opens_of(QStringLiteral("ttyS0")), 1); // ports known already are left alone

        QTest::mouseClick(w->port_offer_connect, Qt::LeftButton);
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        QCOMPARE(w->ui->device_vl_id->text(), QStringLiteral("1234"));
        QVERIFY(!w->port_offer->isVisible());
        QVERIFY(!w->port_poll->isActive());
    }

    // The probing runs beside the window: while a port takes its time to answer, the window
    // goes on with its events. Connect pressed meanwhile waits for the probe to let go of
    // the port, then opens it.
    void probing_leaves_the_window_free() {
        QSemaphore gate;
        plug(QStringLiteral("ttyUSB0"), {Behind::Logger, 1234});
        {
            const QMutexLocker lock(&mutex);
            gates[QStringLiteral("ttyUSB0")] = &gate;
        }
        w->find_loggers_action->trigger();
        QVERIFY(w->probing_ports());
        bool ran = false;
        QTimer::singleShot(10, this, [&ran] { ran = true; });
        QVERIFY(wait_until([&ran] { return ran; }, 60000));
        QVERIFY(w->probing_ports());
        QCOMPARE(item_texts(*w->ui->Port), QStringList({"ttyUSB0"})); // listed at once

        {
            const QMutexLocker lock(&mutex);
            gates.remove(QStringLiteral("ttyUSB0"));
        }
        QTimer::singleShot(50, this, [&gate] { gate.release(); });
        QTest::mouseClick(w->ui->Connect_Disconnect, Qt::LeftButton);
        QVERIFY(!w->probing_ports());
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        QCOMPARE(w->ui->device_vl_id->text(), QStringLiteral("1234"));
        QCOMPARE(opens_of(QStringLiteral("ttyUSB0")), 2);
    }

    // A logger unplugged before the user took the offer: the offer goes with it.
    void an_unplugged_logger_is_offered_no_more() {
        QVERIFY(turn_finding_on());
        plug(QStringLiteral("ttyUSB0"), {Behind::Logger, 1234});
        QVERIFY(wait_until([this] { return w->port_offer->isVisible(); }, 60000));
        {
            const QMutexLocker lock(&mutex);
            ports.removeAll(QStringLiteral("ttyUSB0"));
        }
        QVERIFY(wait_until([this] { return !w->port_offer->isVisible(); }, 60000));
        QCOMPARE(w->ui->Port->count(), 0);
        QVERIFY(w->offered_port.isEmpty());
    }

    // A connection writes no settings: with every option off, Connect and Disconnect leave
    // no settings file behind. With finding loggers on (the user's own change) the port of
    // the connection is kept for the next window.
    void a_connection_writes_settings_only_when_finding() {
        QSettings settings(QStringLiteral("Kalvor"), QStringLiteral("KalvorDrevis"));
        const QString file = settings.fileName();
        QVERIFY2(file.startsWith(QDir::homePath()), qPrintable(file)); // the test's own home
        plug(QStringLiteral("ttyUSB0"), {Behind::Logger, 1234});
        QFile::remove(file);
        QTest::mouseClick(w->ui->R, Qt::LeftButton);
        QTest::mouseClick(w->ui->Connect_Disconnect, Qt::LeftButton);
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        boxes = std::make_unique<BoxWatcher>(QList<QMessageBox::StandardButton>{QMessageBox::Yes});
        QTest::mouseClick(w->ui->Connect_Disconnect, Qt::LeftButton);
        QCOMPARE(w->Status, QStringLiteral("Not Connected"));
        QVERIFY2(!QFile::exists(file), qPrintable(file));

        QVERIFY(turn_finding_on());
        QVERIFY(QFile::exists(file)); // the user's change of the option
        QTest::mouseClick(w->ui->Connect_Disconnect, Qt::LeftButton);
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        settings.sync();
        QCOMPARE(settings.value(QStringLiteral("ports/last")).toString(),
                 QStringLiteral("ttyUSB0"));
    }

    // Switched off, the finding stops: no timer, no offer, and R lists as designed again.
    void switched_off_it_lists_as_designed() {
        plug(QStringLiteral("ttyS0"), {Behind::Silent});
        plug(QStringLiteral("ttyUSB0"), {Behind::Logger, 1234});
        QVERIFY(turn_finding_on());
        w->find_loggers_action->trigger();
        QVERIFY(!w->port_poll->isActive());
        QTest::mouseClick(w->ui->R, Qt::LeftButton);
        QCOMPARE(item_texts(*w->ui->Port), QStringList({"ttyS0", "ttyUSB0"}));
        QVERIFY(!w->probing_ports());
        QCOMPARE(opens_of(QStringLiteral("ttyUSB0")), 1);
    }
};

KALVOR_TEST_MAIN(TestPortFinding)
#include "test_port_finding.moc"
