/*
 * Runs the tool under a locale that writes numbers its own way and checks that what it writes
 * still reads as in the C locale. Each test starts from init, which wipes the documents folder,
 * fixes the clock and starts a logger emulator in the tie state. connect_window then builds, shows
 * and connects a fresh window whose clock and file opener are injected. The tests compare window
 * texts, written files and terminal lines with fixed ASCII expectations, and cleanup tears
 * everything down in reverse. run_in_locale prepares the environment and application before the
 * test object runs.
 */
#include "locale_round_trip.h"

#include "file_fixtures.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>

using kalvor::sim::LoggerEmulator;
using kalvor::sim::LoggerState;

namespace {

// 2019-08-27 13:45:06 UTC: every one of the ten digits appears in its time stamp.
const QDateTime kNow(QDate(2019, 8, 27), QTime(13, 45, 6), Qt::UTC);

// Free shares that are exact binary ties in every area (worked out by hand):
//   acc   20592 blocks =  658944 sectors, 3/32 of 7028736: 90.625 % free;
//         at 25 Hz 0.90625 * 540 = 489.375 days, at 50 Hz * 270 = 244.6875
//   mag   48048 blocks = 1537536 sectors, 7/32: 78.125 %; at 10 Hz 1054.6875 days
//   light  4416 blocks =    8832 sectors, 1.875 % of 471040: 98.125 %; 1332.5375 days
//   temp 242880 blocks =  485760 sectors, 103.125 %: -3.125 %; -42.4375 days
LoggerState tie_state() {
    LoggerState s;
    // Five areas; the third has no blocks and no entry in kTieFields.
    s.block_counts = {20592, 48048, 0, 4416, 242880};
    s.user.acc_rate = 2; // 25 Hz
    s.user.mag_rate = 1; // 10 Hz
    return s;
}

// Object names of the window's line edits with the text each must show. Every exact tie resolves
// to the even last digit, so 90.625 becomes "90.62" while 489.375 becomes "489.38". A
// locale-dependent formatter would show a different separator or digits here.
const QList<QPair<const char *, QString>> kTieFields = {
    {"w_s_a", "658944"}, {"w_s_m", "1537536"}, {"w_s_l", "8832"},    {"w_s_t", "485760"},
    {"p_a_a", "90.62%"}, {"p_a_m", "78.12%"},  {"p_a_l", "98.12%"},  {"p_a_t", "-3.12%"},
    {"d_a_a", "489.38"}, {"d_a_m", "1054.69"}, {"d_a_l", "1332.54"}, {"d_a_t", "-42.44"},
};

// Characters that are digits but not ASCII ones ("٢" and the like).
QString foreign_digits(const QString &text) {
    QString out;
    for (const QChar c : text) {
        // QChar::isDigit accepts any Unicode decimal digit, so only those outside the ASCII range
        // are kept.
        if (c.isDigit() && (c < QLatin1Char('0') || c > QLatin1Char('9'))) {
            out += c;
        }
    }
    return out;
}

} // namespace

void LocaleRoundTrip::initTestCase() {
    // The locale is really in effect: Qt's own formatting writes 1.5 another way.
    QCOMPARE(QLocale::system().name(), m_locale);
    QCOMPARE(QLocale().name(), m_locale);
    QVERIFY(QLocale::system().toString(1.5) != QStringLiteral("1.5"));
    // Only logged: the C library's numeric locale can stay "C" even when Qt's locale took effect.
    const char *c_numeric = std::setlocale(LC_NUMERIC, nullptr);
    qInfo("system locale %s; the C library's numeric locale is \"%s\"%s", qPrintable(m_locale),
          c_numeric ? c_numeric : "?",
          c_numeric && QByteArray(c_numeric) == "C" ? " (no such locale installed)" : "");
}

// Every test starts with no documents, the clock at kNow, nothing opened and an emulator holding
// the tie state. The emulator must start before any window can connect to its port.
void LocaleRoundTrip::init() {
    QDir(documents()).removeRecursively();
    clock.now = kNow;
    opened.clear();
    diag = std::make_unique<DiagCapture>();
    logger = std::make_unique<LoggerEmulator>();
    logger->set_state(tie_state());
    QVERIFY(logger->start());
    boxes = std::make_unique<BoxWatcher>();
}

void LocaleRoundTrip::cleanup() {
    // The window is destroyed first, while the emulator it talks to still exists. The documents
    // folder is wiped last so no file leaks into the next test.
    w.reset();
    boxes.reset();
    logger.reset();
    diag.reset();
    QDir(documents()).removeRecursively();
}

