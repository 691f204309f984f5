// Takes the guide's screenshots from the tool's own window, connected to the logger emulator
// on a pseudo-terminal and driven through its buttons:
//   guide_shots <output folder>
// Run on an X display (scripts/guide_screenshots.sh starts a virtual one): the pictures are the
// display's pixels where the window lies. Files: guide-start.png, guide-connected.png,
// guide-download.png, each named on standard error (standard output carries the tool's
// diagnostics). Data files go to a temporary home folder.
#include "app/Kalvor_Logger_com_Tool.h"
#include "sim/logger_emulator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <functional>

namespace {

bool wait_until(const std::function<bool()> &done, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

void settle(int ms) {
    wait_until([] { return false; }, ms);
}

bool shoot(QWidget &window, const QString &path) {
    settle(500); // let the display draw everything
    const QRect frame = window.frameGeometry();
    const QPixmap pixels =
        window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (pixels.isNull() || !pixels.save(path)) {
        std::fprintf(stderr, "guide_shots: could not save %s\n", qPrintable(path));
        return false;
    }
    std::fprintf(stderr, "%s\n", qPrintable(QDir::toNativeSeparators(path)));
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: guide_shots <output folder>\n");
        return 2;
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");

    QApplication app(argc, argv);
    // The tool's own font rule (app/main.cpp), so the pictures look like the tool.
    QFont font = QApplication::font();
    if (font.pointSizeF() > 8.0) {
        font.setPointSizeF(8.0);
        QApplication::setFont(font);
    }

    kalvor::sim::Options options;
    options.state.recording_state = 1;
    options.state.block_counts = {40, 12, 0, 25, 30};
    options.byte_rate = 960; // a true 9600-baud line, so the download shot shows progress
    kalvor::sim::LoggerEmulator logger(options);
    QString error;
    if (!logger.start(&error)) {
        std::fprintf(stderr, "guide_shots: the emulator did not start: %s\n", qPrintable(error));
        return 1;
    }

    GUI_C window;
    window.clock_utc = [] { return QDateTime::currentDateTimeUtc(); };
    window.open_with_application = [](const QString &) {};
    window.move(0, 0);
    window.show();
    if (!shoot(window, out + QStringLiteral("/guide-start.png")))
        return 1;

    qputenv("KALVOR_PORTS", logger.port_name().toLocal8Bit());
    window.ui->R->click();
    window.ui->Port->setCurrentIndex(window.ui->Port->findText(logger.port_name()));
    window.ui->Connect_Disconnect->click();
    if (window.Status != QLatin1String("Connected")) {
        std::fprintf(stderr, "guide_shots: the window did not connect\n");
        return 1;
    }
    if (!shoot(window, out + QStringLiteral("/guide-connected.png")))
        return 1;

    window.ui->read_Light_data_button->click();
    const bool progressing = wait_until(
        [&] { return window.ui->log_terminal->toPlainText().contains(QStringLiteral("block 3/")); },
        120000);
    if (!progressing) {
        std::fprintf(stderr, "guide_shots: the download did not get going\n");
        return 1;
    }
    if (!shoot(window, out + QStringLiteral("/guide-download.png")))
        return 1;
    window.close(); // stops the download at the next block
    wait_until([&] { return !window.download_running(); }, 120000);
    return 0;
}
