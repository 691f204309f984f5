// The status bar's messages of a session, kept with their times: the Messages button in the
// status bar opens a window that shows each one whole, across rebuilds of the window.
#include "app/presenters/download_status.h"
#include "app/presenters/message_log.h"
#include "support/file_fixtures.h"
#include "support/test_main.h"
#include "support/window_on_model.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QToolButton>

namespace {

// The local time every entry of a test gets: 08:05:03.
const QDateTime kAt(QDate(2026, 12, 17), QTime(8, 5, 3));

QToolButton *messages_button(GUI_C &w) {
    return w.statusBar()->findChild<QToolButton *>(QStringLiteral("messages_button"));
}

QPlainTextEdit *open_messages(GUI_C &w) {
    QToolButton *button = messages_button(w);
    if (button == nullptr || !button->isVisible()) {
        return nullptr;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    auto *window = w.findChild<QDialog *>(QStringLiteral("messages_window"));
    if (window == nullptr || !window->isVisible() || window->windowTitle() != "Messages") {
        return nullptr;
    }
    return window->findChild<QPlainTextEdit *>(QStringLiteral("messages_list"));
}

} // namespace

class TestMessages : public QObject {
    Q_OBJECT
    ModelWindowFixture f; // the logger model on the port "model"

    void connect_with_clock() {
        f.make_window();
        f.w->message_log->clock = [] { return kAt; };
        QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
        f.connect_window();
        QCOMPARE(f.w->Status, QStringLiteral("Connected"));
    }

private slots:
    void init() { remove_documents(); }
    void cleanup() {
        f.reset();
        remove_documents();
    }

    // A read-out and a clock setting with its information file: the last message is too long
    // for the status bar, and the window shows it and the earlier ones whole, oldest first,
    // each after its time.
    void messages_are_kept_whole_with_their_times() {
        connect_with_clock();
        // A port named without a folder is shown where it lives, under /dev.
        const QString port = QStringLiteral("/dev/model");
        f.w->open_with_application = [](const QString &) {};
        QVERIFY(f.w->ui->gen_files->isChecked());
        QTest::mouseClick(f.w->ui->button_set_time_gen_info, Qt::LeftButton);
        const QString clock_set = f.w->statusBar()->currentMessage();
        QVERIFY2(clock_set.startsWith(QStringLiteral("Clock set to ")), qPrintable(clock_set));
        QVERIFY(clock_set.contains(QStringLiteral(". Information file written: ")));
        // Cut in the status bar: wider than the whole window.
        QVERIFY(f.w->statusBar()->fontMetrics().horizontalAdvance(clock_set) > f.w->width());

        QPlainTextEdit *list = open_messages(*f.w);
        QVERIFY(list != nullptr);
        QVERIFY(list->isReadOnly());
        const QStringList lines = list->toPlainText().split(QLatin1Char('\n'));
        const QStringList expected = {
            QStringLiteral("08:05:03  Reading the logger's parameters on %1…").arg(port),
            QStringLiteral("08:05:03  Parameters read from %1. ").arg(port),
            QStringLiteral("08:05:03  Setting the clock on %1…").arg(port),
            QStringLiteral("08:05:03  ") + clock_set,
        };
        QCOMPARE(lines.size(), expected.size());
        for (int i = 0; i < lines.size(); ++i) {
            QVERIFY2(lines[i].startsWith(expected[i]), qPrintable(lines[i]));
        }
        QCOMPARE(lines.last(), expected.last()); // whole, to the end of the file's path

        // A message that comes while the window is open joins the list at its end.
        f.w->statusBar()->showMessage(QStringLiteral("line one\nline two"));
        QCOMPARE(list->toPlainText().split(QLatin1Char('\n')).last(),
                 QStringLiteral("08:05:03  line one line two"));
    }

