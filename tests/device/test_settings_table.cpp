// The settings table (box index <-> logger code <-> read-out text <-> plain value) and the
// area use computed from it, with the values written out by hand.
#include "device/area_use.h"
#include "device/memory_map.h"
#include "device/settings_table.h"
#include "support/test_main.h"

using kalvor::Setting;

// Lets Setting be a test-data column.
Q_DECLARE_METATYPE(kalvor::Setting)

class TestSettingsTable : public QObject {
    Q_OBJECT
private slots:
    // Every choice of every setting, read from each of its four sides.
    void every_choice_both_ways_data() {
        QTest::addColumn<Setting>("setting");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("value");
        const auto row = [](const char *name, Setting s, int index, int code, const QString &shown,
                            const char *value) {
            QTest::newRow(name) << s << index << code << shown << QString::fromLatin1(value);
        };
        row("acc rate 10 Hz", Setting::AccRate, 0, 1, QStringLiteral("[1] 10 Hz"), "10");
        row("acc rate 25 Hz", Setting::AccRate, 1, 2, QStringLiteral("[2] 25 Hz"), "25");
        row("acc rate 50 Hz", Setting::AccRate, 2, 3, QStringLiteral("[3] 50 Hz"), "50");
        row("acc range 2 g", Setting::AccRange, 0, 0,
            QString::fromUtf8("[0] \xC2\xB1"
                              "2 g"),
            "2");
        row("acc range 4 g", Setting::AccRange, 1, 1,
            QString::fromUtf8("[1] \xC2\xB1"
                              "4 g"),
            "4");
        row("acc range 8 g", Setting::AccRange, 2, 2,
            QString::fromUtf8("[2] \xC2\xB1"
                              "8 g"),
            "8");
        row("acc range 16 g", Setting::AccRange, 3, 3,
            QString::fromUtf8("[3] \xC2\xB1"
                              "16 g"),
            "16");
        row("mag rate 10 Hz", Setting::MagRate, 0, 1, QStringLiteral("[1] 10 Hz"), "10");
        row("mag rate 20 Hz", Setting::MagRate, 1, 2, QStringLiteral("[2] 20 Hz"), "20");
        row("mag rate 50 Hz", Setting::MagRate, 2, 3, QStringLiteral("[3] 50 Hz"), "50");
        row("mag half", Setting::MagResolution, 0, 0xAA, QStringLiteral("[0xAA] Half"), "half");
        row("mag full", Setting::MagResolution, 1, 0x55, QStringLiteral("[0x55] Full"), "full");
        row("off", Setting::OnOff, 0, 0, QStringLiteral("[0] OFF"), "off");
        row("on", Setting::OnOff, 1, 1, QStringLiteral("[1] ON"), "on");
    }
    // Every lookup must return the very same table entry, compared as pointers, so any one side
    // leads back to the other three. The value lookup is also tried upper-cased and must still
    // match.
    void every_choice_both_ways() {
        QFETCH(Setting, setting);
        QFETCH(int, index);
        QFETCH(int, code);
        QFETCH(QString, shown);
        QFETCH(QString, value);
        const kalvor::SettingChoice *by_index = kalvor::choice_by_index(setting, index);
        QVERIFY(by_index != nullptr);
        QCOMPARE(int(by_index->code), code);
        QCOMPARE(QString::fromUtf8(by_index->shown), shown);
        QCOMPARE(QString::fromLatin1(by_index->value), value);
        QCOMPARE(kalvor::choice_by_code(setting, quint8(code)), by_index);
        QCOMPARE(kalvor::choice_by_shown(setting, shown), by_index);
        QCOMPARE(kalvor::choice_by_value(setting, value), by_index);
        QCOMPARE(kalvor::choice_by_value(setting, value.toUpper()), by_index);
        // For an index inside the box, code_for_index returns that choice's code.
        QCOMPARE(int(kalvor::code_for_index(setting, index)), code);
    }

