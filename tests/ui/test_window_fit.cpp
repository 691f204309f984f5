// The window on screens smaller than it: it opens at the size that fits the screen's available
// area, its content scrolls, and every control and the status bar can be reached whole. On a
// screen large enough it is exactly the designed window. Each screen size and scale runs in a
// process of its own (the scale is fixed when the application starts): on the offscreen
// platform, whose one screen is 800 x 600, and under Xvfb at laptop and full-HD sizes. On the
// screens a technician meets most, the parts reached from the Logger menu fit too: the Loggers
// panel beside the window, the visit history window and the service visit's checklist.
#include "app/window/Kalvor_Logger_com_Tool.h"
#include "app/presenters/download_status.h"
#include "app/presenters/logger_menu.h"
#include "app/presenters/loggers_panel.h"
#include "app/presenters/message_log.h"
#include "app/presenters/service_visit.h"
#include "app/presenters/visit_history_window.h"
#include "app/window/window_fit.h"
#include "app/window/window_font.h"
#include "support/app_fixture.h"
#include "support/layout_check.h"
#include "support/model_line.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
Q_DECLARE_METATYPE(QMargins) // built in from Qt 6 on
#endif

namespace {

const char *const kChild = "KALVOR_WINDOW_FIT_CHILD"; // "designed" or "scrolls"
// Set in the child when the Loggers panel, the visit history and the checklist are tried too.
const char *const kMenuParts = "KALVOR_WINDOW_FIT_MENU_PARTS";
const QSize kDesigned(709, 819);

// The controls a user reaches: everything that shows a text or takes input.
QList<QWidget *> controls(QWidget *root) {
    QList<QWidget *> found;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) ||
            !w->isVisibleTo(root->window())) {
            continue;
        }
        if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) ||
            qobject_cast<QSpinBox *>(w) || qobject_cast<QLabel *>(w) ||
            qobject_cast<QPlainTextEdit *>(w) ||
            (qobject_cast<QLineEdit *>(w) && !qobject_cast<QSpinBox *>(w->parentWidget()))) {
            found << w;
        }
    }
    return found;
}

struct Screen {
    const char *name;
    const char *platform; // "offscreen" or "xcb" under Xvfb
    QSize pixels;         // the X screen; the offscreen screen is always 800 x 600
    int dpi;              // 96 for 100 %, 120 for 125 %, 144 for 150 %
    bool scrolls;
    bool menu_parts; // the Loggers panel, the visit history and the checklist too
};

const Screen kScreens[] = {
    {"offscreen 800x600 at 100 %", "offscreen", {800, 600}, 96, true, false},
    {"offscreen 800x600 at 125 %", "offscreen", {800, 600}, 120, true, false},
    {"offscreen 800x600 at 150 %", "offscreen", {800, 600}, 144, true, false},
    {"Xvfb 1366x768 at 100 %", "xcb", {1366, 768}, 96, true, false},
    {"Xvfb 1280x720 at 100 %", "xcb", {1280, 720}, 96, true, false},
    // 1536 x 864 logical pixels: the designed 709 x 819 fits.
    {"Xvfb 1920x1080 at 125 %", "xcb", {1920, 1080}, 120, false, false},
    // 1280 x 720 logical pixels.
    {"Xvfb 1920x1080 at 150 %", "xcb", {1920, 1080}, 144, true, false},
    {"Xvfb 1920x1080 at 100 %", "xcb", {1920, 1080}, 96, false, false},
    // With the Loggers panel open, the visit history and a service visit's checklist.
    {"Xvfb 1366x768 at 100 %, menu parts", "xcb", {1366, 768}, 96, true, true},
    {"Xvfb 1280x720 at 100 %, menu parts", "xcb", {1280, 720}, 96, true, true},
    {"Xvfb 1920x1080 at 125 %, menu parts", "xcb", {1920, 1080}, 120, false, true},
    // 1093 x 614 logical pixels: less room beside the window than the panel would like.
    {"Xvfb 1366x768 at 125 %, menu parts", "xcb", {1366, 768}, 120, true, true},
    {"offscreen 800x600 at 100 %, menu parts", "offscreen", {800, 600}, 96, true, true},
};

