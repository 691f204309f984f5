// Every text of the window shows whole in its designed geometry with the tool's own font, at
// 96 dpi and at the dpi of Windows' 125 % and 150 % scaling. Each text is measured with the
// widget's own font and the current style's margins for the widget's class, against the
// widget's width. The status bar's line of a running download is measured the same way, with
// its longest figures, against the room the status bar gives it.
#include "app/window/Kalvor_Logger_com_Tool.h"
#include "app/presenters/download_status.h"
#include "app/presenters/message_log.h"
#include "app/window/window_font.h"
#include "support/app_fixture.h"

#include <QApplication>
#include <QFontMetrics>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStyle>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

const char *const kChildVariable = "KALVOR_TEXT_FIT_CHILD";

// Display values the read-out can put into a field, at their widest: the form each field
// shows (decimal counts, percentages "{:05.2f}%", days "{:.2f}", the time form, versions
// a.b.c of byte values, temperatures from -46.80 to 128.92 °C, voltages up to 5.10 V).
struct Typical {
    const char *field;
    const char *text;
};
const Typical kTypical[] = {
    {"Connect_Disconnect", "Disconnect"},
    {"Port", "/dev/ttyACM0"},
    {"Port", "/dev/ttyUSB10"},
    {"Port", "COM10"},
    {"button_set_time_gen_info", "Set Time"},
    {"ss_Drevis", "Activate Drevis"},
    {"ss_Drevis", "Deactivate Drevis"},
    {"device_vl_id", "12345678"},
    {"device_vl_production_number", "4294967295"},
    {"device_vl_type", "Kalvor Drevis V255.255"},
    {"device_vl_type", "undefined"},
    {"time_vl_time", "31.12.2026 23:59:59"},
    {"time_vl_time", "28.08.2088 08:08:08"},
    {"Drevis_state_active_standby", "[1] Active"},
    {"Drevis_state_active_standby", "[0] Standby"},
    {"Drevis_state_active_standby", "undefined"},
    {"Drevis_state_temperature", "-46.80°C"},
    {"Drevis_state_temperature", "128.92°C"},
    {"Drevis_state_main_voltage", "5.10 V"},
    {"firmware_version", "255.255.255"},
    {"firmware_date", "28.08.2088"},
    {"firmware_description", "KD-APP  "},
    {"bootloader_version", "255.255.255"},
    {"bootloader_date", "28.08.2088"},
    {"bootloader_description", "KD-BOOT"},
    {"w_s_a", "7028736"},
    {"w_s_m", "7028736"},
    {"w_s_l", "471040"},
    {"w_s_t", "480000"},
    {"p_a_a", "100.00%"},
    {"p_a_m", "-1.90%"},
    {"p_a_l", "100.00%"},
    {"p_a_t", "-1.90%"},
    {"d_a_a", "1350.00"},
    {"d_a_m", "1350.00"},
    {"d_a_l", "1357.98"},
    {"d_a_t", "-25.83"},
    {"spinBox", "99"},
    {"spinBox_2", "99"},
    {"spinBox_4", "99"},
    {"spinBox_5", "99"},
};

// The width a text needs in `w`: the text's advance in the widget's font plus what the style
// puts around the text for this class of widget. Zero for a widget without text.
struct Need {
    int needed = 0;
    int available = 0;
    QString how;
};

Need measure(QWidget *w, const QString &text) {
    const QFontMetrics fm(w->font());
    const int advance = fm.horizontalAdvance(text);
    QStyle *style = w->style();
    Need n;
    n.available = w->width();
    if (auto *label = qobject_cast<QLabel *>(w)) {
        n.needed = advance;
        n.available = label->contentsRect().width();
        n.how = QStringLiteral("label contents");
    } else if (auto *check = qobject_cast<QCheckBox *>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(check);
        opt.text = text;
        n.needed =
            style->sizeFromContents(QStyle::CT_CheckBox, &opt, QSize(advance, fm.height()), check)
                .width();
        n.how = QStringLiteral("indicator, spacing and text");
    } else if (auto *button = qobject_cast<QPushButton *>(w)) {
        // The style's frame and margins around the text; an empty text leaves out the
        // minimum width some styles give a button with a text.
        QStyleOptionButton opt;
        opt.initFrom(button);
        n.needed =
            advance +
            style->sizeFromContents(QStyle::CT_PushButton, &opt, QSize(0, fm.height()), button)
                .width();
        n.how = QStringLiteral("button frame and margins");
    } else if (auto *box = qobject_cast<QComboBox *>(w)) {
        // The entry is drawn in the edit field, one pixel in from each side.
        QStyleOptionComboBox opt;
        opt.initFrom(box);
        opt.editable = box->isEditable();
        opt.frame = box->hasFrame();
        opt.currentText = text;
        opt.subControls = QStyle::SC_All;
        const QRect field =
            style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box);
        n.needed = advance + 2;
        n.available = field.width();
        n.how = QStringLiteral("combo box edit field");
    } else if (auto *spin = qobject_cast<QSpinBox *>(w)) {
        QStyleOptionSpinBox opt;
        opt.initFrom(spin);
        opt.frame = spin->hasFrame();
        opt.subControls = QStyle::SC_All;
        opt.buttonSymbols = spin->buttonSymbols();
        const QRect field =
            style->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField, spin);
        // The editor inside is a frameless line edit with its 2-pixel text margins.
        n.needed = advance + 2 * 2;
        n.available = field.width();
        n.how = QStringLiteral("spin box edit field");
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        // QLineEdit keeps 2 pixels between its contents rectangle and the text.
        QStyleOptionFrame opt;
        opt.initFrom(edit);
        opt.lineWidth =
            edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
        const QMargins m = edit->textMargins();
        n.needed =
            style
                ->sizeFromContents(QStyle::CT_LineEdit, &opt,
                                   QSize(advance + 2 * 2 + m.left() + m.right(), fm.height()), edit)
                .width();
        n.how = QStringLiteral("line edit frame and margins");
    } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(group);
        opt.text = text;
        opt.textAlignment = group->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        opt.lineWidth = 1;
        const QRect label =
            style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
        // The title starts at the style's indent and must end as far inside the frame.
        n.needed = 2 * label.left() + advance;
        n.how = QStringLiteral("group box title");
    }
    return n;
}

