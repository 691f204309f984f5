// The progress figures of a download: worked by hand against an injected clock.
#include "ops/download_progress.h"
#include "support/test_main.h"

using kalvor::ops::DownloadProgress;
using kalvor::ops::ProgressEstimator;

class TestDownloadProgress : public QObject {
    Q_OBJECT

    qint64 now = 0;
    ProgressEstimator::Clock clock() {
        return [this] { return now; };
    }

private slots:
    void init() { now = 0; }

    // Light blocks of 1024 bytes, one every 130 ms: after 4 of 10 blocks, 520 ms have
    // passed; 4096 bytes in 0.52 s, 6 blocks left at 130 ms.
    void steady_blocks() {
        ProgressEstimator e(clock());
        e.begin(4, 1, 10, 1024, 512);
        DownloadProgress p = e.snapshot();
        QCOMPARE(p.blocks_total, 10u);
        QCOMPARE(p.blocks_done, 0u);
        QCOMPARE(p.bytes_saved, qint64(512));
        QCOMPARE(p.bytes_per_second, 0.0);
        QCOMPARE(p.remaining_ms, qint64(-1));
        for (int i = 0; i < 4; ++i) {
            now += 130;
            e.block_saved();
        }
        p = e.snapshot();
        QCOMPARE(p.sensor, 4);
        QCOMPARE(p.blocks_done, 4u);
        QCOMPARE(p.bytes_saved, qint64(512 + 4096));
        QCOMPARE(p.elapsed_ms, qint64(520));
        QVERIFY(qAbs(p.bytes_per_second - 7876.923) < 0.01);
        QCOMPARE(p.remaining_ms, qint64(780));
        QVERIFY(!p.finished);
    }

    // The rate follows the last 8 blocks: two slow blocks (1 s each) and then eight of
    // 100 ms give 8 × 1024 bytes in 0.8 s, and 10 blocks left take 1 s.
    void rate_over_the_last_blocks() {
        ProgressEstimator e(clock(), 8);
        e.begin(1, 1, 20, 1024, 512);
        now = 1000;
        e.block_saved();
        now = 2000;
        e.block_saved();
        for (int i = 0; i < 8; ++i) {
            now += 100;
            e.block_saved();
        }
        const DownloadProgress p = e.snapshot();
        QCOMPARE(p.blocks_done, 10u);
        QCOMPARE(p.bytes_per_second, 10240.0);
        QCOMPARE(p.remaining_ms, qint64(1000));
        QCOMPARE(p.elapsed_ms, qint64(2800));
    }

    // The first block, before any is saved: 10 accelerometer-sized blocks of 4096 bytes;
    // 2 s after the count 1024 bytes are in, 512 B/s. The 39936 bytes still to come take
    // 78 s at that rate.
    void time_left_from_the_first_bytes() {
        ProgressEstimator e(clock());
        e.begin(1, 1, 10, 4096, 512);
        now = 2000;
        e.block_bytes(1024);
        const DownloadProgress p = e.snapshot();
        QCOMPARE(p.blocks_done, 0u);
        QCOMPARE(p.block_bytes, qint64(1024));
        QCOMPARE(p.bytes_saved, qint64(512)); // nothing saved yet
        QCOMPARE(p.bytes_per_second, 512.0);
        QCOMPARE(p.remaining_ms, qint64(78000));
    }

    // Once blocks are saved the rate is theirs, and what arrived of the next one is taken
    // off: 2 blocks of 1000 bytes in 4 s (500 B/s); 8 blocks left
    // less 250 bytes in = 7750 bytes at 2 ms a byte = 15.5 s. A saved block starts the
    // count of the next one at 0; more than a block's length is counted as the block.
    void bytes_of_a_later_block() {
        ProgressEstimator e(clock());
        e.begin(4, 1, 10, 1000, 512);
        now = 2000;
        e.block_bytes(1000);
        e.block_saved();
        now = 4000;
        e.block_saved();
        e.block_bytes(250);
        DownloadProgress p = e.snapshot();
        QCOMPARE(p.bytes_per_second, 500.0);
        QCOMPARE(p.remaining_ms, qint64(15500));
        e.block_bytes(1002); // the CRC's two bytes after the data
        QCOMPARE(e.snapshot().block_bytes, qint64(1000));
        e.block_saved();
        QCOMPARE(e.snapshot().block_bytes, qint64(0));
    }

    // The text counts this download's blocks and names the logger's block beside them.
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
        QCOMPARE(kalvor::ops::progress_line(progress), text);
    }

    // A start block beyond the count leaves nothing to do.
    void nothing_to_do() {
        ProgressEstimator e(clock());
        e.begin(4, 5, 3, 1024, 512);
        const DownloadProgress p = e.snapshot();
        QCOMPARE(p.blocks_total, 0u);
        QCOMPARE(p.remaining_ms, qint64(0));
    }

    // Reports are due at most every 250 ms; the first at once.
    void reports_are_spaced() {
        ProgressEstimator e(clock(), 8, 250);
        QList<bool> due;
        for (qint64 t : {0, 100, 249, 250, 400, 500, 501}) {
            now = t;
            due << e.due();
        }
        QCOMPARE(due, (QList<bool>{true, false, false, true, false, true, false}));
    }
};

KALVOR_PLAIN_TEST_MAIN(TestDownloadProgress)
#include "test_download_progress.moc"