    // Each box has a fixed count of choices, stored in index order so that position i holds index
    // i.
    void boxes_hold_their_choices_in_order() {
        const struct {
            Setting setting;
            int count;
        } boxes[] = {{Setting::AccRate, 3},
                     {Setting::AccRange, 4},
                     {Setting::MagRate, 3},
                     {Setting::MagResolution, 2},
                     {Setting::OnOff, 2}};
        for (const auto &box : boxes) {
            int count = 0;
            // Returns the first entry of the box and writes the number of entries into count.
            const kalvor::SettingChoice *choices = kalvor::setting_choices(box.setting, &count);
            QCOMPARE(count, box.count);
            for (int i = 0; i < count; ++i) {
                QCOMPARE(choices[i].index, i);
            }
        }
    }

    // What is not in the table finds nothing; a box index outside the box sends index 0.
    void outside_the_table() {
        // A code outside a box's table gives nullptr: acc rate has no code 0 and acc range no code
        // 4.
        QCOMPARE(kalvor::choice_by_code(Setting::AccRate, 0), nullptr);
        QCOMPARE(kalvor::choice_by_code(Setting::AccRange, 4), nullptr);
        QCOMPARE(kalvor::choice_by_code(Setting::MagResolution, 0xFF), nullptr);
        // A text valid only for the other rate box does not match, and "3" is not a range value.
        QCOMPARE(kalvor::choice_by_shown(Setting::AccRate, QStringLiteral("[2] 20 Hz")), nullptr);
        QCOMPARE(kalvor::choice_by_shown(Setting::MagRate, QStringLiteral("[2] 25 Hz")), nullptr);
        QCOMPARE(kalvor::choice_by_shown(Setting::MagResolution, QStringLiteral("0xFF")), nullptr);
        QCOMPARE(kalvor::choice_by_value(Setting::AccRange, QStringLiteral("3")), nullptr);
        QCOMPARE(kalvor::choice_by_index(Setting::AccRate, 3), nullptr);
        QCOMPARE(kalvor::choice_by_index(Setting::AccRate, -1), nullptr);
        // An index outside the box sends the code of index 0: 1 for acc rate, 0xAA for mag
        // resolution.
        QCOMPARE(int(kalvor::code_for_index(Setting::AccRate, -1)), 1);
        QCOMPARE(int(kalvor::code_for_index(Setting::MagResolution, 5)), 0xAA);
    }

    // Free share and days left, worked out by hand: the acc and mag areas hold 7028736
    // sectors, light and temperature 471040; an empty area holds 1350/540/270 days (acc at
    // 10/25/50 Hz), 1350/675/270 (mag at 10/20/50 Hz), 1358 (light, temperature).
    void area_use_data() {
        QTest::addColumn<int>("sensor");
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("rate_index");
        QTest::addColumn<double>("percent");
        QTest::addColumn<double>("days");
        // 1757184 is a quarter of 7028736, so 75 % free. That gives 0.75 * 270 = 202.5 days at
        // index 2 and 0.75 * 540 = 405 at index 1.
        QTest::newRow("acc a quarter used, 50 Hz")
            << int(kalvor::SensorAcc) << "1757184" << 2 << 75.0 << 202.5;
        QTest::newRow("acc a quarter used, 25 Hz")
            << int(kalvor::SensorAcc) << "1757184" << 1 << 75.0 << 405.0;
        // 3514368 is half the area: 50 % free, 0.5 * 675 = 337.5.
        QTest::newRow("mag half used, 20 Hz")
            << int(kalvor::SensorMag) << "3514368" << 1 << 50.0 << 337.5;
        // Index 7 lies outside the box and counts as index 0, whose factor is 1350.
        QTest::newRow("mag empty, index outside the box")
            << int(kalvor::SensorMag) << "0" << 7 << 100.0 << 1350.0;
        // 47104 is a tenth of 471040: 90 % free, 0.9 * 1358 = 1222.2.
        QTest::newRow("light a tenth used")
            << int(kalvor::SensorLight) << "47104" << 0 << 90.0 << 1222.2;
        // 518144 is 1.1 times the capacity: -10 % free, -0.1 * 1358 = -135.8. The rate index does
        // not change the temperature factor.
        QTest::newRow("temp over full")
            << int(kalvor::SensorTemp) << "518144" << 2 << -10.0 << -135.8;
    }
    void area_use() {
        QFETCH(int, sensor);
        QFETCH(QString, written);
        QFETCH(int, rate_index);
        QFETCH(double, percent);
        QFETCH(double, days);
        const kalvor::AreaUse use = kalvor::area_use(sensor, written, rate_index);
        // Both figures must be present before they are read.
        QVERIFY(use.free_percent && use.days_left);
        // QCOMPARE on doubles is fuzzy, so 1222.2 matches despite binary rounding.
        QCOMPARE(*use.free_percent, percent);
        QCOMPARE(*use.days_left, days);
    }