    // Disconnect rebuilds the window: the new status bar has its Messages button, and the
    // messages from before the rebuild are still listed.
    void messages_outlive_a_rebuild() {
        kalvor::sim::LoggerState recording; // Disconnect leaves it recording and asks nothing
        recording.recording_state = 1;
        f.plugged.state = recording;
        connect_with_clock();
        const QString read = f.w->statusBar()->currentMessage();
        QVERIFY(read.startsWith(QStringLiteral("Parameters read from ")));
        QStatusBar *const old_bar = f.w->statusBar();
        QTest::mouseClick(f.w->ui->Connect_Disconnect, Qt::LeftButton);
        QCOMPARE(f.w->Status, QStringLiteral("Not Connected"));
        QVERIFY(f.w->statusBar() != old_bar);
        QTRY_VERIFY(f.w->ui->centralwidget->isVisible());
        QCOMPARE(
            f.w->statusBar()->findChildren<QToolButton *>(QStringLiteral("messages_button")).size(),
            1);
        QPlainTextEdit *list = open_messages(*f.w);
        QVERIFY(list != nullptr);
        QVERIFY(list->toPlainText().contains(QStringLiteral("08:05:03  ") + read));
    }

    // A download's outcome is shown beside the message area, not as a message; it is kept too,
    // after a line when the download had its count and one with its figures when it ended:
    // 4 temperature blocks of 1 KB, a file of 512 + 4 × 1024 bytes = 4.5 KB.
    void download_outcome_is_kept() {
        connect_with_clock();
        QTest::mouseClick(f.w->ui->read_temperature_data_button, Qt::LeftButton);
        QVERIFY2(wait_until([this] { return !f.w->download_running(); }, 60000),
                 "the download did not end");
        const QString outcome = f.w->download_status->line_text();
        QVERIFY2(outcome.startsWith(QStringLiteral("Download finished: 4 block(s) saved")),
                 qPrintable(outcome));
        const QList<MessageLog::Entry> &entries = f.w->message_log->entries();
        QCOMPARE(entries.last().text, outcome);
        QVERIFY(entries.size() >= 3);
        const QString ended = entries.at(entries.size() - 2).text;
        QVERIFY2(QRegularExpression(QStringLiteral("^Temp\\. download ended: 4 of 4 blocks saved "
                                                   "in \\d+:\\d\\d; the file holds 4\\.50 KB$"))
                     .match(ended)
                     .hasMatch(),
                 qPrintable(ended));
        QStringList started;
        for (const MessageLog::Entry &e : entries) {
            if (e.text.contains(QStringLiteral(" download started"))) {
                started << e.text;
            }
        }
        QCOMPARE(started, QStringList{QStringLiteral(
                              "Temp. download started: blocks 1 to 4 of 4, 4.00 KB")});
        QPlainTextEdit *list = open_messages(*f.w);
        QVERIFY(list != nullptr);
        QCOMPARE(list->toPlainText().split(QLatin1Char('\n')).last(),
                 QStringLiteral("08:05:03  ") + outcome);
    }

    // A long session keeps the newest 500 messages; a cleared bar adds none.
    void the_oldest_give_way() {
        GUI_C w;
        w.message_log->clock = [] { return kAt; };
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const int before = w.message_log->entries().size();
        QCOMPARE(before, 0);
        for (int i = 1; i <= 501; ++i) {
            w.statusBar()->showMessage(QStringLiteral("message %1").arg(i));
            w.statusBar()->clearMessage();
        }
        const QList<MessageLog::Entry> &entries = w.message_log->entries();
        QCOMPARE(entries.size(), 500);
        QCOMPARE(entries.first().text, QStringLiteral("message 2"));
        QCOMPARE(entries.last().text, QStringLiteral("message 501"));
        QPlainTextEdit *list = open_messages(w);
        QVERIFY(list != nullptr);
        QCOMPARE(list->blockCount(), 500);
        w.statusBar()->showMessage(QStringLiteral("message 502"));
        QCOMPARE(list->blockCount(), 500);
        QCOMPARE(list->toPlainText().split(QLatin1Char('\n')).first(),
                 QStringLiteral("08:05:03  message 3"));
    }
};

KALVOR_TEST_MAIN(TestMessages)
#include "test_messages.moc"
