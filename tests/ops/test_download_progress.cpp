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

    void durations_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << "0:00";
        QTest::newRow("not yet 8 s") << qint64(7999) << "0:07";
        QTest::newRow("12 min 5 s") << qint64(725000) << "12:05";
        QTest::newRow("3 h 2 min 9 s") << qint64(10929000) << "3:02:09";
        QTest::newRow("negative") << qint64(-5) << "0:00";
    }
    void durations() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(kalvor::ops::format_duration(ms), text);
    }

    void sizes_data() {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << 812.0 << "812 B";
        QTest::newRow("10.5 KB") << 10752.0 << "10.5 KB";
        QTest::newRow("1 MB") << 1048576.0 << "1.00 MB";
        QTest::newRow("235520 light blocks") << 241172992.0 << "230 MB";
    }
    void sizes() {
        QFETCH(double, bytes);
        QFETCH(QString, text);
        QCOMPARE(kalvor::ops::format_bytes(bytes), text);
    }
};

KALVOR_PLAIN_TEST_MAIN(TestDownloadProgress)
#include "test_download_progress.moc"
