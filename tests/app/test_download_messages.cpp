// The download's log items, word for word, and none for a sensor without a download.
#include "app/download_messages.h"
#include "support/test_main.h"

using namespace kalvor;

class TestDownloadMessages : public QObject {
    Q_OBJECT
private slots:
    void messages_data();
    void messages();
    void no_messages_without_a_download();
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

KALVOR_PLAIN_TEST_MAIN(TestDownloadMessages)
#include "test_download_messages.moc"
