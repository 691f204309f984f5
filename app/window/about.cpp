// The Help menu and its About box.
#include "app/window/Kalvor_Logger_com_Tool.h"

#include "kalvor_version.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

// The layout's menu bar is new after every rebuild: the menu goes into each one.
void GUI_C::add_help_menu() {
    QMenu *help = ui->menubar->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("menuHelp"));
    QAction *about = help->addAction(QStringLiteral("About"));
    about->setObjectName(QStringLiteral("actionAbout"));
    connect(about, &QAction::triggered, this, [this] { show_about(); });
}

void GUI_C::show_about() {
    show_table_box("about", {QStringLiteral(KALVOR_VERSION)}, QString(), this);
}
