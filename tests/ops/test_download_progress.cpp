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
