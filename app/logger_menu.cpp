// The Logger menu: "Download all sensors", "Erase downloaded sensors" and "Keep a visit
// record"; Continue in the status bar, after a download ended early; the questions before a
// logger is left in a state the user may not want. The visit engine (ops/visit.h) decides
// what is downloaded, continued and erased; this file asks the user and words the facts.
#include "app/Kalvor_Logger_com_Tool.h"

#include "app/box_texts.h"
#include "app/download_messages.h"
#include "app/download_status.h"
#include "app/visit_keeper.h"
#include "device/memory_map.h"
#include "device/visit_plan.h"
#include "kalvor_version.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>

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
QString sensor_result(const kalvor::ops::SensorRun &run) {
    using kalvor::ops::SensorOutcome;
    const QString name = shown_name(run.plan.sensor);
    switch (run.outcome) {
    case SensorOutcome::Complete:
        return QStringLiteral("%1 complete (%2 block(s))").arg(name).arg(run.result.blocks_saved);
    case SensorOutcome::AlreadyComplete:
        return QStringLiteral("%1 already complete in this visit's files").arg(name);
    case SensorOutcome::NoData:
        return QStringLiteral("%1 no data").arg(name);
    case SensorOutcome::Incomplete:
    case SensorOutcome::Stopped:
        return QStringLiteral("%1 %2, continue from block %3")
            .arg(name, run.outcome == SensorOutcome::Stopped ? QStringLiteral("stopped")
                                                             : QStringLiteral("incomplete"))
            .arg(run.next_block);
    case SensorOutcome::Failed:
        return QStringLiteral("%1 failed").arg(name);
    case SensorOutcome::NotStarted:
        return QStringLiteral("%1 not started").arg(name);
    case SensorOutcome::CountUnknown:
        return QStringLiteral("%1 not judged (its block count was not read)").arg(name);
    }
    return name;
}

// Why a sensor stays on the logger, as a line of a box: the sensor, then the reason.
QString stay_reason(const kalvor::EraseCheck &c) {
    const QString name = shown_name(c.sensor);
    switch (c.verdict) {
    case kalvor::EraseVerdict::Safe:
        break;
    case kalvor::EraseVerdict::CountGrown:
        return box_message("erase_downloaded_grown", {name, QString::number(c.grown_by)});
    case kalvor::EraseVerdict::NotDownloaded:
        return box_message("erase_downloaded_not_downloaded",
                           {name, QString::number(c.first_missing), QString::number(c.last_missing),
                            QString::number(c.count)});
    case kalvor::EraseVerdict::CountFell:
        return box_message("erase_downloaded_count_fell",
                           {name, QString::number(c.count), QString::number(c.count_before)});
    case kalvor::EraseVerdict::Recording:
        return box_message("erase_downloaded_recording", {name});
    case kalvor::EraseVerdict::CountUnknown:
        return box_message("erase_downloaded_count_unknown", {name});
    }
    return name;
}

// Whether the user may still erase a sensor whose check failed, after a warning: only when
// every block it had at its download is in a file and only newer blocks would be lost.
bool may_erase_anyway(const kalvor::EraseCheck &c) {
    return c.verdict == kalvor::EraseVerdict::CountGrown ||
           c.verdict == kalvor::EraseVerdict::Recording;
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
        if (on && !download_running()) {
            visit->start_writing();
        }
    });
    add_loggers_panel_action(menu);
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

// What Continue would download now: the sensors an interrupted download of this logger
// left, planned on the last read-out's counts.
QList<kalvor::SensorPlan> GUI_C::continue_plan() const {
    QList<kalvor::SensorPlan> plan;
    const kalvor::ops::LoggerVisit *v = visit->current();
    if (v == nullptr || download_running()) {
        return plan;
    }
    const QList<int> sensors = visit->continue_sensors();
    bool any = false;
    for (const kalvor::SensorPlan &p : v->plan(readout_counts(record))) {
        if (sensors.contains(p.sensor)) {
            plan << p;
            any = any || p.to_fetch();
        }
    }
    return any ? plan : QList<kalvor::SensorPlan>();
}

