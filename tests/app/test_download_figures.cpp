// The window's words for a running download: the status bar's short line, its tooltip and
// the Messages list's lines, worked by hand from the figures.
#include "app/words/download_figures.h"
#include "device/memory_map.h"
#include "support/test_main.h"

using kalvor::ops::DownloadProgress;
using kalvor::ops::DownloadResult;

// Registers SensorPlace with Qt's meta-type system, which QTest::addColumn and QFETCH need before
// they can store a SensorPlace in a test column.
Q_DECLARE_METATYPE(SensorPlace)

namespace {

// Magnetometer blocks of 16 KB, 75 in all, from block 1: blocks 1 and 2 are in and 4884
// bytes of block 3; 950 B/s, 1 h 17 min 40 s (4660 s) left.
DownloadProgress mag_block_3() {
    // The figures agree with each other: 512 + 2 × 16384 = 33280 bytes saved, 55000 ms shown as
    // 0:55 elapsed, and 4660000 ms = 4660 s shown as 1:17:40 left.
    DownloadProgress p;
    p.sensor = kalvor::SensorMag;
    p.start_block = 1;
    p.count = 75;
    p.blocks_total = 75;
    p.blocks_done = 2;
    p.block_length = 16384;
    p.block_bytes = 4884;
    p.bytes_saved = 512 + 2 * 16384;
    p.bytes_per_second = 950;
    p.elapsed_ms = 55000;
    p.remaining_ms = 4660000;
    return p;
}

// Light continued from Start Block 36 of 300: 265 blocks, 259 in, block 295 comes.
DownloadProgress light_continued() {
    // blocks_total is 300 − 36 + 1 = 265, and 36 + 259 = 295 is the block now coming. bytes_saved
    // counts 294 blocks, that is the 35 before block 36 plus the 259 saved. block_bytes,
    // bytes_per_second and remaining_ms keep their defaults, so no rate or time left is known yet.
    DownloadProgress p;
    p.sensor = kalvor::SensorLight;
    p.start_block = 36;
    p.count = 300;
    p.blocks_total = 265;
    p.blocks_done = 259;
    p.block_length = 1024;
    p.bytes_saved = 512 + 294 * 1024;
    p.elapsed_ms = 61000;
    return p;
}

} // namespace

