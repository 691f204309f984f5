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
    if (free_line() == nullptr || !record.qv_device_vl_id) {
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

// Runs in the download thread, which has the port until it gives it back here.
void GUI_C::read_log_data(const kalvor::ops::DownloadRequest &request, kalvor::Line *line) {
    kalvor::ops::DownloadHooks hooks;
    hooks.event = [this, &request](const kalvor::ops::DownloadEvent &e) {
        for (const QString &item : kalvor::download_log_items(e, request)) {
            println_log(item);
        }
        if (e.kind == kalvor::ops::DownloadEvent::Kind::Begin && !request.resume_path.isEmpty()) {
            println_log(QStringLiteral("Continuing file %1 from block %2\n")
                            .arg(request.resume_path)
                            .arg(request.start_block));
        }
    };
    hooks.stop = &download_stop;
    hooks.block_in_progress = &download_block;
    hooks.progress = [this](const kalvor::ops::DownloadProgress &p) {
        bool announce = false;
        {
            const std::lock_guard<std::mutex> lock(progress_mutex);
            announce = !pending_progress.has_value();
            pending_progress = p;
        }
        if (announce) {
            emit download_progressed();
        }
    };
    last_download = kalvor::ops::run_block_download(*line, request, hooks);
    port.give_back();
    emit download_finished();
}

void GUI_C::on_download_finished() {
    if (runthread == nullptr) {
        return;
    }
    runthread->wait();
    delete runthread;
    runthread = nullptr;
    lent_line = nullptr;
    port.take_back();
    update_port_controls();
    download_status->show_outcome(last_download, last_request.start_block);
    const int sensor = last_request.sensor;
    if (last_download.failed && last_download.file_created) {
        IncompleteDownload missing;
        missing.first_missing = last_download.next_block;
        missing.count = last_download.block_count;
        missing.path = last_download.native_path;
        incomplete_downloads[sensor] = missing;
    } else if (!last_download.failed && incomplete_downloads.contains(sensor) &&
               last_request.start_block <= incomplete_downloads[sensor].first_missing) {
        incomplete_downloads.remove(sensor); // the rest has been fetched since
    }
    if (after_download()) {
        return; // the next sensor of a download of all is under way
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

bool GUI_C::confirm_erase_after_incomplete_download(quint8 mask) {
    QStringList lines;
    for (auto it = incomplete_downloads.constBegin(); it != incomplete_downloads.constEnd(); ++it) {
        const kalvor::SensorInfo *info = kalvor::sensor_info(it.key());
        if (info == nullptr || (info->bit & mask) == 0) {
            continue;
        }
        const QString name = QLatin1String(info->long_name);
        const IncompleteDownload &d = it.value();
        const QString blocks =
            d.count == 0 ? QStringLiteral("blocks from %1 on").arg(d.first_missing)
            : d.count == d.first_missing
                ? QStringLiteral("block %1").arg(d.first_missing)
                : QStringLiteral("blocks %1 to %2").arg(d.first_missing).arg(d.count);
        lines << box_message("erase_anyway_sensor", {name, blocks, d.path});
    }
    // Blocks on the logger that no download of this visit saved, as the last read-out counts.
    const kalvor::BlockCounts counts = readout_counts(record);
    for (int s : kalvor::downloadable_sensors()) {
        const kalvor::SensorInfo *info = kalvor::sensor_info(s);
        if ((info->bit & mask) == 0 || incomplete_downloads.contains(s)) {
            continue;
        }
        const kalvor::EraseCheck check = kalvor::check_erase(
            s, counts[static_cast<size_t>(s)], visit->ledger()[static_cast<size_t>(s)], false);
        if (check.verdict == kalvor::EraseVerdict::NotDownloaded) {
            lines << box_message(
                "erase_anyway_not_downloaded",
                {QLatin1String(info->shown), QString::number(check.not_downloaded)});
        }
    }
    if (lines.isEmpty()) {
        return true;
    }
    return ask_table_box("erase_anyway", {lines.join(QLatin1Char('\n'))});
}
