#pragma once

#include "app/session/fleet.h"
#include "device/chunk_decoder.h"
#include "device/device_record.h"
#include "device/memory_map.h"
#include "ops/block_download.h"
#include "ops/commands.h"
#include "ops/port.h"
#include "ops/port_probe.h"
#include "ops/readout.h"
#include "ops/session.h"
#include "ops/visit.h"
#include "ui/ui_KalvorLogger.h"

#include <QDateTime>
#include <QMainWindow>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QSerialPort>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class DownloadRun;
class DownloadStatus;
class LoggerMenu;
class LoggersPanel;
class QDockWidget;
class MessageLog;
class QAction;
class QLabel;
class QMenu;
class QThread;
class QTimer;
class ServiceVisitFlow;

// One sensor's widgets in the window, beside the sensor's facts. Null where the window has
// no such control for the sensor.
struct SensorControls {
    const kalvor::SensorInfo *sensor;
    QComboBox *on_off;
    QLineEdit *written_sectors;
    QLineEdit *percent_available;
    QLineEdit *days_available;
    QSpinBox *start_block;
    QPushButton *read_button;
    QPushButton *erase_button;
};

// The main window and its controller: the layout, the connected logger's session, the
// connection state, the log queue, the device record and the sensor memory map, and the
// tool's operations under their names. The Logger menu with the visits (LoggerMenu) and the
// plumbing of a download (DownloadRun) are parts of their own that it holds and forwards to.
class GUI_C : public QMainWindow, public Ui_MainWindow {
    Q_OBJECT

public:
    explicit GUI_C(QWidget *parent = nullptr);
    ~GUI_C() override;

    // Start-up, wiring and the connection state machine.
    void second_stage_init();
    void connect_buttons();
    void refresh_coms();
    void connect_disconnect();
    void button_read_config();

    // Log terminal: callable from any thread, never waits for the GUI thread.
    void println_log(const QString &text);

    // Parameter read-out. True when a parameter set was delivered.
    bool Read_config();
    // Decodes a parameter set into the record; says what was decoded and what was cut.
    kalvor::ChunkEffects chop_input(const QByteArray &input);
    void process_chunk(const QByteArray &entry);

    // Overview and the reactions of the configuration controls.
    void update_overview();
    void update_days_available();
    void device_config_acc_status_changed();
    void device_config_mag_status_changed();

    // Device commands.
    void Write_config();
    void start_stop_logger();
    void set_time_gen_info();
    void update_setime_button();
    void erase_acc_data();
    void erase_mag_data();
    void erase_light_data();
    void erase_temperature_data();
    void erase_all_data();

    // Block download.
    void read_log_thread_starter(int witch_sensor, int start_block);
    bool download_running() const { return session().running(); }

    // Device information file.
    void export_info();

    // Before switching recording off: true when the user agrees.
    bool confirm_deactivate();

    // Logger > Find loggers on the ports (port_finding.cpp), off by default: the port list
    // shows the ports where a logger answers first, with its ID, selects the port used last
    // and, while nothing is connected, offers a logger plugged in meanwhile. The probing runs
    // in a thread of its own and never touches the connected port.
    QPointer<QAction> find_loggers_action;
    bool finding_loggers() const;
    // A probe of ports is under way.
    bool probing_ports() const { return probe_thread != nullptr; }
    // The port the offer in the status bar names; empty when none is offered.
    QString offered_port;
    QPointer<QWidget> port_offer; // in the status bar: the found logger and a Connect button
    QPointer<QLabel> port_offer_text;
    QPointer<QPushButton> port_offer_connect;
    // The ports the port list offers; by default the system's and those of KALVOR_PORTS.
    // Tests put theirs here.
    std::function<QList<kalvor::ops::PortEntry>()> list_ports;
    // How often the port list is looked at while finding loggers and not connected.
    QTimer *port_poll = nullptr;
    static constexpr int kPortPollMs = 2000;
    // The port of the last connection, as remembered across runs; empty when none.
    QString last_port() const;