    void area_use_without_a_count_or_an_area() {
        // No count, a count with a non-digit, the pressure sensor and sensor number 9 each give no
        // figures.
        QVERIFY(!kalvor::area_use(kalvor::SensorAcc, std::nullopt, 0).free_percent);
        QVERIFY(!kalvor::area_use(kalvor::SensorAcc, QStringLiteral("12x"), 0).days_left);
        QVERIFY(!kalvor::area_use(kalvor::SensorPressure, QStringLiteral("0"), 0).free_percent);
        QVERIFY(!kalvor::area_use(9, QStringLiteral("0"), 0).free_percent);
        // The record overload reads each sensor's count from its own field. Only sensor1 is set,
        // so mag finds no count, and pressure has no area at all.
        kalvor::DeviceRecord r;
        r.sensor1 = QStringLiteral("0");
        QVERIFY(!kalvor::area_use(r, kalvor::SensorPressure).free_percent);
        QVERIFY(!kalvor::area_use(r, kalvor::SensorMag).free_percent);
    }

    // From a read-out: the effective rate (user unless 0xFF, then factory) picks the days.
    void area_use_of_a_read_out() {
        kalvor::DeviceRecord r;
        r.sensor1 = QStringLiteral("1757184");
        r.sensor2 = QStringLiteral("3514368");
        r.sensor5 = QStringLiteral("235520");
        r.qv_user_parameter_acc_sample_rate = QStringLiteral("0xFF");
        r.qv_factory_parameter_acc_sample_rate = QStringLiteral("[2] 25 Hz");
        r.qv_user_parameter_mag_sample_rate = QStringLiteral("[3] 50 Hz");
        r.qv_factory_parameter_mag_sample_rate = QStringLiteral("[1] 10 Hz");
        // The acc user rate is 0xFF, so the factory [2] 25 Hz applies: 0.75 * 540 = 405.
        const kalvor::AreaUse acc = kalvor::area_use(r, kalvor::SensorAcc);
        QCOMPARE(*acc.days_left, 405.0);
        // The mag user rate [3] 50 Hz is set, so the factory rate is ignored: 0.5 * 270 = 135.
        const kalvor::AreaUse mag = kalvor::area_use(r, kalvor::SensorMag);
        QCOMPARE(*mag.days_left, 135.0);
        // Temperature reads sensor5: 235520 of 471040 is half, so 0.5 * 1358 = 679.
        const kalvor::AreaUse temp = kalvor::area_use(r, kalvor::SensorTemp);
        QCOMPARE(*temp.free_percent, 50.0);
        QCOMPARE(*temp.days_left, 679.0);
        // A rate the table does not know counts as the box's first choice.
        r.qv_user_parameter_mag_sample_rate = QStringLiteral("undefined");
        // undefined stays the effective rate, matches no choice and falls to index 0: 0.5 * 1350 =
        // 675.
        QCOMPARE(*kalvor::area_use(r, kalvor::SensorMag).days_left, 675.0);
    }

    void long_names() {
        const char *expected[] = {"accelerometer", "magnetometer", "pressure sensor",
                                  "light sensor", "temperature sensor"};
        // Sensor numbers start at 1, so number n expects entry n - 1.
        for (int n = 1; n <= 5; ++n) {
            // QCOMPARE compares these C strings by content.
            QCOMPARE(kalvor::sensor_info(n)->long_name, expected[n - 1]);
        }
    }
};

KALVOR_PLAIN_TEST_MAIN(TestSettingsTable)
#include "test_settings_table.moc"
