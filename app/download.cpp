// Block download: one background thread per read-button press. The thread borrows the
// open port, runs the download and hands the port back before it reports the end.
#include "app/Kalvor_Logger_com_Tool.h"

#include "app/box_texts.h"
#include "app/download_messages.h"
#include "app/download_status.h"
#include "app/visit_keeper.h"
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
    request.block_attempts = download_status->retry_enabled() ? kalvor::ops::kRetryAttempts : 1;
    start_download(request);
}

// From the download thread: the log items of one step of the download of `request`.
void GUI_C::log_download_event(const kalvor::ops::DownloadEvent &e,
                               const kalvor::ops::DownloadRequest &request) {
    for (const QString &item : kalvor::download_log_items(e, request)) {
        println_log(item);
    }
    if (e.kind == kalvor::ops::DownloadEvent::Kind::Begin && !request.resume_path.isEmpty()) {
        println_log(QStringLiteral("Continuing file %1 from block %2\n")
                        .arg(request.resume_path)
                        .arg(request.start_block));
    }
}

// From the download thread: the newest figures wait in the mailbox; the GUI thread is woken
// only when it had taken the last ones.
void GUI_C::hand_over_progress(const kalvor::ops::DownloadProgress &p, int index, int total) {
    bool announce = false;
    {
        const std::lock_guard<std::mutex> lock(progress_mutex);
        announce = !pending_progress.has_value();
        pending_progress = PendingProgress{p, index, total};
    }
    if (announce) {
        emit download_progressed();
    }
}

// Runs in the download thread, which has the port until it gives it back here.
void GUI_C::read_log_data(const kalvor::ops::DownloadRequest &request, kalvor::Line &line) {
    kalvor::ops::DownloadHooks hooks;
    hooks.event = [this, &request](const kalvor::ops::DownloadEvent &e) {
        log_download_event(e, request);
    };
    hooks.stop = &download_stop;
    hooks.block_in_progress = &download_block;
    hooks.progress = [this](const kalvor::ops::DownloadProgress &p) {
        hand_over_progress(p, 0, 1);
    };
    last_download = kalvor::ops::run_block_download(line, request, hooks);
}

void GUI_C::on_download_finished() {
    if (session_job_done) {
        const std::function<void()> done = std::move(session_job_done);
        session_job_done = nullptr;
        done();
        if (close_after_download && !download_running()) {
            close();
        }
        return;
    }
    update_port_controls();
    if (download_all_run) {
        finish_visit_downloads();
    } else {
        download_status->show_outcome(last_download, last_request.start_block);
        if (kalvor::ops::LoggerVisit *v = visit->current()) {
            v->note_download(last_request, last_download);
            // A download that ended early is what Continue finishes; one that reached its
            // count leaves nothing of its sensor to continue.
            QList<int> left = visit->continue_sensors();
            left.removeAll(last_request.sensor);
            if (last_download.failed && last_download.file_created &&
                last_download.next_block > 0) {
                left << last_request.sensor;
            }
            visit->set_continue_sensors(left);
        }
        update_logger_menu();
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
    if (!download_running() || download_stop) {
        return;
    }
    download_stop = true;
    download_status->show_stopping(download_block.load());
}

void GUI_C::start_download(const kalvor::ops::DownloadRequest &request) {
    last_request = request;
    download_stop = false;
    download_block = 0;
    download_status->show_started();
    session.start([this, request](kalvor::Line &line) { read_log_data(request, line); });
    update_port_controls();
}
