// The Logger menu: "Download all sensors", "Erase downloaded sensors" and "Keep a visit
// record"; Continue in the status bar, after a download ended early; the questions before a
// logger is left in a state the user may not want. The visit engine (ops/visit.h) decides
// what is downloaded, continued and erased; this file asks the user and words the facts.
#include "app/presenters/logger_menu.h"

#include "app/presenters/download_run.h"
#include "app/presenters/download_status.h"
#include "app/session/fleet.h"
#include "app/session/tool_settings.h"
#include "app/words/box_texts.h"
#include "app/words/download_messages.h"
#include "app/words/visit_words.h"
#include "device/memory_map.h"
#include "device/visit_plan.h"
#include "kalvor_version.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

namespace {

const QString kKeepRecordKey = QStringLiteral("visit/keep_record");

} // namespace

LoggerMenu::LoggerMenu(Window &window, QWidget *window_widget, Fleet &fleet, DownloadRun &run,
                       DownloadStatus &status)
    : m_window(window), m_widget(window_widget), m_fleet(fleet), m_download(run), m_status(status) {
}

LoggerMenu::~LoggerMenu() = default;

// The Logger menu's entries, in their order.
QMenu *LoggerMenu::add_to(QMenuBar *bar, QStatusBar *status_bar) {
    QMenu *menu = bar->addMenu(QStringLiteral("Logger"));
    menu->setObjectName(QStringLiteral("menuLogger"));
    download_all_action = add_entry(menu, QStringLiteral("Download all sensors"),
                                    "actionDownloadAll", [this] { download_all(); });
    erase_downloaded_action =
        add_entry(menu, QStringLiteral("Erase downloaded sensors"), "actionEraseDownloaded",
                  [this] { m_window.erase_downloaded_reporting(); });
    menu->addSeparator();
    add_keep_record_entry(menu);
    add_continue_button(status_bar);
    return menu;
}

QAction *LoggerMenu::add_entry(QMenu *menu, const QString &text, const char *name,
                               const std::function<void()> &triggered) {
    QAction *action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, triggered);
    return action;
}

void LoggerMenu::add_keep_record_entry(QMenu *menu) {
    keep_record_action = menu->addAction(QStringLiteral("Keep a visit record"));
    keep_record_action->setObjectName(QStringLiteral("actionKeepVisitRecord"));
    keep_record_action->setCheckable(true);
    keep_record_action->setChecked(tool_settings().value(kKeepRecordKey, false).toBool());
    connect(keep_record_action, &QAction::toggled, this, [this](bool on) {
        tool_settings().setValue(kKeepRecordKey, on);
        if (on && !m_fleet.shown().line().running()) {
            m_fleet.shown().keep_record();
        }
    });
}

void LoggerMenu::add_continue_button(QStatusBar *status_bar) {
    if (continue_button == nullptr) {
        continue_button = new QPushButton(QStringLiteral("Continue"));
        continue_button->setObjectName(QStringLiteral("download_continue"));
        continue_button->setMaximumHeight(continue_button->fontMetrics().height() + 4);
        connect(continue_button, &QPushButton::clicked, this, [this] { continue_download(); });
    }
    // A permanent widget: a passing message of the status bar (the read-out's after a
    // reconnect) does not cover it. It outlives the window's rebuilds (detach).
    m_status_bar = status_bar;
    status_bar->addPermanentWidget(continue_button);
    continue_button->hide();
}

void LoggerMenu::detach() {
    if (continue_button != nullptr) {
        continue_button->setParent(nullptr);
    }
}

// What Continue would download now: the sensors an interrupted download of this logger
// left, planned on the last read-out's counts.
QList<kalvor::SensorPlan> LoggerMenu::continue_plan() const {
    QList<kalvor::SensorPlan> plan;
    const kalvor::ops::LoggerVisit *v = m_fleet.shown().visit();
    if (v == nullptr || m_fleet.shown().line().running()) {
        return plan;
    }
    const QList<int> sensors = m_fleet.shown().continue_sensors();
    bool any = false;
    for (const kalvor::SensorPlan &p : v->plan(kalvor::ops::counts_of(m_window.record()))) {
        if (sensors.contains(p.sensor)) {
            plan << p;
            any = any || p.to_fetch();
        }
    }
    return any ? plan : QList<kalvor::SensorPlan>();
}

