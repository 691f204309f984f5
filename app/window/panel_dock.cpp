// Logger > Loggers panel: the panel in a dock beside the window, growing the window to the
// right; a logger chosen in it is shown in the window, its session handed over.
#include "app/presenters/download_status.h"
#include "app/presenters/logger_menu.h"
#include "app/presenters/loggers_panel.h"
#include "app/session/tool_settings.h"
#include "app/window/Kalvor_Logger_com_Tool.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <algorithm>

namespace {

const QString kPanelKey = QStringLiteral("window/loggers_panel");
// The dock's note of the window's content width when it gave way to the panel (else 0).
const char *const kGaveWay = "kalvor_content_width";

} // namespace

void GUI_C::give_fleet_choices() {
    fleet->clock_utc = clock_utc; // the sessions' threads keep a clock of their own
    fleet->keep_record =
        logger_menu->keep_record_action != nullptr && logger_menu->keep_record_action->isChecked();
    fleet->block_attempts = download_status->retry_enabled() ? kalvor::ops::kRetryAttempts : 1;
    fleet->info_file = ui->gen_files->isChecked();
}

QString GUI_C::port_in_use() const {
    return is_connected() ? connected_port : QString();
}

bool GUI_C::show_logger_on(const QString &port) {
    if (download_running() || busy || loggers_panel == nullptr || loggers_panel->busy()) {
        return false;
    }
    if (is_connected()) {
        if (connected_port == port) {
            return true;
        }
        if (!logger_menu->confirm_leave()) {
            return false;
        }
        connect_disconnect();
    }
    // The panel's session goes to the window as it is, its port open; its visit goes on
    // there, and Continue finishes what the panel left.
    LoggerSession *row = fleet->row(port);
    if (row == nullptr || row->activity != SessionActivity::Idle) {
        return false;
    }
    row->set_continue_sensors(kalvor::ops::sensors_left(row->last.runs));
    refresh_coms();
    // By the name behind each entry: with finding loggers on, an entry reads "port (logger ID)".
    int index = ui->Port->findData(port);
    if (index < 0) {
        ui->Port->addItem(port, port);
        index = ui->Port->count() - 1;
    }
    ui->Port->setCurrentIndex(index);
    // The user's choice: a list filled again meanwhile (a search for loggers ending) keeps it.
    port_chosen_by_user = true;
    connect_disconnect();
    return is_connected();
}

void GUI_C::add_loggers_panel_action(QMenu *menu) {
    loggers_panel_action = menu->addAction(QStringLiteral("Loggers panel"));
    loggers_panel_action->setObjectName(QStringLiteral("actionLoggersPanel"));
    loggers_panel_action->setCheckable(true);
    const bool open = loggers_dock != nullptr ? loggers_dock->isVisibleTo(this)
                                              : tool_settings().value(kPanelKey, false).toBool();
    loggers_panel_action->setChecked(open);
    connect(loggers_panel_action, &QAction::toggled, this, [this](bool on) {
        tool_settings().setValue(kPanelKey, on);
        show_loggers_panel(on);
    });
    if (open) {
        // A rebuild gave the window its designed size again: it grows by the panel anew.
        show_loggers_panel(true);
    }
}

void GUI_C::show_loggers_panel(bool on) {
    if (!on) {
        if (loggers_dock != nullptr && loggers_dock->isVisibleTo(this)) {
            // A window's content that gave way to the panel gets its width back.
            const int central =
                std::max(centralWidget()->width(), loggers_dock->property(kGaveWay).toInt());
            loggers_dock->hide();
            resize(central, height());
            // Its loggers' sessions end and their ports close.
            loggers_panel->close_sessions();
        }
        return;
    }
    if (loggers_dock == nullptr) {
        loggers_dock = new QDockWidget(QStringLiteral("Loggers"), this);
        loggers_dock->setObjectName(QStringLiteral("loggers_dock"));
        loggers_dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
        loggers_panel = new LoggersPanel(*fleet, loggers_dock);
        connect(loggers_panel, &LoggersPanel::about_to_run, this, [this] { give_fleet_choices(); });
        connect(loggers_panel, &LoggersPanel::logger_chosen, this,
                [this](const QString &port) { show_logger_on(port); });
        loggers_dock->setWidget(loggers_panel);
        loggers_dock->hide();
        addDockWidget(Qt::RightDockWidgetArea, loggers_dock);
    }
    loggers_panel->keep_sessions();
    // The designed central widget keeps its width: the window grows to the right by the
    // panel and the separator beside it, as far as the screen has room (and by the panel's
    // least width at any rate). A window kept within its screen (fit_to_screen) takes at
    // most the screen's width: where even the panel's least width has no room beside it,
    // its own content gives way (it scrolls), and it moves left where it would pass the
    // screen's right edge.
    const int central = width();
    const int separator = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
    int panel = loggers_dock->sizeHint().width();
    int widest = central + panel + separator;
    if (QScreen *on = screen()) {
        const QMargins frame =
            windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
        widest = on->availableGeometry().width() - frame.left() - frame.right();
        const int room = widest - central - separator;
        panel = std::max(std::min(panel, room), loggers_dock->minimumSizeHint().width());
    }
    loggers_dock->setFixedWidth(panel);
    const bool gives_way = fits_screen && central + panel + separator > widest;
    loggers_dock->setProperty(kGaveWay, gives_way ? central : 0);
    loggers_dock->show();
    resize(gives_way ? widest : central + panel + separator, height());
    // Grown past the screen's right edge (the window did not stand at its left): moved left
    // by as much, never past the left edge.
    if (QScreen *on = fits_screen ? screen() : nullptr) {
        const QRect available = on->availableGeometry();
        const int over = frameGeometry().right() - available.right();
        if (over > 0) {
            move(std::max(available.left(), x() - over), y());
        }
    }
    if (fleet->rows().empty() && !fleet->probing()) {
        loggers_panel->refresh();
    }
}