void LocaleRoundTrip::connect_window() {
    w = std::make_unique<GUI_C>();
    w->clock_utc = clock.function();
    // Paths handed to the opener are recorded instead of launched, so a test can check what would
    // have been opened.
    w->open_with_application = [this](const QString &path) { opened << path; };
    w->show();
    connect_to(*w, logger->port_name());
    // A failed connection or any message box ends the test here, before the checks that depend on
    // a connected window.
    QCOMPARE(w->Status, QStringLiteral("Connected"));
    QVERIFY(boxes->boxes.isEmpty());
}

void LocaleRoundTrip::window_numbers() {
    connect_window();
    const Ui_MainWindow &ui = *w->ui;
    for (const auto &f : kTieFields) {
        auto *edit = w->findChild<QLineEdit *>(f.first);
        QVERIFY2(edit && edit->text() == f.second,
                 qPrintable(QString("%1: %2").arg(f.first, edit ? edit->text() : "missing")));
    }
    const QList<QPair<QLineEdit *, QString>> shown = {
        {ui.device_vl_id, "1234"},
        {ui.device_vl_production_number, "210042"},
        {ui.device_vl_type, "Kalvor Drevis V1.2"},
        {ui.time_vl_time, "07.03.2022 20:26:40"},
        {ui.firmware_version, "1.2.3"},
        {ui.firmware_date, "07.03.2021"},
        {ui.bootloader_version, "1.0.4"},
        {ui.bootloader_date, "02.11.2020"},
        {ui.logger_state_temperature, QString::fromUtf8("23.49\xC2\xB0"
                                                        "C")},
        {ui.logger_state_main_voltage, "3.60 V"},
    };
    for (const auto &s : shown) {
        QVERIFY2(s.first->text() == s.second,
                 qPrintable(s.first->objectName() + ": " + s.first->text()));
    }
    // The start blocks, at the largest block of each area.
    const QList<QPair<QSpinBox *, QString>> spins = {{ui.spinBox, "20592"},
                                                     {ui.spinBox_2, "48048"},
                                                     {ui.spinBox_4, "4416"},
                                                     {ui.spinBox_5, "242880"}};
    for (const auto &s : spins) {
        // The maximum of each spin box is the area's block count from tie_state, and its text must
        // show it with ASCII digits and no group separators.
        s.first->setValue(s.first->maximum());
        QCOMPARE(s.first->text(), s.second);
    }
    // A rate change recomputes the days in the same form: 0.90625 * 270 = 244.6875.
    ui.s_r_a->setCurrentIndex(2);
    QCOMPARE(ui.d_a_a->text(), QStringLiteral("244.69"));

    // No text anywhere in the window has a digit other than 0..9.
    QStringList texts;
    for (QLineEdit *e : w->findChildren<QLineEdit *>()) {
        texts << e->text();
    }
    // Labels, button texts, combo items and the terminal are gathered too, since any of them could
    // be formatted through the locale.
    for (QLabel *l : w->findChildren<QLabel *>()) {
        texts << l->text();
    }
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>()) {
        texts << b->text();
    }
    for (QComboBox *b : w->findChildren<QComboBox *>()) {
        for (int i = 0; i < b->count(); ++i) {
            texts << b->itemText(i);
        }
    }
    texts << terminal_text(*w);
    // An empty result means every digit in the joined text lies within '0'..'9'.
    QCOMPARE(foreign_digits(texts.join('\n')), QString());
}

