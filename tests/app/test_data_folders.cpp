// Logger > Data folder… and One folder per logger and day: where the window puts a visit's
// data files, information file and visit record, with the logger model on the line.
#include "app/presenters/download_status.h"
#include "app/presenters/message_log.h"
#include "device/data_file.h"
#include "support/app_fixture.h"
#include "support/box_watcher.h"
#include "support/file_fixtures.h"
#include "support/model_line.h"
#include "support/test_main.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

using kalvor::sim::Fault;

namespace {

// The files under `folder`, every level, as paths relative to it, sorted.
QStringList files_under(const QString &folder) {
    QStringList found;
    const QDir base(folder);
    QStringList pending{folder};
    while (!pending.isEmpty()) {
        const QDir dir(pending.takeFirst());
        for (const QFileInfo &f :
             dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (f.isDir()) {
                pending << f.filePath();
            } else {
                found << base.relativeFilePath(f.filePath());
            }
        }
    }
    found.sort();
    return found;
}

} // namespace

class TestDataFolders : public QObject {
    Q_OBJECT

    FixedClock clock; // 2023-11-14 22:13:20 UTC
    QStringList opened;
    std::unique_ptr<GUI_C> w;
    std::unique_ptr<BoxWatcher> boxes;
    kalvor::sim::Options plugged;
    ModelLine *line = nullptr;

    void choose_data_folder(const QString &folder) {
        w->choose_folder = [folder](const QString &) { return folder; };
        w->data_folder_action->trigger();
    }
    void download(QPushButton *button) {
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(wait_until([this] { return !w->download_running(); }, 60000));
    }

private slots:
    void initTestCase() {
        // Thirteen hours ahead of UTC: the visit's start, 22:13 UTC on the 14th, is the 15th
        // on this PC's calendar, and the folder must still say the 14th.
        qputenv("TZ", "XYZ-13");
    }
    void init() {
        QSettings(QStringLiteral("Kalvor"), QStringLiteral("KalvorDrevis")).clear();
        QDir(kalvor::documents_folder()).removeRecursively();
        opened.clear();
        plugged = kalvor::sim::Options();
        plugged.state.serial_number = 1235;
        plugged.state.block_counts = {2, 0, 0, 3, 0};
        w = make_test_window(clock, &opened);
        w->open_line = [this](const QString &, kalvor::ops::OpenFailure *) {
            auto made = std::make_unique<ModelLine>(plugged);
            line = made.get();
            return std::unique_ptr<kalvor::Line>(std::move(made));
        };
        boxes = std::make_unique<BoxWatcher>();
    }
    void cleanup() {
        w.reset();
        boxes.reset();
    }

    void defaults() {
        QVERIFY(!w->by_logger_action->isChecked());
        QCOMPARE(w->data_folder(), kalvor::documents_folder());
        QVERIFY(w->by_logger_action->isCheckable());
    }

    // A single download, Set Time with the information file and a download of all (which
    // keeps the visit record): every file of the visit in the one folder the options name.
    void the_visit_files_land_in_their_folder_data() {
        QTest::addColumn<bool>("by_logger");
        QTest::addColumn<QString>("sub_folder");
        QTest::newRow("data folder") << false << QString();
        QTest::newRow("per logger and day (UTC)") << true << QStringLiteral("1235/2023-11-14/");
    }
    void the_visit_files_land_in_their_folder() {
        QFETCH(bool, by_logger);
        QFETCH(QString, sub_folder);
        QTemporaryDir base;
        choose_data_folder(base.path());
        if (by_logger) {
            w->by_logger_action->trigger();
        }
        // Remembered for the next start.
        QSettings settings(QStringLiteral("Kalvor"), QStringLiteral("KalvorDrevis"));
        QCOMPARE(settings.value(QStringLiteral("files/folder")).toString(), base.path());
        QCOMPARE(settings.value(QStringLiteral("files/by_logger"), false).toBool(), by_logger);

        connect_to(*w, QStringLiteral("model"));
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        download(w->ui->read_acc_data_button);
        w->ui->gen_files->setChecked(true);
        QTest::mouseClick(w->ui->button_set_time_gen_info, Qt::LeftButton);
        w->logger_menu->download_all_action->trigger();
        QVERIFY(wait_until([this] { return !w->download_running(); }, 60000));
        QVERIFY2(boxes->boxes.isEmpty(), qPrintable(boxes->boxes.value(0).text));

        const QString stamp = QStringLiteral("20231114221320");
        QCOMPARE(files_under(base.path()),
                 QStringList({sub_folder + "Info_Drevis1235_" + stamp + ".txt",
                              sub_folder + "KalvorDrevis1235_Acc_Data_" + stamp + ".bin",
                              sub_folder + "KalvorDrevis1235_Light_Data_" + stamp + ".bin",
                              sub_folder + "KalvorDrevis1235_Visit_" + stamp + ".json"}));
        QCOMPARE(read_file(base.path() + "/" + sub_folder + "KalvorDrevis1235_Acc_Data_" + stamp +
                           ".bin"),
                 expected_data_file(1, 1, 2, 1235));
        QCOMPARE(read_file(base.path() + "/" + sub_folder + "KalvorDrevis1235_Light_Data_" + stamp +
                           ".bin"),
                 expected_data_file(4, 1, 3, 1235));
        QCOMPARE(opened, QStringList({base.path() + "/" + sub_folder + "Info_Drevis1235_" + stamp +
                                      ".txt"}));
        QVERIFY(files_under(kalvor::documents_folder()).isEmpty());
    }