void GUI_C::update_logger_menu() {
    const bool idle =
        Status == QLatin1String("Connected") && session.is_open() && !download_running() && !busy;
    const bool can_download = idle && record.qv_device_vl_id.has_value();
    if (download_all_action != nullptr) {
        download_all_action->setEnabled(can_download);
        erase_downloaded_action->setEnabled(idle);
    }
    if (continue_button != nullptr) {
        // Also after a lost line, once the same logger is connected again.
        continue_button->setVisible(record.qv_device_vl_id.has_value() &&
                                    !continue_plan().isEmpty());
    }
}

// ---- download all and continue ----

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

void GUI_C::download_all() {
    kalvor::ops::LoggerVisit *v = visit->current();
    if (!line_free() || v == nullptr || download_all_run) {
        return;
    }
    // Blocks recorded during the download would be in no file, and the sensors could not be
    // erased safely afterwards: a recording logger (or one whose state was not read) is
    // offered a stop first.
    if (kalvor::ops::recording_of(record) != false) {
        const QMessageBox::StandardButton answer = ask_table_box3(
            kalvor::ops::recording_of(record).has_value() ? "download_all_recording"
                                                          : "download_all_recording_unknown");
        if (answer == QMessageBox::Cancel) {
            return;
        }
        if (answer == QMessageBox::Yes) {
            recording_reporting(false);
            if (visit->current() != v || !line_free()) {
                return; // the line or the logger changed meanwhile
            }
        }
    }
    const QList<kalvor::SensorPlan> plan = v->plan(readout_counts(record), start_blocks());
    run_visit_downloads(plan);
}

void GUI_C::continue_download() {
    const QList<kalvor::SensorPlan> plan = continue_plan();
    if (plan.isEmpty() || !line_free()) {
        return;
    }
    run_visit_downloads(plan);
}

void GUI_C::run_visit_downloads(const QList<kalvor::SensorPlan> &plan) {
    bool any = false;
    QStringList skipped;
    for (const kalvor::SensorPlan &p : plan) {
        any = any || p.to_fetch();
    }
    if (!any) {
        statusBar()->showMessage(
            QStringLiteral("Nothing to download: every sensor with data is complete in this "
                           "visit's files."));
        return;
    }
    auto run = std::make_unique<DownloadAllRun>();
    run->plan = plan;
    run->attempts = download_status->retry_enabled() ? kalvor::ops::kRetryAttempts : 1;
    download_all_run = std::move(run);
    visit->start_writing();
    ui->log_terminal->clear();
    download_stop = false;
    download_block = 0;
    download_status->show_started();
    kalvor::ops::LoggerVisit *v = visit->current();
    DownloadAllRun *r = download_all_run.get();
    const QString folder = visit->folder;
    // The session's thread runs the downloads; the window does not touch the visit until
    // they have ended.
    session.start([this, v, r, folder](kalvor::Line &line) {
        kalvor::ops::DownloadSetup setup;
        setup.folder = folder;
        setup.block_attempts = r->attempts;
        setup.clock_utc = clock_utc;
        kalvor::ops::VisitHooks hooks;
        hooks.stop = &download_stop;
        hooks.block_in_progress = &download_block;
        hooks.event = [this](const kalvor::ops::DownloadEvent &e,
                             const kalvor::ops::DownloadRequest &request) {
            log_download_event(e, request);
        };
        hooks.progress = [this](const kalvor::ops::DownloadProgress &p, int index, int total) {
            hand_over_progress(p, index, total);
        };
        r->runs = v->download(line, r->plan, setup, hooks);
    });
    update_port_controls();
}

void GUI_C::show_download_progress(const kalvor::ops::DownloadProgress &p, int index, int total) {
    SensorPlace place;
    if (download_all_run && total > 1) {
        place.index = index;
        place.total = total;
        // The time left for every sensor of the run: this one's bytes left and those of the
        // sensors after it, at this one's rate.
        if (p.bytes_per_second > 0) {
            double bytes_left = 0;
            if (p.blocks_total > p.blocks_done) {
                bytes_left += double(p.blocks_total - p.blocks_done) * p.block_length;
            }
            int fetched = 0;
            for (const kalvor::SensorPlan &plan : download_all_run->plan) {
                if (!plan.to_fetch()) {
                    continue;
                }
                if (fetched++ > index && plan.count >= plan.from) {
                    bytes_left += double(plan.count - plan.from + 1) *
                                  kalvor::sensor_info(plan.sensor)->area.block_length;
                }
            }
            place.remaining_all_ms = static_cast<qint64>(bytes_left * 1000.0 / p.bytes_per_second);
        }
    }
    download_status->show_progress(p, place);
}

