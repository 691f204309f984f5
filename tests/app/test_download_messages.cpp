// The download's log items, word for word, and none for a sensor without a download; the
// items of each way a download ends; the words for each fact of a failed data file.
#include "app/words/download_messages.h"
#include "support/test_main.h"

using namespace kalvor;

// Qt Test pairs each *_data slot with the slot of the same name: the data slot fills a table of
// named rows, and its partner runs once per row, fetching columns by name with QFETCH.
// no_messages_without_a_download has no table and runs once.
class TestDownloadMessages : public QObject {
    Q_OBJECT
private slots:
    void messages_data();
    void messages();
    void no_messages_without_a_download();
    void end_items_data();
    void end_items();
    void data_file_failures_data();
    void data_file_failures();
};

// Each row pairs a message built by the code under test with its exact text, so spacing, the
// trailing " \n" and each sensor's label are all checked. Sensors 1, 2, 4 and 5 give Acc., Mag.,
// Light and Temp.
void TestDownloadMessages::messages_data() {
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");

    // Block numbers in the start message are padded to two digits: 1 becomes "01" and 3 becomes
    // "03", while 123 keeps all three digits.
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
    // 4294967295u is the largest 32-bit unsigned value, so the count must be printed whole, with
    // no sign wrap or truncation.
    QTest::newRow("count temp max")
        << msg_count(5, 4294967295u) << "4294967295 Temp. Data Block saved \n";

    // The loading message names the sensor without the trailing period that the other messages
    // use: "Acc", not "Acc.".
    QTest::newRow("load acc") << msg_loading(1, 3, 12) << "Loading Acc block 3/12 \n";
    QTest::newRow("load mag") << msg_loading(2, 1, 1) << "Loading Mag block 1/1 \n";
    QTest::newRow("load light") << msg_loading(4, 10, 300) << "Loading Light block 10/300 \n";
    // The total 3000000000u lies beyond the range of a signed 32-bit int, so this row checks that
    // the unsigned value reaches the text unchanged.
    QTest::newRow("load temp") << msg_loading(5, 2, 3000000000u)
                               << "Loading Temp block 2/3000000000 \n";

    QTest::newRow("ok acc") << msg_end_ok(1) << "End Read Acc. Data without errors\n";
    QTest::newRow("ok mag") << msg_end_ok(2) << "End Read Mag. Data without errors\n";
    QTest::newRow("ok light") << msg_end_ok(4) << "End Read Light Data without errors\n";
    QTest::newRow("ok temp") << msg_end_ok(5) << "End Read Temp. Data without errors\n";

    // This tail is shared by every errors message, so each row below supplies only the part before
    // it.
    const QString tail = QStringLiteral(" Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\n");
    QTest::newRow("err acc") << msg_end_errors(1) << "End Read Acc." + tail;
    QTest::newRow("err mag") << msg_end_errors(2) << "End Read Mag." + tail;
    QTest::newRow("err light") << msg_end_errors(4) << "End Read Ligth" + tail;
    QTest::newRow("err temp") << msg_end_errors(5) << "End Read Temp." + tail;

    // The CRC message names no sensor: it takes only the failed block and the total, here block 3
    // of 12.
    QTest::newRow("crc") << msg_crc_error(3, 12) << "CRC ERROR of block 3/12!!\n";
    QTest::newRow("path") << msg_binary_path("/home/u/Documents/KalvorDrevis1_Acc_Data_1.bin")
                          << "Binary Path:\n/home/u/Documents/KalvorDrevis1_Acc_Data_1.bin\n";
    // A backslash path must come back exactly as given, not rewritten to forward slashes.
    QTest::newRow("windows path") << msg_binary_path("C:\\Users\\u\\Documents\\x.bin")
                                  << "Binary Path:\nC:\\Users\\u\\Documents\\x.bin\n";
}

