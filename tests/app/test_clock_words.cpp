// The logger clock's offset in the window's words. Every expected text is worked out by hand
// from the units: 1 min = 60 s, 1 h = 3600 s, 1 day = 86400 s, 1 year = 365.2425 days =
// 31556952 s, 1 month = 1/12 year = 2629746 s; the largest unit that fits and the next one,
// truncated.
#include "app/words/clock_words.h"
#include "support/test_main.h"

#include <limits>

using namespace kalvor;

class TestClockWords : public QObject {
    Q_OBJECT

private slots:
    void offset_in_words_data() {
        QTest::addColumn<qint64>("offset"); // logger minus PC, seconds
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("0 s") << qint64(0) << "on time"
                             << "Logger clock on time with the PC";
        QTest::newRow("1 s behind") << qint64(-1) << "1 s behind"
                                    << "Logger clock 1 s behind the PC";
        QTest::newRow("59 s ahead") << qint64(59) << "59 s ahead"
                                    << "Logger clock 59 s ahead of the PC";
        QTest::newRow("60 s: one minute, no 0 s") << qint64(-60) << "1 min behind"
                                                  << "Logger clock 1 min behind the PC";
        QTest::newRow("61 s") << qint64(-61) << "1 min 1 s behind"
                              << "Logger clock 1 min 1 s behind the PC";
        QTest::newRow("151 s = 2 min 31 s") << qint64(-151) << "2 min 31 s behind"
                                            << "Logger clock 2 min 31 s behind the PC";
        QTest::newRow("3599 s = 59 min 59 s") << qint64(3599) << "59 min 59 s ahead"
                                              << "Logger clock 59 min 59 s ahead of the PC";
        QTest::newRow("3600 s = 1 h") << qint64(3600) << "1 h ahead"
                                      << "Logger clock 1 h ahead of the PC";
        // 7531 s = 2 h (7200) + 5 min (300) + 31 s: the seconds are cut.
        QTest::newRow("7531 s = 2 h 5 min") << qint64(-7531) << "2 h 5 min behind"
                                            << "Logger clock 2 h 5 min behind the PC";
        QTest::newRow("86399 s = 23 h 59 min") << qint64(-86399) << "23 h 59 min behind"
                                               << "Logger clock 23 h 59 min behind the PC";
        QTest::newRow("86400 s = 1 day") << qint64(-86400) << "1 day behind"
                                         << "Logger clock 1 day behind the PC";
        // 3 x 86400 + 4 x 3600 + 59 = 273659.
        QTest::newRow("273659 s = 3 days 4 h") << qint64(273659) << "3 days 4 h ahead"
                                               << "Logger clock 3 days 4 h ahead of the PC";
        // One second short of a month: 2629745 - 30 x 86400 = 37745 = 10 h 29 min 5 s.
        QTest::newRow("2629745 s = 30 days 10 h") << qint64(-2629745) << "30 days 10 h behind"
                                                  << "Logger clock 30 days 10 h behind the PC";
        QTest::newRow("2629746 s = 1 month") << qint64(-2629746) << "1 month behind"
                                             << "Logger clock 1 month behind the PC";
        // 2 x 2629746 + 3 x 86400 = 5518692.
        QTest::newRow("5518692 s = 2 months 3 days")
            << qint64(5518692) << "2 months 3 days ahead"
            << "Logger clock 2 months 3 days ahead of the PC";
        QTest::newRow("31556952 s = 1 year") << qint64(-31556952) << "1 year behind"
                                             << "Logger clock 1 year behind the PC";
        // 31556952 + 2629746 = 34186698.
        QTest::newRow("34186698 s = 1 year 1 month")
            << qint64(34186698) << "1 year 1 month ahead"
            << "Logger clock 1 year 1 month ahead of the PC";
        // 4 x 31556952 = 126227808; 150803497 - 126227808 = 24575689;
        // 9 x 2629746 = 23667714 <= 24575689 < 10 x 2629746 = 26297460.
        QTest::newRow("150803497 s = 4 years 9 months")
            << qint64(-150803497) << "4 years 9 months behind"
            << "Logger clock 4 years 9 months behind the PC";
        // The logger's clock at its largest value, 2^32 - 1 s after its epoch, set against a PC
        // at the epoch: 136 x 31556952 = 4291745472, rest 3221823 = 1 month and 592077 s.
        QTest::newRow("4294967295 s = 136 years 1 month")
            << qint64(4294967295) << "136 years 1 month ahead"
            << "Logger clock 136 years 1 month ahead of the PC";
    }

    void offset_in_words() {
        QFETCH(qint64, offset);
        QFETCH(QString, words);
        QFETCH(QString, sentence);
        QCOMPARE(clock_offset_words(offset), words);
        QCOMPARE(logger_clock_sentence(offset), sentence);
    }

    void extreme_offsets_do_not_overflow() {
        const qint64 lowest = std::numeric_limits<qint64>::min();
        QVERIFY(clock_offset_words(lowest).endsWith(QStringLiteral(" behind")));
        QVERIFY(clock_offset_words(std::numeric_limits<qint64>::max())
                    .endsWith(QStringLiteral(" ahead")));
    }
};

KALVOR_PLAIN_TEST_MAIN(TestClockWords)

#include "test_clock_words.moc"