QString field_of(QWidget *w) {
    return w->objectName();
}

} // namespace

class TestTextFit : public QObject {
    Q_OBJECT
    std::unique_ptr<kalvor::sim::LoggerEmulator> logger;
    std::unique_ptr<GUI_C> window;

    QWidget *find(const QString &name) const {
        if (window->objectName() == name) {
            return window.get();
        }
        return window->findChild<QWidget *>(name);
    }

private slots:
    void initTestCase() {
        QCOMPARE(QApplication::font().family(), QString::fromLatin1(kalvor::kWindowFontFamily));
        QCOMPARE(QApplication::font().pointSizeF(), kalvor::kWindowFontPointSize);
        logger = std::make_unique<kalvor::sim::LoggerEmulator>();
        QString error;
        QVERIFY2(logger->start(&error), qPrintable(error));
        window = std::make_unique<GUI_C>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Connected, so that the read-out's own values are measured too.
        connect_to(*window, logger->port_name());
        QVERIFY(wait_until([&] { return !window->ui->device_vl_id->text().isEmpty(); }));
    }

    void cleanupTestCase() {
        window.reset();
        logger.reset();
    }

    // The geometry grows with the font: at 120 dpi everything is drawn 1.25 times as large,
    // while the logical dpi that fonts are sized by stays 96.
    void scale_follows_font_dpi() {
        if (!qEnvironmentVariableIsSet("QT_FONT_DPI")) {
            QSKIP("the platform's own dpi; at_screen_dpi sets it");
        }
        const int dpi = qEnvironmentVariableIntValue("QT_FONT_DPI");
        QCOMPARE(window->devicePixelRatioF(), dpi / 96.0);
        QCOMPARE(window->logicalDpiX(), 96);
        QCOMPARE(window->size(), QSize(709, 819));
    }