// The end of a download of several sensors (Download all, Continue), in the GUI thread.
void GUI_C::finish_visit_downloads() {
    DownloadAllRun &run = *download_all_run;
    QStringList parts;
    QList<int> left;
    const kalvor::ops::SensorRun *last = nullptr;
    for (const kalvor::ops::SensorRun &r : run.runs) {
        parts << sensor_result(r);
        if (r.started) {
            last = &r;
        }
        switch (r.outcome) {
        case kalvor::ops::SensorOutcome::Incomplete:
        case kalvor::ops::SensorOutcome::Stopped:
        case kalvor::ops::SensorOutcome::NotStarted:
        case kalvor::ops::SensorOutcome::Failed:
            left << r.plan.sensor;
            break;
        default:
            break;
        }
    }
    visit->set_continue_sensors(left);
    if (last != nullptr) {
        last_download = last->result;
        last_request = last->request;
        download_status->show_outcome(last->result, last->request.start_block);
    }
    QString text = QStringLiteral("Download all: %1.").arg(parts.join(QStringLiteral("; ")));
    if (visit->writing() && !visit->path().isEmpty() && visit->save_error().isEmpty()) {
        text += QStringLiteral(" Visit record: %1").arg(QDir::toNativeSeparators(visit->path()));
    } else if (!visit->save_error().isEmpty()) {
        text += QStringLiteral(" The visit record could not be saved: %1").arg(visit->save_error());
    }
    download_all_run.reset();
    download_status->line->setText(text);
    download_status->line->setToolTip(text);
    emit download_status->outcome_shown(text);
    update_logger_menu();
}

// ---- the visit ----

void GUI_C::visit_readout(const QDateTime &asked_utc) {
    if (visit->readout(record, readout_device_time, asked_utc.toUTC(),
                       QStringLiteral(KALVOR_VERSION)) &&
        keep_record_action != nullptr && keep_record_action->isChecked()) {
        visit->start_writing();
    }
}

// ---- erase ----

void GUI_C::erase_downloaded_sensors() {
    erase_reporting(&GUI_C::erase_downloaded_now, QStringLiteral("Downloaded sensors"));
}

