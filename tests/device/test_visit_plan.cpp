// Which sensors a visit downloads, which blocks it holds, and when an erase would lose data.
#include "device/memory_map.h"
#include "device/visit_plan.h"
#include "support/test_main.h"

using namespace kalvor;

// Registers the verdict enum with Qt's meta-type system, so erase_check_data can use it as a
// column type and QFETCH can read it back.
Q_DECLARE_METATYPE(kalvor::EraseVerdict)

class TestVisitPlan : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs these slots in declaration order; a slot ending in _data fills a table of rows,
    // and its partner of the same name then runs once per row.
    void sensors_with_data();
    void missing_blocks_data();
    void missing_blocks();
    void erase_check_data();
    void erase_check();
    void completely_downloaded_sensors();
    void first_gap_data();
    void first_gap();
    void plan_data();
    void plan();
    void masks_of_subsets_data();
    void masks_of_subsets();
};

// An empty map gives an empty list. Zero counts and sensor 3 are left out. The result comes out
// ascending even though sensor 4 is added after 5.
void TestVisitPlan::sensors_with_data() {
    BlockCounts counts;
    QCOMPARE(kalvor::sensors_with_data(counts), QList<int>{});
    counts[1] = 30;
    counts[2] = 0; // no data
    counts[3] = 7; // pressure: never downloaded
    counts[5] = 1;
    QCOMPARE(kalvor::sensors_with_data(counts), (QList<int>{1, 5}));
    counts[4] = 2;
    counts[2] = 4;
    QCOMPARE(kalvor::sensors_with_data(counts), (QList<int>{1, 2, 4, 5}));
    // downloadable_sensors() takes no input and gives the same four numbers that the last call
    // gave with every count above zero.
    QCOMPARE(downloadable_sensors(), (QList<int>{1, 2, 4, 5}));
}

using Ranges = QList<QPair<quint32, quint32>>;

// Each pair is an inclusive, 1-based first..last block range passed to DownloadedBlocks::add;
// missing counts the blocks of 1..count that no range covers.
void TestVisitPlan::missing_blocks_data() {
    QTest::addColumn<Ranges>("saved");
    QTest::addColumn<quint32>("count");
    QTest::addColumn<quint32>("missing");
    QTest::newRow("nothing saved") << Ranges{} << 30u << 30u;
    QTest::newRow("all in one") << Ranges{{1, 30}} << 30u << 0u;
    // Stopped after block 12, continued from 13: two downloads, one whole.
    QTest::newRow("continued") << Ranges{{1, 12}, {13, 30}} << 30u << 0u;
    // Started at block 36 of 300: blocks 1..35 are in no file of this visit.
    QTest::newRow("from start block 36") << Ranges{{36, 300}} << 300u << 35u;
    // Blocks 11..14 are uncovered, so 4 are missing.
    QTest::newRow("a gap") << Ranges{{1, 10}, {15, 30}} << 30u << 4u;
    // Ranges may come in any order and overlap; their union 1..30 covers every block.
    QTest::newRow("overlapping") << Ranges{{5, 20}, {1, 8}, {18, 30}} << 30u << 0u;
    // The logger wrote 12 more blocks after the file was saved: 31..42 are missing.
    QTest::newRow("count grew") << Ranges{{1, 30}} << 42u << 12u;
    // Blocks past the count are ignored; they do not offset any missing block.
    QTest::newRow("file beyond count") << Ranges{{1, 50}} << 30u << 0u;
    // A range whose first block lies after its last adds nothing, so all 10 are missing.
    QTest::newRow("empty range") << Ranges{{5, 4}} << 10u << 10u;
    // Block 0 is treated as block 1, so 0..3 covers 1..3.
    QTest::newRow("block 0 taken as 1") << Ranges{{0, 3}} << 3u << 0u;
    // At the top of quint32 only the last block is uncovered, and the count must come out as 1
    // without wrapping.
    QTest::newRow("32-bit top") << Ranges{{1, 0xFFFFFFFEu}} << 0xFFFFFFFFu << 1u;
}

// Builds the blocks from the row's ranges, then checks missing() and that holds_all() is true
// exactly when nothing is missing.
void TestVisitPlan::missing_blocks() {
    QFETCH(Ranges, saved);
    QFETCH(quint32, count);
    QFETCH(quint32, missing);
    DownloadedBlocks blocks;
    for (const auto &r : saved) {
        blocks.add(r.first, r.second);
    }
    QCOMPARE(blocks.missing(count), missing);
    QCOMPARE(blocks.holds_all(count), missing == 0);
}

