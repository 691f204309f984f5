// The window's own entries of the Logger menu: "Service visit…" (service_visit.cpp), where the
// files go ("Data folder…", "One folder per logger and day"), "Find loggers on the ports"
// (port_finding.cpp) and "Visit history…" over the data folder.
#include "app/Kalvor_Logger_com_Tool.h"

#include "app/logger_menu.h"
#include "app/loggers_panel.h"
#include "app/service_visit.h"
#include "app/session/fleet.h"
#include "app/tool_settings.h"
#include "app/visit_history_window.h"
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
    add_service_visit(*this, menu);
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
    fleet->files.folder = tool_settings().value(kDataFolderKey).toString();
    fleet->files.by_logger = by_logger_action != nullptr && by_logger_action->isChecked();
    if (data_folder_action != nullptr) {
        const QString shown = data_folder();
        data_folder_action->setStatusTip(
            shown.isEmpty() ? QString()
                            : QStringLiteral("Now: %1").arg(QDir::toNativeSeparators(shown)));
    }
}
