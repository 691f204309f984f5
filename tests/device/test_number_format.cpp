// The fixed-point forms "{:.Nf}" and "{:0W.Nf}", sizes and durations. Every expected text is
// worked out by hand: for the fixed-point forms, take the exact value of the double (quoted in
// the comments where it is not the literal itself), round it to N decimals, a value exactly
// halfway to the even last digit, then fill zeros in after the sign up to W characters.
#include "device/number_format.h"
#include "support/test_main.h"

#include <QLocale>
#include <limits>

using namespace kalvor;

class TestNumberFormat : public QObject {
    Q_OBJECT

private slots:
    void rounds_the_exact_value_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("text");
        // Exact binary ties: x.125 and x.625 stay on the even digit, x.375 and x.875 go up
        // to it. Rounding half away from zero would give 98.13, 1265.63, -3.13 ...
        QTest::newRow("0.125") << 0.125 << 2 << 0 << "0.12";
        QTest::newRow("0.375") << 0.375 << 2 << 0 << "0.38";
        QTest::newRow("0.625") << 0.625 << 2 << 0 << "0.62";
        QTest::newRow("0.875") << 0.875 << 2 << 0 << "0.88";
        QTest::newRow("1.125") << 1.125 << 2 << 0 << "1.12";
        QTest::newRow("2.375") << 2.375 << 2 << 0 << "2.38";
        QTest::newRow("7.625") << 7.625 << 2 << 0 << "7.62";
        QTest::newRow("9.875 carries") << 9.875 << 2 << 0 << "9.88";
        QTest::newRow("98.125, light at 8832 sectors") << 98.125 << 2 << 0 << "98.12";
        QTest::newRow("90.625") << 90.625 << 2 << 0 << "90.62";
        QTest::newRow("1265.625, acc days at 93.75 %") << 1265.625 << 2 << 0 << "1265.62";
        QTest::newRow("933.625") << 933.625 << 2 << 0 << "933.62";
        QTest::newRow("489.375") << 489.375 << 2 << 0 << "489.38";
        QTest::newRow("-0.125") << -0.125 << 2 << 0 << "-0.12";
        QTest::newRow("-0.375") << -0.375 << 2 << 0 << "-0.38";
        QTest::newRow("-0.625") << -0.625 << 2 << 0 << "-0.62";
        QTest::newRow("-0.875") << -0.875 << 2 << 0 << "-0.88";
        QTest::newRow("-3.125") << -3.125 << 2 << 0 << "-3.12";
        QTest::newRow("-253.125") << -253.125 << 2 << 0 << "-253.12";
        QTest::newRow("-254.625") << -254.625 << 2 << 0 << "-254.62";
        QTest::newRow("1.0625 to 3 decimals") << 1.0625 << 3 << 0 << "1.062";
        QTest::newRow("1.1875 to 3 decimals") << 1.1875 << 3 << 0 << "1.188";
        QTest::newRow("0.25 to 1 decimal") << 0.25 << 1 << 0 << "0.2";
        QTest::newRow("0.75 to 1 decimal") << 0.75 << 1 << 0 << "0.8";
        QTest::newRow("0.5 to 0 decimals") << 0.5 << 0 << 0 << "0";
        QTest::newRow("1.5 to 0 decimals") << 1.5 << 0 << 0 << "2";
        QTest::newRow("2.5 to 0 decimals") << 2.5 << 0 << 0 << "2";
        QTest::newRow("-2.5 to 0 decimals") << -2.5 << 0 << 0 << "-2";
        QTest::newRow("9.5 to 0 decimals") << 9.5 << 0 << 0 << "10";

        // Decimal halves that are not exact in binary: the stored value decides.
        // 1.00499999999999989341858963598497211933135986328125
        QTest::newRow("1.005 is below half") << 1.005 << 2 << 0 << "1.00";
        // 1.0149999999999999023003738329862244427204132080078125
        QTest::newRow("1.015 is below half") << 1.015 << 2 << 0 << "1.01";
        // 2.67499999999999982236431605997495353221893310546875
        QTest::newRow("2.675 is below half") << 2.675 << 2 << 0 << "2.67";
        // -2.67499999999999982236431605997495353221893310546875
        QTest::newRow("-2.675 is below half") << -2.675 << 2 << 0 << "-2.67";
        // 9.9949999999999992184029906638897955417633056640625
        QTest::newRow("9.995 is below half") << 9.995 << 2 << 0 << "9.99";
        // 99.9950000000000045474735088646411895751953125
        QTest::newRow("99.995 is above half") << 99.995 << 2 << 0 << "100.00";
        // 1298.58750000000009094947017729282379150390625
        QTest::newRow("1298.5875 to 3 decimals") << 1298.5875 << 3 << 0 << "1298.588";
        // 1332.53749999999990905052982270717620849609375
        QTest::newRow("1332.5375 to 3 decimals") << 1332.5375 << 3 << 0 << "1332.537";
        // 0.34999999999999997779553950749686919152736663818359375
        QTest::newRow("0.35 to 1 decimal") << 0.35 << 1 << 0 << "0.3";

