#include "app/Kalvor_Logger_com_Tool.h"
#include "device/file_size_signal.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <cstdio>

int main(int argc, char *argv[]) {
    // A file-size limit must make a block write fail with a message, not end the tool.
    kalvor::ignore_file_size_signal();
    // Scale the window on high-density screens; must be set before the application exists.
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    std::printf("%lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
    std::fflush(stdout);

    QApplication app(argc, argv);
    // The window's fixed geometry is drawn for an 8-point dialog font; larger platform
    // defaults would clip the labels.
    QFont font = QApplication::font();
    if (font.pointSizeF() > 8.0) {
        font.setPointSizeF(8.0);
        QApplication::setFont(font);
    }
    GUI_C window;
    window.show();
    return app.exec();
}
