#pragma once

#include "device/chunk_decoder.h"
#include "device/device_record.h"
#include "link/block_download.h"
#include "link/serial_link.h"
#include "ui/ui_KalvorLogger.h"

#include <QDateTime>
#include <QMainWindow>
#include <QMap>
#include <QMessageBox>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class DownloadStatus;
class QSerialPort;
class QThread;

// The main window and controller of the tool: it owns the open port, the connection
// state, the log queue, the device record and the sensor memory map, and every
// operation of the tool is one of its operations.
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

    // Link, always on the controller's own port.
    QByteArray serial_read(int nbytes, QSerialPort *serial);
    void serial_write(const QByteArray &bytes, QSerialPort *serial);
    quint16 crc16(const QByteArray *data, int offset, int length);
    void discard_pending_input();

    // Parameter read-out. True when a parameter set was delivered.
    bool Read_config();
    void chop_input(const QByteArray &input);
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
    bool download_running() const { return runthread != nullptr; }

    // Device information file.
    void export_info();

    std::unique_ptr<Ui_MainWindow> ui;
    QSerialPort *Serial = nullptr;
    QString Status;
    kalvor::DeviceRecord record;

    double pourcent_acc = 0.0;
    double pourcent_mag = 0.0;
    double pourcent_l = 0.0;
    double pourcent_t = 0.0;
    // Which free shares this connection has read (acc, mag, light, temp); the shares
    // themselves outlive a disconnect, what is shown does not.
    bool percent_known[4] = {false, false, false, false};

    QThread *runthread = nullptr;
    // Progress, Stop, the outcome and the retry choice in the status bar.
    std::unique_ptr<DownloadStatus> download_status;

    // Sensor memory map: start sector, data type and block length of each area.
    const quint32 acc_data_start_adress = 2560;
    const quint16 acc_data_type = 0x0101;
    const quint32 acc_data_length = 16384;
    const quint32 mag_data_start_adress = 7031296;
    const quint16 mag_data_type = 0x0201;
    const quint32 mag_data_length = 16384;
    const quint32 druck_data_start_adress = 14060032;
    const quint16 druck_data_type = 0x0401;
    const quint32 druck_data_length = 1536;
    const quint32 licht_data_start_adress = 14766592;
    const quint16 licht_data_type = 0x0801;
    const quint32 licht_data_length = 1024;
    const quint32 temp_data_start_adress = 15237632;
    const quint16 temp_data_type = 0x1001;
    const quint32 temp_data_length = 1024;

    // The PC's clock in UTC and the hand-off of a finished information file to the
    // associated application; tests replace both.
    std::function<QDateTime()> clock_utc;
    std::function<void(const QString &path)> open_with_application;

signals:
    void update_plain_text(int);
    void download_finished();
    void download_progress(const kalvor::DownloadProgress &progress);

public slots:
    void terminals_thred(int);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void enable_update_config();
    void update_port_controls();
    // Disconnects with a box when the port went away; `detail` adds what was kept.
    bool handle_port_lost(const QString &detail = QString());
    void erase_data(const QString &question, quint8 mask, const QString &success,
                    const QString &title);
    bool write_command(quint16 payload_length, const std::function<QByteArray()> &payload,
                       QByteArray *first_ack, QByteArray *second_ack);
    void read_log_data(const kalvor::DownloadRequest &request, QSerialPort *port);
    void on_download_finished();
    void stop_download();
    // Before an erase of the sensors in `mask`: when a download of one of them ended early
    // in this session, a warning that names what was not saved. True to go on.
    bool confirm_erase_after_incomplete_download(quint8 mask);
    void apply_chunk_effects(const kalvor::ChunkEffects &effects);
    QMessageBox::StandardButton show_box(QMessageBox::Icon icon, const QString &title,
                                         const QString &text, QWidget *parent = nullptr);

    std::mutex log_mutex; // held for one append, removal or swap, nothing else
    QStringList print_logdata_list;

    kalvor::LinkStatus link_status;
    QString connected_port; // as the user chose it
    bool config_changed = false;
    std::atomic<bool> download_stop{false};
    bool close_after_download = false;
    kalvor::DownloadResult last_download;
    kalvor::DownloadRequest last_request;
    std::atomic<quint32> download_block{0};
    // Downloads of this session that ended before their last block, by sensor number.
    struct IncompleteDownload {
        quint32 first_missing = 0;
        quint32 count = 0; // 0: the count is not known
        QString path;
    };
    QMap<int, IncompleteDownload> incomplete_downloads;
};