void LoggerMenu::update() {
    const bool idle = m_window.port_idle();
    const bool can_download = idle && m_window.record().qv_device_vl_id.has_value();
    if (download_all_action != nullptr) {
        download_all_action->setEnabled(can_download);
        erase_downloaded_action->setEnabled(idle);
    }
    if (service_visit_action != nullptr) {
        service_visit_action->setEnabled(can_download);
    }
    if (continue_button != nullptr) {
        // Also after a lost line, once the same logger is connected again.
        continue_button->setVisible(m_window.record().qv_device_vl_id.has_value() &&
                                    !continue_plan().isEmpty());
    }
}

// ---- download all and continue ----

void LoggerMenu::download_all() {
    kalvor::ops::LoggerVisit *v = m_fleet.shown().visit();
    if (!m_window.line_free() || v == nullptr || m_run) {
        return;
    }
    // Blocks recorded during the download would be in no file, and the sensors could not be
    // erased safely afterwards: a recording logger (or one whose state was not read) is
    // offered a stop first.
    const kalvor::DeviceRecord &record = m_window.record();
    if (kalvor::ops::recording_of(record) != false) {
        const QMessageBox::StandardButton answer = m_window.ask_table_box3(
            kalvor::ops::recording_of(record).has_value() ? "download_all_recording"
                                                          : "download_all_recording_unknown");
        if (answer == QMessageBox::Cancel) {
            return;
        }
        if (answer == QMessageBox::Yes) {
            m_window.switch_recording(false);
            if (m_fleet.shown().visit() != v || !m_window.line_free()) {
                return; // the line or the logger changed meanwhile
            }
        }
    }
    const QList<kalvor::SensorPlan> plan =
        v->plan(kalvor::ops::counts_of(m_window.record()), m_window.start_blocks());
    run_downloads(plan);
}

void LoggerMenu::continue_download() {
    const QList<kalvor::SensorPlan> plan = continue_plan();
    if (plan.isEmpty() || !m_window.line_free()) {
        return;
    }
    run_downloads(plan);
}

void LoggerMenu::run_downloads(const QList<kalvor::SensorPlan> &plan) {
    bool any = false;
    for (const kalvor::SensorPlan &p : plan) {
        any = any || p.to_fetch();
    }
    if (!any) {
        m_status_bar->showMessage(
            QStringLiteral("Nothing to download: every sensor with data is complete in this "
                           "visit's files."));
        return;
    }
    auto run = std::make_unique<Run>();
    run->plan = plan;
    run->attempts = m_status.retry_enabled() ? kalvor::ops::kRetryAttempts : 1;
    m_run = std::move(run);
    m_fleet.shown().keep_record();
    m_window.clear_log();
    m_download.begin();
    kalvor::ops::LoggerVisit *v = m_fleet.shown().visit();
    Run *r = m_run.get();
    const QString folder = m_fleet.shown().files_folder();
    const std::function<QDateTime()> clock = m_window.clock();
    // The session's thread runs the downloads; the window does not touch the visit until
    // they have ended.
    m_fleet.shown().start_window_job([this, v, r, folder, clock](kalvor::Line &line) {
        kalvor::ops::DownloadSetup setup;
        setup.folder = folder;
        setup.block_attempts = r->attempts;
        setup.clock_utc = clock;
        r->runs = v->download(line, r->plan, setup, m_download.visit_hooks());
    });
    m_window.update_controls();
}

