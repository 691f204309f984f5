// Takes the guide's screenshots from the tool's own window, connected to the logger emulator
// on a pseudo-terminal and driven through its buttons:
//   guide_shots <output folder>
//   guide_shots --check <folder of the committed pictures>
// Beside each picture goes its layout (guide-*.layout.txt): every visible named widget of
// the window with its place and size and, for buttons and labels, its text; the menus. The
// check takes the pictures again in a temporary folder and compares the layouts with the
// committed ones, a few pixels apart allowed for font rendering; exit status 1 when they
// differ.
// Run on an X display (scripts/guide_screenshots.sh starts a virtual one): the pictures are the
// display's pixels where the window lies. Files: guide-start.png, guide-connected.png,
// guide-download.png, guide-outcome.png, guide-history.png (Logger > Visit history… over the
// guide's example records), guide-checklist.png (the end of Logger > Service visit… on a
// second logger, every question answered Yes) and guide-loggers.png (the Loggers panel after
// "Download all loggers" on three more loggers, one with a bad block), each named on standard
// error (standard output carries the tool's diagnostics). Data files go to a temporary home
// folder.
#include "app/window/Kalvor_Logger_com_Tool.h"
#include "app/presenters/download_status.h"
#include "app/presenters/logger_menu.h"
#include "app/presenters/loggers_panel.h"
#include "app/presenters/service_visit.h"
#include "app/presenters/visit_history_window.h"
#include "app/window/window_font.h"
#include "device/data_file.h"
#include "sim/logger_emulator.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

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

// Texts that change from one take to the next: the figures of a running download and the
// outcome's path in the temporary home folder. (Line edits' values are left out anyway.)
const QStringList kChangingTexts = {
    QStringLiteral("download_line"), QStringLiteral("download_progress"),
    QStringLiteral("history_folder"),
    QStringLiteral("loggers_status"), // names the fleet summary's path
};

// A message box's text, line by line, for its layout: the temporary home folder shown as ~
// and the clock's offset in words left out (it is a second either way from take to take).
QStringList box_text_lines(const QMessageBox &box) {
    static const QRegularExpression offset(QStringLiteral(" \\(Logger clock [^)]*\\)"));
    static const QRegularExpression stamp(QStringLiteral("\\d{14}"));
    QStringList lines;
    for (QString line : box.text().split(QLatin1Char('\n'))) {
        line.replace(QDir::toNativeSeparators(QDir::homePath()), QStringLiteral("~"));
        line.replace(offset, QString());
        line.replace(stamp, QStringLiteral("<time>"));
        lines << QStringLiteral("text \"%1\"").arg(line);
    }
    return lines;
}

