// The Logger menu: "Download all sensors", "Erase downloaded sensors" and "Keep a visit
// record"; Continue in the download's outcome line; the questions before a logger is left
// in a state the user may not want.
#include "app/Kalvor_Logger_com_Tool.h"

#include "app/box_texts.h"
#include "app/download_status.h"
#include "app/visit_keeper.h"
#include "device/memory_map.h"
#include "device/visit_plan.h"
#include "kalvor_version.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QThread>

namespace {

const QString kKeepRecordKey = QStringLiteral("visit/keep_record");

QSettings tool_settings() {
    return QSettings(QStringLiteral("Kalvor"), QStringLiteral("KalvorDrevis"));
}

QString shown_name(int sensor) {
    return QLatin1String(kalvor::sensor_info(sensor)->shown);
}

QString shown_names(const QList<int> &sensors) {
    QStringList names;
    for (int s : sensors) {
        names << shown_name(s);
    }
    return names.join(QStringLiteral(", "));
}

// One sensor's part of the outcome line of a download of all.
QString sensor_result(int sensor, quint32 start, const kalvor::ops::DownloadResult &r) {
    const QString name = shown_name(sensor);
    if (!r.failed) {
        if (r.blocks_saved == 0 && r.block_count < start) {
            return QStringLiteral("%1 no data").arg(name);
        }
        return QStringLiteral("%1 complete (%2 block(s))").arg(name).arg(r.blocks_saved);
    }
    if (r.file_created && r.next_block > 0) {
        return QStringLiteral("%1 %2, continue from block %3")
            .arg(name, r.stopped ? QStringLiteral("stopped") : QStringLiteral("incomplete"))
            .arg(r.next_block);
    }
    return QStringLiteral("%1 failed").arg(name);
}

} // namespace

void GUI_C::add_logger_menu() {
    QMenu *menu = ui->menubar->addMenu(QStringLiteral("Logger"));
    menu->setObjectName(QStringLiteral("menuLogger"));
    download_all_action = menu->addAction(QStringLiteral("Download all sensors"));
    download_all_action->setObjectName(QStringLiteral("actionDownloadAll"));
    connect(download_all_action, &QAction::triggered, this, [this] { download_all(); });
    erase_downloaded_action = menu->addAction(QStringLiteral("Erase downloaded sensors"));
    erase_downloaded_action->setObjectName(QStringLiteral("actionEraseDownloaded"));
    connect(erase_downloaded_action, &QAction::triggered, this,
            [this] { erase_downloaded_sensors(); });
    menu->addSeparator();
    keep_record_action = menu->addAction(QStringLiteral("Keep a visit record"));
    keep_record_action->setObjectName(QStringLiteral("actionKeepVisitRecord"));
    keep_record_action->setCheckable(true);
    keep_record_action->setChecked(tool_settings().value(kKeepRecordKey, false).toBool());
    connect(keep_record_action, &QAction::toggled, this, [this](bool on) {
        tool_settings().setValue(kKeepRecordKey, on);
        if (on && visit->started()) {
            visit->start_writing();
        }
    });
    if (continue_button == nullptr) {
        continue_button = new QPushButton(QStringLiteral("Continue"));
        continue_button->setObjectName(QStringLiteral("download_continue"));
        continue_button->setMaximumHeight(continue_button->fontMetrics().height() + 4);
        connect(continue_button, &QPushButton::clicked, this, [this] { continue_download(); });
    }
    // A permanent widget: a passing message of the status bar (the read-out's after a
    // reconnect) does not cover it. It outlives the window's rebuilds (second_stage_init).
    ui->statusbar->addPermanentWidget(continue_button);
    continue_button->hide();
}