void TestVisitPlan::erase_check_data() {
    QTest::addColumn<Ranges>("saved");
    QTest::addColumn<int>("count_at_download"); // -1: never downloaded
    QTest::addColumn<bool>("incomplete");
    QTest::addColumn<int>("count_now"); // -1: not reported
    QTest::addColumn<bool>("recording");
    QTest::addColumn<EraseVerdict>("verdict");
    QTest::addColumn<quint32>("not_downloaded");
    QTest::addColumn<quint32>("grown_by");
    using V = EraseVerdict;
    // Nothing saved and 12 blocks on the logger: all 12 count as not downloaded.
    QTest::newRow("never downloaded")
        << Ranges{} << -1 << false << 12 << false << V::NotDownloaded << 12u << 0u;
    // A logger holding 0 blocks may be erased even though nothing was ever downloaded.
    QTest::newRow("nothing on the logger")
        << Ranges{} << -1 << false << 0 << false << V::Safe << 0u << 0u;
    // With no download and no count now, the verdict is CountUnknown and both counts stay 0.
    QTest::newRow("count unknown")
        << Ranges{} << -1 << false << -1 << false << V::CountUnknown << 0u << 0u;
    QTest::newRow("complete") << Ranges{{1, 30}} << 30 << false << 30 << false << V::Safe << 0u
                              << 0u;
    // 12 of 30 saved and flagged incomplete: 30 - 12 = 18 not downloaded.
    QTest::newRow("stopped at 12")
        << Ranges{{1, 12}} << 30 << true << 30 << false << V::NotDownloaded << 18u << 0u;
    QTest::newRow("continued to the end")
        << Ranges{{1, 12}, {13, 30}} << 30 << false << 30 << false << V::Safe << 0u << 0u;
    // Saved 36..300 of 300, so blocks 1..35 lie in no file.
    QTest::newRow("from block 36")
        << Ranges{{36, 300}} << 300 << false << 300 << false << V::NotDownloaded << 35u << 0u;
    // The count went from 30 to 33 after a complete download: grown_by is 33 - 30 = 3 and
    // not_downloaded stays 0.
    QTest::newRow("grew by 3") << Ranges{{1, 30}} << 30 << false << 33 << false << V::CountGrown
                               << 0u << 3u;
    // A logger still recording is not Safe even when every counted block was downloaded.
    QTest::newRow("recording") << Ranges{{1, 30}} << 30 << false << 30 << true << V::Recording << 0u
                               << 0u;
    // When the count has also grown, CountGrown wins over Recording.
    QTest::newRow("recording and grown")
        << Ranges{{1, 30}} << 30 << false << 31 << true << V::CountGrown << 0u << 1u;
    // Fewer blocks than at the download: the logger's data is not the data downloaded.
    QTest::newRow("count fell") << Ranges{{1, 30}} << 30 << false << 12 << false << V::CountFell
                                << 0u << 0u;
}

// count_at_download is set only when the row gives one, so a never-downloaded sensor keeps the
// ledger's unset value.
void TestVisitPlan::erase_check() {
    QFETCH(Ranges, saved);
    QFETCH(int, count_at_download);
    QFETCH(bool, incomplete);
    QFETCH(int, count_now);
    QFETCH(bool, recording);
    QFETCH(EraseVerdict, verdict);
    QFETCH(quint32, not_downloaded);
    QFETCH(quint32, grown_by);
    SensorLedger ledger;
    for (const auto &r : saved) {
        ledger.blocks.add(r.first, r.second);
    }
    if (count_at_download >= 0) {
        ledger.count_at_download = static_cast<quint32>(count_at_download);
    }
    ledger.last_download_incomplete = incomplete;
    const std::optional<quint32> now =
        count_now < 0 ? std::nullopt : std::optional<quint32>(static_cast<quint32>(count_now));
    // check_erase takes the sensor, the count reported now, that sensor's ledger from this visit
    // and whether the logger is recording.
    const EraseCheck c = check_erase(SensorLight, now, ledger, recording);
    QCOMPARE(c.sensor, int(SensorLight));
    QCOMPARE(c.verdict, verdict);
    QCOMPARE(c.not_downloaded, not_downloaded);
    QCOMPARE(c.grown_by, grown_by);
    // safe() must agree with the verdict being Safe in every row.
    QCOMPARE(c.safe(), verdict == EraseVerdict::Safe);
}

