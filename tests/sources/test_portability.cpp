// The product's sources build on Windows too: a POSIX header is included only in a file that
// holds its Windows branch beside it, behind a platform guard.
#include "support/source_tree.h"
#include "support/test_main.h"

#include <QRegularExpression>

namespace {

// One POSIX include found by the scan: its 1-based line, the header path without its brackets or
// quotes, and whether any conditional around it tests for Windows and also has an #else or #elif.
struct PosixInclude {
    int line = 0;
    QString header;
    bool beside_windows_branch = false;
};

// Every include of unistd.h, termios.h, fcntl.h or a sys/ header in `source`, and whether an
// enclosing #if/#ifdef/#ifndef tests for Windows and has another branch (#else or #elif).
QList<PosixInclude> posix_includes(const QString &source) {
    // Leading whitespace and spaces after the '#' are allowed, so "# include" is seen. A line such
    // as "// #include <unistd.h>" does not match, because only whitespace may come before the '#'.
    static const QRegularExpression directive(QStringLiteral("^\\s*#\\s*(\\w+)\\s*(.*)$"));
    // The match is anchored at the start of the directive's text, and "sys" must be followed by a
    // slash. So "sys_info.h", "app/unistd_note.h" and "QtCore/qsystemdetection.h" are not counted.
    static const QRegularExpression posix(
        QStringLiteral("^[<\"](unistd\\.h|termios\\.h|fcntl\\.h|sys/[^>\"]+)[>\"]"));
    // The word boundaries let "defined(Q_OS_WIN)" and "#ifndef _WIN32" match. Q_OS_WIN\w* also
    // takes any longer macro that begins with Q_OS_WIN.
    static const QRegularExpression windows(
        QStringLiteral("\\b(Q_OS_WIN\\w*|_WIN32|_WIN64|WIN32|_MSC_VER)\\b"));
    // One conditional. windows turns true once its #if or any later #elif names a Windows macro,
    // and other_branch turns true at its first #else or #elif.
    struct Frame {
        bool windows = false;
        bool other_branch = false;
    };
    QList<Frame> frames;         // every conditional seen, in order
    QList<int> open;             // indexes into frames of the conditionals now open
    QList<QList<int>> enclosing; // per include found: the conditionals around it
    QList<PosixInclude> found;

    const QStringList lines = source.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = directive.match(lines[i]);
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(1);
        const QString rest = m.captured(2);
        if (name == QLatin1String("if") || name == QLatin1String("ifdef") ||
            name == QLatin1String("ifndef")) {
            // The condition text decides windows. "#ifndef _WIN32" counts as a Windows test as
            // well as "#ifdef Q_OS_WIN".
            frames.append(Frame{windows.match(rest).hasMatch(), false});
            open.append(frames.size() - 1);
        } else if ((name == QLatin1String("else") || name == QLatin1String("elif")) &&
                   !open.isEmpty()) {
            Frame &frame = frames[open.last()];
            frame.other_branch = true;
            frame.windows = frame.windows || windows.match(rest).hasMatch();
        } else if (name == QLatin1String("endif") && !open.isEmpty()) {
            open.removeLast();
        } else if (name == QLatin1String("include")) {
            const QRegularExpressionMatch header = posix.match(rest);
            if (header.hasMatch()) {
                // i is the 0-based index into lines, so i + 1 gives the line number reported in
                // failure messages.
                found.append(PosixInclude{i + 1, header.captured(1), false});
                // A copy of the open stack is kept now. Whether those conditionals ever get
                // another branch is only known later.
                enclosing.append(open);
            }
        }
    }
    // Each include is judged only after the whole file is scanned, because the #else can come
    // after it. In "#ifndef _WIN32 / #include <sys/ioctl.h> / #else", the include would be judged
    // unguarded if it were checked when it was met.
    for (int k = 0; k < found.size(); ++k) {
        for (int f : enclosing[k]) {
            // Any one enclosing conditional is enough. In the "nested" row, the inner "#ifdef
            // __linux__" has no Windows test, but the outer Q_OS_WIN guard with its #else
            // qualifies.
            if (frames[f].windows && frames[f].other_branch)
                found[k].beside_windows_branch = true;
        }
    }
    return found;
}

} // namespace

