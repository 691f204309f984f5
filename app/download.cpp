// Block download: one background thread per read-button press. The thread receives the
// open port, runs the download and hands the port back before it reports the end.
#include "app/Kalvor_Logger_com_Tool.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <QSpinBox>
#include <QThread>

void GUI_C::read_log_thread_starter(int witch_sensor, int start_block) {
    if (Serial == nullptr || download_running() || !record.qv_device_vl_id) {
        return;
    }
    QSpinBox *box = nullptr;
    switch (witch_sensor) {
    case 1:
        box = ui->spinBox;
        break;
    case 2:
        box = ui->spinBox_2;
        break;
    case 4:
        box = ui->spinBox_4;
        break;
    case 5:
        box = ui->spinBox_5;
        break;
    default:
        return;
    }
    start_block = box->value();
    if (start_block < 1) {
        start_block = 1; // a count of 0 lowered the spin box to 0
    }
    ui->log_terminal->clear();

    kalvor::DownloadRequest request;
    request.sensor = witch_sensor;
    request.start_block = static_cast<quint32>(start_block);
    request.device_id = *record.qv_device_vl_id;
    request.created_utc = clock_utc();

    download_stop = false;
    QSerialPort *port = Serial;
    runthread = QThread::create([this, port, request] { read_log_data(request, port); });
    port->moveToThread(runthread);
    update_port_controls();
    runthread->start();
}

// Runs in the download thread, which owns the port until it gives it back here.
void GUI_C::read_log_data(const kalvor::DownloadRequest &request, QSerialPort *port) {
    kalvor::DownloadHooks hooks;
    hooks.log = [this](const QString &item) { println_log(item); };
    hooks.stop = &download_stop;
    last_download = kalvor::run_block_download(*port, request, hooks);
    port->moveToThread(QCoreApplication::instance()->thread());
    emit download_finished();
}

void GUI_C::on_download_finished() {
    if (runthread == nullptr) {
        return;
    }
    runthread->wait();
    delete runthread;
    runthread = nullptr;
    update_port_controls();
    if (last_download.port_lost && !link_status.port_lost) {
        link_status.port_lost = true;
        link_status.reason = last_download.port_lost_reason;
    }
    // The rebuilt window loses the log terminal: the box tells what the file holds.
    QString saved;
    if (last_download.file_created) {
        saved = QStringLiteral("The download kept %1 verified block(s) in %2.")
                    .arg(last_download.blocks_saved)
                    .arg(last_download.native_path);
    }
    handle_port_lost(saved);
    if (close_after_download) {
        close();
    }
}