void GUI_C::update_logger_menu() {
    const bool idle =
        Status == QLatin1String("Connected") && port.is_open() && !download_running() && !busy;
    const bool can_download = idle && record.qv_device_vl_id.has_value();
    if (download_all_action != nullptr) {
        download_all_action->setEnabled(can_download);
        erase_downloaded_action->setEnabled(idle);
    }
    if (continue_button != nullptr) {
        // Also after a lost line, once the logger is connected again.
        continue_button->setVisible(continue_point.has_value() && !download_running() &&
                                    record.qv_device_vl_id.has_value());
    }
}

// ---- download all ----

void GUI_C::download_all() {
    if (free_line() == nullptr || !record.qv_device_vl_id || download_all_run) {
        return;
    }
    const kalvor::BlockCounts counts = readout_counts(record);
    auto run = std::make_unique<DownloadAllRun>();
    run->sensors = kalvor::sensors_with_data(counts);
    if (run->sensors.isEmpty()) {
        statusBar()->showMessage(QStringLiteral("No sensor holds data: nothing to download."));
        return;
    }
    for (int s : run->sensors) {
        quint32 start = 1;
        for (const SensorControls &c : sensor_widgets) {
            if (c.sensor->number == s && c.start_block->value() > 1) {
                start = static_cast<quint32>(c.start_block->value());
            }
        }
        const quint32 count = *counts[static_cast<size_t>(s)];
        run->starts << start;
        run->planned << (count >= start ? count - start + 1 : 0);
    }
    run->timer.start();
    download_all_run = std::move(run);
    visit->start_writing();
    continue_point.reset();
    ui->log_terminal->clear();

    kalvor::ops::DownloadRequest request;
    request.sensor = download_all_run->sensors.first();
    request.start_block = download_all_run->starts.first();
    request.device_id = *record.qv_device_vl_id;
    request.created_utc = clock_utc();
    request.block_attempts = download_status->retry_enabled() ? kalvor::ops::kRetryAttempts : 1;
    start_download(request);
}

void GUI_C::start_download(const kalvor::ops::DownloadRequest &request) {
    last_request = request;
    download_stop = false;
    download_block = 0;
    download_status->show_started();
    if (download_all_run) {
        QLabel *line = download_status->line;
        line->setText(QStringLiteral("Sensor %1 of %2 (%3): ")
                          .arg(download_all_run->index + 1)
                          .arg(download_all_run->sensors.size())
                          .arg(shown_name(request.sensor)) +
                      line->text());
    }
    runthread = QThread::create([this, request] { read_log_data(request, lent_line); });
    lent_line = port.lend(runthread);
    update_port_controls();
    runthread->start();
}

void GUI_C::show_download_progress(const kalvor::ops::DownloadProgress &p) {
    if (!download_all_run) {
        download_status->show_progress(p);
        return;
    }
    const DownloadAllRun &run = *download_all_run;
    kalvor::ops::DownloadProgress all = p;
    quint64 bytes_left = 0;
    const quint32 length = kalvor::sensor_info(p.sensor)->area.block_length;
    if (p.blocks_total > p.blocks_done) {
        bytes_left += quint64(p.blocks_total - p.blocks_done) * length;
    }
    quint32 later = 0;
    for (int i = run.index + 1; i < run.sensors.size(); ++i) {
        later += run.planned[i];
        bytes_left +=
            quint64(run.planned[i]) * kalvor::sensor_info(run.sensors[i])->area.block_length;
    }
    all.start_block = 1;
    all.blocks_total = run.blocks_before + p.blocks_total + later;
    all.count = all.blocks_total;
    all.blocks_done = run.blocks_before + p.blocks_done;
    all.bytes_saved = run.bytes_before + p.bytes_saved;
    all.elapsed_ms = run.timer.elapsed();
    all.remaining_ms = p.bytes_per_second > 0
                           ? static_cast<qint64>(double(bytes_left) * 1000.0 / p.bytes_per_second)
                           : -1;
    const bool figures = download_status->stop->isEnabled();
    download_status->show_progress(all);
    if (figures) {
        QLabel *line = download_status->line;
        const QString text = QStringLiteral("Sensor %1 of %2 (%3): ")
                                 .arg(run.index + 1)
                                 .arg(run.sensors.size())
                                 .arg(shown_name(p.sensor)) +
                             line->text();
        line->setText(text);
        line->setToolTip(text);
    }
}

