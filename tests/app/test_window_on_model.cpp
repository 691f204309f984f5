// The window's visit flows with the logger model in process (ModelLine in the session's
// thread): no pseudo-terminal, and the logger's waits pass on the line's own clock.
#include "app/presenters/download_status.h"
#include "device/data_file.h"
#include "support/app_fixture.h"
#include "support/box_watcher.h"
#include "support/file_fixtures.h"
#include "support/model_line.h"
#include "support/test_main.h"
#include "support/window_on_model.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSpinBox>

using kalvor::sim::Fault;

namespace {

const QString kStamp = QStringLiteral("20231114221320"); // FixedClock's

QString file_of(const char *id, const char *kind) {
    return kalvor::documents_folder() + "/KalvorDrevis" + id + kind + kStamp;
}

} // namespace

class TestWindowOnModel : public QObject, public ModelWindowFixture {
    Q_OBJECT

    void download(QPushButton *button) {
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(wait_until([this] { return !w->download_running(); }, 60000));
    }
    void disconnect_anyway() {
        ModelWindowFixture::disconnect_anyway();
        QCOMPARE(w->Status, QStringLiteral("Not Connected"));
    }

private slots:
    void init() {
        QDir(kalvor::documents_folder()).removeRecursively();
        make_window();
    }
    void cleanup() { reset(); }

    // Logger A's download ends early; logger B, plugged in next on the same port, inherits
    // nothing of it: Start Block 1, no Continue, no warning of A's blocks, B's files from
    // block 1. A again: Continue is offered and finishes A's visit in A's file.
    void another_logger_inherits_nothing() {
        plug(1235, {0, 0, 0, 5, 0}, Fault::BadBlockCrc);
        connect_to(*w, QStringLiteral("model"));
        download(w->ui->read_Light_data_button);
        QVERIFY(w->logger_menu->continue_button->isVisible());
        const QString a_file = file_of("1235", "_Light_Data_") + ".bin";
        QCOMPARE(read_file(a_file), expected_data_file(4, 1, 2, 1235));
        disconnect_anyway();

        plug(1236, {2, 0, 0, 3, 0});
        connect_to(*w, QStringLiteral("model"));
        QCOMPARE(w->ui->device_vl_id->text(), QStringLiteral("1236"));
        QCOMPARE(w->ui->spinBox_4->value(), 1);
        QVERIFY(!w->logger_menu->continue_button->isVisible());
        answer({QMessageBox::No}); // the erase warning names B's blocks alone
        QTest::mouseClick(w->ui->erase_light_data_button, Qt::LeftButton);
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].text,
                 QStringLiteral("Light: blocks 1 to 3 of 3 are in no file of this visit.\n"
                                "Erasing deletes them from the logger for good. Erase anyway?"));
        answer({});
        w->logger_menu->download_all_action->trigger();
        QVERIFY(wait_until([this] { return !w->download_running(); }, 60000));
        QCOMPARE(w->download_status->line_text().section(QStringLiteral(" Visit record"), 0, 0),
                 QStringLiteral("Download all: Acc. complete (2 block(s)); Mag. no data; Light "
                                "complete (3 block(s)); Temp. no data."));
        QCOMPARE(read_file(file_of("1236", "_Light_Data_") + ".bin"),
                 expected_data_file(4, 1, 3, 1236));
        QCOMPARE(read_file(file_of("1236", "_Acc_Data_") + ".bin"),
                 expected_data_file(1, 1, 2, 1236));
        const QJsonObject b_record =
            QJsonDocument::fromJson(read_file(file_of("1236", "_Visit_") + ".json")).object();
        QCOMPARE(b_record["downloads"].toArray().size(), 2);
        QCOMPARE(b_record["downloads"].toArray()[1].toObject()["first_block"].toInt(), 1);
        disconnect_anyway();

        plug(1235, {0, 0, 0, 5, 0});
        connect_to(*w, QStringLiteral("model"));
        QCOMPARE(w->ui->device_vl_id->text(), QStringLiteral("1235"));
        QVERIFY(w->logger_menu->continue_button->isVisible());
        download(w->logger_menu->continue_button);
        QCOMPARE(read_file(a_file), expected_data_file(4, 1, 5, 1235));
        QCOMPARE(QDir(kalvor::documents_folder())
                     .entryList({QStringLiteral("KalvorDrevis1235_Light_*")}, QDir::Files)
                     .size(),
                 1);
        QVERIFY(!w->logger_menu->continue_button->isVisible());
        // The logger's waits passed on the line's clock: the continue's 3 blocks alone take
        // more than 0.4 s of it.
        QVERIFY(line->now_ms() > 400);
    }
};

KALVOR_TEST_MAIN(TestWindowOnModel)
#include "test_window_on_model.moc"
