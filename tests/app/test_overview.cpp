// The overview's numbers through the real window against the logger model: sector counts
// whose free shares and days are exact binary ties, and read-outs without the counts.
// Every expected text is worked out by hand: free share = 100 - sectors / capacity * 100,
// days = share / 100 * factor, both rounded to two decimals with an exact tie going to the
// even digit; the share is zero-filled to five characters.
#include "support/test_main.h"
#include "support/window_on_model.h"

#include <QLineEdit>
#include <QMap>
#include <QSpinBox>

using kalvor::sim::LoggerState;

namespace {

using Blocks = QList<quint32>; // acc, mag, pressure, light, temp

// The written sectors, free shares and days of the four areas, in the window's order.
QStringList memory_fields(const Ui_MainWindow &ui) {
    QStringList out;
    for (QLineEdit *e : {ui.w_s_a, ui.w_s_m, ui.w_s_l, ui.w_s_t, ui.p_a_a, ui.p_a_m, ui.p_a_l,
                         ui.p_a_t, ui.d_a_a, ui.d_a_m, ui.d_a_l, ui.d_a_t}) {
        out << e->objectName() + "=" + e->text();
    }
    return out;
}

QStringList named(const QStringList &texts) {
    static const QStringList names = {"w_s_a", "w_s_m", "w_s_l", "w_s_t", "p_a_a", "p_a_m",
                                      "p_a_l", "p_a_t", "d_a_a", "d_a_m", "d_a_l", "d_a_t"};
    QStringList out;
    for (int i = 0; i < names.size(); ++i) {
        out << names[i] + "=" + texts.value(i, "<missing>");
    }
    return out;
}

// What the window shows besides the memory fields and the start-block spin boxes: every
// display text, every box's index and enabled state, the state colour and the buttons.
QMap<QString, QString> rest_of_window(QWidget &window) {
    static const QStringList memory = {"w_s_a", "w_s_m", "w_s_l", "w_s_t", "p_a_a", "p_a_m",
                                       "p_a_l", "p_a_t", "d_a_a", "d_a_m", "d_a_l", "d_a_t"};
    QMap<QString, QString> out;
    for (QLineEdit *e : window.findChildren<QLineEdit *>()) {
        if (!e->objectName().isEmpty() && !e->objectName().startsWith("qt_") &&
            !memory.contains(e->objectName()) && !qobject_cast<QSpinBox *>(e->parentWidget())) {
            out[e->objectName()] = e->text() + " | " + e->styleSheet();
        }
    }
    for (QComboBox *b : window.findChildren<QComboBox *>()) {
        if (b->objectName() != "Port") {
            out[b->objectName()] = QString("%1 %2").arg(b->currentIndex()).arg(b->isEnabled());
        }
    }
    for (QPushButton *b : window.findChildren<QPushButton *>()) {
        out[b->objectName()] = QString("%1 %2").arg(b->text()).arg(b->isEnabled());
    }
    return out;
}

const QList<QByteArray> kCountChunks = {
    QByteArray::fromHex("0F0501"), QByteArray::fromHex("0F0601"), QByteArray::fromHex("0F0701"),
    QByteArray::fromHex("0F0801"), QByteArray::fromHex("0F0901")};

} // namespace

Q_DECLARE_METATYPE(Blocks)

class TestOverview : public QObject, public ModelWindowFixture {
    Q_OBJECT

    void connect_window() {
        ModelWindowFixture::connect_window();
        QCOMPARE(w->Status, QStringLiteral("Connected"));
        QVERIFY(boxes->boxes.isEmpty());
    }

private slots:
    void init() { make_window(); }
    void cleanup() { reset(); }

