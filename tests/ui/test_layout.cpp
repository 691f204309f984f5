// The main window's widget tree: start-up state, rebuild on the same window, the icon file
// lookup and the start-block spin boxes' correction of out-of-range entries.

#include "support/layout_check.h"
#include "support/test_main.h"
#include "ui/resource_path.h"
#include "ui/ui_KalvorLogger.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <memory>

namespace {

// KALVOR_TEST_DATA_DIR is pasted in front of the literal; cleanPath folds the two ".." steps into
// a plain path.
QString shipped_icon() {
    return QDir::cleanPath(QStringLiteral(KALVOR_TEST_DATA_DIR "/../../resources/logo180.gif"));
}

// Changes the working directory for one test and restores it afterwards.
class WorkingDirectory {
public:
    // The previous directory is captured before the change, so the destructor restores it even
    // when a QVERIFY returns early.
    explicit WorkingDirectory(const QString &path) : previous_(QDir::currentPath()) {
        ok_ = QDir::setCurrent(path);
    }
    ~WorkingDirectory() { QDir::setCurrent(previous_); }
    // Copying would make two objects restore the same directory.
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;
    bool ok() const { return ok_; }

private:
    QString previous_;
    bool ok_ = false;
};

// Collects the Qt messages printed while it lives.
class MessageCapture {
public:
    // The list is cleared first so messages from an earlier capture do not count; it is static
    // because the handler is a plain function without an object.
    MessageCapture() {
        messages().clear();
        previous_ = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture() { qInstallMessageHandler(previous_); }
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;
    static QStringList &messages() {
        static QStringList list;
        return list;
    }

private:
    // The message type and context are ignored: a message of any level counts.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &text) {
        messages() << text;
    }
    QtMessageHandler previous_ = nullptr;
};

} // namespace

class TestLayout : public QObject {
    Q_OBJECT

private slots:
    void start_layout_data() {
        QTest::addColumn<bool>("shown");
        QTest::newRow("built, not yet shown") << false;
        QTest::newRow("shown on screen") << true;
    }

    void start_layout() {
        QFETCH(bool, shown);
        QMainWindow window;
        Ui_MainWindow ui;
        ui.setupUi(&window);
        if (shown) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        check_start_layout(&window, ui);
        // A failed QVERIFY inside check_start_layout returns only from that helper, so this test
        // must stop on its own.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(ui.log_terminal->toPlainText().isEmpty());
    }