class TestPortability : public QObject {
    Q_OBJECT
private slots:
    void checker_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("unguarded");
        QTest::newRow("plain unistd.h") << QStringLiteral("#include <QFile>\n#include <unistd.h>\n")
                                        << QStringList{QStringLiteral("unistd.h")};
        QTest::newRow("sys/ header, fcntl.h and termios.h")
            << QStringLiteral(
                   "#include <sys/stat.h>\n# include \"fcntl.h\"\n#include <termios.h>\n")
            << QStringList{QStringLiteral("sys/stat.h"), QStringLiteral("fcntl.h"),
                           QStringLiteral("termios.h")};
        QTest::newRow("Q_OS_WIN branch, POSIX in #else")
            << QStringLiteral(
                   "#ifdef Q_OS_WIN\n#include <io.h>\n#else\n#include <unistd.h>\n#endif\n")
            << QStringList();
        QTest::newRow("#ifndef _WIN32 with a Windows #else")
            << QStringLiteral(
                   "#ifndef _WIN32\n#include <sys/ioctl.h>\n#else\n#include <windows.h>\n"
                   "#endif\n")
            << QStringList();
        QTest::newRow("#if defined(...) with #elif")
            << QStringLiteral("#if defined(Q_OS_WIN)\n#include <io.h>\n#elif defined(__linux__)\n"
                              "#include <termios.h>\n#endif\n")
            << QStringList();
        QTest::newRow("nested under the Windows guard")
            << QStringLiteral("#ifdef Q_OS_WIN\n#include <io.h>\n#else\n#ifdef __linux__\n"
                              "#include <sys/ioctl.h>\n#endif\n#endif\n")
            << QStringList();
        // "#ifndef Q_OS_WIN" names Windows but has no #else, so other_branch stays false and
        // fcntl.h is reported.
        QTest::newRow("guarded, but no Windows branch beside it")
            << QStringLiteral("#ifndef Q_OS_WIN\n#include <fcntl.h>\n#endif\n")
            << QStringList{QStringLiteral("fcntl.h")};
        // This conditional has an #else, but no Windows macro appears in it.
        QTest::newRow("Linux guard only")
            << QStringLiteral(
                   "#ifdef __linux__\n#include <termios.h>\n#else\n#include <x.h>\n#endif\n")
            << QStringList{QStringLiteral("termios.h")};
        // The #endif pops the guard before the include, so the include has no enclosing
        // conditional.
        QTest::newRow("after the Windows guard closed")
            << QStringLiteral(
                   "#ifdef Q_OS_WIN\n#include <io.h>\n#else\n#endif\n#include <unistd.h>\n")
            << QStringList{QStringLiteral("unistd.h")};
        QTest::newRow("look-alikes are not POSIX headers")
            << QStringLiteral("#include \"sys_info.h\"\n#include <QtCore/qsystemdetection.h>\n"
                              "#include \"app/unistd_note.h\"\n// #include <unistd.h>\n")
            << QStringList();
    }

    // The unguarded headers are collected in source order and compared as a list, so the expected
    // order matters.
    void checker() {
        QFETCH(QString, source);
        QFETCH(QStringList, unguarded);
        QStringList got;
        for (const PosixInclude &inc : posix_includes(source)) {
            if (!inc.beside_windows_branch)
                got.append(inc.header);
        }
        QCOMPARE(got, unguarded);
    }

    // Known files from each product folder must be listed, and nothing from sim/, tests/ or
    // bench/. This shows the scan covers the product and not its test harness.
    void product_folders() {
        const QStringList files = product_sources();
        for (const char *expected : {"app/window/main.cpp", "ui/ui_KalvorLogger.cpp",
                                     "link/serial_link.cpp", "device/disk_flush.cpp"}) {
            QVERIFY2(files.contains(QLatin1String(expected)), expected);
        }
        for (const QString &file : files) {
            QVERIFY2(!file.startsWith(QLatin1String("sim/")) &&
                         !file.startsWith(QLatin1String("tests/")) &&
                         !file.startsWith(QLatin1String("bench/")),
                     qPrintable(file));
        }
    }

    void no_unguarded_posix_include() {
        QStringList unguarded;
        int guarded = 0;
        for (const QString &file : product_sources()) {
            const QString source = read_source(file);
            // An empty read fails the test, so a file that cannot be read cannot pass as having no
            // includes.
            QVERIFY2(!source.isEmpty(), qPrintable(file));
            for (const PosixInclude &inc : posix_includes(source)) {
                if (inc.beside_windows_branch)
                    ++guarded;
                else
                    unguarded.append(
                        QStringLiteral("%1:%2: %3").arg(file).arg(inc.line).arg(inc.header));
            }
        }
        // Each failure line has the form file:line: header, for example "link/x.cpp:12:
        // termios.h".
        QVERIFY2(unguarded.isEmpty(),
                 qPrintable(QStringLiteral("POSIX headers outside a file with its Windows "
                                           "branch:\n") +
                            unguarded.join(QLatin1Char('\n'))));
        // At least one guarded include must be found, which shows the scanner matched something
        // real rather than nothing at all.
        QVERIFY(guarded >= 1); // the flush-to-disk function's own include was seen
    }
};

KALVOR_PLAIN_TEST_MAIN(TestPortability)
#include "test_portability.moc"