bool GUI_C::after_download() {
    const kalvor::ops::DownloadResult &r = last_download;
    const int sensor = last_request.sensor;
    visit->download(last_request, r);
    if (r.failed && r.file_created && r.next_block > 0) {
        if (!continue_point || !download_all_run || continue_point->sensor == sensor) {
            continue_point = ContinuePoint{sensor, r.next_block, r.native_path};
        }
        for (const SensorControls &c : sensor_widgets) {
            if (c.sensor->number == sensor) {
                c.start_block->setValue(static_cast<int>(r.next_block));
            }
        }
    } else if (continue_point && continue_point->sensor == sensor) {
        continue_point.reset();
    }
    if (!download_all_run) {
        update_logger_menu();
        return false;
    }
    DownloadAllRun &run = *download_all_run;
    run.results << r;
    run.blocks_before += static_cast<quint32>(std::max(0, r.blocks_saved));
    run.bytes_before += r.file_bytes;
    ++run.index;
    const bool go_on =
        !r.stopped && !r.port_lost && !port.lost() && !close_after_download && !download_stop;
    if (go_on && run.index < run.sensors.size()) {
        kalvor::ops::DownloadRequest request;
        request.sensor = run.sensors[run.index];
        request.start_block = run.starts[run.index];
        request.device_id = last_request.device_id;
        request.created_utc = clock_utc();
        request.block_attempts = download_status->retry_enabled() ? kalvor::ops::kRetryAttempts : 1;
        start_download(request);
        return true;
    }
    QStringList parts;
    for (int i = 0; i < run.sensors.size(); ++i) {
        parts << (i < run.results.size()
                      ? sensor_result(run.sensors[i], run.starts[i], run.results[i])
                      : QStringLiteral("%1 not started").arg(shown_name(run.sensors[i])));
    }
    QString text = QStringLiteral("Download all: %1.").arg(parts.join(QStringLiteral("; ")));
    if (visit->writing() && !visit->path().isEmpty()) {
        text += QStringLiteral(" Visit record: %1").arg(QDir::toNativeSeparators(visit->path()));
    } else if (!visit->save_error().isEmpty()) {
        text += QStringLiteral(" The visit record could not be saved: %1").arg(visit->save_error());
    }
    download_all_run.reset();
    download_status->line->setText(text);
    download_status->line->setToolTip(text);
    emit download_status->outcome_shown(text);
    update_logger_menu();
    return false;
}

// ---- continue ----

void GUI_C::continue_download() {
    if (!continue_point || free_line() == nullptr || !record.qv_device_vl_id) {
        return;
    }
    kalvor::ops::DownloadRequest request;
    request.sensor = continue_point->sensor;
    request.start_block = continue_point->next_block;
    request.resume_path = continue_point->path;
    request.device_id = *record.qv_device_vl_id;
    request.created_utc = clock_utc();
    request.block_attempts = download_status->retry_enabled() ? kalvor::ops::kRetryAttempts : 1;
    ui->log_terminal->clear();
    start_download(request);
}

// ---- the visit ----

void GUI_C::visit_readout(const QDateTime &asked_utc) {
    const bool first = !visit->started();
    visit->readout(record, readout_device_time, asked_utc.toUTC(), QStringLiteral(KALVOR_VERSION));
    if (first && visit->started() && keep_record_action != nullptr &&
        keep_record_action->isChecked()) {
        visit->start_writing();
    }
    if (first && continue_point) {
        // Connected again after a download ended early: Start Block is where it goes on.
        for (const SensorControls &c : sensor_widgets) {
            if (c.sensor->number == continue_point->sensor) {
                c.start_block->setValue(static_cast<int>(continue_point->next_block));
            }
        }
    }
}

