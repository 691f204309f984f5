// kalvor-cli's progress line of a download on a terminal, worked by hand from its figures.
#include "cli/progress_line.h"
#include "support/test_main.h"

using kalvor::ops::DownloadProgress;

class TestProgressLine : public QObject {
    Q_OBJECT

private slots:
    // The line counts this download's blocks and names the logger's block beside them.
    void progress_lines_data() {
        QTest::addColumn<DownloadProgress>("progress");
        QTest::addColumn<QString>("text");
        DownloadProgress first;
        first.start_block = 1;
        first.count = 30;
        first.blocks_total = 30;
        first.block_length = 4096;
        first.block_bytes = 1536;
        first.bytes_saved = 512;
        first.bytes_per_second = 768;
        first.elapsed_ms = 2000;
        first.remaining_ms = 158000;
        QTest::newRow("first block")
            << first
            << "0 of 30 this download, block 1 of 30: 1.50 KB of 4.00 KB, 512 B saved, "
               "768 B/s, 0:02 elapsed, 2:38 left";
        // Continued from Start Block 36 of 300: 265 blocks; 259 are in, block 295 comes.
        // The file holds 294 blocks and the header, 294.5 KB: shown as 295 KB.
        DownloadProgress resumed;
        resumed.start_block = 36;
        resumed.count = 300;
        resumed.blocks_total = 265;
        resumed.blocks_done = 259;
        resumed.block_length = 1024;
        resumed.bytes_saved = 512 + 294 * 1024;
        resumed.elapsed_ms = 61000;
        QTest::newRow("continued, no rate yet")
            << resumed
            << "259 of 265 this download, block 295 of 300: 0 B of 1.00 KB, 295 KB saved, "
               "1:01 elapsed";
        DownloadProgress done = resumed;
        done.blocks_done = 265;
        done.bytes_saved = 512 + 300 * 1024;
        done.remaining_ms = 0;
        done.finished = true;
        QTest::newRow("all in")
            << done
            << "265 of 265 this download, block 300 of 300, 301 KB saved, 1:01 elapsed, "
               "0:00 left";
        DownloadProgress none;
        none.start_block = 5;
        none.count = 4;
        none.bytes_saved = 512;
        none.remaining_ms = 0;
        QTest::newRow("nothing to fetch")
            << none << "0 of 0 this download, 512 B saved, 0:00 elapsed, 0:00 left";
    }
    void progress_lines() {
        QFETCH(DownloadProgress, progress);
        QFETCH(QString, text);
        QCOMPARE(kalvor::cli::progress_line(progress), text);
    }
};

KALVOR_PLAIN_TEST_MAIN(TestProgressLine)
#include "test_progress_line.moc"