    void every_text_fits_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        // Whatever the window shows now, connected after a read-out: labels, buttons, check
        // box, group titles, every combo box entry and the display fields.
        for (QWidget *w : window->centralWidget()->findChildren<QWidget *>()) {
            QStringList texts;
            if (auto *label = qobject_cast<QLabel *>(w))
                texts << label->text();
            else if (auto *button = qobject_cast<QAbstractButton *>(w))
                texts << button->text();
            else if (auto *group = qobject_cast<QGroupBox *>(w))
                texts << group->title();
            else if (auto *box = qobject_cast<QComboBox *>(w)) {
                for (int i = 0; i < box->count(); ++i)
                    texts << box->itemText(i);
            } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
                if (qobject_cast<QSpinBox *>(w->parentWidget()) == nullptr)
                    texts << edit->text();
            } else if (auto *spin = qobject_cast<QSpinBox *>(w))
                texts << spin->text();
            for (const QString &text : texts) {
                if (!text.isEmpty()) {
                    QTest::addRow("%s: %s", qPrintable(field_of(w)), qPrintable(text))
                        << field_of(w) << text;
                }
            }
        }
        // The texts shown in other states, and the widest values of the display fields.
        for (const Typical &t : kTypical) {
            QTest::addRow("%s: %s", t.field, t.text)
                << QString::fromLatin1(t.field) << QString::fromUtf8(t.text);
        }
        // Start-up texts that a read-out replaced.
        QTest::addRow("ss_Drevis: Activate/Deactivate Drevis")
            << QStringLiteral("ss_Drevis") << QStringLiteral("Activate/Deactivate Drevis");
        QTest::addRow("Drevis_state_active_standby: placeholder")
            << QStringLiteral("Drevis_state_active_standby") << QStringLiteral("--------------");
        for (const char *field : {"w_s_a", "p_a_a", "d_a_a"}) {
            QTest::addRow("%s: placeholder", field)
                << QString::fromLatin1(field) << QStringLiteral("-------------");
        }
    }

    void every_text_fits() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QWidget *w = find(field);
        QVERIFY2(w != nullptr, qPrintable(field));
        const Need n = measure(w, text);
        QVERIFY2(!n.how.isEmpty(), qPrintable(QStringLiteral("%1 is not measured (%2)")
                                                  .arg(field, w->metaObject()->className())));
        QVERIFY2(n.needed <= n.available,
                 qPrintable(QStringLiteral("\"%1\" needs %2 px (%3, %4 %5 pt) in %6 px of %7")
                                .arg(text)
                                .arg(n.needed)
                                .arg(n.how, w->font().family())
                                .arg(w->font().pointSizeF())
                                .arg(n.available)
                                .arg(field)));
    }

    // The running download's line in the status bar, with the longest figures it can show
    // (block numbers of seven digits, a whole 16 KB or 1 KB block, 9999 B/s = 9.76 KB/s,
    // 99:59:59 left, the last of four sensors), has room beside Stop, the retry box and
    // Messages, in the window's own font: it is never cut.
    void running_line_fits_data() {
        QTest::addColumn<int>("sensor");
        QTest::addColumn<bool>("stopping");
        for (int sensor :
             {kalvor::SensorAcc, kalvor::SensorMag, kalvor::SensorLight, kalvor::SensorTemp}) {
            QTest::addRow("%s", kalvor::sensor_info(sensor)->name) << sensor << false;
        }
        QTest::addRow("stopping") << int(kalvor::SensorMag) << true;
    }

    void running_line_fits() {
        QFETCH(int, sensor);
        QFETCH(bool, stopping);
        DownloadStatus &status = *window->download_status;
        const quint32 length = kalvor::sensor_info(sensor)->area.block_length;
        kalvor::ops::DownloadProgress p;
        p.sensor = sensor;
        p.start_block = 1;
        p.count = 9999999;
        p.blocks_total = 9999999;
        p.blocks_done = 9999998;
        p.block_length = length;
        p.block_bytes = length;
        p.bytes_saved = 512 + qint64(9999998) * length;
        p.bytes_per_second = 9999;
        p.elapsed_ms = 359999000;
        p.remaining_ms = 359999000;
        status.show_started();
        status.show_progress(p, SensorPlace{3, 4, -1});
        if (stopping) {
            status.show_stopping(9999999);
        }
        QCoreApplication::processEvents(); // the status bar lays out its shown widgets
        const QString text = status.line_text();
        const QRect line(status.line->mapTo(window.get(), QPoint(0, 0)), status.line->size());
        const int needed = QFontMetrics(status.line->font()).horizontalAdvance(text);
        const int available = status.line->contentsRect().width();
        const QRect stop(status.stop->mapTo(window.get(), QPoint(0, 0)), status.stop->size());
        const QRect retry(status.retry->mapTo(window.get(), QPoint(0, 0)), status.retry->size());
        const bool stop_shown = status.stop->isVisible();
        const bool retry_shown = status.retry->isVisible();
        status.show_outcome(kalvor::ops::DownloadResult(), 1);
        QVERIFY(stop_shown && retry_shown && window->message_log->button->isVisible());
        QVERIFY(line.right() < stop.left() && stop.right() < retry.left());
        QVERIFY2(needed <= available,
                 qPrintable(QStringLiteral("\"%1\" needs %2 px (%3 %4 pt) in %5 px")
                                .arg(text)
                                .arg(needed)
                                .arg(status.line->font().family())
                                .arg(status.line->font().pointSizeF())
                                .arg(available)));
        qInfo("%s: %d of %d px", qPrintable(text), needed, available);
    }

    // The same table at 96 dpi and at the font dpi of 125 % and 150 % scaling, each in a
    // process of its own (the dpi is fixed when the application starts).
    void at_screen_dpi_data() {
        QTest::addColumn<int>("dpi");
        QTest::newRow("96 dpi (100 %)") << 96;
        QTest::newRow("120 dpi (125 %)") << 120;
        QTest::newRow("144 dpi (150 %)") << 144;
    }

    void at_screen_dpi() {
        if (qEnvironmentVariableIsSet(kChildVariable)) {
            QSKIP("run by the parent process");
        }
        QFETCH(int, dpi);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_FONT_DPI"), QString::number(dpi));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("scale_follows_font_dpi"), QStringLiteral("every_text_fits"),
                     QStringLiteral("running_line_fits")});
        QVERIFY(child.waitForStarted());
        QVERIFY2(child.waitForFinished(300000), "the child run did not end within 5 minutes");
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
    }
};

int main(int argc, char **argv) {
    // Offscreen unless a display is asked for (QT_QPA_PLATFORM=xcb under Xvfb measures the
    // same table with the desktop's font rendering).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    // The tool's own start: high-DPI scaling before the application, its font after.
    kalvor::prepare_high_dpi();
    QApplication app(argc, argv);
    kalvor::apply_window_font();
    TestTextFit tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_text_fit.moc"
