/*
 * Runs the main window. It keeps its clock, port listing, folder dialog, port opening and opening
 * of files as replaceable function members, and creates the fleet of sessions, the download run
 * and status, the message log, the Logger menu and the service-visit flow. second_stage_init
 * builds the Ui and resets the logger state, both at construction and after every Disconnect, so
 * the long-lived objects are detached first and attached again. MenuWindow adapts the window to
 * the Logger menu's interface. Log text is queued under a mutex from any thread and drained in the
 * window's thread on update_plain_text.
 */
#include "app/window/Kalvor_Logger_com_Tool.h"

#include "app/words/box_texts.h"

#include "app/presenters/download_run.h"
#include "app/presenters/download_status.h"
#include "app/presenters/logger_menu.h"
#include "app/presenters/loggers_panel.h"
#include "app/presenters/message_log.h"
#include "app/presenters/service_visit.h"
#include "app/window/wheel_guard.h"
#include "app/words/download_messages.h"
#include "app/words/port_words.h"
#include "kalvor_version.h"
#include "ops/port.h"
#include "ops/port_access.h"
#include "proto/diagnostics.h"
#include "proto/frames.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QLocale>
#include <QScrollBar>
#include <QSerialPort>
#include <QStatusBar>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <iterator>

// The window as the Logger menu sees it.
class GUI_C::MenuWindow : public LoggerMenu::Window {
public:
    // Holds a reference to the window; the window owns it through menu_window, so it never
    // outlives it.
    explicit MenuWindow(GUI_C &window) : w(window) {}

    const kalvor::DeviceRecord &record() const override { return w.record; }
    std::optional<quint32> readout_device_time() const override { return w.readout_device_time; }
    std::function<QDateTime()> clock() const override { return w.clock_utc; }
    bool line_free() const override { return w.line_free(); }
    bool port_idle() const override { return w.port_idle(); }
    bool settings_unwritten() const override { return w.config_changed; }
    kalvor::StartBlocks start_blocks() const override { return w.start_blocks(); }
    bool read_out() override { return w.Read_config(); }
    void switch_recording(bool activate) override { w.recording_reporting(activate); }
    void erase_downloaded_reporting() override {
        w.erase_reporting(&GUI_C::erase_downloaded_now, QStringLiteral("Downloaded sensors"));
    }
    // exchange_io runs before the job is handed to the session.
    void exchange(const kalvor::ops::Session::Job &job) override {
        w.exchange_io();
        w.exchange_on_line(job);
    }
    bool port_lost() override { return w.handle_port_lost(); }
    void show_table_box(const char *key, const QStringList &args, QWidget *parent) override {
        w.show_table_box(key, args, QString(), parent);
    }
    bool ask_table_box(const char *key, const QStringList &args) override {
        return w.ask_table_box(key, args);
    }
    QMessageBox::StandardButton ask_table_box3(const char *key) override {
        return w.ask_table_box3(key);
    }
    void clear_log() override { w.ui->log_terminal->clear(); }
    void update_controls() override { w.update_port_controls(); }

private:
    GUI_C &w;
};

