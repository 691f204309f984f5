/*
 * Helpers that drive the main window against the logger emulator in tests by pressing its own
 * controls and pumping the event loop until a condition holds. DiagCapture collects every line
 * handed to the diagnostics sink, in state it shares with the callback it installs. WindowFixture
 * owns the emulator, the window and the box watcher. start_logger must run before connect_window,
 * which reads the emulator's port name.
 */
#include "app_fixture.h"

#include "app/presenters/download_status.h"
#include "proto/diagnostics.h"

#include <QAction>
#include <QApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QTest>
#include <QThread>

// The condition is tested before the clock, so one that already holds returns true even with a
// timeout of 0. False comes only once the elapsed time strictly exceeds timeout_ms. Each round
// runs events for up to 20 ms, then sleeps 5 ms.
bool wait_until(const std::function<bool()> &done, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

struct DiagCapture::Shared {
    mutable QMutex mutex;
    QStringList lines;
};

// The callback keeps its own copy of the shared pointer, so the list and mutex live as long as the
// callback does. It appends under the same mutex that lines() and clear() take.
DiagCapture::DiagCapture() : shared(std::make_shared<Shared>()) {
    auto s = shared;
    kalvor::set_diag_sink([s](const QString &line) {
        QMutexLocker lock(&s->mutex);
        s->lines.append(line);
    });
}

// Passing an empty function replaces the capturing callback, so collection ends with this object.
DiagCapture::~DiagCapture() {
    kalvor::set_diag_sink({});
}

QStringList DiagCapture::lines() const {
    QMutexLocker lock(&shared->mutex);
    return shared->lines;
}

void DiagCapture::clear() {
    QMutexLocker lock(&shared->mutex);
    shared->lines.clear();
}

// KALVOR_PORTS is set before R is pressed so that the refreshed list can offer the port. When
// findText misses, QVERIFY2 records the failure and returns from here, so Connect is never
// pressed.
void connect_to(GUI_C &window, const QString &port) {
    qputenv("KALVOR_PORTS", port.toLocal8Bit());
    QTest::mouseClick(window.ui->R, Qt::LeftButton);
    const int index = window.ui->Port->findText(port);
    QVERIFY2(index >= 0, qPrintable(QStringLiteral("%1 not offered").arg(port)));
    window.ui->Port->setCurrentIndex(index);
    QTest::mouseClick(window.ui->Connect_Disconnect, Qt::LeftButton);
}

QList<QPushButton *> exchange_buttons(const Ui_MainWindow &ui) {
    return {ui.sc_rc,
            ui.update_config,
            ui.button_set_time_gen_info,
            ui.ss_logger,
            ui.read_acc_data_button,
            ui.read_mag_data_button,
            ui.read_Light_data_button,
            ui.read_temperature_data_button,
            ui.erase_acc_data_button,
            ui.erase_mag_data_button,
            ui.erase_light_data_button,
            ui.erase_temperature_data_button,
            ui.erase_all_data_button};
}

QString terminal_text(GUI_C &window) {
    return window.ui->log_terminal->toPlainText();
}

bool WindowFixture::start_logger(const kalvor::sim::LoggerState &state) {
    logger = std::make_unique<kalvor::sim::LoggerEmulator>();
    logger->set_state(state);
    boxes = std::make_unique<BoxWatcher>();
    return logger->start();
}

void WindowFixture::connect_window() {
    w = std::make_unique<GUI_C>();
    w->show();
    connect_to(*w, logger->port_name());
}

void WindowFixture::reset() {
    w.reset();
    boxes.reset();
    logger.reset();
}

// Returns false without triggering when the action is missing or disabled. The wait needs both: no
// download running, and a status line that starts with the Download all prefix. It allows up to
// 120000 ms.
bool download_everything(GUI_C &window) {
    if (window.logger_menu->download_all_action == nullptr ||
        !window.logger_menu->download_all_action->isEnabled()) {
        return false;
    }
    window.logger_menu->download_all_action->trigger();
    return wait_until(
        [&window] {
            return !window.download_running() &&
                   window.download_status->line_text().startsWith(QStringLiteral("Download all:"));
        },
        120000);
}

// The clock's function captures the FixedClock by pointer and the viewer hook captures opened, so
// both must outlive the window. opened must not be null once a file is opened.
std::unique_ptr<GUI_C> make_test_window(FixedClock &clock, QStringList *opened) {
    auto window = std::make_unique<GUI_C>();
    window->clock_utc = clock.function();
    window->open_with_application = [opened](const QString &path) { *opened << path; };
    window->show();
    return window;
}

// A failed connect_to returns only from itself, so the Status check here is what reports it.
// Clearing the frames afterwards leaves only those the command under test sends.
bool connect_for_commands(GUI_C &window, kalvor::sim::LoggerEmulator &logger,
                          const BoxWatcher &boxes, bool downloaded) {
    connect_to(window, logger.port_name());
    if (downloaded && !download_everything(window)) {
        return false;
    }
    logger.clear_received_frames();
    return window.Status == QLatin1String("Connected") && boxes.boxes.isEmpty();
}