    // Logger > Data folder… and One folder per logger and day (files_menu.cpp): where the
    // data files, the information file and the visit record go.
    QPointer<QAction> data_folder_action;
    QPointer<QAction> by_logger_action;
    // The folder chosen, or the Documents folder (empty when the home folder is unknown).
    QString data_folder() const;
    // The record files of the visits under way now, for Visit history… (files_menu.cpp).
    QStringList open_visit_records();
    // Asks the user for a folder, starting at `current`; empty when cancelled. Tests answer.
    std::function<QString(const QString &current)> choose_folder;

    // Logger > Loggers panel (panel_dock.cpp): every logger on the PC's ports beside the
    // window, made when first opened. The window grows to the right by it.
    QPointer<QAction> loggers_panel_action;
    QDockWidget *loggers_dock = nullptr;
    LoggersPanel *loggers_panel = nullptr;
    void show_loggers_panel(bool on);
    // Shows the logger on `port` in the window (read-out and overview), once the panel's
    // session let go of it. False when a download runs or the user stays.
    bool show_logger_on(const QString &port);
    // The port the window has connected; empty when none.
    QString port_in_use() const;

    // Help menu: the About box with the tool's version.
    void show_about();

    // Keeps the window within its screen's available area, now and after every rebuild: on a
    // screen too small for the designed size the window takes the size that fits and its
    // central widget scrolls (window_fit.cpp). The tool's start calls it.
    void fit_to_screen();

    std::unique_ptr<Ui_MainWindow> ui;
    // The per-sensor widgets of the current layout, in sensor order (built after setupUi).
    const QList<SensorControls> &sensor_controls() const { return sensor_widgets; }
    // Every logger the window knows (fleet.h): the Loggers panel's sessions and the one the
    // window shows, with the visits of the loggers met.
    std::unique_ptr<Fleet> fleet;
    // The logger the window shows: its port lives in its session's own thread for the whole
    // connection, and every exchange runs there. Never null; without a port while "Not
    // Connected".
    LoggerSession &logger() const { return fleet->shown(); }
    kalvor::ops::Session &session() const { return fleet->shown().line(); }
    // Whether the user connected the window to a logger's port. The code decides on
    // `connection`; `Status` is its text ("Not Connected", "Connected"), kept beside it.
    enum class Connection { NotConnected, Connected };
    Connection connection = Connection::NotConnected;
    bool is_connected() const { return connection == Connection::Connected; }
    // Connected, its line open, and neither a download nor an exchange under way: a control
    // that starts an exchange may do so.
    bool port_idle() const {
        return is_connected() && session().is_open() && !download_running() && !busy;
    }
    QString Status;
    kalvor::DeviceRecord record;

    double pourcent_acc = 0.0;
    double pourcent_mag = 0.0;
    double pourcent_l = 0.0;
    double pourcent_t = 0.0;
    // Which free shares have been read (acc, mag, light, temp). The shares of the last
    // overview outlive the rebuild after a disconnect, so a changed rate box still shows its
    // days; the next connection starts without them.
    bool percent_known[4] = {false, false, false, false};

    // Progress, Stop, the outcome and the retry choice in the status bar.
    std::unique_ptr<DownloadStatus> download_status;
    // Between the download in the session's thread and the window: stop, log items, progress.
    std::unique_ptr<DownloadRun> download_run;
    // The Logger menu, Continue, the leave questions and the visits of the loggers met
    // (logger_menu.h); `menu_window` is the window as the menu sees it.
    class MenuWindow;
    std::unique_ptr<MenuWindow> menu_window;
    std::unique_ptr<LoggerMenu> logger_menu;
    // The status bar's messages of this session, and the Messages button that lists them.
    std::unique_ptr<MessageLog> message_log;
    // Logger > Service visit… (service_visit.h): made with the window, it outlives rebuilds.
    ServiceVisitFlow *service_visit = nullptr;
    // Starts the service visit of the logger shown, with what the controls hold.
    void start_service_visit();
    // The sensor settings the configuration controls show, as Update Config writes them.
    kalvor::ops::UserSettings settings_in_window() const;