GUI_C::GUI_C(QWidget *parent) : QMainWindow(parent), Ui_MainWindow() {
    // Every number the window shows has ASCII digits, whatever the user's locale: the
    // spin boxes format with the locale their window passes down to them.
    setLocale(QLocale::c());
    // Kept as members so each can be replaced after construction; the window calls these rather
    // than the system directly.
    clock_utc = [] { return QDateTime::currentDateTimeUtc(); };
    list_ports = [] { return kalvor::ops::list_ports(); };
    choose_folder = [this](const QString &current) {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("Data folder"), current);
    };
    open_with_application = [](const QString &path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    // The port's error is reported through the pointer whether the open worked or not.
    open_port = [](QSerialPort &port, QSerialPort::SerialPortError *error) {
        const bool opened = port.open(QIODevice::ReadWrite);
        *error = port.error();
        return opened;
    };
    // Runs in the session's thread, where the port then lives until Disconnect.
    open_line = [this](const QString &name, kalvor::ops::OpenFailure *failure) {
        auto opened = std::make_unique<QSerialPort>();
        kalvor::ops::configure_port(*opened, name);
        QSerialPort::SerialPortError error = QSerialPort::NoError;
        if (!open_port(*opened, &error)) {
            *failure = kalvor::ops::open_failure(name, error, opened->errorString());
            return std::unique_ptr<kalvor::Line>();
        }
        return kalvor::ops::serial_line_owning(std::move(opened));
    };
    // The one connection of the log wake-up; a rebuild of the window adds none.
    connect(this, &GUI_C::update_plain_text, this, &GUI_C::terminals_thred, Qt::AutoConnection);
    fleet = std::make_unique<Fleet>();
    fleet->tool_version = QStringLiteral(KALVOR_VERSION);
    // Calls open_line at call time, so a later replacement of open_line or open_port also reaches
    // the fleet.
    fleet->opener = [this](const QString &name, kalvor::ops::OpenFailure *failure) {
        return open_line(name, failure);
    };
    // Direct: the session says it is free only once the window has taken the download's end.
    connect(fleet.get(), &Fleet::shown_job_ended, this, &GUI_C::on_download_finished,
            Qt::DirectConnection);
    download_status = std::make_unique<DownloadStatus>();
    download_run = std::make_unique<DownloadRun>(
        *download_status, [this](const QString &item) { println_log(item); });
    // Queued, so show_download_progress always runs in the window's thread from its event loop.
    connect(
        download_run.get(), &DownloadRun::progressed, this, [this] { show_download_progress(); },
        Qt::QueuedConnection);
    connect(download_status.get(), &DownloadStatus::stop_clicked, this,
            [this] { stop_download(); });
    connect(download_status.get(), &DownloadStatus::open_folder_clicked, this,
            [this](const QString &folder) { open_with_application(folder); });
    message_log = std::make_unique<MessageLog>(this);
    menu_window = std::make_unique<MenuWindow>(*this);
    // Created after the objects it takes references to: menu_window, fleet, download_run and
    // download_status.
    logger_menu =
        std::make_unique<LoggerMenu>(*menu_window, this, *fleet, *download_run, *download_status);
    connect(download_status.get(), &DownloadStatus::outcome_shown, message_log.get(),
            &MessageLog::add);
    connect(download_status.get(), &DownloadStatus::noted, message_log.get(), &MessageLog::add);
    // Owned by the window through Qt's parent, not by a smart pointer.
    service_visit = new ServiceVisitFlow(*download_status, *message_log, this);
    service_visit->setObjectName(QStringLiteral("service_visit"));
    follow_service_visit();
    // Runs last because it attaches the objects created above to the new Ui.
    second_stage_init();
}

GUI_C::~GUI_C() {
    // Stopped first so nothing of the download reaches the window while it is taken apart.
    download_run->stop_quietly(); // a download under way ends at its next block boundary
    // Nothing of the fleet reaches the window any more; the panel lets go of the fleet first;
    // then every session closes its port (a job under way ends at its block boundary).
    disconnect(fleet.get(), nullptr, this, nullptr);
    // Deleting the dock deletes the panel, so both pointers are cleared.
    delete loggers_dock;
    loggers_dock = nullptr;
    loggers_panel = nullptr;
    fleet.reset();
    if (probe_thread != nullptr) { // its opener may use this window's open_port
        // The probe thread is waited for before it is deleted, so it cannot outlive the open_port
        // it may call.
        probe_thread->wait();
        delete probe_thread;
        probe_thread = nullptr;
    }
}