        // Plain values.
        QTest::newRow("0") << 0.0 << 2 << 0 << "0.00";
        QTest::newRow("1350") << 1350.0 << 2 << 0 << "1350.00";
        QTest::newRow("9.999 carries") << 9.999 << 2 << 0 << "10.00";
        QTest::newRow("-9.999 carries") << -9.999 << 2 << 0 << "-10.00";
        QTest::newRow("1e20") << 1e20 << 2 << 0 << "100000000000000000000.00";
        QTest::newRow("-0.001 keeps its sign") << -0.001 << 2 << 0 << "-0.00";
        QTest::newRow("smallest double")
            << std::numeric_limits<double>::denorm_min() << 2 << 0 << "0.00";

        // Zero fill after the sign, "{:05.2f}".
        QTest::newRow("05.25") << 5.25 << 2 << 5 << "05.25";
        QTest::newRow("00.00") << 0.0 << 2 << 5 << "00.00";
        QTest::newRow("00.12 from a tie") << 0.125 << 2 << 5 << "00.12";
        QTest::newRow("05.62 from a tie") << 5.625 << 2 << 5 << "05.62";
        QTest::newRow("-0.50 is five already") << -0.5 << 2 << 5 << "-0.50";
        QTest::newRow("-1.90") << -1.9 << 2 << 5 << "-1.90";
        QTest::newRow("-0.12 from a tie") << -0.125 << 2 << 5 << "-0.12";
        QTest::newRow("100.00 is wider") << 100.0 << 2 << 5 << "100.00";
        QTest::newRow("-100.00 is wider") << -100.0 << 2 << 5 << "-100.00";
        QTest::newRow("width 8, negative") << -3.125 << 2 << 8 << "-0003.12";
        QTest::newRow("width 4, no decimals") << 7.5 << 0 << 4 << "0008";

        // Not numbers: no zeros, spaces fill the width.
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << 2 << 0 << "inf";
        QTest::newRow("-inf, width 5")
            << -std::numeric_limits<double>::infinity() << 2 << 5 << " -inf";
        QTest::newRow("nan, width 5")
            << std::numeric_limits<double>::quiet_NaN() << 2 << 5 << "  nan";
    }
    void rounds_the_exact_value() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(int, width);
        QFETCH(QString, text);
        QCOMPARE(format_fixed(value, decimals, width), text);
    }

    // The default locale changes nothing: digits stay ASCII and the point stays a point.
    void ignores_the_default_locale_data() {
        QTest::addColumn<QString>("locale");
        QTest::newRow("Arabic, Egypt") << "ar_EG";
        QTest::newRow("German") << "de_DE";
        QTest::newRow("Persian") << "fa_IR";
    }
    void ignores_the_default_locale() {
        QFETCH(QString, locale);
        // The locale itself writes 1.5 otherwise (other digits or a comma).
        QVERIFY(QLocale(locale).toString(1.5) != QStringLiteral("1.5"));
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        const QString percent = format_fixed(-1234.625, 2, 9);
        const QString days = format_fixed(98.125, 2);
        QLocale::setDefault(before);
        QCOMPARE(percent, QStringLiteral("-01234.62"));
        QCOMPARE(days, QStringLiteral("98.12"));
    }

    // Hours, minutes and seconds, the seconds cut.
    void durations_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << "0:00";
        QTest::newRow("not yet 8 s") << qint64(7999) << "0:07";
        QTest::newRow("12 min 5 s") << qint64(725000) << "12:05";
        QTest::newRow("3 h 2 min 9 s") << qint64(10929000) << "3:02:09";
        // 99 h 59 min 59 s = 359999 s.
        QTest::newRow("99:59:59") << qint64(359999000) << "99:59:59";
        QTest::newRow("negative") << qint64(-5) << "0:00";
    }
    void durations() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(format_duration(ms), text);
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
        QCOMPARE(format_bytes(bytes), text);
    }

    // A part of a whole in the whole's unit, each cut down to a tenth.
    void part_of_a_whole_data() {
        QTest::addColumn<qint64>("part");
        QTest::addColumn<qint64>("whole");
        QTest::addColumn<QString>("text");
        // 4884 / 1024 = 4.769...: 4.7; 16384 = 16 KB exactly.
        QTest::newRow("a third of a 16 KB block") << qint64(4884) << qint64(16384) << "4.7/16 KB";
        QTest::newRow("nothing in yet") << qint64(0) << qint64(16384) << "0.0/16 KB";
        // 16383 / 1024 = 15.999: not yet the whole.
        QTest::newRow("a byte short") << qint64(16383) << qint64(16384) << "15.9/16 KB";
        QTest::newRow("all in") << qint64(16384) << qint64(16384) << "16.0/16 KB";
        QTest::newRow("half a 1 KB block") << qint64(512) << qint64(1024) << "0.5/1 KB";
        // 1536 = 1.5 KB, a pressure block.
        QTest::newRow("1.5 KB whole") << qint64(1024) << qint64(1536) << "1.0/1.5 KB";
        QTest::newRow("below a KB") << qint64(812) << qint64(1000) << "812/1000 B";
        QTest::newRow("half a MB") << qint64(524288) << qint64(1048576) << "0.5/1 MB";
        QTest::newRow("below nothing") << qint64(-3) << qint64(16384) << "0.0/16 KB";
    }
    void part_of_a_whole() {
        QFETCH(qint64, part);
        QFETCH(qint64, whole);
        QFETCH(QString, text);
        QCOMPARE(format_bytes_of(part, whole), text);
    }
};

KALVOR_PLAIN_TEST_MAIN(TestNumberFormat)
#include "test_number_format.moc"