// The widget's class without its namespace: Qt 5 keeps the plots' classes in QtCharts::, Qt 6
// does not.
QString class_name(const QWidget *w) {
    const QString name = QLatin1String(w->metaObject()->className());
    return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

QString layout_text(QWidget &window) {
    QStringList lines;
    for (QWidget *w : window.findChildren<QWidget *>()) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || !w->isVisibleTo(&window)) {
            continue;
        }
        const QPoint at = w->mapTo(&window, QPoint(0, 0));
        QString line = QStringLiteral("%1 %2 %3 %4 %5 %6")
                           .arg(name, class_name(w))
                           .arg(at.x())
                           .arg(at.y())
                           .arg(w->width())
                           .arg(w->height());
        if (!kChangingTexts.contains(name)) {
            if (const auto *b = qobject_cast<QAbstractButton *>(w)) {
                line += QStringLiteral(" \"%1\"").arg(b->text());
            } else if (const auto *l = qobject_cast<QLabel *>(w)) {
                line += QStringLiteral(" \"%1\"").arg(l->text());
            }
        }
        lines << line;
    }
    lines.sort();
    // The Loggers panel's rows, but for the port (a pseudo-terminal's number) and the clock
    // offset (a second either way).
    if (const auto *table = window.findChild<QTableView *>(QStringLiteral("loggers_table"))) {
        const QAbstractItemModel *model = table->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column) {
                const QString header = model->headerData(column, Qt::Horizontal).toString();
                if (header != QLatin1String("Port") && header != QLatin1String("Clock")) {
                    cells << QStringLiteral("\"%1\"").arg(
                        model->index(row, column).data().toString());
                }
            }
            lines << QStringLiteral("loggers_table row %1 %2").arg(row).arg(cells.join(' '));
        }
    }
    if (const auto *box = qobject_cast<const QMessageBox *>(&window)) {
        lines << box_text_lines(*box);
    }
    if (const QMenuBar *bar = window.findChild<QMenuBar *>()) {
        QStringList menus;
        for (QAction *a : bar->actions()) {
            menus << a->text();
        }
        lines << QStringLiteral("menus \"%1\"").arg(menus.join(QStringLiteral("\" \"")));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool shoot(QWidget &window, const QString &path) {
    settle(500); // let the display draw everything
    QFile layout(QString(path).replace(QStringLiteral(".png"), QStringLiteral(".layout.txt")));
    if (!layout.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        layout.write(layout_text(window).toUtf8()) < 0) {
        std::fprintf(stderr, "guide_shots: could not save %s\n", qPrintable(layout.fileName()));
        return false;
    }
    layout.close();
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

// Two layout lines agree when their words agree, numbers within a few pixels: Qt 5 and Qt 6
// draw a row of text a pixel apart, and a part that stretches under or over several such rows
// (the Loggers panel's table under its buttons and check boxes) moves by as many pixels.
bool lines_agree(const QString &a, const QString &b) {
    static const QRegularExpression number(QStringLiteral("^-?\\d+$"));
    const QStringList wa = a.split(QLatin1Char(' '));
    const QStringList wb = b.split(QLatin1Char(' '));
    if (wa.size() != wb.size()) {
        return false;
    }
    for (int i = 0; i < wa.size(); ++i) {
        const bool numbers =
            i >= 2 && i <= 5 && number.match(wa[i]).hasMatch() && number.match(wb[i]).hasMatch();
        if (numbers ? qAbs(wa[i].toInt() - wb[i].toInt()) > 6 : wa[i] != wb[i]) {
            return false;
        }
    }
    return true;
}

// The first difference between a committed layout and a fresh one; empty when they agree.
QString layout_difference(const QString &committed_path, const QString &fresh_path) {
    QFile committed(committed_path);
    QFile fresh(fresh_path);
    if (!committed.open(QIODevice::ReadOnly)) {
        return QStringLiteral("%1 is missing").arg(committed_path);
    }
    if (!fresh.open(QIODevice::ReadOnly)) {
        return QStringLiteral("%1 was not taken").arg(fresh_path);
    }
    const QStringList old_lines = QString::fromUtf8(committed.readAll()).split(QLatin1Char('\n'));
    const QStringList new_lines = QString::fromUtf8(fresh.readAll()).split(QLatin1Char('\n'));
    for (int i = 0; i < std::max(old_lines.size(), new_lines.size()); ++i) {
        const QString o = i < old_lines.size() ? old_lines[i] : QString();
        const QString n = i < new_lines.size() ? new_lines[i] : QString();
        if (!lines_agree(o, n)) {
            return QStringLiteral("%1 line %2: committed \"%3\", now \"%4\"")
                .arg(committed_path)
                .arg(i + 1)
                .arg(o, n);
        }
    }
    return QString();
}

const QStringList kPictures = {
    QStringLiteral("guide-start"),    QStringLiteral("guide-connected"),
    QStringLiteral("guide-download"), QStringLiteral("guide-outcome"),
    QStringLiteral("guide-history"),  QStringLiteral("guide-checklist"),
    QStringLiteral("guide-loggers"),
};

int take(const QString &out, const QString &docs);
bool take_visit_and_panel(GUI_C &window, const QString &out, const bool &checklist_taken);

} // namespace

int main(int argc, char *argv[]) {
    const bool check = argc == 3 && QByteArray(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: guide_shots <output folder>\n"
                             "       guide_shots --check <folder of the committed pictures>\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[argc - 1])).absolutePath();
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    kalvor::prepare_high_dpi();
    QApplication app(argc, argv);
    if (!check) {
        return take(folder, folder);
    }
    QTemporaryDir fresh;
    const int taken = take(fresh.path(), folder);
    if (taken != 0) {
        return taken;
    }
    for (const QString &name : kPictures) {
        const QString difference = layout_difference(
            folder + QLatin1Char('/') + name + QStringLiteral(".layout.txt"),
            fresh.path() + QLatin1Char('/') + name + QStringLiteral(".layout.txt"));
        if (!difference.isEmpty()) {
            std::fprintf(stderr,
                         "The guide's pictures show another window: %s\n"
                         "run scripts/guide_screenshots.sh\n",
                         qPrintable(difference));
            return 1;
        }
    }
    std::fprintf(stderr, "The guide's pictures show the window as it is.\n");
    return 0;
}

namespace {

// The records of the guide's worked example (logger 1234, three visits), from the guide's
// own text, and a visit of a second logger cut short with its clock standing, into `folder`;
// beside them a file that is no record. False when the guide's records are not found.
bool write_history_records(const QString &docs, const QString &folder) {
    QFile guide_file(docs + QStringLiteral("/guide.md"));
    if (!guide_file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QString guide = QString::fromUtf8(guide_file.readAll());
    const int example = guide.indexOf(QStringLiteral("\n### An example, worked by hand\n"));
    const QRegularExpression fence(QStringLiteral("\n```json\n(\\{\n  \"format\": .*?)\n```\n"),
                                   QRegularExpression::DotMatchesEverythingOption);
    QList<QPair<QString, QByteArray>> files;
    auto it = fence.globalMatch(guide, std::max(example, 0));
    while (example >= 0 && it.hasNext() && files.size() < 3) {
        files.append({QStringLiteral("KalvorDrevis1234_Visit_%1.json").arg(files.size() + 1),
                      it.next().captured(1).toUtf8()});
    }
    if (files.size() < 3) {
        return false;
    }
    files.append(
        {QStringLiteral("KalvorDrevis77_Visit_1.json"),
         QByteArrayLiteral("{\"format\": \"kalvor-drevis-visit\", \"format_version\": 1, "
                           "\"ended_utc\": null, \"logger\": {\"id\": 77}, "
                           "\"first_readout\": {\"pc_time_utc\": \"2026-12-01T09:00:00Z\", "
                           "\"drift_seconds\": -5, \"voltage_v\": 3.71}, "
                           "\"departure\": {\"recording\": \"[1] Active\"}, "
                           "\"last_readout\": {\"clock_running\": false}}")});
    files.append({QStringLiteral("notes.json"), QByteArrayLiteral("{\"notes\": []}")});
    for (const auto &f : files) {
        QFile file(folder + QLatin1Char('/') + f.first);
        if (!file.open(QIODevice::WriteOnly) || file.write(f.second) != f.second.size()) {
            return false;
        }
    }
    return true;
}

int take(const QString &out, const QString &docs) {
    // The tool's own font and fit (app/window/main.cpp), so the pictures look like the tool.
    if (!kalvor::apply_window_font()) {
        std::fprintf(stderr, "guide_shots: the window's font could not be loaded\n");
        return 1;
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
    window.fit_to_screen();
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
    // Stop ends it after the block in progress; the outcome stays with Open folder.
    window.download_status->stop->click();
    if (!wait_until([&] { return !window.download_running(); }, 120000)) {
        std::fprintf(stderr, "guide_shots: the download did not stop\n");
        return 1;
    }
    if (!shoot(window, out + QStringLiteral("/guide-outcome.png")))
        return 1;

    // Logger > Visit history… over a folder of records.
    QTemporaryDir records;
    if (!write_history_records(docs, records.path())) {
        std::fprintf(stderr, "guide_shots: the guide's example records were not found\n");
        return 1;
    }
    const QString records_folder = records.path();
    window.choose_folder = [records_folder](const QString &) { return records_folder; };
    window.findChild<QAction *>(QStringLiteral("actionDataFolder"))->trigger();
    window.findChild<QAction *>(QStringLiteral("actionVisitHistory"))->trigger();
    auto *history = window.findChild<VisitHistoryWindow *>();
    if (history == nullptr || !wait_until([&] { return !history->reading(); }, 120000)) {
        std::fprintf(stderr, "guide_shots: the visit history was not read\n");
        return 1;
    }
    history->resize(980, 600);
    history->move(0, 0);
    if (!shoot(*history, out + QStringLiteral("/guide-history.png")))
        return 1;
    history->close();

    // From here every question is answered Yes (leave the logger in Standby with a download
    // not finished, stop recording, erase, start recording); the service visit's checklist
    // is photographed, then closed.
    bool checklist_taken = false;
    bool shooting = false;
    QString checklist_path = out + QStringLiteral("/guide-checklist.png");
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr || shooting) {
            return;
        }
        if (box->objectName() == QLatin1String("service_visit_checklist")) {
            shooting = true;
            checklist_taken = shoot(*box, checklist_path);
            shooting = false;
            if (QAbstractButton *ok = box->button(QMessageBox::Ok)) {
                ok->click();
            }
        } else if (QAbstractButton *yes = box->button(QMessageBox::Yes)) {
            yes->click();
        }
    });
    answer.start(50);
    return take_visit_and_panel(window, out, checklist_taken) ? 0 : 1;
}

// Seconds since the loggers' epoch (2000-01-01 UTC) of a moment `offset` seconds from now.
quint32 logger_clock(qint64 offset) {
    const QDateTime epoch(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    return static_cast<quint32>(epoch.secsTo(QDateTime::currentDateTimeUtc()) + offset);
}

kalvor::sim::Options fast_logger(quint32 id, std::array<quint32, 5> counts, qint64 offset) {
    kalvor::sim::Options o;
    o.state.serial_number = id;
    o.state.block_counts = counts;
    o.state.clock = logger_clock(offset);
    o.clock_runs = true;
    return o;
}

bool take_visit_and_panel(GUI_C &window, const QString &out, const bool &checklist_taken) {
    // The data folder back in Documents, where the visit's and the panel's files go.
    window.choose_folder = [](const QString &) { return kalvor::documents_folder(); };
    window.findChild<QAction *>(QStringLiteral("actionDataFolder"))->trigger();

    // Logger > Service visit… on a second logger that records, its clock 3 days 4 h behind.
    window.ui->Connect_Disconnect->click(); // off the first logger
    if (!wait_until([&] { return window.Status == QLatin1String("Not Connected"); }, 60000)) {
        std::fprintf(stderr, "guide_shots: the window did not disconnect\n");
        return false;
    }
    kalvor::sim::Options visited = fast_logger(1237, {2, 0, 0, 3, 0}, -(3 * 86400 + 4 * 3600));
    visited.state.recording_state = 1;
    kalvor::sim::LoggerEmulator second(visited);
    QString error;
    if (!second.start(&error)) {
        std::fprintf(stderr, "guide_shots: the emulator did not start: %s\n", qPrintable(error));
        return false;
    }
    qputenv("KALVOR_PORTS", second.port_name().toLocal8Bit());
    window.ui->R->click();
    window.ui->Port->setCurrentIndex(window.ui->Port->findText(second.port_name()));
    window.ui->Connect_Disconnect->click();
    if (window.Status != QLatin1String("Connected")) {
        std::fprintf(stderr, "guide_shots: the window did not connect to the second logger\n");
        return false;
    }
    auto *flow = window.findChild<ServiceVisitFlow *>(QStringLiteral("service_visit"));
    window.logger_menu->service_visit_action->trigger();
    if (flow == nullptr || !wait_until([&] { return !flow->running(); }, 120000) ||
        !checklist_taken ||
        flow->checklist().value(flow->checklist().size() - 1) != QLatin1String("Ready to unplug")) {
        std::fprintf(stderr, "guide_shots: the service visit did not end ready to unplug\n");
        return false;
    }
    window.ui->Connect_Disconnect->click();
    if (!wait_until([&] { return window.Status == QLatin1String("Not Connected"); }, 60000)) {
        std::fprintf(stderr, "guide_shots: the window did not disconnect\n");
        return false;
    }

    // Logger > Loggers panel over three loggers, the third with a bad block 3 in its Light
    // data; "Download all loggers".
    std::vector<std::unique_ptr<kalvor::sim::LoggerEmulator>> fleet;
    QStringList names;
    for (kalvor::sim::Options o :
         {fast_logger(2101, {3, 0, 0, 4, 2}, 2), fast_logger(2102, {0, 5, 0, 6, 0}, -41),
          fast_logger(2103, {0, 0, 0, 5, 0}, -(2 * 3600 + 5 * 60))}) {
        if (o.state.serial_number == 2103) {
            o.fault = kalvor::sim::Fault::BadBlockCrc;
            o.fault_arg = 3;
        }
        fleet.push_back(std::make_unique<kalvor::sim::LoggerEmulator>(o));
        if (!fleet.back()->start(&error)) {
            std::fprintf(stderr, "guide_shots: the emulator did not start: %s\n",
                         qPrintable(error));
            return false;
        }
        names << fleet.back()->port_name();
    }
    window.loggers_panel_action->setChecked(true);
    LoggersPanel *panel = window.loggers_panel;
    if (panel == nullptr || !wait_until([&] { return !panel->rows().probing(); }, 120000)) {
        std::fprintf(stderr, "guide_shots: the Loggers panel did not open\n");
        return false;
    }
    panel->rows().list_ports = [names] { return names; };
    panel->refresh_button()->click();
    if (!wait_until([&] { return !panel->rows().probing(); }, 120000) ||
        panel->table()->model()->rowCount() != 3) {
        std::fprintf(stderr, "guide_shots: the Loggers panel did not list three loggers\n");
        return false;
    }
    bool ended = false;
    QObject::connect(panel, &LoggersPanel::run_finished, [&ended] { ended = true; });
    panel->download_button()->click();
    if (!wait_until([&] { return ended; }, 120000)) {
        std::fprintf(stderr, "guide_shots: \"Download all loggers\" did not end\n");
        return false;
    }
    panel->table()->clearSelection();
    if (!shoot(window, out + QStringLiteral("/guide-loggers.png")))
        return false;
    window.loggers_panel_action->setChecked(false);
    window.close();
    return true;
}

} // namespace
