#pragma once

#include "app/window_font.h"
#include "device/file_size_signal.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

// Test entry point: offscreen platform, the tool's own font, and a home folder of the test's
// own so that Documents/ files never land in the real user's folder. Like the tool's main(),
// it first makes writes past a file-size limit fail instead of ending the process.
#define KALVOR_TEST_MAIN(TestClass)                                                                \
    int main(int argc, char **argv) {                                                              \
        kalvor::ignore_file_size_signal();                                                         \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                   \
        QTemporaryDir kalvor_home;                                                                 \
        qputenv("HOME", kalvor_home.path().toLocal8Bit());                                         \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        kalvor::apply_window_font();                                                               \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// For tests of plain code: no window system needed.
#define KALVOR_PLAIN_TEST_MAIN(TestClass)                                                          \
    int main(int argc, char **argv) {                                                              \
        kalvor::ignore_file_size_signal();                                                         \
        QTemporaryDir kalvor_home;                                                                 \
        qputenv("HOME", kalvor_home.path().toLocal8Bit());                                         \
        QCoreApplication app(argc, argv);                                                          \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
