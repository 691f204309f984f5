/*
 * Checks the arithmetic and text rules behind the device overview. A written-sector count given as
 * text becomes a free percentage against an area capacity. That percentage times a rate-dependent
 * days factor gives days left, and both figures are formatted with two decimals. Other slots check
 * which of a user and a factory value takes effect, how a hex mode text maps to four on/off boxes,
 * and how read-out texts map to box indexes. Each data slot feeds its rows through QFETCH into the
 * slot of the same name.
 */
#include "device/overview_math.h"
#include "support/test_main.h"

using namespace kalvor;

namespace QTest {
// Lets QCOMPARE print optional texts on failure: the value in quotes, or <absent> when empty.
// QTest takes ownership of the returned buffer and frees it.
template <> char *toString(const std::optional<QString> &v) {
    return v ? QTest::toString(QString("\"%1\"").arg(*v)) : qstrdup("<absent>");
}
// The same for optional ints, which box_indexes compares.
template <> char *toString(const std::optional<int> &v) {
    return v ? QTest::toString(*v) : qstrdup("<absent>");
}
} // namespace QTest

namespace {

using Text = DeviceRecord::Text;

// Default-constructed Text for rows where the field is absent, kept as a separate case from
// Text(QString()) in the rows below.
const Text absent;

// Joins prefix and rest with QChar 0x00B1 between them, the form the acc range texts in
// box_indexes take; the row without that character maps to index 0.
QString pm(const char *prefix, const char *rest) {
    return QString::fromLatin1(prefix) + QChar(0x00B1) + QString::fromLatin1(rest);
}

} // namespace

// Registers Text with the meta-type system, which addColumn<Text> and QFETCH(Text, ...) need.
Q_DECLARE_METATYPE(DeviceRecord::Text)