void GUI_C::erase_downloaded_now() {
    kalvor::ops::LoggerVisit *v = visit->current();
    if (!line_free() || v == nullptr) {
        return;
    }
    const QString id = v->device_id();
    // Judged first on the last read-out: what goes, what stays and why.
    kalvor::ops::EraseJudgement before =
        v->judge_erase_on(record, readout_counts(record), kalvor::ops::recording_of(record));
    QList<int> chosen;
    QStringList staying;
    for (const kalvor::EraseCheck &c : before.checks) {
        const kalvor::SensorLedger &l = v->sensor(c.sensor);
        const bool downloaded = l.complete() && !l.blocks.empty();
        if (c.count > 0 && (c.safe() || (downloaded && may_erase_anyway(c)))) {
            chosen << c.sensor;
        } else if (c.count > 0 || c.verdict == kalvor::EraseVerdict::CountUnknown) {
            staying << stay_reason(c);
        }
    }
    if (chosen.isEmpty()) {
        if (staying.isEmpty()) {
            show_table_box("erase_downloaded_none", {}, QString(), this);
        } else {
            show_table_box("erase_downloaded_none_why", {staying.join(QLatin1Char('\n'))},
                           QString(), this);
        }
        return;
    }
    if (!ask_table_box("erase_downloaded_question",
                       {shown_names(chosen),
                        staying.isEmpty() ? QStringLiteral("none")
                                          : QLatin1Char('\n') + staying.join(QLatin1Char('\n'))})) {
        return;
    }
    // The counts as they are now: blocks recorded since the download would be lost too.
    if (!Read_config()) {
        return;
    }
    v = visit->current();
    if (v == nullptr || v->device_id() != id) {
        show_table_box("erase_downloaded_other_logger",
                       {record.qv_device_vl_id.value_or(QStringLiteral("?")), id});
        return;
    }
    const kalvor::ops::EraseJudgement now =
        v->judge_erase_on(record, readout_counts(record), kalvor::ops::recording_of(record));
    QList<int> erase;
    QStringList lost;
    for (int s : chosen) {
        const kalvor::EraseCheck *c = now.check(s);
        if (c == nullptr || c->count == 0) {
            continue;
        }
        if (c->safe()) {
            erase << s;
        } else if (may_erase_anyway(*c)) {
            erase << s;
            lost << stay_reason(*c);
        } else {
            // What was safe a moment ago is not any more: it stays, with its reason.
            lost << stay_reason(*c);
        }
    }
    // The lost blocks, a line for each sensor, then the question.
    if (!lost.isEmpty() &&
        !ask_table_box("erase_downloaded_again", {lost.join(QLatin1Char('\n'))})) {
        return;
    }
    for (int s : chosen) {
        const kalvor::EraseCheck *c = now.check(s);
        if (c != nullptr && !c->safe() && !may_erase_anyway(*c)) {
            erase.removeAll(s);
        }
    }
    if (!line_free() || erase.isEmpty()) {
        return;
    }
    exchange_io();
    kalvor::ops::Step step;
    exchange_on_line([&](kalvor::Line &line) {
        step = v->erase(line, kalvor::erase_mask_of(erase), clock_utc);
    });
    if (step.outcome == kalvor::ops::StepOutcome::RecordFailed) {
        show_table_box("record_failed_not_sent", {visit->save_error()});
        return;
    }
    if (handle_port_lost()) {
        return;
    }
    if (!step.result.confirmed()) {
        show_table_box("erase_downloaded_failed");
        return;
    }
    Read_config();
}

// ---- leaving the logger ----

bool GUI_C::confirm_leave() {
    QStringList wrong;
    if (kalvor::ops::recording_of(record) == false) {
        wrong << box_message("leave_standby");
    }
    if (config_changed) {
        wrong << box_message("leave_settings_unwritten");
    }
    if (const kalvor::ops::LoggerVisit *v = visit->current()) {
        for (int s : kalvor::downloadable_sensors()) {
            const kalvor::SensorLedger &l = v->sensor(s);
            if (l.last_download_incomplete && !l.file.isEmpty()) {
                wrong << box_message("leave_download_incomplete",
                                     {QLatin1String(kalvor::sensor_info(s)->long_name)});
            }
        }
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

// Before an erase of the sensors in `mask` with an erase button: the blocks on the logger
// that no file of this visit holds, a line for each sensor with the reason. True to go on.
bool GUI_C::confirm_erase_after_incomplete_download(quint8 mask) {
    const kalvor::ops::LoggerVisit *v = visit->current();
    if (v == nullptr) {
        return true;
    }
    const kalvor::BlockCounts counts = readout_counts(record);
    QStringList lines;
    for (int s : kalvor::downloadable_sensors()) {
        const kalvor::SensorInfo *info = kalvor::sensor_info(s);
        if ((info->bit & mask) == 0) {
            continue;
        }
        const kalvor::EraseCheck check =
            kalvor::check_erase(s, counts[static_cast<size_t>(s)], v->sensor(s), false);
        if (check.verdict == kalvor::EraseVerdict::NotDownloaded) {
            const bool one_run =
                check.not_downloaded == check.last_missing - check.first_missing + 1;
            lines << box_message(one_run ? "erase_anyway_not_downloaded"
                                         : "erase_anyway_not_downloaded_runs",
                                 {QLatin1String(info->shown), QString::number(check.first_missing),
                                  QString::number(check.last_missing), QString::number(check.count),
                                  QString::number(check.not_downloaded)});
        }
    }
    if (lines.isEmpty()) {
        return true;
    }
    return ask_table_box("erase_anyway", {lines.join(QLatin1Char('\n'))});
}
