#pragma once

#include "app/window/Kalvor_Logger_com_Tool.h"
#include "app/presenters/logger_menu.h"
#include "sim/logger_model.h"
#include "support/app_fixture.h"
#include "support/box_watcher.h"
#include "support/model_line.h"

#include <QList>
#include <QMessageBox>
#include <QStringList>
#include <array>
#include <memory>

// The window over the logger model in process: every Connect opens a ModelLine (a virtual
// clock, no pseudo-terminal) on the logger plugged in last, as if that logger were on the
// port "model". The window runs on a fixed PC clock and opens no viewer.
//
//     ModelWindowFixture f;                   // a member of the test class
//     f.make_window();                        // in init()
//     f.plug(1235, {0, 0, 0, 5, 0});          // or f.plugged.state... for any other state
//     f.connect_window();                     // R, the port, Connect; no box expected
//     f.line->model().set_fault(...);         // the logger of the connection under way
//     f.answer({QMessageBox::Yes});           // the answers of the next boxes
//     f.reset();                              // in cleanup()
struct ModelWindowFixture {
    FixedClock clock;
    QStringList opened; // the files the window would have opened with a viewer
    std::unique_ptr<GUI_C> w;
    std::unique_ptr<BoxWatcher> boxes;
    kalvor::sim::Options plugged; // the logger the next Connect finds
    // The line of the connection under way, with its logger. The session owns it: it is
    // gone once the window closes the connection (Disconnect, a lost line, a rebuild).
    ModelLine *line = nullptr;

    // A new window, shown, whose Connect finds the plugged logger; no box answered yet.
    void make_window();
    // The logger the next Connect finds: its ID, block counts (acc, mag, pressure, light,
    // temp) and fault, everything else as the model's defaults.
    void plug(quint32 id, std::array<quint32, 5> counts,
              kalvor::sim::Fault fault = kalvor::sim::Fault::None, int fault_arg = 3);
    // Offers the port "model", chooses it and presses Connect.
    void connect_window();
    // The next boxes are answered with `answers` in turn, then each with its default (Ok, or
    // closed); the boxes seen so far are forgotten.
    void answer(QList<QMessageBox::StandardButton> answers);
    // Presses Disconnect and answers Yes to the question before leaving the logger.
    void disconnect_anyway();
    // Window first, then the watcher.
    void reset();
};
