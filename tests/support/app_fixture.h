#pragma once

#include "app/window/Kalvor_Logger_com_Tool.h"
#include "app/presenters/logger_menu.h"
#include "sim/logger_emulator.h"
#include "support/box_watcher.h"

#include <QElapsedTimer>
#include <QStringList>
#include <functional>
#include <memory>

// Waits, processing events, until `done` holds or `timeout_ms` pass. True when it held.
bool wait_until(const std::function<bool()> &done, int timeout_ms = 30000);

// Captures the diagnostic lines written to standard output while it lives.
class DiagCapture {
public:
    DiagCapture();
    ~DiagCapture();
    QStringList lines() const;
    void clear();

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
};

// Offers `port` through KALVOR_PORTS, presses R, chooses it and presses Connect.
void connect_to(GUI_C &window, const QString &port);

// The buttons that start an exchange with the logger (all but Connect_Disconnect and R).
QList<QPushButton *> exchange_buttons(const Ui_MainWindow &ui);

// Downloads every sensor with data through Logger > Download all sensors and waits for its
// end: afterwards no sensor holds blocks that this visit did not save. True when it ended.
bool download_everything(GUI_C &window);

// The log terminal's text.
QString terminal_text(GUI_C &window);

// A test clock: a fixed instant unless changed.
struct FixedClock {
    QDateTime now = QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::UTC);
    std::function<QDateTime()> function() {
        return [this] { return now; };
    }
};

// A shown window on `clock` that never starts a viewer: the files it would open are added to
// *opened.
std::unique_ptr<GUI_C> make_test_window(FixedClock &clock, QStringList *opened);

// Connects `window` to `logger` as a command test begins: with every sensor downloaded first
// when `downloaded` (so that an erase asks only its own question), then the frames so far
// forgotten. True when it is connected and no box came.
bool connect_for_commands(GUI_C &window, kalvor::sim::LoggerEmulator &logger,
                          const BoxWatcher &boxes, bool downloaded = false);

// What most window tests start from: the logger emulator, the window connected to it and a
// watcher of the boxes it shows. Torn down window first, then the watcher, then the logger.
struct WindowFixture {
    std::unique_ptr<kalvor::sim::LoggerEmulator> logger;
    std::unique_ptr<GUI_C> w;
    std::unique_ptr<BoxWatcher> boxes;

    // A started emulator in `state` and a box watcher; false when the emulator did not start.
    bool start_logger(const kalvor::sim::LoggerState &state = kalvor::sim::LoggerState());
    // A new window, shown and connected to the emulator.
    void connect_window();
    void reset();
};
