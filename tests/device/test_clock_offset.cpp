// The logger clock's offset from the PC, and a length split into the two largest units that
// fit. Every expected part is worked out by hand from the units: 1 min = 60 s, 1 h = 3600 s,
// 1 day = 86400 s, 1 year = 365.2425 days = 31556952 s, 1 month = 1/12 year = 2629746 s.
#include "device/clock_offset.h"
#include "support/test_main.h"

#include <limits>

using namespace kalvor;

Q_DECLARE_METATYPE(kalvor::TimeUnit)

class TestClockOffset : public QObject {
    Q_OBJECT

private slots:
    void split_data() {
        QTest::addColumn<quint64>("seconds");
        QTest::addColumn<quint64>("first");
        QTest::addColumn<TimeUnit>("first_unit");
        QTest::addColumn<quint64>("second");
        QTest::addColumn<TimeUnit>("second_unit");
        using U = TimeUnit;
        QTest::newRow("0 s") << quint64(0) << quint64(0) << U::Second << quint64(0) << U::Second;
        QTest::newRow("59 s") << quint64(59) << quint64(59) << U::Second << quint64(0) << U::Second;
        QTest::newRow("60 s = 1 min 0 s")
            << quint64(60) << quint64(1) << U::Minute << quint64(0) << U::Second;
        // 7531 s = 2 h (7200) + 5 min (300) + 31 s: the seconds are cut.
        QTest::newRow("7531 s = 2 h 5 min")
            << quint64(7531) << quint64(2) << U::Hour << quint64(5) << U::Minute;
        // One second short of a month: 2629745 - 30 x 86400 = 37745 = 10 h 29 min 5 s.
        QTest::newRow("2629745 s = 30 days 10 h")
            << quint64(2629745) << quint64(30) << U::Day << quint64(10) << U::Hour;
        QTest::newRow("2629746 s = 1 month")
            << quint64(2629746) << quint64(1) << U::Month << quint64(0) << U::Day;
        // 4 x 31556952 = 126227808; 150803497 - 126227808 = 24575689 = 9 months and more.
        QTest::newRow("150803497 s = 4 years 9 months")
            << quint64(150803497) << quint64(4) << U::Year << quint64(9) << U::Month;
    }

    void split() {
        QFETCH(quint64, seconds);
        QFETCH(quint64, first);
        QFETCH(TimeUnit, first_unit);
        QFETCH(quint64, second);
        QFETCH(TimeUnit, second_unit);
        const DurationParts parts = split_duration(seconds);
        QCOMPARE(parts.first.count, first);
        QCOMPARE(parts.first.unit, first_unit);
        QCOMPARE(parts.second.count, second);
        QCOMPARE(parts.second.unit, second_unit);
    }

    // 2^63 seconds either way: the smallest qint64 has no positive counterpart.
    void length_of_extreme_offsets() {
        QCOMPARE(offset_length(std::numeric_limits<qint64>::min()), quint64(1) << 63);
        QCOMPARE(offset_length(std::numeric_limits<qint64>::max()), (quint64(1) << 63) - 1);
        QCOMPARE(offset_length(-151), quint64(151));
    }

    // The logger counts from 2000-01-01 00:00:00 UTC, 946684800 s after the Unix epoch.
    void offset_from_the_raw_time_data() {
        QTest::addColumn<quint32>("device_time");
        QTest::addColumn<qint64>("pc_unix");
        QTest::addColumn<qint64>("offset");
        // Logger at 2000-01-02 00:00:00, PC 2 min 31 s later.
        QTest::newRow("2 min 31 s behind")
            << quint32(86400) << qint64(946684800 + 86400 + 151) << qint64(-151);
        QTest::newRow("same second") << quint32(0) << qint64(946684800) << qint64(0);
        // Logger at its largest time, PC at 2026-12-17 00:00:00 (1797465600 s).
        QTest::newRow("largest logger time") << quint32(4294967295u) << qint64(1797465600)
                                             << qint64(946684800) + 4294967295 - 1797465600;
    }

    void offset_from_the_raw_time() {
        QFETCH(quint32, device_time);
        QFETCH(qint64, pc_unix);
        QFETCH(qint64, offset);
        QCOMPARE(clock_offset(device_time, pc_unix), offset);
    }
};

KALVOR_PLAIN_TEST_MAIN(TestClockOffset)

#include "test_clock_offset.moc"