// The whole strings are compared, so an extra or missing space or newline fails the row.
void TestDownloadMessages::messages() {
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestDownloadMessages::no_messages_without_a_download() {
    // 0 and 6 lie just outside the sensor numbers used above, and -1 and 100 lie farther out. Each
    // must yield an empty message rather than a malformed one.
    for (int n : {0, 6, -1, 100}) {
        QVERIFY(msg_start(n, 1).isEmpty());
        QVERIFY(msg_end_errors(n).isEmpty());
    }
    // The pressure sensor has an area but no download, hence no messages.
    QVERIFY(msg_count(3, 1).isEmpty());
}

// The items of the end of a light download, blocks 1 to 12 asked for, for each outcome.
void TestDownloadMessages::end_items_data() {
    // The outcome is stored as an int, so ops::DownloadOutcome needs no metatype declaration to be
    // a column; end_items casts it back.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("items");
    using O = ops::DownloadOutcome;
    const QString path = QStringLiteral("/d/KalvorDrevis7_Light_Data_1.bin");
    const QString errors =
        QStringLiteral("End Read Ligth Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\n");
    const QString binary = QStringLiteral("Binary Path:\n") + path + QStringLiteral("\n");
    // Every outcome except Completed ends with the same two items: the errors line, then the
    // binary path. FileFailed also puts a saved-blocks line between its failure text and those
    // two.
    QTest::newRow("completed") << int(O::Completed)
                               << QStringList{"End Read Light Data without errors\n", binary};
    // The 4 saved blocks come from blocks_in_file = 4 in end_items.
    QTest::newRow("stopped") << int(O::Stopped)
                             << QStringList{"Download stopped by the user after 4 saved "
                                            "block(s).\n",
                                            errors, binary};
    // "5/12" is failed_block over block_count, as set in end_items.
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
    // Both figures come from end_items: reported_count 235521 is one above the capacity of 235520.
    QTest::newRow("absurd count")
        << int(O::CountAboveArea)
        << QStringList{"The logger reported 235521 saved blocks, more than this sensor's area "
                       "can hold (235520): that reply is not a block count. Start the download "
                       "again.\n",
                       errors, binary};
    // The failure text, with its reason and its 4 kept blocks, forms one item. The "4 block(s)
    // saved." item after it matches the 4 that end_items sets in both blocks_kept and
    // blocks_in_file.
    QTest::newRow("file") << int(O::FileFailed)
                          << QStringList{"Writing block data to /d/KalvorDrevis7_Light_Data_1.bin "
                                         "failed: No space left on device. 4 whole block(s) "
                                         "were saved.\nFree some disk space or choose another "
                                         "disk, then download the remaining blocks again.\n",
                                         "4 block(s) saved.\n", errors, binary};
}

// One result is filled with every field that any outcome reads, so each row changes only the
// outcome. Fields an outcome does not use must not show up in its items.
void TestDownloadMessages::end_items() {
    QFETCH(int, outcome);
    QFETCH(QStringList, items);
    ops::DownloadRequest request;
    request.sensor = 4;
    ops::DownloadResult r;
    r.outcome = static_cast<ops::DownloadOutcome>(outcome);
    // failed follows the outcome, which makes Completed the only row whose result is not failed.
    r.failed = r.outcome != ops::DownloadOutcome::Completed;
    r.file_created = true;
    r.native_path = QStringLiteral("/d/KalvorDrevis7_Light_Data_1.bin");
    r.block_count = 12;
    r.blocks_in_file = 4;
    r.failed_block = 5;
    r.fault = ops::BlockFault::Crc;
    r.file_failure.fault = DataFileFault::WriteFailed;
    r.file_failure.path = r.native_path;
    r.file_failure.reason = QStringLiteral("No space left on device");
    r.file_failure.blocks_kept = 4;
    r.reported_count = 235521;
    r.capacity = 235520;
    ops::DownloadEvent e;
    e.kind = ops::DownloadEvent::Kind::End;
    // The event holds a pointer to r, so r must outlive every download_log_items call below,
    // including those after the fields change.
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

// This registers DataFileFault with Qt's metatype system, so it can serve as a column type in
// data_file_failures_data and be read back with QFETCH.
Q_DECLARE_METATYPE(kalvor::DataFileFault)

void TestDownloadMessages::data_file_failures_data() {
    QTest::addColumn<DataFileFault>("fault");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("figure"); // blocks kept; bytes after the header for PartBlock
    QTest::addColumn<bool>("flag");  // folder_is_file, part_block_left
    QTest::addColumn<QString>("text");
    using F = DataFileFault;
    const QString p = QStringLiteral("/d/KalvorDrevis7_Light_Data_1.bin");
    const QString create = QStringLiteral("Cannot create the data file ") + p + ": ";
    const QString check = QStringLiteral(".\nCheck that the folder exists and can be written to, "
                                         "then start the download again.");
    const QString resume = QStringLiteral("Cannot continue the data file ") + p + ": ";
    const QString free = QStringLiteral("\nFree some disk space or choose another disk, then "
                                        "download the remaining blocks again.");
    // This null QString stands for every absent folder, reason and text. Rows without a reason
    // expect fallbacks such as "(unknown error)" or "nothing more could be written".
    const QString none;
    // With nothing failed the expected text is empty, and data_file_failures skips its log check
    // for this row.
    QTest::newRow("nothing failed") << F::None << none << none << 0 << false << none;
    QTest::newRow("no home folder")
        << F::NoHomeFolder << none << none << 0 << false
        << "Cannot create the data file: the home folder is unknown, so there is no Documents "
           "folder to write to.";
    QTest::newRow("a file where the folder goes") << F::FolderFailed << "/d" << none << 0 << true
                                                  << create + "/d is a file, not a folder" + check;
    QTest::newRow("folder refused") << F::FolderFailed << "/d"
                                    << "Permission denied" << 0 << false
                                    << create +
                                           "the folder /d could not be created "
                                           "(Permission denied)" +
                                           check;
    QTest::newRow("folder refused, no reason")
        << F::FolderFailed << "/d" << none << 0 << false
        << create + "the folder /d could not be created (unknown error)" + check;
    // The numbered names end at -1000 appended to the data file's base name, as the expected text
    // shows.
    QTest::newRow("every name taken")
        << F::NoFreeName << none << none << 0 << false
        << create +
               "that name and the numbered names up to /d/KalvorDrevis7_Light_Data_1-1000.bin "
               "are taken" +
               check;
    QTest::newRow("create refused") << F::CreateFailed << none << "Permission denied" << 0 << false
                                    << create + "Permission denied" + check;
    QTest::newRow("header not written, no reason")
        << F::HeaderFailed << none << none << 0 << false
        << create + "nothing more could be written" + check;
    QTest::newRow("header not written") << F::HeaderFailed << none << "File too large" << 0 << false
                                        << create + "File too large" + check;
    QTest::newRow("block not written")
        << F::WriteFailed << none << "No space left on device" << 2 << false
        << "Writing block data to " + p +
               " failed: No space left on device. 2 whole block(s) were saved." + free;
    // Here the flag becomes part_block_left, which adds the sentence about the file's end, and the
    // empty reason is replaced by "nothing more could be written".
    QTest::newRow("block not written, part left")
        << F::WriteFailed << none << none << 0 << true
        << "Writing block data to " + p +
               " failed: nothing more could be written. 0 whole block(s) were saved. The end of "
               "the file may hold part of the failed block." +
               free;
    QTest::newRow("not open") << F::NotOpen << none << none << 0 << false
                              << "The data file " + p + " is not open; start the download again.";
    QTest::newRow("gone") << F::Missing << none << "No such file or directory" << 0 << false
                          << resume + "No such file or directory.";
    QTest::newRow("link") << F::Link << none << none << 0 << false
                          << resume + "it is a symbolic link, which is not followed; give the "
                                      "path of the file itself.";
    QTest::newRow("pipe") << F::NotRegular << none << none << 0 << false
                          << resume + "it is not a regular file (a folder, a named pipe or a "
                                      "device); give the path of a data file.";
    QTest::newRow("unreadable") << F::OpenFailed << none << "Permission denied" << 0 << false
                                << resume + "Permission denied.";
    QTest::newRow("another logger's")
        << F::OtherHeader << none << none << 0 << false
        << resume + "its header is not that of this logger and sensor; continue a file only on "
                    "the logger it came from.";
    // For PartBlock the figure is data_bytes. With block_length 1024, 2000 bytes is one whole
    // block plus 976 bytes of the next.
    QTest::newRow("part of a block")
        << F::PartBlock << none << none << 2000 << false
        << resume + "it ends in part of a block (2000 bytes after the header, blocks of 1024); "
                    "download the data into a new file.";
}

// Builds a DataFileFailure from the row, passing each column into the field it governs only for
// the fault that reads that field.
void TestDownloadMessages::data_file_failures() {
    QFETCH(DataFileFault, fault);
    QFETCH(QString, folder);
    QFETCH(QString, reason);
    QFETCH(int, figure);
    QFETCH(bool, flag);
    QFETCH(QString, text);
    DataFileFailure f;
    f.fault = fault;
    // NoHomeFolder gets a null path, matching its expected text, which names no file.
    f.path = fault == DataFileFault::NoHomeFolder
                 ? QString()
                 : QStringLiteral("/d/KalvorDrevis7_Light_Data_1.bin");
    f.folder = folder;
    f.reason = reason;
    // The one flag column serves two faults: it becomes folder_is_file only for FolderFailed and
    // part_block_left only for WriteFailed, and stays false for every other fault.
    f.folder_is_file = flag && fault == DataFileFault::FolderFailed;
    f.part_block_left = flag && fault == DataFileFault::WriteFailed;
    // blocks_kept takes the figure only for WriteFailed; PartBlock reads the same figure as
    // data_bytes instead.
    f.blocks_kept = fault == DataFileFault::WriteFailed ? figure : 0;
    if (fault == DataFileFault::PartBlock) {
        f.data_bytes = figure;
        f.block_length = 1024;
    }
    QCOMPARE(data_file_failure_text(f), text);

    // Before the file was made, the log has that one item.
    ops::DownloadRequest request;
    request.sensor = 4;
    ops::DownloadResult r;
    // This result sets neither file_created nor native_path, standing for a failure before any
    // file was made. Its log must therefore be the failure text plus a newline, with no errors or
    // binary path items.
    r.outcome = ops::DownloadOutcome::FileFailed;
    r.failed = true;
    r.file_failure = f;
    ops::DownloadEvent e;
    e.kind = ops::DownloadEvent::Kind::End;
    e.result = &r;
    // The None row has no failure text, so there is nothing to expect in the log.
    if (fault != DataFileFault::None) {
        QCOMPARE(download_log_items(e, request), QStringList{text + QLatin1Char('\n')});
    }
}

KALVOR_PLAIN_TEST_MAIN(TestDownloadMessages)
#include "test_download_messages.moc"