class TestDownloadFigures : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs one progress report and a SensorPlace with the exact status-bar line,
    // separators (U+00B7) included.
    void running_lines_data() {
        QTest::addColumn<DownloadProgress>("progress");
        QTest::addColumn<SensorPlace>("place");
        QTest::addColumn<QString>("text");
        const DownloadProgress mag = mag_block_3();
        // 4884 / 1024 = 4.77 KB, cut to 4.7 of the block's 16 KB.
        QTest::newRow("one sensor") << mag << SensorPlace()
                                    << "Mag. \u00B7 block 3 of 75 \u00B7 4.7/16 KB \u00B7 950 B/s "
                                       "\u00B7 1:17:40 left";
        // SensorPlace index 1 of 4 shows as "2/4". A run time of -1 means none is given, so the
        // sensor's own 1:17:40 is shown.
        QTest::newRow("second of four")
            << mag << SensorPlace{1, 4, -1}
            << "Mag. 2/4 \u00B7 block 3 of 75 \u00B7 4.7/16 KB \u00B7 950 B/s \u00B7 1:17:40 left";
        // 3 h 10 min = 11400 s for every sensor of the run.
        QTest::newRow("second of four, time left of the run")
            << mag << SensorPlace{1, 4, 11400000}
            << "Mag. 2/4 \u00B7 block 3 of 75 \u00B7 4.7/16 KB \u00B7 950 B/s \u00B7 3:10:00 left";
        // A single sensor out of one gives the same line as the default SensorPlace, so no "1/1"
        // appears.
        QTest::newRow("one sensor of one") << mag << SensorPlace{0, 1, -1}
                                           << "Mag. \u00B7 block 3 of 75 \u00B7 4.7/16 KB \u00B7 "
                                              "950 B/s \u00B7 1:17:40 left";
        const DownloadProgress light = light_continued();
        // With block_bytes at 0 the block reads 0.0/1 KB. The rate and time-left parts are left
        // out instead of being shown as zero.
        QTest::newRow("continued, no rate yet")
            << light << SensorPlace() << "Light \u00B7 block 295 of 300 \u00B7 0.0/1 KB";
        // The last report: every block in, 7680 B/s = 7.50 KB/s.
        DownloadProgress done = light;
        // Once every block is in, the block shown is 36 + 265 − 1 = 300, not 301, and the
        // partial-block KB part is dropped.
        done.blocks_done = 265;
        // 7680 / 1024 = 7.50, so rates at this size switch from B/s to KB/s with two decimals,
        // while 950 stays in B/s.
        done.bytes_per_second = 7680;
        done.remaining_ms = 0;
        done.finished = true;
        QTest::newRow("all in")
            << done << SensorPlace()
            << "Light \u00B7 block 300 of 300 \u00B7 7.50 KB/s \u00B7 0:00 left";
        // Start block 5 lies past the 4 blocks the logger holds, so nothing is fetched. A
        // remaining_ms of 0 still gives "0:00 left".
        DownloadProgress none;
        none.sensor = kalvor::SensorTemp;
        none.start_block = 5;
        none.count = 4;
        none.block_length = 1024;
        none.remaining_ms = 0;
        QTest::newRow("nothing to fetch")
            << none << SensorPlace() << "Temp. \u00B7 no block to fetch \u00B7 0:00 left";
        // The longest: 9999 B/s = 9.76 KB/s; 99 h 59 min 59 s.
        DownloadProgress longest = mag;
        // This row checks the widest figures. 1 + 9999998 = block 9999999, and a full block reads
        // 16.0/16.
        longest.count = 9999999;
        longest.blocks_total = 9999999;
        longest.blocks_done = 9999998;
        longest.block_bytes = 16384;
        longest.bytes_per_second = 9999;
        // 359999 s is 99:59:59. Hours are not wrapped at 24.
        longest.remaining_ms = 359999000;
        QTest::newRow("longest") << longest << SensorPlace{3, 4, -1}
                                 << "Mag. 4/4 \u00B7 block 9999999 of 9999999 \u00B7 16.0/16 KB "
                                    "\u00B7 9.76 KB/s \u00B7 99:59:59 left";
        DownloadProgress unnamed = mag;
        // Sensor 0 drops the name together with its following separator.
        unnamed.sensor = 0;
        QTest::newRow("no sensor named")
            << unnamed << SensorPlace()
            << "block 3 of 75 \u00B7 4.7/16 KB \u00B7 950 B/s \u00B7 1:17:40 left";
    }
    void running_lines() {
        QFETCH(DownloadProgress, progress);
        QFETCH(SensorPlace, place);
        QFETCH(QString, text);
        QCOMPARE(running_line(progress, place), text);
    }

    // The tooltip has every figure the line leaves out: this download's blocks, the file's
    // size (512 + 2 × 16384 = 33280 bytes = 32.5 KB), the time since the start.
    void details_data() {
        QTest::addColumn<DownloadProgress>("progress");
        QTest::addColumn<SensorPlace>("place");
        QTest::addColumn<QString>("text");
        QTest::newRow("one sensor") << mag_block_3() << SensorPlace()
                                    << "Magnetometer\n"
                                       "Block 3 of 75 on the logger: 4.77 KB of 16.0 KB in\n"
                                       "This download: 2 of 75 blocks saved, from block 1\n"
                                       "Data file: 32.5 KB so far\n"
                                       "Rate: 950 B/s\n"
                                       "Elapsed: 0:55\n"
                                       "Time left: 1:17:40";
        // When the run-wide time is given, the tooltip shows it first and the sensor's own time
        // second.
        QTest::newRow("second of four")
            << mag_block_3() << SensorPlace{1, 4, 11400000}
            << "Magnetometer, sensor 2 of 4 of this run\n"
               "Block 3 of 75 on the logger: 4.77 KB of 16.0 KB in\n"
               "This download: 2 of 75 blocks saved, from block 1\n"
               "Data file: 32.5 KB so far\n"
               "Rate: 950 B/s\n"
               "Elapsed: 0:55\n"
               "Time left: 3:10:00 for every sensor of this run, 1:17:40 for this one";
        // 512 + 294 × 1024 bytes = 294.5 KB, shown as 295 KB.
        QTest::newRow("continued, no rate yet")
            << light_continued() << SensorPlace()
            << "Light sensor\n"
               "Block 295 of 300 on the logger: 0 B of 1.00 KB in\n"
               "This download: 259 of 265 blocks saved, from block 36\n"
               "Data file: 295 KB so far\n"
               "Rate: not known yet\n"
               "Elapsed: 1:01\n"
               "Time left: not known yet";
    }
    void details() {
        QFETCH(DownloadProgress, progress);
        QFETCH(SensorPlace, place);
        QFETCH(QString, text);
        QCOMPARE(running_details(progress, place), text);
    }

    // The Messages list's line once the count is known: the blocks to fetch and their size,
    // 75 × 16384 bytes = 1.17 MB; 265 × 1024 bytes = 265 KB.
    void started_notes_data() {
        QTest::addColumn<DownloadProgress>("progress");
        QTest::addColumn<SensorPlace>("place");
        QTest::addColumn<QString>("text");
        // The range is start_block to count. The size is blocks_total × block_length: 75 × 16384 =
        // 1228800 bytes, and 1228800 / 1048576 = 1.17 MB.
        QTest::newRow("second of four")
            << mag_block_3() << SensorPlace{1, 4, -1}
            << "Mag. download started (sensor 2 of 4): blocks 1 to 75 of 75, 1.17 MB";
        // The size counts only the 265 blocks still to fetch (265 × 1024). The bytes already saved
        // are not included.
        QTest::newRow("continued") << light_continued() << SensorPlace()
                                   << "Light download started: blocks 36 to 300 of 300, 265 KB";
        // blocks_total is left at its default. The note names the start block and the logger's
        // count in place of a range.
        DownloadProgress none;
        none.sensor = kalvor::SensorTemp;
        none.start_block = 5;
        none.count = 4;
        QTest::newRow("nothing to fetch")
            << none << SensorPlace()
            << "Temp. download started: no block to fetch from block 5, the logger holds 4";
    }
    void started_notes() {
        QFETCH(DownloadProgress, progress);
        QFETCH(SensorPlace, place);
        QFETCH(QString, text);
        QCOMPARE(started_note(progress, place), text);
    }

    // And its figures when it ended: blocks, time, the file's size (512 + 75 × 16384 bytes =
    // 1.17 MB; 512 + 3 × 16384 bytes = 48.5 KB).
    void ended_notes_data() {
        QTest::addColumn<SensorPlace>("place");
        QTest::addColumn<int>("saved");
        QTest::addColumn<bool>("created");
        QTest::addColumn<qint64>("elapsed_ms");
        QTest::addColumn<QString>("text");
        // 512 + 75 × 16384 = 1229312 bytes, and 1229312 / 1048576 = 1.17 MB. elapsed_ms 4660000
        // reads 1:17:40.
        QTest::newRow("all of them")
            << SensorPlace{1, 4, -1} << 75 << true << qint64(4660000)
            << "Mag. download ended (sensor 2 of 4): 75 of 75 blocks saved in 1:17:40; the file "
               "holds 1.17 MB";
        // 512 + 3 × 16384 = 49664 bytes, and 49664 / 1024 = 48.5 KB. The "of 75" comes from the
        // progress report, not from the saved count.
        QTest::newRow("stopped") << SensorPlace() << 3 << true << qint64(55000)
                                 << "Mag. download ended: 3 of 75 blocks saved in 0:55; the file "
                                    "holds 48.5 KB";
        // When no file was created the note is an empty string.
        QTest::newRow("no file") << SensorPlace() << 0 << false << qint64(100) << QString();
    }
    void ended_notes() {
        QFETCH(SensorPlace, place);
        QFETCH(int, saved);
        QFETCH(bool, created);
        QFETCH(qint64, elapsed_ms);
        QFETCH(QString, text);
        DownloadResult result;
        result.file_created = created;
        result.blocks_saved = saved;
        // The file size is built the same way as in the fixtures, 512 bytes plus whole blocks of
        // 16384, and is 0 when no file exists.
        result.file_bytes = created ? 512 + qint64(saved) * 16384 : 0;
        // Every row passes mag_block_3, so the sensor name and block count are always the
        // magnetometer's. Only the place, the result and the elapsed time vary.
        QCOMPARE(ended_note(mag_block_3(), place, result, elapsed_ms), text);
    }
};

KALVOR_PLAIN_TEST_MAIN(TestDownloadFigures)
#include "test_download_figures.moc"
