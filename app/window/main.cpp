#include "app/window/Kalvor_Logger_com_Tool.h"
#include "app/window/command_line.h"
#include "app/window/window_font.h"
#include "device/file_size_signal.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[]) {
    // A file-size limit must make a block write fail with a message, not end the tool.
    kalvor::ignore_file_size_signal();
    // --version and --check-install answer before any window exists.
    const int early_exit = kalvor::answer_early_options(argc, argv);
    if (early_exit >= 0) {
        return early_exit;
    }
    // Scale the window on high-density screens; must be set before the application exists.
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    std::printf("%lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
    std::fflush(stdout);

    kalvor::prepare_high_dpi();
    QApplication app(argc, argv);
    kalvor::apply_window_font();
    GUI_C window;
    window.fit_to_screen();
    window.show();
    return app.exec();
}