    // A download that ended early goes on in its own file, wherever the options now put new
    // files.
    void continue_keeps_its_own_file() {
        plugged.state.block_counts = {0, 0, 0, 5, 0};
        plugged.fault = Fault::BadBlockCrc;
        plugged.fault_arg = 3;
        connect_to(*w, QStringLiteral("model"));
        download(w->ui->read_Light_data_button);
        QVERIFY(w->logger_menu->continue_button->isVisible());
        const QString file =
            kalvor::documents_folder() + "/KalvorDrevis1235_Light_Data_20231114221320.bin";
        QCOMPARE(read_file(file), expected_data_file(4, 1, 2, 1235));

        QTemporaryDir base;
        choose_data_folder(base.path());
        w->by_logger_action->trigger();
        line->model().set_fault(Fault::None, 0);
        download(w->logger_menu->continue_button);
        QCOMPARE(read_file(file), expected_data_file(4, 1, 5, 1235));
        QCOMPARE(files_under(kalvor::documents_folder()),
                 QStringList({"KalvorDrevis1235_Light_Data_20231114221320.bin"}));
        // The visit record, first written now, goes where new files go now.
        QCOMPARE(files_under(base.path()),
                 QStringList({"1235/2023-11-14/KalvorDrevis1235_Visit_20231114221320.json"}));
    }

    // The logger's folder cannot be made (a plain file has its ID's name): the download and
    // the information file say which folder and why, nothing is written elsewhere and the
    // blocks stay on the logger.
    void a_folder_that_cannot_be_made_is_said() {
        QTemporaryDir base;
        QFile blocker(base.path() + "/1235");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        choose_data_folder(base.path());
        w->by_logger_action->trigger();
        connect_to(*w, QStringLiteral("model"));
        download(w->ui->read_Light_data_button);
        const QString folder = QDir::toNativeSeparators(base.path() + "/1235/2023-11-14");
        QStringList said{w->download_status->line_text(), terminal_text(*w)};
        for (const MessageLog::Entry &e : w->message_log->entries()) {
            said << e.text;
        }
        for (const SeenBox &b : boxes->boxes) {
            said << b.text;
        }
        const QString all = said.join(QLatin1Char('\n'));
        QVERIFY2(all.contains(QStringLiteral("the folder %1 could not be created").arg(folder)),
                 qPrintable(all));
        QCOMPARE(line->state().block_counts[3], 3u); // the light blocks

        boxes = std::make_unique<BoxWatcher>();
        w->ui->gen_files->setChecked(true);
        QTest::mouseClick(w->ui->button_set_time_gen_info, Qt::LeftButton);
        QCOMPARE(boxes->boxes.size(), 1);
        QVERIFY2(boxes->boxes[0].text.startsWith(
                     QStringLiteral("Cannot write the information file %1").arg(folder)),
                 qPrintable(boxes->boxes[0].text));
        QCOMPARE(files_under(base.path()), QStringList({"1235"}));
        QVERIFY(opened.isEmpty());
    }
};

KALVOR_TEST_MAIN(TestDataFolders)
#include "test_data_folders.moc"