    void exact_ties_data() {
        QTest::addColumn<Blocks>("blocks");
        QTest::addColumn<int>("acc_rate"); // user settings: 1 10 Hz, 2 25 Hz, 3 50 Hz
        QTest::addColumn<int>("mag_rate"); // 1 10 Hz, 2 20 Hz, 3 50 Hz
        QTest::addColumn<QStringList>("fields");

        // Shares that are ties in every area.
        //   acc 20592 blocks = 658944 sectors = 3/32 of 7028736: 90.625 % -> 90.62%;
        //       at 25 Hz 0.90625 * 540 = 489.375 -> 489.38 (the even digit is 8)
        //   mag 48048 blocks = 1537536 sectors = 7/32: 78.125 % -> 78.12%;
        //       at 10 Hz 0.78125 * 1350 = 1054.6875 -> 1054.69
        //   light 4416 blocks = 8832 sectors = 1.875 % of 471040: 98.125 % -> 98.12%;
        //       0.98125 * 1358 = 1332.5375 -> 1332.54
        //   temp 242880 blocks = 485760 sectors = 103.125 %: -3.125 % -> -3.12%;
        //       -0.03125 * 1358 = -42.4375 -> -42.44
        QTest::newRow("share ties")
            << Blocks{20592, 48048, 0, 4416, 242880} << 2 << 1
            << QStringList{"658944", "1537536", "8832",   "485760",  "90.62%",  "78.12%",
                           "98.12%", "-3.12%",  "489.38", "1054.69", "1332.54", "-42.44"};
        // Days that are ties in every area.
        //   acc 13728 blocks = 439296 sectors = 1/16: 93.75 %; at 10 Hz 1265.625 -> 1265.62
        //   mag 27456 blocks = 878592 sectors = 1/8: 87.5 %; at 20 Hz 0.875 * 675 = 590.625
        //   light 14720 blocks = 29440 sectors = 6.25 %: 93.75 %; 0.9375 * 1358 = 1273.125
        //   temp 73600 blocks = 147200 sectors = 31.25 %: 68.75 %; 0.6875 * 1358 = 933.625
        QTest::newRow("days ties")
            << Blocks{13728, 27456, 0, 14720, 73600} << 1 << 2
            << QStringList{"439296", "878592", "29440",   "147200", "93.75%",  "87.50%",
                           "93.75%", "68.75%", "1265.62", "590.62", "1273.12", "933.62"};
        // More written than the areas hold: negative ties.
        //   acc 226512 blocks = 7248384 sectors = 103.125 %: -3.125 % -> -3.12%;
        //       at 50 Hz -0.03125 * 270 = -8.4375 -> -8.44
        //   mag 302016 blocks = 9664512 sectors = 137.5 %: -37.5 %; at 20 Hz -253.125
        //   light 235520 blocks = 471040 sectors: 00.00%, 0.00
        //   temp 279680 blocks = 559360 sectors = 118.75 %: -18.75 %;
        //       -0.1875 * 1358 = -254.625 -> -254.62
        QTest::newRow("negative ties")
            << Blocks{226512, 302016, 0, 235520, 279680} << 3 << 2
            << QStringList{"7248384", "9664512", "471040", "559360",  "-3.12%", "-37.50%",
                           "00.00%",  "-18.75%", "-8.44",  "-253.12", "0.00",   "-254.62"};
    }
    void exact_ties() {
        QFETCH(Blocks, blocks);
        QFETCH(int, acc_rate);
        QFETCH(int, mag_rate);
        QFETCH(QStringList, fields);
        LoggerState s;
        s.block_counts = {blocks[0], blocks[1], blocks[2], blocks[3], blocks[4]};
        s.user.acc_rate = static_cast<quint8>(acc_rate);
        s.user.mag_rate = static_cast<quint8>(mag_rate);
        plugged.state = s;
        connect_window();
        QCOMPARE(memory_fields(*w->ui), named(fields));
    }

    // The rate boxes recompute the days from the same shares.
    void rate_changes_keep_ties() {
        LoggerState s;
        s.block_counts = {13728, 27456, 0, 14720, 73600};
        s.user.acc_rate = 1;
        s.user.mag_rate = 2;
        plugged.state = s;
        connect_window();
        Ui_MainWindow &ui = *w->ui;
        // 93.75 % of the accelerometer area: 0.9375 * 270 = 253.125, * 540 = 506.25.
        ui.s_r_a->setCurrentIndex(2);
        QCOMPARE(ui.d_a_a->text(), QStringLiteral("253.12"));
        ui.s_r_a->setCurrentIndex(1);
        QCOMPARE(ui.d_a_a->text(), QStringLiteral("506.25"));
        ui.s_r_a->setCurrentIndex(0);
        QCOMPARE(ui.d_a_a->text(), QStringLiteral("1265.62"));
        // 87.5 % of the magnetometer area: 0.875 * 1350 = 1181.25, * 270 = 236.25.
        ui.s_r_m->setCurrentIndex(0);
        QCOMPARE(ui.d_a_m->text(), QStringLiteral("1181.25"));
        ui.s_r_m->setCurrentIndex(2);
        QCOMPARE(ui.d_a_m->text(), QStringLiteral("236.25"));
        // The light and temperature days do not follow any box.
        QCOMPARE(ui.d_a_l->text(), QStringLiteral("1273.12"));
        QCOMPARE(ui.d_a_t->text(), QStringLiteral("933.62"));
    }

    // A read-out without the block counts empties the four sector fields; the shares and
    // days keep what they showed, and everything else is shown as with the counts.
    void absent_counts_empty_the_sector_fields() {
        LoggerState s;
        s.block_counts = {100, 2, 0, 117760, 0};
        plugged.state = s;
        connect_window();
        const QMap<QString, QString> with_counts = rest_of_window(*w);
        w.reset();

        plugged.omitted_chunks = kCountChunks;
        make_window();
        connect_window();
        const Ui_MainWindow &ui = *w->ui;
        const QString layout = QStringLiteral("-------------");
        QCOMPARE(memory_fields(ui), named({"", "", "", "", layout, layout, layout, layout, layout,
                                           layout, layout, layout}));
        QCOMPARE(rest_of_window(*w), with_counts);
        QVERIFY(!w->record.sensor1 && !w->record.sensor5);

        // The counts of the next read-out fill them in.
        line->model().set_omitted_chunks({});
        QTest::mouseClick(ui.sc_rc, Qt::LeftButton);
        // 3200 accelerometer sectors leave 99.9544... %, at the user's 50 Hz 269.877... days;
        // 64 magnetometer sectors 99.9990... %, at the factory's 20 Hz 674.993... days;
        // 235520 light sectors 50 %, 679 days.
        QCOMPARE(memory_fields(ui),
                 named({"3200", "64", "235520", "0", "99.95%", "100.00%", "50.00%", "100.00%",
                        "269.88", "674.99", "679.00", "1358.00"}));
        QCOMPARE(rest_of_window(*w), with_counts);
    }
};

KALVOR_TEST_MAIN(TestOverview)
#include "test_overview.moc"
