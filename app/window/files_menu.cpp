// The window's own entries of the Logger menu: "Service visit…" (presenters/service_visit.h), where
// the files go ("Data folder…", "One folder per logger and day"), "Find loggers on the ports"
// (port_finding.cpp) and "Visit history…" over the data folder.
#include "app/window/Kalvor_Logger_com_Tool.h"

#include "app/presenters/download_run.h"
#include "app/presenters/download_status.h"
#include "app/presenters/logger_menu.h"
#include "app/presenters/loggers_panel.h"
#include "app/presenters/service_visit.h"
#include "app/presenters/visit_history_window.h"
#include "app/session/fleet.h"
#include "app/session/tool_settings.h"
#include "device/data_file.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QStatusBar>

namespace {

const QString kDataFolderKey = QStringLiteral("files/folder");
const QString kByLoggerKey = QStringLiteral("files/by_logger");

} // namespace

// The record files of the visits that go on now: the connected logger's, and those of the
// Loggers panel's rows whose logger is still connected there.
QStringList GUI_C::open_visit_records() {
    return fleet->open_records();
}

void GUI_C::add_window_menu_entries(QMenu *menu) {
    add_service_visit_entry(menu);
    add_loggers_panel_action(menu);
    menu->addSeparator();
    add_files_menu_items(menu);
    menu->addSeparator();
    add_port_finding(menu);
    menu->addSeparator();
    // The history of every visit recorded under the data folder, one folder per logger and
    // day included.
    QAction *history = menu->addAction(QStringLiteral("Visit history\u2026"));
    history->setObjectName(QStringLiteral("actionVisitHistory"));
    connect(history, &QAction::triggered, this, [this] {
        show_visit_history(this, data_folder(), [this] { return open_visit_records(); });
    });
}

// Data folder… and One folder per logger and day: both remembered; the visit keeper puts
// the files where they say from the next file on.
// Logger > Service visit…, after the menu's own downloads and erase: before its first
// separator. The menu is built again with the window; the flow, and a visit under way, stay.
void GUI_C::add_service_visit_entry(QMenu *menu) {
    QAction *before = nullptr;
    for (QAction *a : menu->actions()) {
        if (a->isSeparator()) {
            before = a;
            break;
        }
    }
    auto *action = new QAction(QStringLiteral("Service visit\u2026"), menu);
    action->setObjectName(QStringLiteral("actionServiceVisit"));
    menu->insertAction(before, action);
    connect(action, &QAction::triggered, this, [this] { start_service_visit(); });
    logger_menu->service_visit_action = action;
}

void GUI_C::start_service_visit() {
    if (!line_free() || logger().visit() == nullptr || service_visit->running()) {
        return;
    }
    ServiceVisitFlow::Choices c;
    c.info_file = ui->gen_files->isChecked();
    if (config_changed) {
        // A setting the last read-out did not deliver is never written from what a box shows.
        c.settings_held = !unread_settings.isEmpty();
        if (unread_settings.isEmpty()) {
            c.settings = settings_in_window();
        }
    }
    c.block_attempts = download_status->retry_enabled() ? kalvor::ops::kRetryAttempts : 1;
    c.clock_utc = clock_utc;
    download_run->begin();
    c.hooks = download_run->visit_hooks();
    service_visit->start(logger(), c);
}

void GUI_C::follow_service_visit() {
    ServiceVisitFlow *flow = service_visit;
    connect(flow, &ServiceVisitFlow::said, this, [this](const QString &text) {
        if (text.isEmpty()) {
            statusBar()->clearMessage();
        } else {
            statusBar()->showMessage(text);
        }
    });
    connect(flow, &ServiceVisitFlow::busy_changed, this, [this] { update_port_controls(); });
    connect(flow, &ServiceVisitFlow::info_file_written, this,
            [this](const QString &path) { info_file_written = path; });
    connect(flow, &ServiceVisitFlow::not_begun, this, [this](bool answered) {
        if (!handle_port_lost() && answered) {
            Read_config(); // the window shows the logger that answers
        }
    });
    connect(flow, &ServiceVisitFlow::steps_ended, this, [this, flow] {
        // The logger as it left, or that its port went away; then the outcome and checklist.
        const bool closing = close_after_download; // the window closes once this has ended
        if (!closing && !handle_port_lost() && line_free()) {
            Read_config();
        }
        flow->conclude(closing);
    });
    connect(flow, &ServiceVisitFlow::finished, this, [this] {
        update_port_controls();
        if (close_after_download && !download_running()) {
            close();
        }
    });
}

void GUI_C::add_files_menu_items(QMenu *menu) {
    data_folder_action = menu->addAction(QStringLiteral("Data folder\u2026"));
    data_folder_action->setObjectName(QStringLiteral("actionDataFolder"));
    connect(data_folder_action, &QAction::triggered, this, [this] {
        const QString chosen = choose_folder(data_folder());
        if (chosen.isEmpty()) {
            return;
        }
        const QString folder =
            QDir::cleanPath(QDir(QDir::fromNativeSeparators(chosen)).absolutePath());
        tool_settings().setValue(kDataFolderKey, folder);
        apply_files_settings();
        statusBar()->showMessage(
            QStringLiteral("Data folder: %1").arg(QDir::toNativeSeparators(folder)));
    });
    by_logger_action = menu->addAction(QStringLiteral("One folder per logger and day"));
    by_logger_action->setObjectName(QStringLiteral("actionFolderPerLogger"));
    by_logger_action->setCheckable(true);
    by_logger_action->setChecked(tool_settings().value(kByLoggerKey, false).toBool());
    connect(by_logger_action, &QAction::toggled, this, [this](bool on) {
        tool_settings().setValue(kByLoggerKey, on);
        apply_files_settings();
    });
    apply_files_settings();
}

QString GUI_C::data_folder() const {
    const QString chosen = tool_settings().value(kDataFolderKey).toString();
    return chosen.isEmpty() ? kalvor::documents_folder() : chosen;
}

void GUI_C::apply_files_settings() {
    FilePlace files;
    files.folder = tool_settings().value(kDataFolderKey).toString();
    files.by_logger = by_logger_action != nullptr && by_logger_action->isChecked();
    fleet->set_files(files);
    if (data_folder_action != nullptr) {
        const QString shown = data_folder();
        data_folder_action->setStatusTip(
            shown.isEmpty() ? QString()
                            : QStringLiteral("Now: %1").arg(QDir::toNativeSeparators(shown)));
    }
}