// Where `w` lies in its window, as a rectangle of the window.
QRect in_window(const QWidget *w) {
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

QString rect_words(const QRect &r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Why a message box does not show its text whole on its screen; empty when it does. Each line
// must fit the label's width as one piece where it holds no space to wrap at (a file's path),
// and the wrapped text its height.
QString box_fault(const QMessageBox &box) {
    const QRect available = box.screen()->availableGeometry();
    if (!available.contains(box.frameGeometry())) {
        return QStringLiteral("box %1 outside %2")
            .arg(rect_words(box.frameGeometry()), rect_words(available));
    }
    const auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (label == nullptr || !label->isVisible() || label->text() != box.text()) {
        return QStringLiteral("the box's text is not shown");
    }
    if (!box.rect().contains(in_window(label))) {
        return QStringLiteral("the text at %1 outside the box's %2")
            .arg(rect_words(in_window(label)), rect_words(box.rect()));
    }
    const int width = label->contentsRect().width();
    for (const QString &line : box.text().split(QLatin1Char('\n'))) {
        for (const QString &word : line.split(QLatin1Char(' '))) {
            if (label->fontMetrics().horizontalAdvance(word) > width) {
                return QStringLiteral("\"%1\" wider than the text's %2 px").arg(word).arg(width);
            }
        }
        if (!label->wordWrap() && label->fontMetrics().horizontalAdvance(line) > width) {
            return QStringLiteral("\"%1\" cut at %2 px").arg(line).arg(width);
        }
    }
    const int needed =
        label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
    if (needed > label->height()) {
        return QStringLiteral("the text needs %1 px of height, has %2")
            .arg(needed)
            .arg(label->height());
    }
    return QString();
}

// Every button of `root` shown whole in its window, and no wider than its place.
QString buttons_fault(QWidget *root) {
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
        if (b->objectName().isEmpty() || b->objectName().startsWith(QLatin1String("qt_")) ||
            !b->isVisibleTo(root->window())) {
            continue;
        }
        if (!b->window()->rect().contains(in_window(b))) {
            return QStringLiteral("%1 at %2 outside its window")
                .arg(b->objectName(), rect_words(in_window(b)));
        }
        if (b->width() < b->sizeHint().width()) {
            return QStringLiteral("%1 cut: %2 of %3 px")
                .arg(b->objectName())
                .arg(b->width())
                .arg(b->sizeHint().width());
        }
    }
    return QString();
}

} // namespace

class TestWindowFit : public QObject {
    Q_OBJECT

    // ---- in the child process ----------------------------------------------------------

