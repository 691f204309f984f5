// Block download: one background thread per read-button press. The thread borrows the
// open port, runs the download and hands the port back before it reports the end.
#include "app/window/Kalvor_Logger_com_Tool.h"

#include "app/presenters/download_run.h"
#include "app/presenters/download_status.h"
#include "app/presenters/logger_menu.h"
#include "app/words/box_texts.h"
#include "app/words/download_messages.h"
#include "device/memory_map.h"

#include <QMessageBox>
#include <QSpinBox>
#include <QStringList>
#include <QThread>

void GUI_C::read_log_thread_starter(int witch_sensor, int start_block) {
    if (!line_free() || !record.qv_device_vl_id) {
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

    kalvor::ops::DownloadRequest request;
    request.sensor = witch_sensor;
    request.start_block = static_cast<quint32>(start_block);
    request.device_id = *record.qv_device_vl_id;
    request.created_utc = clock_utc();
    request.folder = logger().files_folder(); // empty: the Documents folder
    request.block_attempts = download_status->retry_enabled() ? kalvor::ops::kRetryAttempts : 1;
    start_download(request);
}

// Runs in the download thread, which has the port until it gives it back here.
void GUI_C::read_log_data(const kalvor::ops::DownloadRequest &request, kalvor::Line &line) {
    download_run->last_result =
        kalvor::ops::run_block_download(line, request, download_run->hooks(request));
}

void GUI_C::on_download_finished() {
    update_port_controls();
    const kalvor::ops::DownloadResult &last_download = download_run->last_result;
    if (logger_menu->running_all()) {
        logger_menu->finish_downloads();
    } else {
        download_status->show_outcome(last_download, download_run->last_request.start_block);
        logger_menu->note_download(download_run->last_request, last_download);
    }
    // The rebuilt window loses the log terminal: the box tells what the file holds.
    QString saved;
    if (last_download.file_created) {
        saved = box_message("download_kept", {QString::number(last_download.blocks_saved),
                                              last_download.native_path});
    }
    handle_port_lost(saved);
    if (close_after_download) {
        close();
    }
}

void GUI_C::stop_download() {
    if (!download_running()) {
        return;
    }
    download_run->stop();
}

void GUI_C::start_download(const kalvor::ops::DownloadRequest &request) {
    download_run->last_request = request;
    download_run->begin();
    logger().start_window_job(
        [this, request](kalvor::Line &line) { read_log_data(request, line); });
    update_port_controls();
}

void GUI_C::show_download_progress() {
    if (const std::optional<DownloadRun::Progress> p = download_run->take_progress()) {
        download_status->show_progress(p->progress,
                                       logger_menu->place_of(p->progress, p->index, p->total));
    }
}

// The Start Block of each sensor where the user set one: a sensor's new file begins there.
kalvor::StartBlocks GUI_C::start_blocks() const {
    kalvor::StartBlocks starts;
    for (const SensorControls &c : sensor_widgets) {
        if (c.start_block != nullptr && c.start_block->value() > 1) {
            starts[static_cast<size_t>(c.sensor->number)] =
                static_cast<quint32>(c.start_block->value());
        }
    }
    return starts;
}