void GUI_C::second_stage_init() {
    // setupUi replaces the menu bar, status bar and central widget, and QMainWindow deletes the
    // replaced ones, so anything to keep is unparented first.
    download_status->detach(); // the download's widgets outlive the old status bar
    logger_menu->detach();
    if (port_offer != nullptr) {
        port_offer->setParent(nullptr);
    }
    ui = std::make_unique<Ui_MainWindow>();
    ui->setupUi(this);
    const auto sensor = [](int number) { return kalvor::sensor_info(number); };
    // One row per sensor, in the order acc, mag, light, temp, pairing its settings boxes with its
    // read and erase buttons.
    sensor_widgets = {
        {sensor(kalvor::SensorAcc), ui->on_off_a, ui->w_s_a, ui->p_a_a, ui->d_a_a, ui->spinBox,
         ui->read_acc_data_button, ui->erase_acc_data_button},
        {sensor(kalvor::SensorMag), ui->on_off_m, ui->w_s_m, ui->p_a_m, ui->d_a_m, ui->spinBox_2,
         ui->read_mag_data_button, ui->erase_mag_data_button},
        {sensor(kalvor::SensorLight), ui->on_off_l, ui->w_s_l, ui->p_a_l, ui->d_a_l, ui->spinBox_4,
         ui->read_Light_data_button, ui->erase_light_data_button},
        {sensor(kalvor::SensorTemp), ui->on_off_t, ui->w_s_t, ui->p_a_t, ui->d_a_t, ui->spinBox_5,
         ui->read_temperature_data_button, ui->erase_temperature_data_button},
    };
    add_window_menu_entries(logger_menu->add_to(ui->menubar, ui->statusbar));
    add_help_menu();
    attach_port_offer();
    download_status->attach(ui->statusbar);
    message_log->attach(ui->statusbar);
    connect_buttons();
    kalvor::guard_wheel(ui->centralwidget); // the wheel scrolls, unless a box has the focus
    if (logger().is_open()) {
        // After a rebuild the window shows no connected logger, so a session still shown is
        // released.
        fleet->unshow(clock_utc());
    }
    set_connection(Connection::NotConnected);
    // Every value of the previous logger is reset together with the Ui, so no control shows a
    // stale reading.
    config_changed = false;
    {
        std::lock_guard<std::mutex> lock(log_mutex);
        print_logdata_list.clear();
        print_logdata_list.append(QStringLiteral("Hello .\n"));
    }
    emit update_plain_text(0);
    record.clear();
    readout_delivered = kalvor::DeviceRecord();
    unread_settings.clear();
    readout_device_time.reset();
    update_port_controls();
    apply_screen_fit();
    // At start the list is filled at once. After Disconnect, the connected port is listed again.
    if (finding_loggers()) {
        // The list is there at the start and not empty again after Disconnect. Once the
        // events run: the one who made the window may still set its ports and opener.
        QTimer::singleShot(0, this, [this] {
            if (finding_loggers() && !is_connected()) {
                refresh_coms();
            }
        });
    }
}