    // The window frame inside the screen's available area; the status bar, with Stop, the
    // retry box and the Messages button, whole inside the window.
    void check_within_screen(GUI_C &w, bool download_running = false) {
        const QRect available = w.screen()->availableGeometry();
        QVERIFY2(available.contains(w.frameGeometry()),
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4 outside %5x%6")
                                .arg(w.frameGeometry().x())
                                .arg(w.frameGeometry().y())
                                .arg(w.frameGeometry().width())
                                .arg(w.frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
        QStatusBar *bar = w.statusBar();
        QVERIFY(bar->isVisible());
        QVERIFY(w.rect().contains(bar->geometry()));
        QList<QWidget *> parts = {w.download_status->retry, w.message_log->button};
        if (download_running)
            parts << w.download_status->stop; // shown while a download runs
        for (QWidget *part : parts) {
            QVERIFY(part != nullptr);
            QVERIFY2(part->isVisible(), qPrintable(part->objectName()));
            const QRect in_window(part->mapTo(&w, QPoint(0, 0)), part->size());
            QVERIFY2(w.rect().contains(in_window), qPrintable(part->objectName()));
            QVERIFY2(part->width() >= part->sizeHint().width(),
                     qPrintable(QStringLiteral("%1 cut: %2 of %3 px")
                                    .arg(part->objectName())
                                    .arg(part->width())
                                    .arg(part->sizeHint().width())));
        }
    }

    // Every control can be scrolled into view whole.
    void check_reachable(GUI_C &w) {
        auto *area = qobject_cast<QScrollArea *>(w.centralWidget());
        QVERIFY(area != nullptr);
        QCOMPARE(area->widget(), w.ui->centralwidget);
        const QList<QWidget *> all = controls(w.ui->centralwidget);
        QVERIFY(all.size() > 80);
        QVERIFY(all.contains(w.ui->erase_all_data_button));
        QVERIFY(all.contains(w.ui->d_a_a));
        bool scrolled = false;
        for (QWidget *c : all) {
            // As a user scrolls: until the whole control shows (ensureWidgetVisible would
            // settle for the text cursor of an edit field).
            const QRect place(c->mapTo(area->widget(), QPoint(0, 0)), c->size());
            area->ensureVisible(place.center().x(), place.center().y(), place.width() / 2 + 1,
                                place.height() / 2 + 1);
            QCoreApplication::processEvents();
            scrolled = scrolled || area->verticalScrollBar()->value() > 0;
            const QRect shown(c->mapTo(area->viewport(), QPoint(0, 0)), c->size());
            QVERIFY2(area->viewport()->rect().contains(shown),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in a viewport of %6x%7")
                                    .arg(c->objectName())
                                    .arg(shown.x())
                                    .arg(shown.y())
                                    .arg(shown.width())
                                    .arg(shown.height())
                                    .arg(area->viewport()->width())
                                    .arg(area->viewport()->height())));
        }
        QVERIFY(scrolled); // the bottom row lay below the visible part
        // The designed places inside the scrolled content are kept.
        QCOMPARE(w.ui->erase_all_data_button->geometry(), QRect(10, 250, 215, 31));
        QCOMPARE(w.ui->tabWidget->geometry(), QRect(10, 450, 691, 321));
    }

    void check_window(GUI_C &w, bool scrolls) {
        QTRY_VERIFY(w.ui->centralwidget->isVisible());
        QTRY_VERIFY(w.message_log->button != nullptr && w.message_log->button->isVisible());
        const int dpi = qEnvironmentVariableIntValue("QT_FONT_DPI");
        QCOMPARE(w.devicePixelRatioF(), dpi / 96.0);
        check_within_screen(w);
        if (QTest::currentTestFailed())
            return;
        if (!scrolls) {
            QCOMPARE(w.size(), kDesigned);
            check_start_layout(&w, *w.ui, true);
            return;
        }
        // The cut side takes all the screen offers.
        const QRect available = w.screen()->availableGeometry();
        const QMargins frame = w.windowHandle()->frameMargins();
        QVERIFY(w.height() < kDesigned.height() || w.width() < kDesigned.width());
        if (w.height() < kDesigned.height())
            QCOMPARE(w.height(), available.height() - frame.top() - frame.bottom());
        if (w.width() < kDesigned.width())
            QCOMPARE(w.width(), available.width() - frame.left() - frame.right());
        check_reachable(w);
    }

    // A service visit of a recording logger (the logger model on the line), every question
    // answered Yes: its checklist box ends "Ready to unplug", within the screen, its text whole
    // (the visit record's path the longest line).
    void check_checklist(GUI_C &w) {
        kalvor::sim::Options logger;
        logger.state.serial_number = 1237;
        logger.state.block_counts = {2, 0, 0, 3, 0};
        logger.state.recording_state = 1;
        w.open_line = [logger](const QString &, kalvor::ops::OpenFailure *) {
            return std::unique_ptr<kalvor::Line>(std::make_unique<ModelLine>(logger));
        };
        connect_to(w, QStringLiteral("MODEL"));
        QCOMPARE(w.Status, QStringLiteral("Connected"));
        QString fault = QStringLiteral("no checklist was shown");
        QString text;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            if (box->objectName() == QLatin1String("service_visit_checklist")) {
                fault = box_fault(*box);
                text = box->text();
                box->button(QMessageBox::Ok)->click();
            } else if (QAbstractButton *yes = box->button(QMessageBox::Yes)) {
                yes->click();
            }
        });
        answer.start(50);
        auto *flow = w.findChild<ServiceVisitFlow *>(QStringLiteral("service_visit"));
        QVERIFY(flow != nullptr);
        w.logger_menu->service_visit_action->trigger();
        QVERIFY(wait_until([&] { return !flow->running() && !text.isEmpty(); }, 120000));
        QVERIFY2(text.endsWith(QStringLiteral("\nReady to unplug")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\nRecord: ")), qPrintable(text));
        QVERIFY2(fault.isEmpty(), qPrintable(fault + QStringLiteral(" in:\n") + text));
        check_within_screen(w);
    }

    // Logger > Loggers panel: the window grows to the right by it within the screen's
    // available area; the panel takes the room there is, up to the width it asks for; the
    // designed central widget keeps its place and size; the panel's buttons show whole. Closed
    // again, the window is as it was.
    void check_loggers_panel(GUI_C &w, bool scrolls) {
        const QRect central = w.centralWidget()->geometry();
        const QRect designed = w.ui->centralwidget->geometry();
        const QSize before = w.size();
        w.loggers_panel_action->setChecked(true);
        QVERIFY(w.loggers_panel != nullptr);
        // It looks for loggers on the PC's ports at once: none answers here.
        QVERIFY(wait_until([&] { return !w.loggers_panel->rows().probing(); }, 120000));
        QTRY_VERIFY(w.loggers_dock->isVisible());
        QCoreApplication::processEvents();
        check_within_screen(w);
        if (QTest::currentTestFailed())
            return;
        // The designed widget as it was; the area around it too, unless the panel's least
        // width had no room beside it: then the window takes the available width and its
        // content scrolls.
        QCOMPARE(w.ui->centralwidget->geometry(), designed);
        QCOMPARE(w.height(), before.height());
        const QRect available = w.screen()->availableGeometry();
        if (w.centralWidget()->geometry() != central) {
            QCOMPARE(w.centralWidget()->geometry().topLeft(), central.topLeft());
            QCOMPARE(w.centralWidget()->height(), central.height());
            QVERIFY(w.centralWidget()->width() < central.width());
            QCOMPARE(w.frameGeometry().width(), available.width());
            QVERIFY(scrolls);
        }
        const QRect dock = w.loggers_dock->geometry();
        QVERIFY2(dock.left() > w.centralWidget()->geometry().right() && dock.right() < w.width(),
                 qPrintable(QStringLiteral("panel %1 beside %2 in a window %3 wide")
                                .arg(rect_words(dock), rect_words(w.centralWidget()->geometry()))
                                .arg(w.width())));
        // As wide as it asks, or up to the available area's right edge.
        QVERIFY2(w.loggers_dock->width() >= w.loggers_dock->sizeHint().width() ||
                     w.frameGeometry().right() == available.right(),
                 qPrintable(QStringLiteral("panel %1 px of %2, window frame %3 in %4")
                                .arg(w.loggers_dock->width())
                                .arg(w.loggers_dock->sizeHint().width())
                                .arg(rect_words(w.frameGeometry()), rect_words(available))));
        QVERIFY(w.loggers_panel->table()->isVisible());
        QVERIFY(w.loggers_panel->table()->width() > 0);
        const QString fault = buttons_fault(w.loggers_dock);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        if (scrolls)
            check_reachable(w);
        if (QTest::currentTestFailed())
            return;
        w.loggers_panel_action->setChecked(false);
        QCoreApplication::processEvents();
        QTRY_COMPARE(w.size(), before);
        QCOMPARE(w.centralWidget()->geometry(), central);
    }

    // Logger > Visit history… over the data folder, which holds the visit just made: its
    // window opens within the screen's available area, its table and plots shown, its buttons
    // whole.
    void check_visit_history(GUI_C &w) {
        w.findChild<QAction *>(QStringLiteral("actionVisitHistory"))->trigger();
        auto *history = w.findChild<VisitHistoryWindow *>();
        QVERIFY(history != nullptr);
        QVERIFY(wait_until([history] { return !history->reading(); }, 120000));
        QVERIFY(QTest::qWaitForWindowExposed(history));
        QCoreApplication::processEvents();
        const QRect available = history->screen()->availableGeometry();
        QVERIFY2(available.contains(history->frameGeometry()),
                 qPrintable(QStringLiteral("history %1 outside %2")
                                .arg(rect_words(history->frameGeometry()), rect_words(available))));
        for (QWidget *part : history->findChildren<QWidget *>()) {
            if (part->objectName().isEmpty() ||
                part->objectName().startsWith(QLatin1String("qt_")) ||
                !part->isVisibleTo(history) || part->parentWidget() != history) {
                continue;
            }
            QVERIFY2(history->rect().contains(in_window(part)),
                     qPrintable(QStringLiteral("%1 at %2 outside the window's %3")
                                    .arg(part->objectName(), rect_words(in_window(part)),
                                         rect_words(history->rect()))));
        }
        const QString fault = buttons_fault(history);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        history->close();
    }

private slots:
    // Worked by hand: each side keeps 709 or 819 where that fits with the frame around it.
    void fitted_size_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QSize>("fitted");
        QTest::newRow("large screen")
            << QRect(0, 0, 1920, 1040) << QMargins(8, 31, 8, 8) << kDesigned;
        QTest::newRow("exactly fits")
            << QRect(0, 0, 725, 858) << QMargins(8, 31, 8, 8) << kDesigned;
        // 768 - 40 (task bar) = 728 available; 728 - 31 - 8 = 689.
        QTest::newRow("1366x768 laptop")
            << QRect(0, 0, 1366, 728) << QMargins(8, 31, 8, 8) << QSize(709, 689);
        QTest::newRow("1280x720, no frame")
            << QRect(0, 0, 1280, 720) << QMargins() << QSize(709, 720);
        // Full HD at 150 %: 1280 x 693 logical after a 40 px task bar (1080 / 1.5 = 720, less 27).
        QTest::newRow("1920x1080 at 150 %")
            << QRect(0, 27, 1280, 693) << QMargins(5, 21, 5, 5) << QSize(709, 667);
        QTest::newRow("narrow and low")
            << QRect(100, 50, 533, 400) << QMargins(2, 2, 2, 2) << QSize(529, 396);
        QTest::newRow("nothing left")
            << QRect(0, 0, 10, 10) << QMargins(8, 31, 8, 8) << QSize(1, 1);
    }
    void fitted_size() {
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(QSize, fitted);
        QCOMPARE(kalvor::fitted_window_size(kDesigned, available, frame), fitted);
    }