SensorPlace LoggerMenu::place_of(const kalvor::ops::DownloadProgress &p, int index,
                                 int total) const {
    SensorPlace place;
    if (m_run && total > 1) {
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
            for (const kalvor::SensorPlan &plan : m_run->plan) {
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
    return place;
}

// The end of a download of several sensors (Download all, Continue), in the GUI thread.
void LoggerMenu::finish_downloads() {
    Run &run = *m_run;
    QStringList parts;
    const kalvor::ops::SensorRun *last = nullptr;
    for (const kalvor::ops::SensorRun &r : run.runs) {
        parts << sensor_result(r);
        if (r.started) {
            last = &r;
        }
    }
    m_fleet.shown().set_continue_sensors(kalvor::ops::sensors_left(run.runs));
    if (last != nullptr) {
        m_download.last_result = last->result;
        m_download.last_request = last->request;
        m_status.show_outcome(last->result, last->request.start_block);
    }
    QString text = QStringLiteral("Download all: %1.").arg(parts.join(QStringLiteral("; ")));
    if (m_fleet.shown().writing() && !m_fleet.shown().record_path().isEmpty() &&
        m_fleet.shown().save_error().isEmpty()) {
        text += QStringLiteral(" Visit record: %1")
                    .arg(QDir::toNativeSeparators(m_fleet.shown().record_path()));
    } else if (!m_fleet.shown().save_error().isEmpty()) {
        text += QStringLiteral(" The visit record could not be saved: %1")
                    .arg(m_fleet.shown().save_error());
    }
    m_run.reset();
    m_status.line->setText(text);
    m_status.line->setToolTip(text);
    emit m_status.outcome_shown(text);
    update();
}

void LoggerMenu::note_download(const kalvor::ops::DownloadRequest &request,
                               const kalvor::ops::DownloadResult &result) {
    if (kalvor::ops::LoggerVisit *v = m_fleet.shown().visit()) {
        v->note_download(request, result);
        // A download that ended early is what Continue finishes; one that reached its
        // count leaves nothing of its sensor to continue.
        QList<int> left = m_fleet.shown().continue_sensors();
        left.removeAll(request.sensor);
        if (result.failed && result.file_created && result.next_block > 0) {
            left << request.sensor;
        }
        m_fleet.shown().set_continue_sensors(left);
    }
    update();
}

// ---- the visit ----

void LoggerMenu::readout(const QDateTime &asked_utc) {
    if (m_fleet.shown().readout(m_window.record(), m_window.readout_device_time(),
                                asked_utc.toUTC(), QStringLiteral(KALVOR_VERSION)) &&
        keep_record_action != nullptr && keep_record_action->isChecked()) {
        m_fleet.shown().keep_record();
    }
}

// ---- erase ----

void LoggerMenu::erase_downloaded_now() {
    kalvor::ops::LoggerVisit *v = m_fleet.shown().visit();
    if (!m_window.line_free() || v == nullptr) {
        return;
    }
    const QString id = v->device_id();
    // Judged first on the last read-out: what goes, what stays and why. The user is warned
    // below before a sensor goes that the safe rule would keep.
    const kalvor::DeviceRecord &record = m_window.record();
    const kalvor::ops::EraseRule rule = kalvor::ops::EraseRule::AnywayAfterWarning;
    const kalvor::ops::EraseJudgement before = v->judge_erase_on(
        record, kalvor::ops::counts_of(record), kalvor::ops::recording_of(record), rule);
    const QList<int> chosen = before.let_go();
    const QStringList staying = erase_stay_reasons(kalvor::ops::staying_on_logger(before));
    if (chosen.isEmpty()) {
        // What this visit erased already (a service visit, an earlier erase) is said as such.
        const QList<int> erased = v->erased();
        if (!erased.isEmpty()) {
            if (staying.isEmpty()) {
                m_window.show_table_box("erase_downloaded_already", {shown_names(erased)},
                                        m_widget);
            } else {
                m_window.show_table_box("erase_downloaded_already_why",
                                        {shown_names(erased), staying.join(QLatin1Char('\n'))},
                                        m_widget);
            }
        } else if (staying.isEmpty()) {
            m_window.show_table_box("erase_downloaded_none", {}, m_widget);
        } else {
            m_window.show_table_box("erase_downloaded_none_why", {staying.join(QLatin1Char('\n'))},
                                    m_widget);
        }
        return;
    }
    if (!m_window.ask_table_box(
            "erase_downloaded_question",
            {shown_names(chosen), staying.isEmpty()
                                      ? QStringLiteral("none")
                                      : QLatin1Char('\n') + staying.join(QLatin1Char('\n'))})) {
        return;
    }
    // The counts as they are now: blocks recorded since the download would be lost too.
    if (!m_window.read_out()) {
        return;
    }
    v = m_fleet.shown().visit();
    if (v == nullptr || v->device_id() != id) {
        m_window.show_table_box(
            "erase_downloaded_other_logger",
            {m_window.record().qv_device_vl_id.value_or(QStringLiteral("?")), id}, nullptr);
        return;
    }
    const kalvor::ops::EraseJudgement now =
        v->judge_erase_on(m_window.record(), kalvor::ops::counts_of(m_window.record()),
                          kalvor::ops::recording_of(m_window.record()), rule);
    QList<int> erase;
    QStringList lost;
    for (int s : chosen) {
        const kalvor::EraseCheck *c = now.check(s);
        if (c == nullptr || c->count == 0) {
            continue;
        }
        if (now.safe.contains(s)) {
            erase << s;
        } else {
            // Its newer blocks go with it (anyway), or what was safe a moment ago is not any
            // more and it stays: either way, with its reason.
            if (now.anyway.contains(s)) {
                erase << s;
            }
            lost << erase_stay_reason(*c);
        }
    }
    // The lost blocks, a line for each sensor, then the question.
    if (!lost.isEmpty() &&
        !m_window.ask_table_box("erase_downloaded_again", {lost.join(QLatin1Char('\n'))})) {
        return;
    }
    if (!m_window.line_free() || erase.isEmpty()) {
        return;
    }
    kalvor::ops::Step step;
    const std::function<QDateTime()> clock = m_window.clock();
    m_window.exchange(
        [&](kalvor::Line &line) { step = v->erase(line, kalvor::erase_mask_of(erase), clock); });
    if (step.outcome == kalvor::ops::StepOutcome::RecordFailed) {
        m_window.show_table_box("record_failed_not_sent", {m_fleet.shown().save_error()}, nullptr);
        return;
    }
    if (m_window.port_lost()) {
        return;
    }
    if (!step.result.confirmed()) {
        m_window.show_table_box("erase_downloaded_failed", {}, nullptr);
        return;
    }
    m_window.read_out();
}

// ---- leaving the logger ----

bool LoggerMenu::confirm_leave() {
    QStringList wrong;
    if (kalvor::ops::recording_of(m_window.record()) == false) {
        wrong << box_message("leave_standby");
    }
    if (m_window.settings_unwritten()) {
        wrong << box_message("leave_settings_unwritten");
    }
    if (const kalvor::ops::LoggerVisit *v = m_fleet.shown().visit()) {
        for (int s : kalvor::downloadable_sensors()) {
            const kalvor::SensorLedger &l = v->sensor(s);
            if (l.last_download_incomplete && !l.file.isEmpty()) {
                wrong << box_message("leave_download_incomplete",
                                     {QLatin1String(kalvor::sensor_info(s)->long_name)});
            }
        }
    }
    // What is wrong, a line each, then the question.
    return wrong.isEmpty() ||
           m_window.ask_table_box("leave_question", {wrong.join(QLatin1Char('\n'))});
}

bool LoggerMenu::confirm_deactivate(const QString &caption) {
    // Any other caption, "Activate/Deactivate Drevis" too, switches recording off.
    if (caption == QLatin1String("Activate Drevis")) {
        return true;
    }
    return m_window.ask_table_box("deactivate_question", {});
}

bool LoggerMenu::confirm_erase_after_incomplete_download(quint8 mask) {
    const kalvor::ops::LoggerVisit *v = m_fleet.shown().visit();
    if (v == nullptr) {
        return true;
    }
    const kalvor::BlockCounts counts = kalvor::ops::counts_of(m_window.record());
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
    return m_window.ask_table_box("erase_anyway", {lines.join(QLatin1Char('\n'))});
}
