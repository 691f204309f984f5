// The window on screens smaller than it: it opens at the size that fits the screen's available
// area, its content scrolls, and every control and the status bar can be reached whole. On a
// screen large enough it is exactly the designed window. Each screen size and scale runs in a
// process of its own (the scale is fixed when the application starts): on the offscreen
// platform, whose one screen is 800 x 600, and under Xvfb at laptop and full-HD sizes.
#include "app/Kalvor_Logger_com_Tool.h"
#include "app/download_status.h"
#include "app/message_log.h"
#include "app/window_fit.h"
#include "app/window_font.h"
#include "support/layout_check.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>
#include <QTest>

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
Q_DECLARE_METATYPE(QMargins) // built in from Qt 6 on
#endif

namespace {

const char *const kChild = "KALVOR_WINDOW_FIT_CHILD"; // "designed" or "scrolls"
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
};

const Screen kScreens[] = {
    {"offscreen 800x600 at 100 %", "offscreen", {800, 600}, 96, true},
    {"offscreen 800x600 at 125 %", "offscreen", {800, 600}, 120, true},
    {"offscreen 800x600 at 150 %", "offscreen", {800, 600}, 144, true},
    {"Xvfb 1366x768 at 100 %", "xcb", {1366, 768}, 96, true},
    {"Xvfb 1280x720 at 100 %", "xcb", {1280, 720}, 96, true},
    // 1536 x 864 logical pixels: the designed 709 x 819 fits.
    {"Xvfb 1920x1080 at 125 %", "xcb", {1920, 1080}, 120, false},
    // 1280 x 720 logical pixels.
    {"Xvfb 1920x1080 at 150 %", "xcb", {1920, 1080}, 144, true},
    {"Xvfb 1920x1080 at 100 %", "xcb", {1920, 1080}, 96, false},
};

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
    }

    // ---- in the test process ---------------------------------------------------------

    void on_screen_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<bool>("scrolls");
        for (const Screen &s : kScreens) {
            QTest::newRow(s.name) << QString::fromLatin1(s.platform) << s.pixels << s.dpi
                                  << s.scrolls;
        }
    }
    void on_screen() {
        if (qEnvironmentVariableIsSet(kChild))
            QSKIP("run by the parent process");
        QFETCH(QString, platform);
        QFETCH(QSize, pixels);
        QFETCH(int, dpi);
        QFETCH(bool, scrolls);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChild),
                   scrolls ? QStringLiteral("scrolls") : QStringLiteral("designed"));
        env.insert(QStringLiteral("QT_FONT_DPI"), QString::number(dpi));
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
