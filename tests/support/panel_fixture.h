#pragma once

// The Loggers panel against several loggers at once: each named port a logger model in
// process (a ModelLine in its row's session thread), the port list and the opener given by the
// test. A test class takes it as a base beside QObject and calls init() and cleanup() from its
// own.
//
//     plug("A", logger(1301, {2, 0, 0, 3, 0}));     // the logger answering on port A
//     LoggersPanel *panel = open_panel({"A", "B"}); // opened, listed, the listing forgotten
//     QVERIFY(run(panel, panel->download_button())); // a run on all, to its end
//     cell(panel, "A", LoggersPanel::ColOutcome);   // a cell, as the table's model gives it
//     line("A")->received_frames();                 // what the logger on A received
//     lines_open("A");                              // 0 once the panel let go of A

#include "app/window/Kalvor_Logger_com_Tool.h"
#include "sim/faults.h"
#include "sim/logger_model.h"
#include "support/app_fixture.h"
#include "support/box_watcher.h"

#include <QMessageBox>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

class LoggersPanel;
class ModelLine;
class QPushButton;

// A logger model's options: its serial number, its blocks per sensor (acc., gyro, mag.,
// light, temp.) and a fault.
kalvor::sim::Options panel_logger(quint32 id, std::array<quint32, 5> counts,
                                  kalvor::sim::Fault fault = kalvor::sim::Fault::None,
                                  int fault_arg = 0);

class PanelFixture {
public:
    PanelFixture();
    ~PanelFixture();

    FixedClock clock;
    QStringList opened;
    std::unique_ptr<GUI_C> w;
    std::unique_ptr<BoxWatcher> boxes;

    // An empty documents folder and settings, no logger on any port, a new window whose ports
    // open onto the loggers plugged, message boxes closed with their defaults.
    void init();
    void cleanup();

    // The logger answering on `port` from its next opening; a port never plugged cannot be
    // opened ("No such file or directory").
    void plug(const QString &port, const kalvor::sim::Options &options);
    // Every write to the lines opened from now on first waits `ms` of real time: a run takes
    // long enough to be closed or stopped half way (0: no wait, the model's own pace).
    void pace(int ms);
    // How often `port` was opened.
    int opens_of(const QString &port) const;
    // The lines opened on `port` and not closed since.
    int lines_open(const QString &port) const;
    // The line open on `port` now (its latest); null when none is.
    ModelLine *line(const QString &port) const;

    // Opens the panel (Logger > Loggers panel), lists `names` as the system's ports and
    // presses Refresh; what the listing sent each logger is forgotten. Null when it did not
    // end its look at the ports.
    LoggersPanel *open_panel(const QStringList &names);
    // The table's rows.
    int row_count(LoggersPanel *panel) const;
    // The row that carries `port`; -1 when none does.
    int row_of(LoggersPanel *panel, const QString &port) const;
    // A cell's text: "<none>" where the table has no such cell, "<no row>" for a port that
    // no row carries.
    QString cell(LoggersPanel *panel, int row, int column) const;
    QString cell(LoggersPanel *panel, const QString &port, int column) const;
    // Where a cell is drawn, in the table's viewport.
    QRect cell_rect(LoggersPanel *panel, int row, int column) const;
    // Clicks the row of `port` (its ID cell). False when no row carries it.
    bool click_row(LoggersPanel *panel, const QString &port);
    // Clicks `button` and waits for the run on all loggers to end.
    bool run(LoggersPanel *panel, QPushButton *button);
    // Waits until no line of `ports` is open any more; false after 30 s.
    bool all_lines_closed(const QStringList &ports) const;
    // Waits until every listed logger's job has saved a block; false after 60 s.
    bool every_row_saved_a_block(LoggersPanel *panel) const;
    // What is wrong with logger `id`'s light data after a run stopped on the way: its one
    // data file is to hold whole blocks only (at least one, fewer than `fewer_than`), exactly
    // the logger's, and its one record is to say that the download stopped after them. Empty
    // when nothing is.
    QString stopped_light_download(quint32 id, quint32 fewer_than) const;

private:
    struct Ports;
    std::shared_ptr<Ports> m_ports;
};