// Only fully downloaded sensors are listed. The magnetometer, with 1..12 of 30 and the incomplete
// flag, is left out. Light, with a count of 0 and no blocks, is not listed either.
void TestVisitPlan::completely_downloaded_sensors() {
    VisitLedger ledger;
    QCOMPARE(completely_downloaded(ledger), QList<int>{});
    ledger[1].blocks.add(1, 30); // acc: complete
    ledger[1].count_at_download = 30;
    ledger[2].blocks.add(1, 12); // mag: stopped
    ledger[2].count_at_download = 30;
    ledger[2].last_download_incomplete = true;
    ledger[4].count_at_download = 0; // light: no data, nothing to erase
    ledger[5].blocks.add(1, 2);      // temp: complete
    ledger[5].count_at_download = 2;
    QCOMPARE(completely_downloaded(ledger), (QList<int>{1, 5}));
    // Continuing the magnetometer to its end makes it complete.
    ledger[2].blocks.add(13, 30);
    ledger[2].last_download_incomplete = false;
    QCOMPARE(completely_downloaded(ledger), (QList<int>{1, 2, 5}));
}

// The rows show sensor n setting bit n-1: sensor 1 gives 0x01, and sensors 1 and 5 give 0x01 +
// 0x10 = 0x11.
void TestVisitPlan::masks_of_subsets_data() {
    QTest::addColumn<QList<int>>("sensors");
    QTest::addColumn<int>("mask");
    QTest::newRow("none") << QList<int>{} << 0x00;
    QTest::newRow("acc") << QList<int>{1} << 0x01;
    QTest::newRow("acc temp") << QList<int>{1, 5} << 0x11;
    // Every downloadable sensor: the pressure bit stays clear, unlike the all-data mask.
    QTest::newRow("all four") << QList<int>{1, 2, 4, 5} << 0x1B;
    // Numbers 0 and 6 add no bit; only sensor 2's bit remains.
    QTest::newRow("unknown number") << QList<int>{0, 6, 2} << 0x02;
}

// The mask is cast to int to compare with the int column.
void TestVisitPlan::masks_of_subsets() {
    QFETCH(QList<int>, sensors);
    QFETCH(int, mask);
    QCOMPARE(int(erase_mask_of(sensors)), mask);
}

// first_gap gives the first run of blocks within 1..count that no saved range covers, as an
// inclusive pair, or nothing.
void TestVisitPlan::first_gap_data() {
    QTest::addColumn<Ranges>("saved");
    QTest::addColumn<quint32>("count");
    QTest::addColumn<quint32>("first"); // 0: no gap
    QTest::addColumn<quint32>("last");
    QTest::newRow("nothing saved") << Ranges{} << 5u << 1u << 5u;
    QTest::newRow("all saved") << Ranges{{1, 5}} << 5u << 0u << 0u;
    QTest::newRow("stopped after 2") << Ranges{{1, 2}} << 5u << 3u << 5u;
    // The uncovered run before the saved range is found first: 1..2.
    QTest::newRow("from block 3") << Ranges{{3, 5}} << 5u << 1u << 2u;
    // The gap ends where the next saved range begins: 3..4, not up to 9.
    QTest::newRow("a hole") << Ranges{{1, 2}, {5, 9}} << 9u << 3u << 4u;
    // With a count of 0 there is nothing to miss, although blocks 1..2 were saved.
    QTest::newRow("nothing on the logger") << Ranges{{1, 2}} << 0u << 0u << 0u;
}

void TestVisitPlan::first_gap() {
    QFETCH(Ranges, saved);
    QFETCH(quint32, count);
    QFETCH(quint32, first);
    QFETCH(quint32, last);
    DownloadedBlocks blocks;
    for (const auto &r : saved) {
        blocks.add(r.first, r.second);
    }
    const auto gap = blocks.first_gap(count);
    // A first of 0 in the row means no gap is expected.
    QCOMPARE(gap.has_value(), first > 0);
    if (gap) {
        QCOMPARE(gap->first, first);
        QCOMPARE(gap->second, last);
    }
}

Q_DECLARE_METATYPE(kalvor::SensorPlanKind)