void GUI_C::connect_buttons() {
    Ui_MainWindow *u = ui.get();
    connect(u->R, &QPushButton::clicked, this, [this] { refresh_coms(); });
    connect(u->Connect_Disconnect, &QPushButton::clicked, this, [this] {
        // Leaving a connected logger needs the Logger menu's consent; a refusal keeps the
        // connection.
        if (is_connected() && !logger_menu->confirm_leave()) {
            return;
        }
        connect_disconnect();
    });
    connect(u->sc_rc, &QPushButton::clicked, this, [this] { button_read_config(); });
    connect(u->update_config, &QPushButton::clicked, this, [this] { write_config_reporting(); });
    connect(u->button_set_time_gen_info, &QPushButton::clicked, this,
            [this] { set_time_reporting(); });
    connect(u->read_acc_data_button, &QPushButton::clicked, this,
            [this] { read_log_thread_starter(1, 1); });
    connect(u->read_mag_data_button, &QPushButton::clicked, this,
            [this] { read_log_thread_starter(2, 1); });
    connect(u->read_Light_data_button, &QPushButton::clicked, this,
            [this] { read_log_thread_starter(4, 1); });
    connect(u->read_temperature_data_button, &QPushButton::clicked, this,
            [this] { read_log_thread_starter(5, 1); });
    connect(u->erase_acc_data_button, &QPushButton::clicked, this,
            [this] { erase_reporting(&GUI_C::erase_acc_data, QStringLiteral("Acc. data")); });
    connect(u->erase_mag_data_button, &QPushButton::clicked, this,
            [this] { erase_reporting(&GUI_C::erase_mag_data, QStringLiteral("Mag. data")); });
    connect(u->erase_light_data_button, &QPushButton::clicked, this,
            [this] { erase_reporting(&GUI_C::erase_light_data, QStringLiteral("Light data")); });
    connect(u->erase_temperature_data_button, &QPushButton::clicked, this, [this] {
        erase_reporting(&GUI_C::erase_temperature_data, QStringLiteral("Temp. data"));
    });
    connect(u->erase_all_data_button, &QPushButton::clicked, this,
            [this] { erase_reporting(&GUI_C::erase_all_data, QStringLiteral("All data")); });
    connect(u->ss_logger, &QPushButton::clicked, this, [this] {
        if (confirm_deactivate()) {
            start_stop_reporting();
        }
    });
    connect(u->gen_files, &QCheckBox::clicked, this, [this] { update_setime_button(); });
    // Selects the int overload of currentIndexChanged for the pointer-to-member connections below.
    const auto index_changed = QOverload<int>::of(&QComboBox::currentIndexChanged);
    connect(u->on_off_a, index_changed, this, [this] { device_config_acc_status_changed(); });
    connect(u->on_off_m, index_changed, this, [this] { device_config_mag_status_changed(); });
    // These two boxes go to update_days_available instead of only marking the configuration
    // changed.
    connect(u->s_r_a, index_changed, this, [this] { update_days_available(); });
    connect(u->s_r_m, index_changed, this, [this] { update_days_available(); });
    connect(u->on_off_l, index_changed, this, [this] { enable_update_config(); });
    connect(u->on_off_t, index_changed, this, [this] { enable_update_config(); });
    connect(u->r_r_a, index_changed, this, [this] { enable_update_config(); });
    connect(u->r_r_m, index_changed, this, [this] { enable_update_config(); });
}

void GUI_C::refresh_coms() {
    const QList<kalvor::ops::PortEntry> ports = list_ports();
    if (finding_loggers()) {
        // In the logger-finding mode, every listed port is polled, and all but the connected one
        // are probed.
        port_entries = ports;
        polled_ports.clear();
        QStringList probe;
        for (const kalvor::ops::PortEntry &p : ports) {
            polled_ports << p.name;
            // The connected port is left out of the probe because the window's session holds it.
            if (!(is_connected() && p.name == connected_port)) {
                probe << p.name;
            }
        }
        // A new list clears the user's own choice of port, so fill_port_list may pick again.
        port_chosen_by_user = false;
        fill_port_list();
        probe_ports(probe, false);
        return;
    }
    // Without logger finding, the box is only refilled, each entry with its tooltip.
    ui->Port->clear();
    for (const kalvor::ops::PortEntry &p : ports) {
        ui->Port->addItem(p.name, p.name);
        ui->Port->setItemData(ui->Port->count() - 1, port_tooltip(p), Qt::ToolTipRole);
    }
}

