// The download's log items, word for word, and none for a sensor without a download; the
// items of each way a download ends.
#include "app/download_messages.h"
#include "support/test_main.h"

using namespace kalvor;

class TestDownloadMessages : public QObject {
    Q_OBJECT
private slots:
    void messages_data();
    void messages();
    void no_messages_without_a_download();
    void end_items_data();
    void end_items();
};

void TestDownloadMessages::messages_data() {
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");

    QTest::newRow("start acc") << msg_start(1, 1) << "Read Acc. data starting from block 01! \n";
    QTest::newRow("start mag 123")
        << msg_start(2, 123) << "Read Mag. data starting from block 123! \n";
    QTest::newRow("start light") << msg_start(4, 3) << "Read Light data starting from block 03! \n";
    QTest::newRow("start temp") << msg_start(5, 10) << "Read Temp. data starting from block 10! \n";

    QTest::newRow("fetch acc") << msg_fetching(1) << "Fetching number of Acc. data block saved \n";
    QTest::newRow("fetch mag") << msg_fetching(2) << "Fetching number of Mag. data block saved \n";
    QTest::newRow("fetch light") << msg_fetching(4)
                                 << "Fetching number of Light data block saved \n";
    QTest::newRow("fetch temp") << msg_fetching(5)
                                << "Fetching number of Temp. data block saved \n";

    QTest::newRow("count acc 0") << msg_count(1, 0) << "0 Acc. Data Block saved \n";
    QTest::newRow("count mag") << msg_count(2, 300) << "300 Mag. Data Block saved \n";
    QTest::newRow("count light") << msg_count(4, 7) << "7 Light Data Block saved \n";
    QTest::newRow("count temp max")
        << msg_count(5, 4294967295u) << "4294967295 Temp. Data Block saved \n";

    QTest::newRow("load acc") << msg_loading(1, 3, 12) << "Loading Acc block 3/12 \n";
    QTest::newRow("load mag") << msg_loading(2, 1, 1) << "Loading Mag block 1/1 \n";
    QTest::newRow("load light") << msg_loading(4, 10, 300) << "Loading Light block 10/300 \n";
    QTest::newRow("load temp") << msg_loading(5, 2, 3000000000u)
                               << "Loading Temp block 2/3000000000 \n";

    QTest::newRow("ok acc") << msg_end_ok(1) << "End Read Acc. Data without errors\n";
    QTest::newRow("ok mag") << msg_end_ok(2) << "End Read Mag. Data without errors\n";
    QTest::newRow("ok light") << msg_end_ok(4) << "End Read Light Data without errors\n";
    QTest::newRow("ok temp") << msg_end_ok(5) << "End Read Temp. Data without errors\n";

    const QString tail = QStringLiteral(" Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\n");
    QTest::newRow("err acc") << msg_end_errors(1) << "End Read Acc." + tail;
    QTest::newRow("err mag") << msg_end_errors(2) << "End Read Mag." + tail;
    QTest::newRow("err light") << msg_end_errors(4) << "End Read Ligth" + tail;
    QTest::newRow("err temp") << msg_end_errors(5) << "End Read Temp." + tail;

    QTest::newRow("crc") << msg_crc_error(3, 12) << "CRC ERROR of block 3/12!!\n";
    QTest::newRow("path") << msg_binary_path("/home/u/Documents/KalvorDrevis1_Acc_Data_1.bin")
                          << "Binary Path:\n/home/u/Documents/KalvorDrevis1_Acc_Data_1.bin\n";
    QTest::newRow("windows path") << msg_binary_path("C:\\Users\\u\\Documents\\x.bin")
                                  << "Binary Path:\nC:\\Users\\u\\Documents\\x.bin\n";
}

void TestDownloadMessages::messages() {
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestDownloadMessages::no_messages_without_a_download() {
    for (int n : {0, 6, -1, 100}) {
        QVERIFY(msg_start(n, 1).isEmpty());
        QVERIFY(msg_end_errors(n).isEmpty());
    }
    // The pressure sensor has an area but no download, hence no messages.
    QVERIFY(msg_count(3, 1).isEmpty());
}

// The items of the end of a light download, blocks 1 to 12 asked for, for each outcome.
void TestDownloadMessages::end_items_data() {
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("items");
    using O = ops::DownloadOutcome;
    const QString path = QStringLiteral("/d/KalvorDrevis7_Light_Data_1.bin");
    const QString errors =
        QStringLiteral("End Read Ligth Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\n");
    const QString binary = QStringLiteral("Binary Path:\n") + path + QStringLiteral("\n");
    QTest::newRow("completed") << int(O::Completed)
                               << QStringList{"End Read Light Data without errors\n", binary};
    QTest::newRow("stopped") << int(O::Stopped)
                             << QStringList{"Download stopped by the user after 4 saved "
                                            "block(s).\n",
                                            errors, binary};
    QTest::newRow("bad CRC") << int(O::BlockFailed)
                             << QStringList{"CRC ERROR of block 5/12!!\n", errors, binary};
    QTest::newRow("lost") << int(O::PortLost)
                          << QStringList{"The connection to the logger was lost during block "
                                         "5/12.\n",
                                         errors, binary};
    QTest::newRow("line talking")
        << int(O::LineTalking)
        << QStringList{"The logger kept sending for 2 s before the block count was asked for. "
                       "Wait until it is quiet, then start the download again.\n",
                       errors, binary};
    QTest::newRow("no count") << int(O::CountMissing)
                              << QStringList{"The logger did not report its block count.\n", errors,
                                             binary};
    QTest::newRow("absurd count")
        << int(O::CountAboveArea)
        << QStringList{"The logger reported 235521 saved blocks, more than this sensor's area "
                       "can hold (235520): that reply is not a block count. Start the download "
                       "again.\n",
                       errors, binary};
    QTest::newRow("file") << int(O::FileFailed)
                          << QStringList{"Writing failed.\n", "4 block(s) saved.\n", errors,
                                         binary};
}

void TestDownloadMessages::end_items() {
    QFETCH(int, outcome);
    QFETCH(QStringList, items);
    ops::DownloadRequest request;
    request.sensor = 4;
    ops::DownloadResult r;
    r.outcome = static_cast<ops::DownloadOutcome>(outcome);
    r.failed = r.outcome != ops::DownloadOutcome::Completed;
    r.file_created = true;
    r.native_path = QStringLiteral("/d/KalvorDrevis7_Light_Data_1.bin");
    r.block_count = 12;
    r.blocks_in_file = 4;
    r.failed_block = 5;
    r.fault = ops::BlockFault::Crc;
    r.file_error = QStringLiteral("Writing failed.");
    r.reported_count = 235521;
    r.capacity = 235520;
    ops::DownloadEvent e;
    e.kind = ops::DownloadEvent::Kind::End;
    e.result = &r;
    QCOMPARE(download_log_items(e, request), items);

    // Before the count: nothing saved by this download, whatever the file held; a port lost
    // then was lost during no block.
    r.block_count = 0;
    r.failed_block = 0;
    if (r.outcome == ops::DownloadOutcome::Stopped) {
        QCOMPARE(download_log_items(e, request).first(),
                 QStringLiteral("Download stopped by the user after 0 saved block(s).\n"));
    }
    if (r.outcome == ops::DownloadOutcome::PortLost) {
        QCOMPARE(download_log_items(e, request).first(),
                 QStringLiteral("The connection to the logger was lost.\n"));
    }
}

KALVOR_PLAIN_TEST_MAIN(TestDownloadMessages)
#include "test_download_messages.moc"