class TestOverviewMath : public QObject {
    Q_OBJECT

private slots:
    // Written sectors -> free percentage and days, as the overview shows them.
    void percent_and_days_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<quint32>("capacity");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("days");
        // Light and temperature share this one factor, so the temp rows use it too.
        const double light = light_temp_days_factor;
        // Zero written gives 100 % free and the full factor: 1 * 1350 = 1350.00.
        QTest::newRow("acc empty") << "0" << sector_available_acc << acc_days_factor(0) << "100.00%"
                                   << "1350.00";
        // 3200 / 7028736 is about 0.0455 % used, so 99.9545 % free, shown as 99.95%. Days are
        // 0.999545 * 1350 = 1349.386, shown as 1349.39.
        QTest::newRow("acc 3200 at 10 Hz")
            << "3200" << sector_available_acc << acc_days_factor(0) << "99.95%"
            << "1349.39";
        // The same share against the 540 factor: 539.754 rounds to 539.75.
        QTest::newRow("acc 3200 at 25 Hz")
            << "3200" << sector_available_acc << acc_days_factor(1) << "99.95%"
            << "539.75";
        // Against 270: 269.877 rounds to 269.88.
        QTest::newRow("acc 3200 at 50 Hz")
            << "3200" << sector_available_acc << acc_days_factor(2) << "99.95%"
            << "269.88";
        // Mag uses its own factor table: 0.999545 * 675 = 674.693.
        QTest::newRow("mag 3200 at 20 Hz")
            << "3200" << sector_available_mag << mag_days_factor(1) << "99.95%"
            << "674.69";
        QTest::newRow("mag 3200 at 50 Hz")
            << "3200" << sector_available_mag << mag_days_factor(2) << "99.95%"
            << "269.88";
        QTest::newRow("light empty") << "0" << sector_available_light << light << "100.00%"
                                     << "1358.00";
        // 235520 is exactly half of 471040: 50 % free, 0.5 * 1358 = 679.
        QTest::newRow("light half") << "235520" << sector_available_light << light << "50.00%"
                                    << "679.00";
        // A full area gives zero, and the percent text keeps two integer digits, so 00.00%.
        QTest::newRow("light full") << "471040" << sector_available_light << light << "00.00%"
                                    << "0.00";
        // More written than capacity gives negative figures. 8960 extra sectors of 471040 is 1.902
        // %, so -1.90% and -0.019022 * 1358 = -25.83 days.
        QTest::newRow("light over") << "480000" << sector_available_light << light << "-1.90%"
                                    << "-25.83";
        // 94.75 % of 471040 would be 446310.4, so 446310 leaves slightly more than 5.25 % free.
        // Then 0.0525008 * 1358 = 71.296, shown as 71.30.
        QTest::newRow("temp 94.75% used") << "446310" << sector_available_temp << light << "05.25%"
                                          << "71.30";
        // 14057472 is twice 7028736: 200 % used, -100 % free, -1350 days.
        QTest::newRow("acc far over")
            << "14057472" << sector_available_acc << acc_days_factor(0) << "-100.00%"
            << "-1350.00";
        // Counts whose free share or days are exact binary ties: the even digit is kept.
        // 8832 of 471040 light sectors are 1.875 % used: 98.125 % free, 1332.5375 days.
        QTest::newRow("light tie 98.125%") << "8832" << sector_available_light << light << "98.12%"
                                           << "1332.54";
        // 658944 of 7028736 sectors are 3/32 used: 90.625 % free; 540 factor: 489.375.
        QTest::newRow("acc tie 90.625% at 25 Hz")
            << "658944" << sector_available_acc << acc_days_factor(1) << "90.62%"
            << "489.38";
        // 439296 sectors are 1/16 used: 93.75 % free, 0.9375 * 1350 = 1265.625 days.
        QTest::newRow("acc days tie 1265.625")
            << "439296" << sector_available_acc << acc_days_factor(0) << "93.75%"
            << "1265.62";
        // Same count as the row above, against 270: 0.9375 * 270 = 253.125, which rounds to
        // 253.12.
        QTest::newRow("acc days tie 253.125 at 50 Hz")
            << "439296" << sector_available_acc << acc_days_factor(2) << "93.75%"
            << "253.12";
        // 878592 sectors are 1/8 used: 87.5 % free, 0.875 * 675 = 590.625 days.
        QTest::newRow("mag days tie 590.625 at 20 Hz")
            << "878592" << sector_available_mag << mag_days_factor(1) << "87.50%"
            << "590.62";
        // 147200 of 471040 sectors are 31.25 % used: 68.75 % free, 0.6875 * 1358 = 933.625.
        QTest::newRow("temp days tie 933.625")
            << "147200" << sector_available_temp << light << "68.75%"
            << "933.62";
        // 485760 sectors are 103.125 % used: -3.125 % free, -0.03125 * 1358 = -42.4375.
        QTest::newRow("temp over, tie -3.125%")
            << "485760" << sector_available_temp << light << "-3.12%"
            << "-42.44";
        // 9664512 sectors are 137.5 % used: -37.5 % free, -0.375 * 675 = -253.125 days.
        QTest::newRow("mag over, days tie -253.125")
            << "9664512" << sector_available_mag << mag_days_factor(1) << "-37.50%"
            << "-253.12";
        // 137438953440 / 7028736 is about 19553.86 capacities, so the free share is about
        // -1955286.48 % and the days are -19552.8648 * 1350. A count of this length must still
        // parse.
        QTest::newRow("largest count")
            << "137438953440" << sector_available_acc << acc_days_factor(0) << "-1955286.48%"
            << "-26396367.48";
    }
    // Runs each row through the whole path: parse the count and compute the share, format it, then
    // multiply by the factor and format again. Every row here must yield a share.
    void percent_and_days() {
        QFETCH(QString, written);
        QFETCH(quint32, capacity);
        QFETCH(double, factor);
        QFETCH(QString, percent);
        QFETCH(QString, days);
        const std::optional<double> p = free_percent(written, capacity);
        QVERIFY(p);
        QCOMPARE(format_percent(*p), percent);
        QCOMPARE(format_days(days_available(*p, factor)), days);
    }

    // Pins the four capacities that the rows above and their worked tie figures rely on. Acc
    // equals mag, and light equals temperature.
    void capacities_follow_memory_layout() {
        QCOMPARE(sector_available_acc, 7028736u);
        QCOMPARE(sector_available_mag, 7028736u);
        QCOMPARE(sector_available_light, 471040u);
        QCOMPARE(sector_available_temp, 471040u);
    }

    // Inputs that must give no share: not read, empty, a dash placeholder, a sign, a leading
    // space, and a count too long to hold.
    void no_percent_without_count_data() {
        QTest::addColumn<Text>("written");
        QTest::newRow("absent") << absent;
        QTest::newRow("empty") << Text(QString());
        QTest::newRow("placeholder") << Text(QString("-------------"));
        QTest::newRow("signed") << Text(QString("-5"));
        QTest::newRow("spaces") << Text(QString(" 5"));
        QTest::newRow("too big") << Text(QString("99999999999999999999999"));
    }
    // Only the acc capacity is passed; every row must fail whatever the capacity.
    void no_percent_without_count() {
        QFETCH(Text, written);
        QVERIFY(!free_percent(written, sector_available_acc));
    }

    // Values fed straight to both formatters, skipping the parsing step.
    void formats_round_like_printf_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("days");
        QTest::newRow("5.25") << 5.25 << "05.25%"
                              << "5.25";
        QTest::newRow("0") << 0.0 << "00.00%"
                           << "0.00";
        QTest::newRow("small negative") << -0.5 << "-0.50%"
                                        << "-0.50";
        // 9.999 carries into the integer part and gives 10.00.
        QTest::newRow("rounds up") << 9.999 << "10.00%"
                                   << "10.00";
        // 1.005 is stored as a double a little below 1.005, so it rounds down; 1.015 is stored a
        // little above and rounds up.
        QTest::newRow("binary below half") << 1.005 << "01.00%"
                                           << "1.00";
        QTest::newRow("binary above half") << 1.015 << "01.01%"
                                           << "1.01";
        // 99.955 is also stored a little below, giving 99.95 as in the 3200-sector rows.
        QTest::newRow("99.955 as stored") << 99.955 << "99.95%"
                                          << "99.95";
        // Exact ties go to the even digit.
        QTest::newRow("tie 98.125") << 98.125 << "98.12%"
                                    << "98.12";
        // 0.625 and 5.875 are exact in binary, so the even neighbour wins: 0.62 and 5.88. The
        // percent form still pads to 00.62%.
        QTest::newRow("tie 0.625") << 0.625 << "00.62%"
                                   << "0.62";
        QTest::newRow("tie 5.875") << 5.875 << "05.88%"
                                   << "5.88";
        // Negative ties follow the same rule on the magnitude: -1.12 and -0.38.
        QTest::newRow("tie -1.125") << -1.125 << "-1.12%"
                                    << "-1.12";
        QTest::newRow("tie -0.375") << -0.375 << "-0.38%"
                                    << "-0.38";
    }
    void formats_round_like_printf() {
        QFETCH(double, value);
        QFETCH(QString, percent);
        QFETCH(QString, days);
        QCOMPARE(format_percent(value), percent);
        QCOMPARE(format_days(value), days);
    }

    // The exact shares behind the tie rows above, so that their expected texts rest on
    // the values the overview really computes.
    void tie_counts_give_exact_shares_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<quint32>("capacity");
        QTest::addColumn<double>("share");
        QTest::newRow("light 8832") << "8832" << sector_available_light << 98.125;
        QTest::newRow("acc 658944") << "658944" << sector_available_acc << 90.625;
        QTest::newRow("acc 439296") << "439296" << sector_available_acc << 93.75;
        QTest::newRow("mag 878592") << "878592" << sector_available_mag << 87.5;
        QTest::newRow("temp 147200") << "147200" << sector_available_temp << 68.75;
        QTest::newRow("temp 485760") << "485760" << sector_available_temp << -3.125;
        QTest::newRow("mag 9664512") << "9664512" << sector_available_mag << -37.5;
    }
    // Uses == rather than QCOMPARE, whose double comparison is fuzzy, because a share only near
    // the tie could round either way. On failure the message shows the share with 17 significant
    // digits.
    void tie_counts_give_exact_shares() {
        QFETCH(QString, written);
        QFETCH(quint32, capacity);
        QFETCH(double, share);
        const std::optional<double> p = free_percent(written, capacity);
        QVERIFY(p);
        QVERIFY2(*p == share, qPrintable(QString::number(*p, 'g', 17)));
    }

    // Index 0, 1 and 2 of each rate box give its factor; acc and mag differ only at index 1.
    void days_factors() {
        QCOMPARE(acc_days_factor(0), 1350.0);
        QCOMPARE(acc_days_factor(1), 540.0);
        QCOMPARE(acc_days_factor(2), 270.0);
        QCOMPARE(mag_days_factor(0), 1350.0);
        QCOMPARE(mag_days_factor(1), 675.0);
        QCOMPARE(mag_days_factor(2), 270.0);
        QCOMPARE(light_temp_days_factor, 1358.0);
        // Changing the accelerometer from 10 Hz to 50 Hz divides the days by five.
        const double p = *free_percent(QString("3200"), sector_available_acc);
        // 1350 / 5 = 270, so for the same share the 10 Hz days divided by five equal the 50 Hz
        // days.
        QCOMPARE(days_available(p, acc_days_factor(0)) / 5, days_available(p, acc_days_factor(2)));
    }

    void effective_value_data() {
        QTest::addColumn<Text>("user");
        QTest::addColumn<Text>("factory");
        QTest::addColumn<Text>("effective");
        const Text ff(QString("0xFF"));
        QTest::newRow("user set") << Text(QString("[2] 25 Hz")) << Text(QString("[1] 10 Hz"))
                                  << Text(QString("[2] 25 Hz"));
        // Only the exact text 0xFF hands over to the factory value; undefined is kept as the user
        // value.
        QTest::newRow("user 0xFF falls back")
            << ff << Text(QString("[0x55] Full")) << Text(QString("[0x55] Full"));
        QTest::newRow("user undefined does not")
            << Text(QString("undefined")) << Text(QString("[3] 50 Hz"))
            << Text(QString("undefined"));
        QTest::newRow("both 0xFF") << ff << ff << ff;
        // Falling back to an absent factory value gives absent, and an absent user value is not
        // replaced by the factory one.
        QTest::newRow("user 0xFF, factory absent") << ff << absent << absent;
        QTest::newRow("user absent") << absent << Text(QString("0x1B")) << absent;
        // The 0xFF check is case-sensitive, so 0xff stays.
        QTest::newRow("lower-case is not 0xFF")
            << Text(QString("0xff")) << Text(QString("0x1B")) << Text(QString("0xff"));
    }
    void effective_value() {
        QFETCH(Text, user);
        QFETCH(Text, factory);
        QFETCH(Text, effective);
        QCOMPARE(kalvor::effective_value(user, factory), effective);
    }

    // Each mode text is parsed into a byte and into the four on/off boxes; -1 means no byte, or no
    // boxes at all.
    void mode_bytes_data() {
        QTest::addColumn<Text>("mode");
        QTest::addColumn<int>("byte"); // -1: no byte
        QTest::addColumn<int>("acc");  // -1: boxes left as they are
        QTest::addColumn<int>("mag");
        QTest::addColumn<int>("light");
        QTest::addColumn<int>("temp");
        // 0x1B turns all four boxes on; 0x04 turns none on.
        QTest::newRow("0x1B all on") << Text(QString("0x1B")) << 0x1B << 1 << 1 << 1 << 1;
        QTest::newRow("0x04 pressure only") << Text(QString("0x04")) << 0x04 << 0 << 0 << 0 << 0;
        QTest::newRow("0x00") << Text(QString("0x00")) << 0x00 << 0 << 0 << 0 << 0;
        // Among the low bits, 0xE9 sets 0x01 and 0x08 and turns on acc and light only; its bits
        // 0x20, 0x40 and 0x80 turn on no box. 0x12 sets 0x02 and 0x10 and turns on mag and temp.
        QTest::newRow("0xE9 upper bits ignored")
            << Text(QString("0xE9")) << 0xE9 << 1 << 0 << 1 << 0;
        QTest::newRow("0x12 mag and temp") << Text(QString("0x12")) << 0x12 << 0 << 1 << 0 << 1;
        // 0xFF parses to a byte but gives no boxes, so the boxes stay as they are.
        QTest::newRow("0xFF not set") << Text(QString("0xFF")) << 0xFF << -1 << -1 << -1 << -1;
        QTest::newRow("absent") << absent << -1 << -1 << -1 << -1 << -1;
        // The text must be 0x followed by exactly two hex digits.
        QTest::newRow("no prefix") << Text(QString("1B")) << -1 << -1 << -1 << -1 << -1;
        QTest::newRow("not hex") << Text(QString("0xG1")) << -1 << -1 << -1 << -1 << -1;
        QTest::newRow("too long") << Text(QString("0x1B2")) << -1 << -1 << -1 << -1 << -1;
        QTest::newRow("undefined") << Text(QString("undefined")) << -1 << -1 << -1 << -1 << -1;
    }
    void mode_bytes() {
        QFETCH(Text, mode);
        QFETCH(int, byte);
        QFETCH(int, acc);
        QFETCH(int, mag);
        QFETCH(int, light);
        QFETCH(int, temp);
        // A failed parse is mapped to -1 so one int column covers both outcomes.
        const std::optional<quint8> b = mode_byte(mode);
        QCOMPARE(b ? int(*b) : -1, byte);
        const std::optional<OnOffIndexes> boxes = on_off_from_mode(mode);
        // Each row expects all four values or none, so the acc column alone decides whether boxes
        // must exist.
        QCOMPARE(bool(boxes), acc >= 0);
        if (boxes) {
            QCOMPARE(boxes->acc, acc);
            QCOMPARE(boxes->mag, mag);
            QCOMPARE(boxes->light, light);
            QCOMPARE(boxes->temp, temp);
        }
    }

    // The box key, the effective read-out text and the expected index; -1 means the lookup must
    // return nothing.
    void box_indexes_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<Text>("effective");
        QTest::addColumn<int>("index"); // -1: absent, the box stays
        const auto row = [](const char *name, const char *box, const Text &value, int index) {
            QTest::newRow(name) << QString(box) << value << index;
        };
        row("acc rate 10", "s_r_a", QString("[1] 10 Hz"), 0);
        row("acc rate 25", "s_r_a", QString("[2] 25 Hz"), 1);
        row("acc rate 50", "s_r_a", QString("[3] 50 Hz"), 2);
        // A rate from the other sensor's table, an unknown text and 0xFF all give index 0; only an
        // absent value gives nothing.
        row("acc rate 20 is a mag rate", "s_r_a", QString("[2] 20 Hz"), 0);
        row("acc rate undefined", "s_r_a", QString("undefined"), 0);
        row("acc rate 0xFF", "s_r_a", QString("0xFF"), 0);
        row("acc rate absent", "s_r_a", absent, -1);
        row("acc range 2 g", "r_r_a", pm("[0] ", "2 g"), 0);
        row("acc range 4 g", "r_r_a", pm("[1] ", "4 g"), 1);
        row("acc range 8 g", "r_r_a", pm("[2] ", "8 g"), 2);
        row("acc range 16 g", "r_r_a", pm("[3] ", "16 g"), 3);
        // The range text must carry the character pm inserts; without it the text matches no
        // choice and falls to 0.
        row("acc range without sign", "r_r_a", QString("[3] 16 g"), 0);
        row("acc range absent", "r_r_a", absent, -1);
        row("mag rate 10", "s_r_m", QString("[1] 10 Hz"), 0);
        row("mag rate 20", "s_r_m", QString("[2] 20 Hz"), 1);
        row("mag rate 50", "s_r_m", QString("[3] 50 Hz"), 2);
        row("mag rate 25 is an acc rate", "s_r_m", QString("[2] 25 Hz"), 0);
        row("mag rate absent", "s_r_m", absent, -1);
        // Resolution indexes do not follow the codes: Full (0x55) is 1 and Half (0xAA) is 0.
        row("resolution full", "r_r_m", QString("[0x55] Full"), 1);
        row("resolution half", "r_r_m", QString("[0xAA] Half"), 0);
        row("resolution undefined", "r_r_m", QString("undefined"), 0);
        row("resolution absent", "r_r_m", absent, -1);
    }
    void box_indexes() {
        QFETCH(QString, box);
        QFETCH(Text, effective);
        QFETCH(int, index);
        std::optional<int> got;
        // Picks the lookup by box key; any key other than the first three goes to the resolution
        // lookup.
        if (box == "s_r_a") {
            got = acc_rate_index(effective);
        } else if (box == "r_r_a") {
            got = acc_range_index(effective);
        } else if (box == "s_r_m") {
            got = mag_rate_index(effective);
        } else {
            got = mag_resolution_index(effective);
        }
        QCOMPARE(got, index < 0 ? std::nullopt : std::optional<int>(index));
    }

    // User resolution "0xFF" with factory "[0x55] Full" shows Full Resolution.
    void fallback_reaches_the_box() {
        // Chains the fallback and the lookup the way the overview does.
        const Text eff = kalvor::effective_value(QString("0xFF"), QString("[0x55] Full"));
        QCOMPARE(mag_resolution_index(eff), std::optional<int>(1));
        const Text mode = kalvor::effective_value(QString("0xFF"), QString("0x1B"));
        const auto boxes = on_off_from_mode(mode);
        QVERIFY(boxes);
        // Each box is 0 or 1 in these rows, so a sum of 4 means all four are on.
        QCOMPARE(boxes->acc + boxes->mag + boxes->light + boxes->temp, 4);
    }
};

KALVOR_PLAIN_TEST_MAIN(TestOverviewMath)
#include "test_overview_math.moc"