void GUI_C::connect_disconnect() {
    if (!is_connected()) {
        const QString name = chosen_port();
        if (name.isEmpty()) {
            show_table_box("no_port");
            return;
        }
        // The wait comes before the open, because a probe may still hold the port.
        wait_for_probe(); // a search for loggers may hold the port a moment longer
        const LoggerSession *listed = fleet->row(name);
        // A row of the panel that is not idle keeps the port; Connect is refused with a status
        // message.
        if (listed != nullptr && listed->activity != SessionActivity::Idle) {
            // The Loggers panel works with the logger on that port.
            statusBar()->showMessage(
                QStringLiteral("The Loggers panel is working with the logger on %1; Connect once "
                               "it has ended.")
                    .arg(name));
            return;
        }
        kalvor::ops::OpenFailure failure;
        // show opens the port and returns null on failure, with the failure filled for the
        // message.
        if (fleet->show(name, &failure) == nullptr) {
            statusBar()->showMessage(
                QStringLiteral("Could not open %1: %2").arg(failure.location, failure.reason));
            show_table_box("open_failed", {}, open_failure_text(name, failure));
            return;
        }
        connected_port = name;
        remember_port(name);
        // A new connection may be another logger: its days come from its own shares.
        std::fill(std::begin(percent_known), std::end(percent_known), false);
        ui->Connect_Disconnect->setText(QStringLiteral("Disconnect"));
        set_connection(Connection::Connected);
        update_port_controls();
        // Each connection starts with a read-out of the logger.
        read_out_reporting();
        return;
    }
    ui->Connect_Disconnect->setText(QStringLiteral("Connect"));
    set_connection(Connection::NotConnected);
    // The session is released before the Ui rebuild, which resets the logger state.
    fleet->unshow(clock_utc());
    second_stage_init();
}

void GUI_C::button_read_config() {
    // Ignored when no port is open or a job already runs on it.
    if (!line_free()) {
        return;
    }
    read_out_reporting();
}

// ---- log terminal ----

void GUI_C::println_log(const QString &text) {
    {
        std::lock_guard<std::mutex> lock(log_mutex);
        print_logdata_list.append(text);
    }
    emit update_plain_text(0);
}

void GUI_C::terminals_thred(int) {
    // Takes one item per lock, so the widget is touched without holding the mutex; returns once
    // the list is empty.
    for (;;) {
        QString item;
        {
            std::lock_guard<std::mutex> lock(log_mutex);
            if (print_logdata_list.isEmpty()) {
                return;
            }
            item = print_logdata_list.takeFirst();
        }
        // kClearLog is a marker item that empties the pane instead of being shown.
        if (item == QLatin1String(kalvor::kClearLog)) {
            ui->log_terminal->clear();
        } else {
            // A click into the pane must not scatter the log: text always goes at the end.
            ui->log_terminal->moveCursor(QTextCursor::End);
            ui->log_terminal->insertPlainText(item);
        }
        QScrollBar *bar = ui->log_terminal->verticalScrollBar();
        // Keeps the pane scrolled to the newest text after each item.
        bar->setValue(bar->maximum());
    }
}

// ---- the port ----

bool GUI_C::line_free() const {
    // Free means a port is open and no job runs on it.
    return session().is_open() && !session().running();
}

void GUI_C::exchange_on_line(const kalvor::ops::Session::Job &job) {
    session().run(job);
}

// ---- control state ----

void GUI_C::set_connection(Connection state) {
    connection = state;
    Status = state == Connection::Connected ? QStringLiteral("Connected")
                                            : QStringLiteral("Not Connected");
}

// A changed configuration control offers the write, once a port is open to take it.
void GUI_C::enable_update_config() {
    if (is_connected()) {
        // When not connected, a changed box does not mark the configuration for writing.
        config_changed = true;
    }
    update_port_controls();
}