    // A rebuild after a session in which the user resized the window and the tool filled in
    // fields: the new tree is the start layout again and the old one is gone.
    void rebuild_restores_start_layout() {
        QMainWindow window;
        auto first = std::make_unique<Ui_MainWindow>();
        first->setupUi(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // A session's worth of changes, each of which the rebuilt tree must not show.
        window.resize(900, 500);
        first->Connect_Disconnect->setText(QStringLiteral("Disconnect"));
        first->Port->addItem(QStringLiteral("/dev/ttyS0"));
        first->device_vl_id->setText(QStringLiteral("4711"));
        first->logger_state_active_standby->setText(QStringLiteral("[1] Active"));
        first->w_s_a->setText(QStringLiteral("12"));
        first->on_off_a->setCurrentIndex(1);
        first->s_r_a->setEnabled(true);
        first->s_r_a->setCurrentIndex(2);
        first->r_r_a->setCurrentIndex(3);
        first->update_config->setEnabled(true);
        first->spinBox->setMaximum(7);
        first->spinBox->setValue(5);
        first->gen_files->setChecked(false);
        first->button_set_time_gen_info->setText(QStringLiteral("Set Time"));
        first->ss_logger->setText(QStringLiteral("Deactivate Drevis"));
        first->log_terminal->appendPlainText(QStringLiteral("Hello ."));
        first->statusbar->showMessage(QStringLiteral("busy"));

        // A QPointer turns null once its widget is deleted, which lets the test watch the old tree
        // go.
        const QPointer<QWidget> old_central = first->centralwidget;
        const QPointer<QWidget> old_menubar = first->menubar;
        const QPointer<QWidget> old_statusbar = first->statusbar;
        const QPointer<QWidget> old_button = first->Connect_Disconnect;

        auto second = std::make_unique<Ui_MainWindow>();
        // A second setupUi on the same window is the rebuild under test.
        second->setupUi(&window);

        // The old tree lives on until deferred deletes run, so a click handler that started
        // the rebuild can still return through its button.
        QVERIFY(!old_button.isNull());
        // Runs only the pending deferred deletes, not the whole event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // On a shown window the new central widget, menu bar and status bar show themselves
        // through a queued call, once the event loop runs.
        QTRY_VERIFY(second->centralwidget->isVisible());
        QVERIFY(old_central.isNull());
        QVERIFY(old_menubar.isNull());
        QVERIFY(old_statusbar.isNull());
        QVERIFY(old_button.isNull());
        // The old Ui object is dropped only after its widgets are confirmed gone.
        first.reset();

        check_start_layout(&window, *second);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(second->log_terminal->toPlainText().isEmpty());
        // Exactly one of each shows that the old bars were not left beside the new ones.
        QCOMPARE(window.findChildren<QMenuBar *>().size(), 1);
        QCOMPARE(window.findChildren<QStatusBar *>().size(), 1);
        QCOMPARE(window.findChildren<QWidget *>(QStringLiteral("centralwidget")).size(), 1);
    }

    void resource_path_lookup_data() {
        QTest::addColumn<bool>("beside_executable");
        QTest::addColumn<bool>("in_working_dir");
        QTest::addColumn<bool>("expect_executable_folder");
        // Four rows, one for each combination of where the file exists.
        QTest::newRow("in both: the executable's folder wins") << true << true << true;
        QTest::newRow("only beside the executable") << true << false << true;
        QTest::newRow("only in the working directory") << false << true << false;
        QTest::newRow("nowhere: the working directory's path") << false << false << false;
    }

    void resource_path_lookup() {
        QFETCH(bool, beside_executable);
        QFETCH(bool, in_working_dir);
        QFETCH(bool, expect_executable_folder);

        const QDir exe_dir(QCoreApplication::applicationDirPath());
        // The XXXXXX part makes the name unique, so tests running in parallel do not collide.
        // Opening the file creates it beside the executable, and it is removed when `probe` goes
        // away.
        QTemporaryFile probe(exe_dir.absoluteFilePath(QStringLiteral("kalvor_probe_XXXXXX.tmp")));
        QVERIFY2(probe.open(), qPrintable(probe.errorString()));
        const QString name = QFileInfo(probe.fileName()).fileName();
        // The row without the file beside the executable removes it but keeps its unique name.
        if (!beside_executable)
            QVERIFY(probe.remove());

        QTemporaryDir work;
        QVERIFY(work.isValid());
        // Declared after `work`, so it is destroyed first and the old directory is restored before
        // the temporary one is deleted.
        const WorkingDirectory cwd(work.path());
        QVERIFY(cwd.ok());
        if (in_working_dir) {
            // Opening for writing creates an empty file of the same name.
            QFile copy(QDir(work.path()).absoluteFilePath(name));
            QVERIFY(copy.open(QIODevice::WriteOnly));
        }

        const QString found = kalvor::resource_path(name);
        QVERIFY(QFileInfo(found).isAbsolute());
        // Here QDir::current() is the temporary folder. In the last row nothing exists anywhere,
        // yet the expected result is still that folder's path, not an empty string.
        const QString expected = expect_executable_folder ? exe_dir.absoluteFilePath(name)
                                                          : QDir::current().absoluteFilePath(name);
        QCOMPARE(found, expected);
    }

    void shipped_icon_is_a_readable_gif() {
        // Without the gif image plugin the read below could not succeed, so the test checks for
        // the plugin first.
        QVERIFY(QImageReader::supportedImageFormats().contains("gif"));
        QImageReader reader(shipped_icon());
        QCOMPARE(reader.format(), QByteArray("gif"));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        // A sanity range for an icon: at least 16 and at most 180 pixels on each side.
        QVERIFY(image.width() >= 16 && image.width() <= 180);
        QVERIFY(image.height() >= 16 && image.height() <= 180);
    }

    // The build copies the gif beside the tool's executable only; here it is placed in the
    // working directory, the lookup's second place.
    void window_icon_data() {
        QTest::addColumn<bool>("gif_present");
        QTest::newRow("gif in the working directory") << true;
        QTest::newRow("gif missing: no icon, no message") << false;
    }

    void window_icon() {
        QFETCH(bool, gif_present);
        // The lookup prefers the executable's folder, so a gif there would hide both rows'
        // working-directory setup.
        if (QFileInfo::exists(
                QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("logo180.gif")))
            QSKIP("logo180.gif lies beside the test executable; the lookup would find it there");

        QTemporaryDir work;
        QVERIFY(work.isValid());
        if (gif_present)
            QVERIFY(QFile::copy(shipped_icon(), QDir(work.path()).absoluteFilePath("logo180.gif")));
        const WorkingDirectory cwd(work.path());
        QVERIFY(cwd.ok());

        QMainWindow window;
        // A window that had an icon from an earlier build loses it when the file is gone.
        window.setWindowIcon(QIcon(shipped_icon()));
        Ui_MainWindow ui;
        {
            // The capture covers only setupUi and the comparison, so a missing file must not
            // produce a warning.
            const MessageCapture capture;
            ui.setupUi(&window);
            QCOMPARE(MessageCapture::messages(), QStringList());
        }
        const QIcon icon = window.windowIcon();
        if (gif_present) {
            QVERIFY(!icon.isNull());
            const QImage expected(shipped_icon());
            // The icon must hold the image at the file's own size for the pixel comparison below
            // to be meaningful.
            QVERIFY(icon.availableSizes().contains(expected.size()));
            // Both sides are converted to one pixel format, so only the pixels themselves are
            // compared.
            QCOMPARE(icon.pixmap(expected.size()).toImage().convertToFormat(QImage::Format_ARGB32),
                     expected.convertToFormat(QImage::Format_ARGB32));
        } else {
            QVERIFY(icon.isNull());
        }
    }

    // Rows show the rule under test: spinBox_5 turns 0 or an empty entry into 1, the other spin
    // boxes fall back to the last valid value, and valid entries such as 99 stand. Each row runs
    // twice, once leaving by Enter and once by moving the focus.
    void start_block_correction_data() {
        QTest::addColumn<QString>("spin_box");
        QTest::addColumn<QString>("leave_by");
        QTest::addColumn<int>("last_valid");
        QTest::addColumn<QString>("typed"); // empty: the selection is deleted
        QTest::addColumn<int>("expected");

        for (const QString &leave : {QStringLiteral("Enter"), QStringLiteral("focus")}) {
            // Row names must be const char*; `by` keeps the UTF-8 bytes alive while each name is
            // built.
            const QByteArray by = leave.toUtf8();
            QTest::newRow(("spinBox_5: 0 becomes 1, " + by).constData())
                << "spinBox_5" << leave << 5 << "0" << 1;
            QTest::newRow(("spinBox_5: empty becomes 1, " + by).constData())
                << "spinBox_5" << leave << 5 << "" << 1;
            QTest::newRow(("spinBox: 0 restores last value, " + by).constData())
                << "spinBox" << leave << 5 << "0" << 5;
            QTest::newRow(("spinBox_2: empty restores last value, " + by).constData())
                << "spinBox_2" << leave << 7 << "" << 7;
            QTest::newRow(("spinBox_4: 0 restores last value, " + by).constData())
                << "spinBox_4" << leave << 3 << "0" << 3;
            QTest::newRow(("spinBox: 99 accepted, " + by).constData())
                << "spinBox" << leave << 5 << "99" << 99;
            QTest::newRow(("spinBox_5: 1 accepted, " + by).constData())
                << "spinBox_5" << leave << 5 << "1" << 1;
        }
    }

    void start_block_correction() {
        QFETCH(QString, spin_box);
        QFETCH(QString, leave_by);
        QFETCH(int, last_valid);
        QFETCH(QString, typed);
        QFETCH(int, expected);

        QMainWindow window;
        Ui_MainWindow ui;
        ui.setupUi(&window);
        window.show();
        // The window must be active for focus changes and key clicks to reach the spin box on the
        // offscreen platform.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));

        auto *spin = window.findChild<QSpinBox *>(spin_box);
        QVERIFY(spin != nullptr);
        // The value to restore must be in place before the entry is typed over it.
        spin->setValue(last_valid);
        spin->setFocus();
        QTRY_VERIFY(spin->hasFocus());
        // With everything selected, the typed text replaces the field, and Backspace leaves it
        // empty.
        spin->selectAll();
        if (typed.isEmpty())
            QTest::keyClick(spin, Qt::Key_Backspace);
        else
            QTest::keyClicks(spin, typed);
        // Confirms that the bad entry really was in the field before the correction.
        QCOMPARE(spin->text(), typed);

        if (leave_by == QLatin1String("Enter")) {
            QTest::keyClick(spin, Qt::Key_Return);
        } else {
            ui.read_acc_data_button->setFocus();
            // The focus change arrives through events, so the test waits for it.
            QTRY_VERIFY(!spin->hasFocus());
        }
        QCOMPARE(spin->value(), expected);
        // The shown text is checked as well, so a corrected value cannot sit behind stale text.
        QCOMPARE(spin->text(), QString::number(expected));
    }
};

// The shared entry point runs the tests offscreen, with a home folder of their own and with
// KALVOR_TEST_SHARD splitting the test functions among shards.
KALVOR_TEST_MAIN(TestLayout)
#include "test_layout.moc"