void LocaleRoundTrip::download_file_name() {
    connect_window();
    // The last two light blocks: 4415 and 4416.
    w->ui->spinBox_4->setValue(4415);
    QTest::mouseClick(w->ui->read_Light_data_button, Qt::LeftButton);
    // Waits up to 60 s for the download to finish; a message box during it counts as a failure.
    QVERIFY2(wait_until([this] { return !w->download_running(); }, 60000),
             "the download did not end");
    QVERIFY(boxes->boxes.isEmpty());

    // The name joins the device id 1234 with the fixed clock's instant written as fourteen ASCII
    // digits (year, month, day, hour, minute, second).
    const QString name = QStringLiteral("KalvorDrevis1234_Light_Data_20190827134506.bin");
    const QStringList files = QDir(documents()).entryList(QDir::Files);
    QCOMPARE(files, QStringList{name});
    // The pattern repeats the name check in a form that rejects any non-ASCII digit.
    QVERIFY(QRegularExpression("^KalvorDrevis[0-9]+_Light_Data_[0-9]{14}\\.bin$")
                .match(files.value(0))
                .hasMatch());
    QCOMPARE(read_file(documents() + "/" + name), expected_data_file(4, 4415, 4416));

    // The terminal shows the path with the platform's native separators.
    const QString path = QDir::toNativeSeparators(documents() + "/" + name);
    QVERIFY(wait_until([this] { return terminal_text(*w).contains("Binary Path"); }));
    const QString terminal = terminal_text(*w);
    QVERIFY2(terminal.contains("Loading Light block 4416/4416 \nEnd Read Light Data without "
                               "errors\nBinary Path:\n" +
                               path),
             qPrintable(terminal));
    QCOMPARE(foreign_digits(terminal), QString());
    // The window still shows its numbers as before.
    QCOMPARE(w->ui->p_a_l->text(), QStringLiteral("98.12%"));
    QCOMPARE(w->ui->spinBox_4->text(), QStringLiteral("4415"));
}

void LocaleRoundTrip::clock_setting_with_info_file() {
    connect_window();
    // The information file is written only while gen_files is checked, and it must start checked.
    QVERIFY(w->ui->gen_files->isChecked());
    QTest::mouseClick(w->ui->button_set_time_gen_info, Qt::LeftButton);
    QVERIFY(boxes->boxes.isEmpty());

    const QString name = QStringLiteral("Info_Drevis1234_20190827134506.txt");
    const QStringList files = QDir(documents()).entryList(QDir::Files);
    QCOMPARE(files, QStringList{name});
    QVERIFY(
        QRegularExpression("^Info_Drevis[0-9]+_[0-9]{14}\\.txt$").match(files.value(0)).hasMatch());
    // The written file is handed to the opener exactly once.
    QCOMPARE(opened.size(), 1);
    QCOMPARE(QDir::fromNativeSeparators(opened[0]), documents() + "/" + name);

    const QByteArray bytes = read_file(documents() + "/" + name);
    // Splitting on LF leaves the CR on each row and an empty last piece after the final LF.
    const QList<QByteArray> lines = bytes.split('\n');
    QCOMPARE(lines.size(), 62); // 61 rows, each ending with CR LF
    QCOMPARE(lines.value(1), QByteArray("Date of Readout:27.08.2019 13:45:06 UTC\r"));
    QVERIFY(QRegularExpression("^Date of Readout:[0-9]{2}\\.[0-9]{2}\\.[0-9]{4} "
                               "[0-9]{2}:[0-9]{2}:[0-9]{2} UTC\r$")
                .match(QString::fromLatin1(lines.value(1)))
                .hasMatch());
    // The logger's clock, set to the same instant, as the read-out after the setting shows it.
    QCOMPARE(lines.value(13), QByteArray("    Device Time (UTC):\t\t\t27.08.2019 13:45:06\r"));
    QCOMPARE(lines.value(25), QByteArray("    Data Memory Size:\t\t\t7670 MB\r"));
    // These rows show sector counts, the same values as w_s_l and w_s_t in kTieFields.
    QCOMPARE(lines.value(57), QByteArray("    Written Light Data Block Nr.\t8832\r"));
    QCOMPARE(lines.value(60), QByteArray("    Written Temp. Data Block Nr.\t485760\r"));
    QVERIFY2(!bytes.contains('?'), bytes.constData()); // nothing the code page lacked

    // The window after the read-out that followed the setting.
    QCOMPARE(w->ui->time_vl_time->text(), QStringLiteral("27.08.2019 13:45:06"));
    // The read-out that follows the clock setting must leave every tie field formatted as before.
    for (const auto &f : kTieFields) {
        QCOMPARE(w->findChild<QLineEdit *>(f.first)->text(), f.second);
    }
}

int run_in_locale(const char *locale, int argc, char **argv) {
    // Qt reads the locale from these variables when the application is built, so they must be set
    // first. The offscreen platform lets the window show without a display.
    qputenv("LANG", locale);
    qputenv("LC_ALL", locale);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // HOME points to a temporary folder that is removed when this function returns.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    // Fixed 96 DPI keeps font metrics and geometries the same on every machine.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // The expected locale name is the part before the first dot, for example "fa_IR.UTF-8" gives
    // "fa_IR".
    LocaleRoundTrip test(QString::fromLatin1(locale).section(QLatin1Char('.'), 0, 0));
    return QTest::qExec(&test, argc, argv);
}