// Controls that start an exchange work only on an open port, and not while a
// download has the port.
void GUI_C::update_port_controls() {
    const bool free_port = port_idle();
    // Downloads also need the device ID from the last read-out.
    const bool can_download = free_port && record.qv_device_vl_id.has_value();
    // Connect/Disconnect is blocked while a download runs or the window is busy.
    ui->Connect_Disconnect->setEnabled(!download_running() && !busy);
    ui->R->setEnabled(!download_running()); // the port box names the port in use
    ui->sc_rc->setEnabled(free_port);
    // A setting the last read-out did not deliver would be written from a guess.
    ui->update_config->setEnabled(free_port && config_changed && unread_settings.isEmpty());
    ui->button_set_time_gen_info->setEnabled(free_port);
    ui->ss_logger->setEnabled(free_port);
    for (QPushButton *b : {ui->read_acc_data_button, ui->read_mag_data_button,
                           ui->read_Light_data_button, ui->read_temperature_data_button}) {
        b->setEnabled(can_download);
    }
    for (QPushButton *b :
         {ui->erase_acc_data_button, ui->erase_mag_data_button, ui->erase_light_data_button,
          ui->erase_temperature_data_button, ui->erase_all_data_button}) {
        b->setEnabled(free_port);
    }
    logger_menu->update();
    update_disabled_hints();
    update_port_polling();
}

bool GUI_C::handle_port_lost(const QString &detail) {
    // Only a lost session while connected is handled; otherwise the caller gets false.
    if (!session().lost() || !is_connected()) {
        return false;
    }
    const QString name = connected_port;
    // Name and reason are taken before connect_disconnect, which releases the session and rebuilds
    // the window.
    const QString reason = session().lost_reason();
    connect_disconnect();
    if (detail.isEmpty()) {
        show_table_box("port_lost", {name, reason});
    } else {
        show_table_box("port_lost_detail", {name, reason, detail});
    }
    return true;
}

QMessageBox::StandardButton GUI_C::show_table_box(const char *key, const QStringList &args,
                                                  const QString &text, QWidget *parent) {
    const BoxText &row = box_text(key);
    // Only a null text selects the table's message; an empty but non-null text is shown as it is.
    return show_box(row.icon, box_title(key), text.isNull() ? box_message(key, args) : text,
                    parent);
}

bool GUI_C::ask_table_box(const char *key, const QStringList &args) {
    QMessageBox box(box_text(key).icon, box_title(key), box_message(key, args),
                    QMessageBox::Yes | QMessageBox::No, this);
    // No is the default, so Enter alone never confirms.
    box.setDefaultButton(QMessageBox::No);
    return exec_box(box) == QMessageBox::Yes;
}

QMessageBox::StandardButton GUI_C::ask_table_box3(const char *key, const QStringList &args) {
    QMessageBox box(box_text(key).icon, box_title(key), box_message(key, args),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::No);
    // Escape gives Cancel, the third answer.
    box.setEscapeButton(QMessageBox::Cancel);
    return exec_box(box);
}

QMessageBox::StandardButton GUI_C::show_box(QMessageBox::Icon icon, const QString &title,
                                            const QString &text, QWidget *parent) {
    if (icon == QMessageBox::Critical) {
        // Critical boxes are also noted as exchange failures.
        note_exchange_failure(text);
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    return exec_box(box);
}

QMessageBox::StandardButton GUI_C::exec_box(QMessageBox &box) {
    if (busy) {
        // While busy, the override cursor is swapped for an arrow during the modal box and
        // restored after.
        QApplication::setOverrideCursor(Qt::ArrowCursor); // the box waits for the user
    }
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
    if (busy) {
        QApplication::restoreOverrideCursor();
    }
    return answer;
}

void GUI_C::closeEvent(QCloseEvent *event) {
    if (download_running()) {
        // Stop at the next block boundary; the window closes once the file is closed.
        stop_download();
        close_after_download = true;
        event->ignore();
        return;
    }
    if (is_connected() && !close_after_download && !logger_menu->confirm_leave()) {
        event->ignore();
        return;
    }
    // The window's visit ends before the panel's sessions close.
    logger().end_visit(clock_utc());
    // The Loggers panel's loggers end with the window, their ports closed.
    if (loggers_panel != nullptr) {
        loggers_panel->close_sessions();
    }
    QMainWindow::closeEvent(event);
}