    // In the child: the tool's window at start, and again after a rebuild.
    void window_on_this_screen() {
        if (!qEnvironmentVariableIsSet(kChild))
            QSKIP("run in a child process per screen");
        const bool scrolls = qgetenv(kChild) == "scrolls";
        GUI_C w;
        w.fit_to_screen();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        check_window(w, scrolls);
        if (QTest::currentTestFailed())
            return;
        // A download's Stop shows while it runs.
        w.download_status->show_started();
        check_within_screen(w, true);
        if (QTest::currentTestFailed())
            return;
        // After a disconnect the window is built again, in the same fitted shape.
        w.second_stage_init();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        check_window(w, scrolls);
        if (QTest::currentTestFailed() || !qEnvironmentVariableIsSet(kMenuParts))
            return;
        check_checklist(w);
        if (QTest::currentTestFailed())
            return;
        check_loggers_panel(w, scrolls);
        if (QTest::currentTestFailed())
            return;
        check_visit_history(w);
    }

    // ---- in the test process ---------------------------------------------------------

    void on_screen_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<bool>("scrolls");
        QTest::addColumn<bool>("menu_parts");
        for (const Screen &s : kScreens) {
            QTest::newRow(s.name) << QString::fromLatin1(s.platform) << s.pixels << s.dpi
                                  << s.scrolls << s.menu_parts;
        }
    }
    void on_screen() {
        if (qEnvironmentVariableIsSet(kChild))
            QSKIP("run by the parent process");
        QFETCH(QString, platform);
        QFETCH(QSize, pixels);
        QFETCH(int, dpi);
        QFETCH(bool, scrolls);
        QFETCH(bool, menu_parts);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChild),
                   scrolls ? QStringLiteral("scrolls") : QStringLiteral("designed"));
        env.insert(QStringLiteral("QT_FONT_DPI"), QString::number(dpi));
        if (menu_parts)
            env.insert(QString::fromLatin1(kMenuParts), QStringLiteral("1"));
        else
            env.remove(QString::fromLatin1(kMenuParts));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        QString program = QCoreApplication::applicationFilePath();
        QStringList args = {QStringLiteral("window_on_this_screen")};
        if (platform == QLatin1String("xcb")) {
            const QString xvfb_run = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
            if (xvfb_run.isEmpty())
                QSKIP("xvfb-run is not installed (Debian package xvfb)");
            args = QStringList{QStringLiteral("-a"), QStringLiteral("-s"),
                               QStringLiteral("-screen 0 %1x%2x24 -nolisten tcp")
                                   .arg(pixels.width())
                                   .arg(pixels.height()),
                               program} +
                   args;
            program = xvfb_run;
            // The X client libraries (D-Bus, the X connection) keep small blocks for the life
            // of the process; under LeakSanitizer they would fail the child for them.
            env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                           QStringLiteral(":detect_leaks=0"));
        }
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(program, args);
        QVERIFY(child.waitForStarted(30000));
        QVERIFY2(child.waitForFinished(300000), "the child run did not end within 5 minutes");
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
    }

    // The tool itself, started as a user starts it, under Xvfb at 96 dpi (100 %) without a
    // window manager: the size its window takes on the X screen, read with xdotool.
    void program_opens_within_the_screen_data() {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<bool>("fits");
        QTest::newRow("1280x720: as high as the screen") << QSize(1280, 720) << false;
        QTest::newRow("1920x1080: as designed") << QSize(1920, 1080) << true;
    }
    void program_opens_within_the_screen() {
        if (qEnvironmentVariableIsSet(kChild))
            QSKIP("run by the parent process");
        QFETCH(QSize, pixels);
        QFETCH(bool, fits);
        const QString xvfb_run = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xvfb_run.isEmpty() || xdotool.isEmpty())
            QSKIP("xvfb-run or xdotool is not installed (Debian packages xvfb, xdotool)");
        // Waits up to 60 s for the window to show, prints its geometry, ends the tool.
        const QString script = QStringLiteral(
            "\"$0\" >/dev/null & pid=$!; wid=; i=0; "
            "while [ -z \"$wid\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); "
            "wid=$(\"$1\" search --onlyvisible --pid $pid 2>/dev/null | head -n 1); done; "
            "\"$1\" getwindowgeometry \"$wid\"; kill $pid; wait $pid");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        env.remove(QStringLiteral("QT_FONT_DPI"));
        QTemporaryDir home;
        env.insert(QStringLiteral("HOME"), home.path());
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(xvfb_run, {QStringLiteral("-a"), QStringLiteral("-s"),
                             QStringLiteral("-screen 0 %1x%2x24 -dpi 96 -nolisten tcp")
                                 .arg(pixels.width())
                                 .arg(pixels.height()),
                             QStringLiteral("sh"), QStringLiteral("-c"), script,
                             QStringLiteral(KALVOR_TOOL_PATH), xdotool});
        QVERIFY(run.waitForStarted(30000));
        QVERIFY2(run.waitForFinished(180000), "the tool's window did not show within 3 minutes");
        const QString out = QString::fromLocal8Bit(run.readAllStandardOutput());
        const QRegularExpression geometry(QStringLiteral("Geometry: (\\d+)x(\\d+)"));
        const QRegularExpressionMatch m = geometry.match(out);
        QVERIFY2(m.hasMatch(), qPrintable(out + run.readAllStandardError()));
        const QSize size(m.captured(1).toInt(), m.captured(2).toInt());
        if (fits) {
            QCOMPARE(size, kDesigned);
        } else {
            QCOMPARE(size.height(), pixels.height());
            QVERIFY2(size.width() >= kDesigned.width() && size.width() <= pixels.width(),
                     qPrintable(out));
        }
    }
};

int main(int argc, char **argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tool's own start: scaled by the screen's exact factor, its own font.
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    kalvor::prepare_high_dpi();
    QApplication app(argc, argv);
    kalvor::apply_window_font();
    TestWindowFit tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_window_fit.moc"
