#pragma once

#include "app/session/fleet.h"
#include "app/words/download_figures.h"
#include "device/device_record.h"
#include "device/visit_plan.h"
#include "ops/session.h"
#include "ops/visit.h"

#include <QDateTime>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class DownloadRun;
class DownloadStatus;
class QAction;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QWidget;

// The Logger menu and what hangs on it: Download all sensors, Erase downloaded sensors, Keep
// a visit record, the Continue button in the status bar after a download ended early, the
// questions before a logger is left in a state the user may not want, and the visits of the
// loggers met in this window (the fleet's sessions). The visit engine (ops/visit.h) decides what is
// downloaded, continued and erased; this class asks the user and words the facts.
class LoggerMenu : public QObject {
    Q_OBJECT

public:
    // What the menu needs of the window it sits in.
    class Window {
    public:
        virtual ~Window() = default;
        // The last read-out's record and the logger's time it delivered.
        virtual const kalvor::DeviceRecord &record() const = 0;
        virtual std::optional<quint32> readout_device_time() const = 0;
        // The PC's clock in UTC.
        virtual std::function<QDateTime()> clock() const = 0;
        // The line is open and free for an exchange.
        virtual bool line_free() const = 0;
        // Connected, the line free and no exchange of the window under way.
        virtual bool port_idle() const = 0;
        // Settings were changed in the window and not written.
        virtual bool settings_unwritten() const = 0;
        // The Start Block of each sensor where the user set one.
        virtual kalvor::StartBlocks start_blocks() const = 0;
        // A read-out as the status bar reports it; true when a parameter set was delivered.
        virtual bool read_out() = 0;
        // Recording switched on or off as the status bar reports it.
        virtual void switch_recording(bool activate) = 0;
        // Erase downloaded sensors as the status bar reports it: calls erase_downloaded_now.
        virtual void erase_downloaded_reporting() = 0;
        // Runs `job` on the logger's line as an exchange of the window and waits for it.
        virtual void exchange(const kalvor::ops::Session::Job &job) = 0;
        // Disconnects with a box when the line went away; true when it did.
        virtual bool port_lost() = 0;
        // The boxes of the table in app/box_texts.h: a message, a question with Yes and No
        // (true for Yes), and one with Yes, No and Cancel. No is the default.
        virtual void show_table_box(const char *key, const QStringList &args, QWidget *parent) = 0;
        virtual bool ask_table_box(const char *key, const QStringList &args) = 0;
        virtual QMessageBox::StandardButton ask_table_box3(const char *key) = 0;
        // A download of several sensors begins: the log terminal is emptied.
        virtual void clear_log() = 0;
        // The controls follow the state of the line.
        virtual void update_controls() = 0;
    };

    LoggerMenu(Window &window, QWidget *window_widget, Fleet &fleet, DownloadRun &run,
               DownloadStatus &status);
    ~LoggerMenu() override;

    // Builds the menu's entries into `bar` and puts Continue into `status_bar`; after every
    // rebuild of the window. The window adds its own entries to the menu returned. detach()
    // takes Continue out of a status bar that is to go.
    QMenu *add_to(QMenuBar *bar, QStatusBar *status_bar);
    void detach();
    // Enables the entries and shows Continue as the window's state allows.
    void update();

    void download_all();
    void continue_download();
    // The erase of exactly the sensors downloaded in whole, inside the window's report.
    void erase_downloaded_now();

    // A download of several sensors (Download all, Continue) is under way or not yet shown.
    bool running_all() const { return m_run != nullptr; }
    // Where a sensor stands in the download of several under way (index of total): with the
    // time left for every sensor of it.
    SensorPlace place_of(const kalvor::ops::DownloadProgress &progress, int index, int total) const;
    // The end of the download of several under way, in the GUI thread.
    void finish_downloads();
    // The end of one sensor's download from its read button.
    void note_download(const kalvor::ops::DownloadRequest &request,
                       const kalvor::ops::DownloadResult &result);

    // A read-out delivered the window's record, asked at `asked_utc`.
    void readout(const QDateTime &asked_utc);
    // Disconnect or closing the window: the visit under way ends.

    // Before Disconnect or closing: true when nothing is wrong or the user goes on anyway.
    bool confirm_leave();
    // Before switching recording off with the button captioned `caption`: true when the
    // user agrees.
    bool confirm_deactivate(const QString &caption);
    // Before an erase of the sensors in `mask` with an erase button: the blocks on the logger
    // that no file of this visit holds, a line for each sensor with the reason. True to go
    // on.
    bool confirm_erase_after_incomplete_download(quint8 mask);

    QPointer<QAction> download_all_action;
    QPointer<QAction> erase_downloaded_action;
    QPointer<QAction> keep_record_action;
    QPointer<QAction>
        service_visit_action; // the window's Logger > Service visit… (app/service_visit.h)
    QPointer<QPushButton> continue_button; // in the outcome line, after a download ended early

private:
    QAction *add_entry(QMenu *menu, const QString &text, const char *name,
                       const std::function<void()> &triggered);
    void add_keep_record_entry(QMenu *menu);
    void add_continue_button(QStatusBar *status_bar);
    // What Continue downloads now; empty when there is nothing to continue.
    QList<kalvor::SensorPlan> continue_plan() const;
    // Download all and Continue: the plan's sensors, one after another, in the session's
    // thread; finish_downloads shows the outcome.
    void run_downloads(const QList<kalvor::SensorPlan> &plan);

    // A download of several sensors: the visit engine runs it in the session's thread; the
    // GUI thread reads `runs` once the thread has ended.
    struct Run {
        QList<kalvor::SensorPlan> plan;
        int attempts = 1;
        QList<kalvor::ops::SensorRun> runs;
    };

    Window &m_window;
    QWidget *m_widget;
    Fleet &m_fleet; // the logger shown in the window is m_fleet.shown()
    DownloadRun &m_download;
    DownloadStatus &m_status;
    std::unique_ptr<Run> m_run;
    QPointer<QStatusBar> m_status_bar;
};
