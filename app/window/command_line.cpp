/*
 * Answers a few command-line options before the normal start and reports whether the tool should
 * go on. answer_early_options checks help first, then version, then the install check, and the
 * first one found decides the exit code. The install check builds the full main window without
 * showing it. It succeeds only when the icon file exists on disk and Qt can render the window
 * icon.
 */
#include "app/window/command_line.h"

#include "app/window/Kalvor_Logger_com_Tool.h"
#include "kalvor_version.h"
#include "ui/resource_path.h"
#include "ui/ui_KalvorLogger.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

namespace kalvor {

namespace {

bool has_option(int argc, char *argv[], const char *option) {
    // Starts at 1 to skip the program name, and only whole-argument matches count: "--help" is
    // found anywhere in argv, but "--help=x" is not.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) {
            return true;
        }
    }
    return false;
}

// The same window a normal start builds, never shown: its icon tells whether the installed
// icon file sits where the tool looks for it and whether Qt can read it.
int check_install(int argc, char *argv[]) {
    // Built from the real argc/argv, so Qt options such as -platform still apply to this
    // off-screen window.
    QApplication app(argc, argv);
    GUI_C window;
    const QString icon_path = resource_path(QStringLiteral("logo180.gif"));
    const bool found =
        QFileInfo(icon_path).isFile() && !window.windowIcon().pixmap(QSize(32, 32)).isNull();
    std::printf("%s %s\n", found ? "icon found:" : "icon missing:",
                QDir::toNativeSeparators(icon_path).toLocal8Bit().constData());
    std::fflush(stdout);
    return found ? 0 : 1;
}

} // namespace

const char *const kHelpText =
    "Usage: KalvorDrevis [OPTION]\n"
    "Service tool for the Kalvor Drevis sensor logger: without an option it opens its window.\n"
    "\n"
    "Options:\n"
    "  -h, --help       print this help and exit\n"
    "  --version        print the tool's version and exit\n"
    "  --check-install  build the window off screen, print whether its icon file was found\n"
    "                   and read (\"icon found: PATH\", exit status 0, or \"icon missing: PATH\",\n"
    "                   exit status 1), and exit\n"
    "Qt's own options, such as -platform NAME or -style NAME, are passed on to Qt.\n"
    "\n"
    "Environment:\n"
    "  KALVOR_PORTS     port names that R offers after the system's serial ports, separated\n"
    "                   by ':' (';' on Windows), e.g. the logger emulator's pseudo-terminal\n";

int answer_early_options(int argc, char *argv[]) {
    // When several options are given, help wins over version, and version wins over the install
    // check.
    if (has_option(argc, argv, "--help") || has_option(argc, argv, "-h")) {
        std::fputs(kHelpText, stdout);
        std::fflush(stdout);
        return 0;
    }
    if (has_option(argc, argv, "--version")) {
        std::printf("KalvorDrevis %s\n", KALVOR_VERSION);
        std::fflush(stdout);
        return 0;
    }
    if (has_option(argc, argv, "--check-install")) {
        return check_install(argc, argv);
    }
    // No early option matched, so the caller starts the window normally.
    return -1;
}

} // namespace kalvor
