#pragma once

#include "app/window/window_font.h"
#include "device/file_size_signal.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaMethod>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace kalvor_test {

// A long test program runs as several CTest tests at once: with KALVOR_TEST_SHARD=i/n in the
// environment and no test function named on the command line, it runs the test functions
// whose place among them, counted from 0, leaves i when divided by n. Every function falls
// into exactly one shard, including those added later.
inline QStringList shard_arguments(const QObject &tests, int argc, char **argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) {
        args << QString::fromLocal8Bit(argv[i]);
    }
    const QByteArray shard = qgetenv("KALVOR_TEST_SHARD");
    const int slash = shard.indexOf('/');
    const int index = shard.left(slash).toInt();
    const int count = slash < 0 ? 0 : shard.mid(slash + 1).toInt();
    const bool functions_named = std::any_of(args.begin() + 1, args.end(),
                                             [](const QString &a) { return !a.startsWith('-'); });
    if (count < 2 || index < 0 || index >= count || functions_named) {
        return args;
    }
    const QMetaObject *meta = tests.metaObject();
    int place = 0;
    for (int m = meta->methodOffset(); m < meta->methodCount(); ++m) {
        const QMetaMethod method = meta->method(m);
        const QByteArray name = method.name();
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
            method.parameterCount() != 0 || name.endsWith("_data") || name == "initTestCase" ||
            name == "cleanupTestCase" || name == "init" || name == "cleanup") {
            continue;
        }
        if (place++ % count == index) {
            args << QString::fromLatin1(name);
        }
    }
    if (args.size() == argc) {
        // More shards than functions: fail loudly rather than run the whole program again.
        args << QStringLiteral("no_test_function_in_shard_%1_of_%2").arg(index).arg(count);
    }
    return args;
}

} // namespace kalvor_test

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
        return QTest::qExec(&tc, kalvor_test::shard_arguments(tc, argc, argv));                    \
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
        return QTest::qExec(&tc, kalvor_test::shard_arguments(tc, argc, argv));                    \
    }