    // Sensor memory map: start sector, data type and block length of each area, as the
    // logger's memory map in device/memory_map.h holds them.
    const quint32 acc_data_start_adress = kalvor::kAccArea.start_sector;
    const quint16 acc_data_type = kalvor::kAccArea.data_type;
    const quint32 acc_data_length = kalvor::kAccArea.block_length;
    const quint32 mag_data_start_adress = kalvor::kMagArea.start_sector;
    const quint16 mag_data_type = kalvor::kMagArea.data_type;
    const quint32 mag_data_length = kalvor::kMagArea.block_length;
    const quint32 druck_data_start_adress = kalvor::kPressureArea.start_sector;
    const quint16 druck_data_type = kalvor::kPressureArea.data_type;
    const quint32 druck_data_length = kalvor::kPressureArea.block_length;
    const quint32 licht_data_start_adress = kalvor::kLightArea.start_sector;
    const quint16 licht_data_type = kalvor::kLightArea.data_type;
    const quint32 licht_data_length = kalvor::kLightArea.block_length;
    const quint32 temp_data_start_adress = kalvor::kTempArea.start_sector;
    const quint16 temp_data_type = kalvor::kTempArea.data_type;
    const quint32 temp_data_length = kalvor::kTempArea.block_length;

    // The PC's clock in UTC and the hand-off of a finished information file to the
    // associated application; tests replace both.
    std::function<QDateTime()> clock_utc;
    std::function<void(const QString &path)> open_with_application;
    // Opens the port; false with the port's error when it cannot be opened. Tests replace it
    // to meet errors a root user never sees, such as a refused permission.
    std::function<bool(QSerialPort &port, QSerialPort::SerialPortError *error)> open_port;
    // Opens the logger's line in the session's thread: by default the serial port, opened
    // with open_port. Tests put the logger model there.
    kalvor::ops::Session::Opener open_line;

signals:
    void update_plain_text(int);
    void download_finished();

public slots:
    void terminals_thred(int);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void add_help_menu();
    // The window's own entries of the Logger menu, after the menu's: where the files go,
    // port finding and the visit history.
    void add_window_menu_entries(QMenu *menu);
    void add_files_menu_items(QMenu *menu);
    void add_service_visit_entry(QMenu *menu);
    void follow_service_visit();
    void apply_files_settings();
    // Port finding (port_finding.cpp).
    void add_port_finding(QMenu *menu);
    void attach_port_offer();
    void update_port_polling();
    void poll_ports();
    void probe_ports(const QStringList &ports, bool offer);
    void on_ports_probed(const QList<kalvor::ops::ProbeResult> &results, bool offer);
    void fill_port_list();
    void show_port_offer(const QString &port, const QString &id);
    void hide_port_offer();
    void wait_for_probe();
    QString chosen_port() const;
    void remember_port(const QString &name);
    QList<kalvor::ops::PortEntry> port_entries; // as listed last
    QStringList polled_ports;                   // the names the last look found
    QMap<QString, QString> logger_ids;          // port -> the ID of the logger that answered
    QThread *probe_thread = nullptr;
    QStringList probe_again;          // ports R asked for while a probe was under way
    bool port_chosen_by_user = false; // since the last fill of the port list
    void add_loggers_panel_action(QMenu *menu);
    // Puts the window's choices of the moment into the fleet, before a run of the panel.
    void give_fleet_choices();
    void start_download(const kalvor::ops::DownloadRequest &request);
    // The Start Block of each sensor where the user set one: a sensor's new file begins there.
    kalvor::StartBlocks start_blocks() const;
    // The newest progress the download thread left, shown.
    void show_download_progress();
    void erase_downloaded_now();
    void apply_screen_fit();
    bool fits_screen = false;
    void enable_update_config();
    // Sets the connection state and its text.
    void set_connection(Connection state);
    void update_port_controls();
    // Disconnects with a box when the port went away; `detail` adds what was kept.
    bool handle_port_lost(const QString &detail = QString());
    // The communication-error path for a device that does not answer like a logger.
    void not_a_logger(const QString &reason);
    void erase_sensor_data(const char *which, quint8 mask);
    // A command that changes the logger: through the logger's visit when there is one, which
    // records it before it is sent. False when it was not sent because the record could not
    // be saved (a box says so).
    bool send_changing_command(
        const std::function<kalvor::ops::Step(kalvor::ops::LoggerVisit &, kalvor::Line &)>
            &recorded,
        const std::function<kalvor::ops::CommandResult(kalvor::Line &)> &plain,
        kalvor::ops::CommandResult *result);
    // True when the logger's line is open and free for an exchange.
    bool line_free() const;
    // Runs `job` on the logger's line in the session's thread and waits for it; the window
    // keeps repainting meanwhile.
    void exchange_on_line(const kalvor::ops::Session::Job &job);
    void read_log_data(const kalvor::ops::DownloadRequest &request, kalvor::Line &line);
    void on_download_finished();
    void stop_download();
    void apply_chunk_effects(const kalvor::ChunkEffects &effects);
    // The box `key` of the table in app/box_texts.h, its text filled with `args` (or
    // `text`, when given, for a text put together elsewhere).
    QMessageBox::StandardButton show_table_box(const char *key, const QStringList &args = {},
                                               const QString &text = QString(),
                                               QWidget *parent = nullptr);
    QMessageBox::StandardButton show_box(QMessageBox::Icon icon, const QString &title,
                                         const QString &text, QWidget *parent = nullptr);
    // The question `key` of the table with Yes and No, No the default. True for Yes.
    bool ask_table_box(const char *key, const QStringList &args = {});
    // Shows `box` and waits for the answer; during an exchange the pointer is an arrow
    // while the box waits.
    QMessageBox::StandardButton exec_box(QMessageBox &box);

