// The tool's version and help: --version, --help, the install check and the About box of the
// Help menu.
#include "app/window/Kalvor_Logger_com_Tool.h"
#include "support/box_watcher.h"
#include "support/source_tree.h"
#include "support/test_main.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>

namespace {

// The one version number, as the project's CMakeLists.txt declares it.
QString declared_version() {
    const QRegularExpression project(QStringLiteral(R"(project\(\s*\S+\s+VERSION\s+([0-9.]+))"));
    return project.match(read_source(QStringLiteral("CMakeLists.txt"))).captured(1);
}

struct Run {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

Run run_tool(const QString &program, const QStringList &args, const QString &working_dir,
             const QString &platform) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    tool.setProcessEnvironment(env);
    tool.setWorkingDirectory(working_dir);
    tool.start(program, args);
    Run run;
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit)
        return run;
    run.exit_code = tool.exitCode();
    run.out = tool.readAllStandardOutput();
    run.err = tool.readAllStandardError();
    return run;
}

} // namespace

class TestVersion : public QObject {
    Q_OBJECT
private slots:
    void version_is_declared() {
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d+\.\d+\.\d+$)"))
                    .match(declared_version())
                    .hasMatch());
    }

    // Answered before any window exists: it works with no display at all (xcb without
    // DISPLAY would abort), and prints no process id line.
    void version_option() {
        QTemporaryDir cwd;
        const Run run = run_tool(QStringLiteral(KALVOR_TOOL_PATH), {QStringLiteral("--version")},
                                 cwd.path(), QStringLiteral("xcb"));
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(QString::fromLocal8Bit(run.out),
                 QStringLiteral("KalvorDrevis %1\n").arg(declared_version()));
    }

    // Like --version: answered before any window exists (no display, no process id line),
    // the usage and every option the tool answers on standard output, nothing on standard
    // error, exit status 0, and no window opened although a platform is named.
    void help_option_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")};
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")};
        QTest::newRow("--help among Qt's options") << QStringList{
            QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--help")};
    }
    void help_option() {
        QFETCH(QStringList, args);
        QTemporaryDir cwd;
        const Run run =
            run_tool(QStringLiteral(KALVOR_TOOL_PATH), args, cwd.path(), QStringLiteral("xcb"));
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(run.err, QByteArray());
        const QString out = QString::fromLocal8Bit(run.out);
        QVERIFY2(out.startsWith(QStringLiteral("Usage: KalvorDrevis [OPTION]\n")), qPrintable(out));
        QVERIFY(out.endsWith(QLatin1Char('\n')));
        for (const char *expected :
             {"\n  -h, --help ", "\n  --version ", "\n  --check-install ", "\n  KALVOR_PORTS "}) {
            QVERIFY2(out.contains(QLatin1String(expected)), expected);
        }
        // Every line fits a terminal of 100 columns.
        for (const QString &line : out.split(QLatin1Char('\n'))) {
            QVERIFY2(line.size() <= 100, qPrintable(line));
        }
    }

    // In the build folder the icon file is copied beside the executable.
    void check_install_finds_the_icon() {
        QTemporaryDir cwd; // no icon here: it must come from beside the executable
        const Run run =
            run_tool(QStringLiteral(KALVOR_TOOL_PATH), {QStringLiteral("--check-install")},
                     cwd.path(), QStringLiteral("offscreen"));
        QCOMPARE(run.exit_code, 0);
        const QString beside =
            QFileInfo(QStringLiteral(KALVOR_TOOL_PATH)).absolutePath() + "/logo180.gif";
        QCOMPARE(QString::fromLocal8Bit(run.out), QStringLiteral("icon found: %1\n").arg(beside));
    }

    // A copy of the program without its icon file, started where there is none either.
    void check_install_reports_a_missing_icon() {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("KalvorDrevis"));
        QVERIFY(QFile::copy(QStringLiteral(KALVOR_TOOL_PATH), copy));
        const Run run = run_tool(copy, {QStringLiteral("--check-install")}, dir.path(),
                                 QStringLiteral("offscreen"));
        QCOMPARE(run.exit_code, 1);
        QCOMPARE(QString::fromLocal8Bit(run.out),
                 QStringLiteral("icon missing: %1/logo180.gif\n").arg(dir.path()));
    }

    void about_box() {
        GUI_C w;
        w.show();
        const QList<QAction *> menus = w.ui->menubar->actions();
        QCOMPARE(menus.size(), 2); // Logger, then Help
        QCOMPARE(menus.first()->text(), QStringLiteral("Logger"));
        QCOMPARE(menus.last()->text(), QStringLiteral("Help"));
        QAction *about = menus.last()->menu()->actions().value(0);
        QVERIFY(about != nullptr);
        QCOMPARE(about->text(), QStringLiteral("About"));

        BoxWatcher watcher;
        about->trigger();
        QCOMPARE(watcher.boxes.size(), 1);
        const SeenBox &box = watcher.boxes.first();
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.title, QStringLiteral("About KalvorDrevis"));
        QCOMPARE(
            box.text,
            QStringLiteral("KalvorDrevis %1\nService tool for the Kalvor Drevis sensor logger.\n"
                           "Licensed under the GNU General Public License, version 3 or later.")
                .arg(declared_version()));
        QCOMPARE(w.windowTitle(), QStringLiteral("KalvorDrevis")); // the title stays as it is
    }

    // The licence the About box names is the one LICENSE holds.
    void licence_file() {
        const QString licence = read_source(QStringLiteral("LICENSE"));
        QVERIFY(
            licence.startsWith(QStringLiteral("                    GNU GENERAL PUBLIC LICENSE\n"
                                              "                       Version 3, 29 June 2007\n")));
    }
};

KALVOR_TEST_MAIN(TestVersion)
#include "test_version.moc"