// What a download of all does with one sensor (light), given what this visit holds of it.
void TestVisitPlan::plan_data() {
    // In these rows file_next is one past the last saved block: 6 after 1..5, 3 after 1..2.
    QTest::addColumn<Ranges>("saved");
    QTest::addColumn<int>("count_at_download"); // -1: never downloaded
    QTest::addColumn<QString>("file");          // the file it goes on in
    QTest::addColumn<quint32>("file_next");
    QTest::addColumn<int>("count_now"); // -1: not reported
    QTest::addColumn<quint32>("start"); // the user's Start Block, 0: none
    QTest::addColumn<SensorPlanKind>("kind");
    QTest::addColumn<quint32>("from");
    using K = SensorPlanKind;
    const QString f = QStringLiteral("/data/KalvorDrevis1234_Light_Data_20261217.bin");
    // Without a count now the plan is CountUnknown; from is not checked for that kind.
    QTest::newRow("count not read")
        << Ranges{} << -1 << QString() << 0u << -1 << 0u << K::CountUnknown << 1u;
    QTest::newRow("no data") << Ranges{} << -1 << QString() << 0u << 0 << 0u << K::NoData << 1u;
    // Never downloaded, with 5 blocks now: a fresh file from block 1.
    QTest::newRow("new") << Ranges{} << -1 << QString() << 0u << 5 << 0u << K::Fresh << 1u;
    // A Start Block moves a fresh download's first block from 1 to 3.
    QTest::newRow("new from Start Block 3")
        << Ranges{} << -1 << QString() << 0u << 5 << 3u << K::Fresh << 3u;
    // Saved 1..5 of 5 and still 5: nothing to fetch, and the plan names no file.
    QTest::newRow("complete") << Ranges{{1, 5}} << 5 << f << 6u << 5 << 0u << K::Complete << 1u;
    // Saved 1..2 with the file intact: the same file continues at block 3.
    QTest::newRow("stopped after 2")
        << Ranges{{1, 2}} << 5 << f << 3u << 5 << 0u << K::Continue << 3u;
    // Stopped before its first block: the file holds its header alone and goes on from 1.
    QTest::newRow("stopped before block 1")
        << Ranges{} << 5 << f << 1u << 5 << 0u << K::Continue << 1u;
    // 5 saved and 7 now: continue at file_next 6 to fetch blocks 6 and 7.
    QTest::newRow("grew since") << Ranges{{1, 5}} << 5 << f << 6u << 7 << 0u << K::Continue << 6u;
    // A count of 3, below the 5 at download, means the blocks are new data: fresh from 1.
    QTest::newRow("fell since: another logger's data")
        << Ranges{{1, 5}} << 5 << f << 6u << 3 << 0u << K::Fresh << 1u;
    // The file name is empty, so nothing can be continued: a fresh file from 1, although blocks
    // 1..2 were saved.
    QTest::newRow("file failed: a new one")
        << Ranges{{1, 2}} << 5 << QString() << 0u << 5 << 0u << K::Fresh << 1u;
    // Started at block 3 and finished: blocks 1 and 2 are in no file, so a new file from 1.
    QTest::newRow("started at 3") << Ranges{{3, 5}} << 5 << f << 6u << 5 << 0u << K::Fresh << 1u;
}

// Only light's ledger entry is filled. Acc, mag and temp get counts of 0 and so plan as NoData.
// Light's count is left out when count_now is -1.
void TestVisitPlan::plan() {
    QFETCH(Ranges, saved);
    QFETCH(int, count_at_download);
    QFETCH(QString, file);
    QFETCH(quint32, file_next);
    QFETCH(int, count_now);
    QFETCH(quint32, start);
    QFETCH(SensorPlanKind, kind);
    QFETCH(quint32, from);
    VisitLedger ledger;
    SensorLedger &light = ledger[SensorLight];
    for (const auto &r : saved) {
        light.blocks.add(r.first, r.second);
    }
    if (count_at_download >= 0) {
        light.count_at_download = static_cast<quint32>(count_at_download);
    }
    light.file = file;
    light.file_next = file_next;
    BlockCounts counts;
    counts[SensorAcc] = 0;
    counts[SensorMag] = 0;
    counts[SensorTemp] = 0;
    if (count_now >= 0) {
        counts[SensorLight] = static_cast<quint32>(count_now);
    }
    StartBlocks starts;
    if (start > 0) {
        starts[SensorLight] = start;
    }
    // plan_downloads gives one plan per downloadable sensor, four in all, with light at index 2.
    const QList<SensorPlan> plans = plan_downloads(ledger, counts, starts);
    QCOMPARE(plans.size(), 4);
    const SensorPlan &p = plans[2];
    QCOMPARE(p.sensor, int(SensorLight));
    QCOMPARE(p.kind, kind);
    // from is compared only for the two kinds that download.
    if (kind == SensorPlanKind::Fresh || kind == SensorPlanKind::Continue) {
        QCOMPARE(p.from, from);
    }
    // Only a Continue plan names a file, and it is the ledger's file; every other kind carries an
    // empty name.
    QCOMPARE(p.file, kind == SensorPlanKind::Continue ? file : QString());
    // Acc's count of 0 makes its plan NoData.
    QCOMPARE(plans[0].kind, SensorPlanKind::NoData);
}

KALVOR_PLAIN_TEST_MAIN(TestVisitPlan)
#include "test_visit_plan.moc"