    // Busy, then done: an exchange on the GUI thread shows a wait cursor and what it does in
    // the status bar, holds the controls off, and ends with what happened
    // (exchange_status.cpp).
    class Exchange;
    Exchange *exchange = nullptr; // the innermost exchange under way, if any
    bool busy = false;            // an exchange is talking to the logger
    void exchange_io();           // every read or write of the GUI thread passes here
    void note_exchange_failure(const QString &text);
    void read_out_reporting();
    void write_config_reporting();
    void start_stop_reporting();
    // Switches recording on or off as the status bar reports it (Download all's stop).
    void recording_reporting(bool activate);
    void switch_recording(bool activate);
    // A question of the table with Yes, No and Cancel, No the default.
    QMessageBox::StandardButton ask_table_box3(const char *key, const QStringList &args = {});
    void set_time_reporting();
    void erase_reporting(void (GUI_C::*erase)(), const QString &what);
    void note_readout_clock();
    // Tells the exchange under way which settings its read-out did not deliver.
    void note_unread_settings();
    void update_disabled_hints();
    QString port_status_name() const;
    // The last read-out's clock offset: the logger's time minus the PC's time when it was
    // asked, in seconds.
    std::optional<qint64> readout_clock;
    std::optional<QDateTime> readout_asked_at;  // PC time of the read-out under way
    std::optional<quint32> readout_device_time; // the logger's time it delivered, as read
    std::optional<QDateTime> clock_sent;        // the time the last clock setting wrote
    QString info_file_written;                  // path of the last information file
    QString info_file_failure;                  // why the last one was not written

    QList<SensorControls> sensor_widgets;
    std::mutex log_mutex; // held for one append, removal or swap, nothing else
    QStringList print_logdata_list;

    QString connected_port; // as the user chose it
    // What the last read-out delivered alone, and the settings Update Config writes that it
    // did not deliver: while any is missing, Update Config stays disabled.
    kalvor::DeviceRecord readout_delivered;
    QStringList unread_settings;
    bool config_changed = false;
    bool close_after_download = false;
};