// ---- erase ----

void GUI_C::erase_downloaded_sensors() {
    erase_reporting(&GUI_C::erase_downloaded_now, QStringLiteral("Downloaded sensors"));
}

void GUI_C::erase_downloaded_now() {
    if (free_line() == nullptr) {
        return;
    }
    const QList<int> complete = kalvor::completely_downloaded(visit->ledger());
    if (complete.isEmpty()) {
        show_table_box("erase_downloaded_none", {}, QString(), this);
        return;
    }
    QList<int> staying;
    for (int s : kalvor::downloadable_sensors()) {
        if (!complete.contains(s)) {
            staying << s;
        }
    }
    if (!ask_table_box("erase_downloaded_question",
                       {shown_names(complete),
                        staying.isEmpty() ? QStringLiteral("none") : shown_names(staying)})) {
        return;
    }
    // The counts as they are now: blocks recorded since the download would be lost too.
    if (!Read_config()) {
        return;
    }
    const kalvor::BlockCounts counts = readout_counts(record);
    const bool recording = record.qv_logger_stateactive_standby == QStringLiteral("[1] Active");
    QStringList lost;
    for (int s : complete) {
        const kalvor::EraseCheck check = kalvor::check_erase(
            s, counts[static_cast<size_t>(s)], visit->ledger()[static_cast<size_t>(s)], recording);
        switch (check.verdict) {
        case kalvor::EraseVerdict::Safe:
            break;
        case kalvor::EraseVerdict::CountGrown:
            lost << box_message("erase_downloaded_grown",
                                {shown_name(s), QString::number(check.grown_by)});
            break;
        case kalvor::EraseVerdict::NotDownloaded:
            lost << box_message("erase_downloaded_not_downloaded",
                                {shown_name(s), QString::number(check.not_downloaded)});
            break;
        case kalvor::EraseVerdict::Recording:
            lost << box_message("erase_downloaded_recording", {shown_name(s)});
            break;
        case kalvor::EraseVerdict::CountUnknown:
            lost << box_message("erase_downloaded_count_unknown", {shown_name(s)});
            break;
        }
    }
    // The lost blocks, a line for each sensor, then the question.
    if (!lost.isEmpty() &&
        !ask_table_box("erase_downloaded_again", {lost.join(QLatin1Char('\n'))})) {
        return;
    }
    kalvor::Line *line = free_line();
    if (line == nullptr) {
        return;
    }
    exchange_io();
    const quint8 mask = kalvor::erase_mask_of(complete);
    const kalvor::ops::CommandResult result = kalvor::ops::erase(*line, mask);
    visit->erase(clock_utc(), mask, result.confirmed());
    if (handle_port_lost()) {
        return;
    }
    if (!result.confirmed()) {
        show_table_box("erase_downloaded_failed");
        return;
    }
    Read_config();
}

// ---- leaving the logger ----

bool GUI_C::confirm_leave() {
    QStringList wrong;
    if (record.qv_logger_stateactive_standby == QStringLiteral("[0] Standby")) {
        wrong << box_message("leave_standby");
    }
    if (config_changed) {
        wrong << box_message("leave_settings_unwritten");
    }
    for (auto it = incomplete_downloads.constBegin(); it != incomplete_downloads.constEnd(); ++it) {
        wrong << box_message("leave_download_incomplete",
                             {QLatin1String(kalvor::sensor_info(it.key())->long_name)});
    }
    // What is wrong, a line each, then the question.
    return wrong.isEmpty() || ask_table_box("leave_question", {wrong.join(QLatin1Char('\n'))});
}

bool GUI_C::confirm_deactivate() {
    // Any other caption, "Activate/Deactivate Drevis" too, switches recording off.
    if (ui->ss_logger->text() == QLatin1String("Activate Drevis")) {
        return true;
    }
    return ask_table_box("deactivate_question");
}
