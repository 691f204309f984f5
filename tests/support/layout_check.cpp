/*
 * Checks that a freshly built main window matches its expected start layout and reports
 * differences through QtTest. check_start_layout is the one function outside the anonymous
 * namespace; it runs the window, widget, connection-row, combo, spin-box, tab and terminal checks
 * in that order. Every check uses LAYOUT_COMPARE or LAYOUT_VERIFY, which return from the function
 * they sit in, so each helper stops at its first difference and callers test
 * QTest::currentTestFailed() to stop further up. The widget checks are table-driven: widget_rows
 * lists the expected class, parent, geometry, text, font and object name, and check_widgets walks
 * that table.
 */
#include "support/layout_check.h"

#include "app/window/window_font.h"
#include "ui/resource_path.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QSet>
#include <QTest>

namespace {

// Compares with QtTest's machinery, naming the widget and property in the failure message,
// and leaves the calling function at the first difference.
#define LAYOUT_COMPARE(what, actual, expected)                                                     \
    do {                                                                                           \
        if (!QTest::qCompare(actual, expected, qPrintable(what), "expected", __FILE__, __LINE__))  \
            return;                                                                                \
    } while (false)

// Same early return, for a plain condition; the stringized condition and `what` go into the
// failure message. The do/while(false) wrapping lets either macro stand as the single statement of
// an unbraced if, as check_widgets uses them.
#define LAYOUT_VERIFY(what, condition)                                                             \
    do {                                                                                           \
        if (!QTest::qVerify(static_cast<bool>(condition), #condition, qPrintable(what), __FILE__,  \
                            __LINE__))                                                             \
            return;                                                                                \
    } while (false)

// Which of a font's attributes were set on it rather than inherited.
uint resolved_mask(const QFont &font) {
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 5's resolve() without arguments returns the same bit mask.
    return font.resolve();
#else
    return font.resolveMask(); // Qt 6 renamed resolve() to resolveMask()
#endif
}

// The font a widget carries of its own.
enum class Font {
    None,   // nothing of its own: inherits the application font
    Bold,   // only the weight, QFont::Bold: 75 in Qt 5 (group boxes, update_config)
    Normal, // only the weight, QFont::Normal: 50 in Qt 5 (everything else inside a group box)
    Size10, // only the point size, 10 (log terminal)
};

// One expected widget of the start layout; check_widgets compares each field with the live widget.
struct WidgetRow {
    // The Ui_MainWindow member's name. It is used in failure messages and is the expected object
    // name unless object_name is set.
    const char *field;
    // The live widget. It is checked for null before anything else is read from it.
    QWidget *widget;
    // Compared exactly with the meta-object class name, so a subclass would not match.
    const char *class_name;
    QWidget *parent; // nullptr: checked elsewhere (the tab page)
    QRect geometry;  // null: placed by a layout or by its container
    QString text;    // text, or title of a group box; ignored for other classes
    Font font;
    const char *object_name; // nullptr: the field name
};

// Expands one member name into the row's first two fields, its string and ui.name, so that name
// and pointer cannot disagree. It needs a variable called ui in scope.
#define FIELD(name) #name, ui.name

// Joins field and property with a dot: Port and geometry give "Port.geometry".
QString field_name(const char *field, const char *property) {
    return QStringLiteral("%1.%2").arg(QLatin1String(field), QLatin1String(property));
}

// Lists every widget of the start layout, grouped by container, with each parent before its
// children. N, B and W only shorten the table: no own font, bold, and normal weight. Widgets in
// the connection row have null geometry because its horizontal layout places them;
// check_connection_row checks their sizes instead.
std::vector<WidgetRow> widget_rows(QMainWindow *window, const Ui_MainWindow &ui) {
    const Font N = Font::None;
    const Font B = Font::Bold;
    const Font W = Font::Normal;
    // The start text shared by the twelve line edits of the Written Sector, % Available and Days
    // Available columns.
    const QString dashes13 = QStringLiteral("-------------");
    QWidget *const central = ui.centralwidget;
    // The widget holding the connection row's layout. The tab page's row has no parent either,
    // because check_tab_and_check_box ties it to the tab widget instead.
    QWidget *const row = ui.horizontalLayoutWidget;
    return {
        {FIELD(centralwidget), "QWidget", window, QRect(), {}, N, nullptr},

        {FIELD(horizontalLayoutWidget), "QWidget", central, {10, 0, 251, 31}, {}, N, nullptr},
        {FIELD(Connect_Disconnect), "QPushButton", row, QRect(), "Connect", N, nullptr},
        {FIELD(label_Port), "QLabel", row, QRect(), "Port", N, nullptr},
        {FIELD(Port), "QComboBox", row, QRect(), {}, N, nullptr},
        {FIELD(R), "QPushButton", row, QRect(), "R", N, nullptr},

        {FIELD(gen_files),
         "QCheckBox",
         central,
         {270, 20, 111, 17},
         "Generate Info File",
         N,
         nullptr},
        {FIELD(sc_rc), "QPushButton", central, {10, 40, 251, 30}, "Reload", N, nullptr},
        {FIELD(button_set_time_gen_info),
         "QPushButton",
         central,
         {270, 40, 191, 30},
         "Set Time and Generate Info file",
         N,
         nullptr},
        {FIELD(ss_logger),
         "QPushButton",
         central,
         {470, 40, 221, 30},
         "Activate/Deactivate Drevis",
         N,
         "ss_Drevis"},

        {FIELD(groupDevice), "QGroupBox", central, {10, 80, 451, 81}, "Device", B, nullptr},
        {FIELD(label_3), "QLabel", ui.groupDevice, {10, 20, 90, 20}, "Drevis ID", W, nullptr},
        {FIELD(device_vl_id), "QLineEdit", ui.groupDevice, {110, 20, 70, 20}, {}, W, nullptr},
        {FIELD(label_5),
         "QLabel",
         ui.groupDevice,
         {250, 20, 101, 20},
         "Production Number",
         W,
         nullptr},
        {FIELD(device_vl_production_number),
         "QLineEdit",
         ui.groupDevice,
         {360, 20, 81, 20},
         {},
         W,
         nullptr},
        {FIELD(label_4), "QLabel", ui.groupDevice, {10, 50, 90, 20}, "PCB Type", W, nullptr},
        {FIELD(device_vl_type), "QLineEdit", ui.groupDevice, {110, 50, 331, 20}, {}, W, nullptr},

        {FIELD(groupBox), "QGroupBox", central, {470, 80, 220, 81}, "Time", B, nullptr},
        {FIELD(label_6), "QLabel", ui.groupBox, {10, 20, 90, 20}, "Drevis Time (UTC)", W, nullptr},
        {FIELD(time_vl_time), "QLineEdit", ui.groupBox, {100, 20, 111, 20}, {}, W, nullptr},

        {FIELD(groupBox_4), "QGroupBox", central, {10, 160, 221, 111}, "Firmware", B, nullptr},
        {FIELD(label_26), "QLabel", ui.groupBox_4, {10, 20, 90, 20}, "Version", W, nullptr},
        {FIELD(firmware_version), "QLineEdit", ui.groupBox_4, {110, 20, 101, 20}, {}, W, nullptr},
        {FIELD(label_25), "QLabel", ui.groupBox_4, {10, 50, 90, 20}, "Date", W, nullptr},
        {FIELD(firmware_date), "QLineEdit", ui.groupBox_4, {110, 50, 101, 20}, {}, W, nullptr},
        {FIELD(label_24), "QLabel", ui.groupBox_4, {10, 80, 90, 20}, "Description", W, nullptr},
        {FIELD(firmware_description),
         "QLineEdit",
         ui.groupBox_4,
         {110, 80, 101, 20},
         {},
         W,
         nullptr},

        {FIELD(groupBox_8), "QGroupBox", central, {240, 160, 221, 111}, "Bootloader", B, nullptr},
        {FIELD(label_29), "QLabel", ui.groupBox_8, {10, 20, 90, 20}, "Version", W, nullptr},
        {FIELD(bootloader_version), "QLineEdit", ui.groupBox_8, {110, 20, 101, 20}, {}, W, nullptr},
        {FIELD(label_28), "QLabel", ui.groupBox_8, {10, 50, 90, 20}, "Date", W, nullptr},
        {FIELD(bootloader_date), "QLineEdit", ui.groupBox_8, {110, 50, 101, 20}, {}, W, nullptr},
        {FIELD(label_27), "QLabel", ui.groupBox_8, {10, 80, 90, 20}, "Description", W, nullptr},
        {FIELD(bootloader_description),
         "QLineEdit",
         ui.groupBox_8,
         {110, 80, 101, 20},
         {},
         W,
         nullptr},

        {FIELD(groupBox_2), "QGroupBox", central, {470, 160, 221, 111}, "Drevis State", B, nullptr},
        {FIELD(label_10), "QLabel", ui.groupBox_2, {10, 20, 90, 20}, "Active/StandBy", W, nullptr},
        {FIELD(logger_state_active_standby),
         "QLineEdit",
         ui.groupBox_2,
         {110, 20, 101, 20},
         "--------------",
         W,
         "Drevis_state_active_standby"},
        {FIELD(label_11), "QLabel", ui.groupBox_2, {10, 50, 90, 20}, "Temperature", W, nullptr},
        {FIELD(logger_state_temperature),
         "QLineEdit",
         ui.groupBox_2,
         {110, 50, 101, 20},
         {},
         W,
         "Drevis_state_temperature"},
        {FIELD(label_22), "QLabel", ui.groupBox_2, {10, 80, 90, 20}, "Main Voltage", W, nullptr},
        {FIELD(logger_state_main_voltage),
         "QLineEdit",
         ui.groupBox_2,
         {110, 80, 101, 20},
         {},
         W,
         "Drevis_state_main_voltage"},

        {FIELD(groupDevice_3),
         "QGroupBox",
         central,
         {10, 270, 681, 171},
         "Device Config",
         B,
         nullptr},
        {FIELD(label_18), "QLabel", ui.groupDevice_3, {10, 50, 31, 16}, "Acc.", W, nullptr},
        {FIELD(label_19), "QLabel", ui.groupDevice_3, {10, 80, 31, 16}, "Mag.", W, nullptr},
        {FIELD(label_20), "QLabel", ui.groupDevice_3, {10, 110, 31, 16}, "Light", W, nullptr},
        {FIELD(label_30), "QLabel", ui.groupDevice_3, {10, 140, 31, 16}, "Temp.", W, nullptr},
        {FIELD(label_21), "QLabel", ui.groupDevice_3, {72, 20, 41, 16}, "ON/OFF", W, nullptr},
        {FIELD(on_off_a), "QComboBox", ui.groupDevice_3, {60, 50, 65, 21}, {}, W, nullptr},
        {FIELD(on_off_m), "QComboBox", ui.groupDevice_3, {60, 80, 65, 21}, {}, W, nullptr},
        {FIELD(on_off_l), "QComboBox", ui.groupDevice_3, {60, 110, 65, 21}, {}, W, nullptr},
        {FIELD(on_off_t), "QComboBox", ui.groupDevice_3, {60, 140, 65, 21}, {}, W, nullptr},
        {FIELD(label_23), "QLabel", ui.groupDevice_3, {170, 20, 61, 16}, "Sample Rate", W, nullptr},
        {FIELD(s_r_a), "QComboBox", ui.groupDevice_3, {154, 50, 91, 21}, {}, W, nullptr},
        {FIELD(s_r_m), "QComboBox", ui.groupDevice_3, {154, 80, 91, 21}, {}, W, nullptr},
        {FIELD(s_r_l), "QComboBox", ui.groupDevice_3, {154, 110, 91, 21}, {}, W, nullptr},
        {FIELD(s_r_t), "QComboBox", ui.groupDevice_3, {154, 140, 91, 21}, {}, W, nullptr},
        {FIELD(label_31),
         "QLabel",
         ui.groupDevice_3,
         {274, 20, 91, 16},
         "Range/Resolution",
         W,
         nullptr},
        {FIELD(r_r_a), "QComboBox", ui.groupDevice_3, {270, 50, 95, 21}, {}, W, nullptr},
        {FIELD(r_r_m), "QComboBox", ui.groupDevice_3, {270, 80, 95, 21}, {}, W, nullptr},
        {FIELD(update_config),
         "QPushButton",
         ui.groupDevice_3,
         {270, 130, 91, 31},
         "Update Config",
         B,
         nullptr},
        {FIELD(label_32),
         "QLabel",
         ui.groupDevice_3,
         {400, 20, 71, 16},
         "Written Sector",
         W,
         nullptr},
        {FIELD(w_s_a), "QLineEdit", ui.groupDevice_3, {405, 50, 60, 20}, dashes13, W, nullptr},
        {FIELD(w_s_m), "QLineEdit", ui.groupDevice_3, {405, 80, 60, 20}, dashes13, W, nullptr},
        {FIELD(w_s_l), "QLineEdit", ui.groupDevice_3, {405, 110, 60, 20}, dashes13, W, nullptr},
        {FIELD(w_s_t), "QLineEdit", ui.groupDevice_3, {405, 140, 60, 20}, dashes13, W, nullptr},
        {FIELD(label_33), "QLabel", ui.groupDevice_3, {500, 20, 61, 16}, "% Available", W, nullptr},
        {FIELD(p_a_a), "QLineEdit", ui.groupDevice_3, {508, 50, 49, 20}, dashes13, W, nullptr},
        {FIELD(p_a_m), "QLineEdit", ui.groupDevice_3, {508, 80, 49, 20}, dashes13, W, nullptr},
        {FIELD(p_a_l), "QLineEdit", ui.groupDevice_3, {508, 110, 49, 20}, dashes13, W, nullptr},
        {FIELD(p_a_t), "QLineEdit", ui.groupDevice_3, {508, 140, 49, 20}, dashes13, W, nullptr},
        {FIELD(label_36),
         "QLabel",
         ui.groupDevice_3,
         {580, 20, 71, 16},
         "Days Available",
         W,
         nullptr},
        {FIELD(d_a_a), "QLineEdit", ui.groupDevice_3, {585, 50, 55, 20}, dashes13, W, nullptr},
        {FIELD(d_a_m), "QLineEdit", ui.groupDevice_3, {585, 80, 55, 20}, dashes13, W, nullptr},
        {FIELD(d_a_l), "QLineEdit", ui.groupDevice_3, {585, 110, 55, 20}, dashes13, W, nullptr},
        {FIELD(d_a_t), "QLineEdit", ui.groupDevice_3, {585, 140, 55, 20}, dashes13, W, nullptr},

        {FIELD(tabWidget), "QTabWidget", central, {10, 450, 691, 321}, {}, N, nullptr},
        {FIELD(tab), "QWidget", nullptr, QRect(), {}, N, nullptr},
        {FIELD(log_terminal),
         "QPlainTextEdit",
         ui.tab,
         {5, 5, 441, 281},
         {},
         Font::Size10,
         nullptr},
        {FIELD(groupBox_6), "QGroupBox", ui.tab, {450, 0, 231, 291}, "Commands", B, nullptr},
        {FIELD(label_34), "QLabel", ui.groupBox_6, {6, 21, 61, 16}, "Start Block", W, nullptr},
        {FIELD(spinBox), "QSpinBox", ui.groupBox_6, {61, 21, 61, 20}, {}, W, nullptr},
        {FIELD(read_acc_data_button),
         "QPushButton",
         ui.groupBox_6,
         {124, 20, 101, 21},
         "Read Acc. Data",
         W,
         nullptr},
        {FIELD(label_35), "QLabel", ui.groupBox_6, {6, 50, 61, 16}, "Start Block", W, nullptr},
        {FIELD(spinBox_2), "QSpinBox", ui.groupBox_6, {61, 51, 61, 20}, {}, W, nullptr},
        {FIELD(read_mag_data_button),
         "QPushButton",
         ui.groupBox_6,
         {124, 50, 101, 21},
         "Read Mag. Data",
         W,
         nullptr},
        {FIELD(label_37), "QLabel", ui.groupBox_6, {6, 80, 61, 16}, "Start Block", W, nullptr},
        {FIELD(spinBox_4), "QSpinBox", ui.groupBox_6, {61, 81, 61, 20}, {}, W, nullptr},
        {FIELD(read_Light_data_button),
         "QPushButton",
         ui.groupBox_6,
         {124, 80, 101, 21},
         "Read Light Data",
         W,
         nullptr},
        {FIELD(label_38), "QLabel", ui.groupBox_6, {6, 110, 61, 16}, "Start Block", W, nullptr},
        {FIELD(spinBox_5), "QSpinBox", ui.groupBox_6, {61, 111, 61, 20}, {}, W, nullptr},
        {FIELD(read_temperature_data_button),
         "QPushButton",
         ui.groupBox_6,
         {124, 110, 101, 21},
         "Read Temp. Data",
         W,
         nullptr},
        {FIELD(line), "QFrame", ui.groupBox_6, {9, 140, 218, 3}, {}, W, nullptr},
        {FIELD(line_2), "QFrame", ui.groupBox_6, {9, 150, 218, 3}, {}, W, nullptr},
        {FIELD(line_3), "QFrame", ui.groupBox_6, {9, 160, 218, 3}, {}, W, nullptr},
        {FIELD(erase_acc_data_button),
         "QPushButton",
         ui.groupBox_6,
         {10, 170, 95, 31},
         "Erase Acc. Data",
         W,
         nullptr},
        {FIELD(erase_mag_data_button),
         "QPushButton",
         ui.groupBox_6,
         {130, 170, 95, 31},
         "Erase Mag. Data",
         W,
         nullptr},
        {FIELD(erase_light_data_button),
         "QPushButton",
         ui.groupBox_6,
         {10, 210, 95, 31},
         "Erase Light Data",
         W,
         nullptr},
        {FIELD(erase_temperature_data_button),
         "QPushButton",
         ui.groupBox_6,
         {130, 210, 95, 31},
         "Erase Temp. Data",
         W,
         nullptr},
        {FIELD(erase_all_data_button),
         "QPushButton",
         ui.groupBox_6,
         {10, 250, 215, 31},
         "Erase All Data",
         W,
         nullptr},
    };
}

// The text a person reads on the widget, for the classes that show one.
bool shown_text(QWidget *widget, QString *text) {
    // QCheckBox is a QAbstractButton, so the check box's text is covered, and a group box's title
    // counts as its text. Combo boxes, spin boxes, frames, the tab widget and the plain-text
    // terminal return false, so their row text is ignored.
    if (auto *label = qobject_cast<QLabel *>(widget))
        *text = label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        *text = button->text();
    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
        *text = edit->text();
    else if (auto *group = qobject_cast<QGroupBox *>(widget))
        *text = group->title();
    else
        return false;
    return true;
}

// Checks whether the widget has a font of its own, which attributes that font sets, and the
// resulting values. Qt sets WA_SetFont when setFont is called on the widget itself. The macros
// return only from here, so the caller tests QTest::currentTestFailed() afterwards.
void check_font(const WidgetRow &row) {
    const QFont font = row.widget->font();
    const QFont application = QApplication::font();
    const bool own = row.widget->testAttribute(Qt::WA_SetFont);
    switch (row.font) {
    case Font::None:
        // A widget without its own font must still report the application's weight, so a bold
        // weight inherited from a parent fails here.
        LAYOUT_VERIFY(field_name(row.field, "font: none of its own"), !own);
        LAYOUT_COMPARE(field_name(row.field, "font.weight"), font.weight(), application.weight());
        break;
    case Font::Bold:
    case Font::Normal:
        LAYOUT_VERIFY(field_name(row.field, "font: own font"), own);
        // The mask must be exactly the weight bit: a font that also sets family or size fails,
        // even when the values happen to match.
        LAYOUT_COMPARE(field_name(row.field, "font.resolve"), resolved_mask(font),
                       uint(QFont::WeightResolved));
        // Both sides are cast to int because weight() returns int in Qt 5 and QFont::Weight in Qt
        // 6, and qCompare needs one type.
        LAYOUT_COMPARE(field_name(row.field, "font.weight"), int(font.weight()),
                       int(row.font == Font::Bold ? QFont::Bold : QFont::Normal));
        break;
    case Font::Size10:
        LAYOUT_VERIFY(field_name(row.field, "font: own font"), own);
        LAYOUT_COMPARE(field_name(row.field, "font.resolve"), resolved_mask(font),
                       uint(QFont::SizeResolved));
        LAYOUT_COMPARE(field_name(row.field, "font.pointSize"), font.pointSize(), 10);
        LAYOUT_COMPARE(field_name(row.field, "font.weight"), font.weight(), application.weight());
        // Returns instead of breaking because the terminal's own point size is 10, so the
        // point-size check below would fail for it; its family is therefore not checked.
        return;
    }
    // The tool's own font, whatever the platform's default.
    LAYOUT_COMPARE(field_name(row.field, "font.family"), font.family(),
                   QString::fromLatin1(kalvor::kWindowFontFamily));
    // Reached only by None, Bold and Normal rows, whose family and size are inherited, so this
    // also checks the font the application was given.
    LAYOUT_COMPARE(field_name(row.field, "font.pointSizeF"), font.pointSizeF(),
                   kalvor::kWindowFontPointSize);
}

// Walks the widget table and checks each row for existence, exact class, object name, uniqueness,
// parent, geometry, shown text, enabled state, visibility and font, then the line-edit and frame
// details. It stops at the first failure, including one recorded inside check_font.
void check_widgets(QMainWindow *window, const Ui_MainWindow &ui, bool port_controls_disabled) {
    // Always disabled at start: the four sample-rate combos, both range combos and update_config,
    // 7 widgets in all. With port_controls_disabled, the 12 exchange buttons other than
    // update_config join them, making 19. Every other listed widget must be enabled.
    QSet<QWidget *> disabled = {ui.s_r_a, ui.s_r_m, ui.s_r_l,        ui.s_r_t,
                                ui.r_r_a, ui.r_r_m, ui.update_config};
    if (port_controls_disabled) {
        for (QWidget *w : std::initializer_list<QWidget *>{
                 ui.sc_rc, ui.button_set_time_gen_info, ui.ss_logger, ui.read_acc_data_button,
                 ui.read_mag_data_button, ui.read_Light_data_button,
                 ui.read_temperature_data_button, ui.erase_acc_data_button,
                 ui.erase_mag_data_button, ui.erase_light_data_button,
                 ui.erase_temperature_data_button, ui.erase_all_data_button}) {
            disabled.insert(w);
        }
    }
    for (const WidgetRow &row : widget_rows(window, ui)) {
        // Checked before anything dereferences the pointer; the macro returns on failure, so a
        // null is never used.
        LAYOUT_VERIFY(field_name(row.field, "exists"), row.widget != nullptr);
        QWidget *const w = row.widget;
        LAYOUT_COMPARE(field_name(row.field, "class"),
                       QString::fromLatin1(w->metaObject()->className()),
                       QString::fromLatin1(row.class_name));
        // For example, ss_logger must carry the object name given in its row, while most rows
        // expect their field name.
        const QString object_name =
            QString::fromLatin1(row.object_name != nullptr ? row.object_name : row.field);
        LAYOUT_COMPARE(field_name(row.field, "objectName"), w->objectName(), object_name);
        // The central widget is skipped because findChildren searches only below an object and
        // would not count it.
        if (row.widget != ui.centralwidget) {
            // Unique by name within this tree: no leftovers of an earlier build in it.
            LAYOUT_VERIFY(field_name(row.field, "unique in the central widget"),
                          ui.centralwidget->findChildren<QWidget *>(object_name).size() == 1);
        }
        if (row.parent != nullptr)
            LAYOUT_VERIFY(field_name(row.field, "parent"), w->parentWidget() == row.parent);
        if (!row.geometry.isNull())
            LAYOUT_COMPARE(field_name(row.field, "geometry"), w->geometry(), row.geometry);
        QString text;
        // Only classes that shown_text knows are compared, so the empty text of a combo or
        // spin-box row is never checked.
        if (shown_text(w, &text))
            LAYOUT_COMPARE(field_name(row.field, "text"), text, row.text);
        // isEnabled also turns false when an ancestor is disabled, so a disabled group box would
        // fail every child it holds.
        LAYOUT_COMPARE(field_name(row.field, "enabled"), w->isEnabled(), !disabled.contains(w));
        // isVisibleTo works before the window is shown: it asks whether the widget would be
        // visible once the window is, so a widget that was explicitly hidden fails.
        LAYOUT_VERIFY(field_name(row.field, "not hidden"), w->isVisibleTo(window));
        check_font(row);
        // check_font's macros return only from check_font, so its failure is caught here.
        if (QTest::currentTestFailed())
            return;
        // Every line edit must be read-only. Only the four % Available fields are centred; all
        // others are left-aligned and vertically centred.
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            LAYOUT_VERIFY(field_name(row.field, "readOnly"), edit->isReadOnly());
            const bool centred = w == ui.p_a_a || w == ui.p_a_m || w == ui.p_a_l || w == ui.p_a_t;
            const Qt::Alignment alignment =
                centred ? Qt::Alignment(Qt::AlignCenter) : (Qt::AlignLeft | Qt::AlignVCenter);
            LAYOUT_COMPARE(field_name(row.field, "alignment"), int(edit->alignment()),
                           int(alignment));
        }
        // Matched by class name rather than by qobject_cast because labels and the plain-text
        // terminal are QFrames too. The class check above has already returned unless the class is
        // exactly QFrame, so the static_cast sees a real QFrame.
        if (qstrcmp(row.class_name, "QFrame") == 0) {
            auto *frame = static_cast<QFrame *>(w);
            LAYOUT_COMPARE(field_name(row.field, "frameShape"), int(frame->frameShape()),
                           int(QFrame::HLine));
            LAYOUT_COMPARE(field_name(row.field, "frameShadow"), int(frame->frameShadow()),
                           int(QFrame::Sunken));
        }
    }
}

// Checks the main window itself, its menu bar and status bar and, when the window is the
// controller class, the menus that class adds.
void check_window(QMainWindow *window, const Ui_MainWindow &ui) {
    LAYOUT_COMPARE(QStringLiteral("window.objectName"), window->objectName(),
                   QStringLiteral("MainWindow"));
    LAYOUT_COMPARE(QStringLiteral("window.windowTitle"), window->windowTitle(),
                   QStringLiteral("KalvorDrevis"));
    LAYOUT_COMPARE(QStringLiteral("window.size"), window->size(), QSize(709, 819));
    LAYOUT_VERIFY(QStringLiteral("window.centralWidget"),
                  window->centralWidget() == ui.centralwidget);
    LAYOUT_VERIFY(QStringLiteral("window.menuWidget"), window->menuWidget() == ui.menubar);
    LAYOUT_VERIFY(QStringLiteral("window.statusBar"), window->statusBar() == ui.statusbar);

    LAYOUT_COMPARE(QStringLiteral("menubar.objectName"), ui.menubar->objectName(),
                   QStringLiteral("menubar"));
    // The menu bar and status bar must be direct children of the window.
    LAYOUT_VERIFY(QStringLiteral("menubar.parent"), ui.menubar->parentWidget() == window);
    // The layout leaves the menu bar empty; the controller adds the Logger menu and the Help
    // menu with About.
    const QList<QAction *> menus = ui.menubar->actions();
    // inherits() compares meta-object class names, so only the controller window must carry the
    // two menus; a plain QMainWindow set up from the layout alone must have none.
    if (window->inherits("GUI_C")) {
        // Checked first so that the first() and last() calls below refer to two existing actions.
        LAYOUT_COMPARE(QStringLiteral("menubar: menus"), menus.size(), 2);
        QMenu *const logger = menus.first()->menu();
        LAYOUT_VERIFY(QStringLiteral("menubar: Logger is a menu"), logger != nullptr);
        LAYOUT_COMPARE(QStringLiteral("menubar: Logger title"), logger->title(),
                       QStringLiteral("Logger"));
        // Separators are written as "-", so the whole menu, order included, compares as one list
        // of 13 entries.
        QStringList items;
        for (QAction *a : logger->actions()) {
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        }
        LAYOUT_COMPARE(
            QStringLiteral("Logger menu: items"), items,
            QStringList({QStringLiteral("Download all sensors"),
                         QStringLiteral("Erase downloaded sensors"),
                         QStringLiteral("Service visit\u2026"), QStringLiteral("-"),
                         QStringLiteral("Keep a visit record"), QStringLiteral("Loggers panel"),
                         QStringLiteral("-"), QStringLiteral("Data folder\u2026"),
                         QStringLiteral("One folder per logger and day"), QStringLiteral("-"),
                         QStringLiteral("Find loggers on the ports"), QStringLiteral("-"),
                         QStringLiteral("Visit history\u2026")}));
        // Indices into that 13-entry list, which the comparison above has already guaranteed, so
        // value() never returns null here. 4, 5, 8 and 10 are Keep a visit record, Loggers panel,
        // One folder per logger and day, and Find loggers on the ports.
        for (const int item : {4, 5, 8, 10}) {
            LAYOUT_VERIFY(QStringLiteral("Logger menu: %1 is a check box")
                              .arg(logger->actions().value(item)->text()),
                          logger->actions().value(item)->isCheckable());
        }
        // 2, 7 and 12 are Service visit, Data folder and Visit history, the three entries that end
        // in an ellipsis. Entries 0 and 1 are checked neither way.
        for (const int item : {2, 7, 12}) {
            LAYOUT_VERIFY(QStringLiteral("Logger menu: %1 is no check box")
                              .arg(logger->actions().value(item)->text()),
                          !logger->actions().value(item)->isCheckable());
        }
        QMenu *const help = menus.last()->menu();
        LAYOUT_VERIFY(QStringLiteral("menubar: Help is a menu"), help != nullptr);
        LAYOUT_COMPARE(QStringLiteral("menubar: Help title"), help->title(),
                       QStringLiteral("Help"));
        LAYOUT_COMPARE(QStringLiteral("Help menu: items"), help->actions().size(), 1);
        LAYOUT_COMPARE(QStringLiteral("Help menu: About"), help->actions().first()->text(),
                       QStringLiteral("About"));
    } else {
        LAYOUT_VERIFY(QStringLiteral("menubar: no menus"), menus.isEmpty());
    }
    // Before the window is shown, the menu bar keeps the geometry given by the layout, 709 by 21
    // at the origin. Once it is shown, only position and width are checked, which leaves the
    // height free.
    if (window->isVisible()) {
        // Once shown, the window's own layout spans the menu bar across the window.
        LAYOUT_COMPARE(QStringLiteral("menubar.pos"), ui.menubar->pos(), QPoint(0, 0));
        LAYOUT_COMPARE(QStringLiteral("menubar.width"), ui.menubar->width(), window->width());
    } else {
        LAYOUT_COMPARE(QStringLiteral("menubar.geometry"), ui.menubar->geometry(),
                       QRect(0, 0, 709, 21));
    }
    LAYOUT_COMPARE(QStringLiteral("statusbar.objectName"), ui.statusbar->objectName(),
                   QStringLiteral("statusbar"));
    LAYOUT_VERIFY(QStringLiteral("statusbar.parent"), ui.statusbar->parentWidget() == window);
    LAYOUT_VERIFY(QStringLiteral("statusbar: no message"),
                  ui.statusbar->currentMessage().isEmpty());

    // The icon is required only when the resource file is present, so a run without that file does
    // not fail here.
    if (QFileInfo::exists(kalvor::resource_path(QStringLiteral("logo180.gif"))))
        LAYOUT_VERIFY(QStringLiteral("window icon from logo180.gif"),
                      !window->windowIcon().isNull());
}

// Checks the connection row's layout: its owner, zero margins, exactly four items in order, and
// each widget's size limits and alignment in the row.
void check_connection_row(const Ui_MainWindow &ui) {
    QHBoxLayout *const layout = ui.horizontalLayout;
    LAYOUT_VERIFY(QStringLiteral("horizontalLayout exists"), layout != nullptr);
    LAYOUT_COMPARE(QStringLiteral("horizontalLayout.objectName"), layout->objectName(),
                   QStringLiteral("horizontalLayout"));
    LAYOUT_VERIFY(QStringLiteral("horizontalLayout.parentWidget"),
                  layout->parentWidget() == ui.horizontalLayoutWidget);
    LAYOUT_VERIFY(QStringLiteral("horizontalLayoutWidget.layout"),
                  ui.horizontalLayoutWidget->layout() == layout);
    LAYOUT_COMPARE(QStringLiteral("horizontalLayout.contentsMargins"), layout->contentsMargins(),
                   QMargins(0, 0, 0, 0));
    // The count is checked before the loop so that itemAt(i) exists for every i up to 3.
    LAYOUT_COMPARE(QStringLiteral("horizontalLayout.count"), layout->count(), 4);

    // Qt's default maximum widget size; a maximum equal to it means no limit was set on that axis.
    const int unlimited = QWIDGETSIZE_MAX;
    struct Item {
        const char *field;
        QWidget *widget;
        QSize minimum;
        QSize maximum;
        Qt::Alignment alignment;
    };
    // For example, label_Port may grow to at most 50 pixels wide and is left-aligned in the row,
    // Port is at least 100 wide, and R stays between 30 and 40.
    const Item items[] = {
        {"Connect_Disconnect", ui.Connect_Disconnect, {0, 0}, {unlimited, unlimited}, {}},
        {"label_Port", ui.label_Port, {0, 0}, {50, unlimited}, Qt::AlignLeft},
        {"Port", ui.Port, {100, 0}, {unlimited, unlimited}, {}},
        {"R", ui.R, {30, 0}, {40, unlimited}, {}},
    };
    for (int i = 0; i < 4; ++i) {
        // i also indexes the layout, so the entries must be listed in the row's left-to-right
        // order.
        const Item &item = items[i];
        LAYOUT_VERIFY(field_name(item.field, "place in the connection row"),
                      layout->itemAt(i)->widget() == item.widget);
        LAYOUT_COMPARE(field_name(item.field, "minimumSize"), item.widget->minimumSize(),
                       item.minimum);
        LAYOUT_COMPARE(field_name(item.field, "maximumSize"), item.widget->maximumSize(),
                       item.maximum);
        LAYOUT_COMPARE(field_name(item.field, "alignment in the row"),
                       int(layout->itemAt(i)->alignment()), int(item.alignment));
    }
}

// Checks each combo's items, its start selection and that it cannot be edited. Port starts empty,
// so its expected current index is -1; every other combo must start on its first item, index 0.
void check_combos(const Ui_MainWindow &ui) {
    const QString pm = QString(QChar(0x00B1));
    const QStringList on_off = {"[0] OFF", "[1] ON"};
    const struct {
        const char *field;
        QComboBox *combo;
        QStringList items;
    } combos[] = {
        {"Port", ui.Port, {}},
        {"on_off_a", ui.on_off_a, on_off},
        {"on_off_m", ui.on_off_m, on_off},
        {"on_off_l", ui.on_off_l, on_off},
        {"on_off_t", ui.on_off_t, on_off},
        {"s_r_a", ui.s_r_a, {"[1] 10 Hz", "[2] 25 Hz", "[3] 50 Hz"}},
        {"s_r_m", ui.s_r_m, {"[1] 10 Hz", "[2] 20 Hz", "[3] 50 Hz"}},
        {"s_r_l", ui.s_r_l, {"[1] 1 Hz"}},
        {"s_r_t", ui.s_r_t, {"[1] 1 Hz"}},
        {"r_r_a",
         ui.r_r_a,
         {pm + "2 g Range", pm + "4 g Range", pm + "8 g Range", pm + "16 g Range"}},
        {"r_r_m", ui.r_r_m, {"Half Resolution", "Full Resolution"}},
    };
    for (const auto &c : combos) {
        QStringList items;
        // Items are gathered into one list so that a mismatch prints both lists whole.
        for (int i = 0; i < c.combo->count(); ++i)
            items << c.combo->itemText(i);
        LAYOUT_COMPARE(field_name(c.field, "items"), items, c.items);
        LAYOUT_COMPARE(field_name(c.field, "currentIndex"), c.combo->currentIndex(),
                       c.items.isEmpty() ? -1 : 0);
        LAYOUT_VERIFY(field_name(c.field, "not editable"), !c.combo->isEditable());
    }
}

// All four start-block spin boxes must run from 1 to 99 and start at 1. Only spinBox_5 corrects an
// out-of-range entry to the nearest value; the others go back to the previous one.
void check_spin_boxes(const Ui_MainWindow &ui) {
    const struct {
        const char *field;
        QSpinBox *spin;
        QAbstractSpinBox::CorrectionMode correction;
    } spins[] = {
        {"spinBox", ui.spinBox, QAbstractSpinBox::CorrectToPreviousValue},
        {"spinBox_2", ui.spinBox_2, QAbstractSpinBox::CorrectToPreviousValue},
        {"spinBox_4", ui.spinBox_4, QAbstractSpinBox::CorrectToPreviousValue},
        {"spinBox_5", ui.spinBox_5, QAbstractSpinBox::CorrectToNearestValue},
    };
    for (const auto &s : spins) {
        LAYOUT_COMPARE(field_name(s.field, "minimum"), s.spin->minimum(), 1);
        LAYOUT_COMPARE(field_name(s.field, "maximum"), s.spin->maximum(), 99);
        LAYOUT_COMPARE(field_name(s.field, "value"), s.spin->value(), 1);
        LAYOUT_COMPARE(field_name(s.field, "correctionMode"), int(s.spin->correctionMode()),
                       int(s.correction));
    }
}

// The window has exactly one tab, the Data page, and it must be ui.tab; this also covers the
// parent check that the tab row skips. The Generate Info File box starts ticked.
void check_tab_and_check_box(const Ui_MainWindow &ui) {
    LAYOUT_COMPARE(QStringLiteral("tabWidget.count"), ui.tabWidget->count(), 1);
    LAYOUT_VERIFY(QStringLiteral("tabWidget page 0 is tab"), ui.tabWidget->widget(0) == ui.tab);
    LAYOUT_COMPARE(QStringLiteral("tabWidget.tabText(0)"), ui.tabWidget->tabText(0),
                   QStringLiteral("Data"));
    LAYOUT_COMPARE(QStringLiteral("tabWidget.currentIndex"), ui.tabWidget->currentIndex(), 0);
    LAYOUT_VERIFY(QStringLiteral("gen_files.checked"), ui.gen_files->isChecked());
}

// Checks the terminal's behaviour flags and its own palette: 16 roles in each of 3 colour groups,
// 48 brushes, each compared by colour and by brush style.
void check_log_terminal(const Ui_MainWindow &ui) {
    QPlainTextEdit *const terminal = ui.log_terminal;
    LAYOUT_VERIFY(QStringLiteral("log_terminal.readOnly"), terminal->isReadOnly());
    LAYOUT_VERIFY(QStringLiteral("log_terminal.undoRedoEnabled"), !terminal->isUndoRedoEnabled());
    LAYOUT_COMPARE(QStringLiteral("log_terminal.verticalScrollBarPolicy"),
                   int(terminal->verticalScrollBarPolicy()), int(Qt::ScrollBarAsNeeded));
    LAYOUT_COMPARE(QStringLiteral("log_terminal.horizontalScrollBarPolicy"),
                   int(terminal->horizontalScrollBarPolicy()), int(Qt::ScrollBarAsNeeded));
    // WA_SetPalette is set only when a palette was set on the widget itself, so colours inherited
    // from a parent would not pass.
    LAYOUT_VERIFY(QStringLiteral("log_terminal: own palette"),
                  terminal->testAttribute(Qt::WA_SetPalette));

    const struct {
        const char *role_name;
        QPalette::ColorRole role;
        QColor shown; // Active and Inactive
        QColor disabled;
    } colours[] = {
        {"WindowText", QPalette::WindowText, {100, 100, 100}, {52, 52, 52}},
        {"Button", QPalette::Button, {104, 104, 104}, {104, 104, 104}},
        {"Light", QPalette::Light, {156, 156, 156}, {156, 156, 156}},
        {"Midlight", QPalette::Midlight, {130, 130, 130}, {130, 130, 130}},
        {"Dark", QPalette::Dark, {52, 52, 52}, {52, 52, 52}},
        {"Mid", QPalette::Mid, {69, 69, 69}, {69, 69, 69}},
        {"Text", QPalette::Text, {255, 255, 255}, {52, 52, 52}},
        {"BrightText", QPalette::BrightText, {255, 255, 255}, {255, 255, 255}},
        {"ButtonText", QPalette::ButtonText, {255, 255, 255}, {52, 52, 52}},
        {"Base", QPalette::Base, {0, 0, 0}, {104, 104, 104}},
        {"Window", QPalette::Window, {104, 104, 104}, {104, 104, 104}},
        {"Shadow", QPalette::Shadow, {0, 0, 0}, {0, 0, 0}},
        {"AlternateBase", QPalette::AlternateBase, {52, 52, 52}, {104, 104, 104}},
        {"ToolTipBase", QPalette::ToolTipBase, {255, 255, 220}, {255, 255, 220}},
        {"ToolTipText", QPalette::ToolTipText, {0, 0, 0}, {0, 0, 0}},
        {"PlaceholderText", QPalette::PlaceholderText, {255, 255, 255, 128}, {255, 255, 255, 128}},
    };
    const struct {
        const char *name;
        QPalette::ColorGroup group;
    } groups[] = {
        {"Active", QPalette::Active},
        {"Inactive", QPalette::Inactive},
        {"Disabled", QPalette::Disabled},
    };
    const QPalette palette = terminal->palette();
    for (const auto &c : colours) {
        // PlaceholderText is expected with no brush style, while its colour, alpha included, is
        // still compared; every other role must be a solid fill.
        const Qt::BrushStyle style =
            c.role == QPalette::PlaceholderText ? Qt::NoBrush : Qt::SolidPattern;
        for (const auto &g : groups) {
            const QBrush &brush = palette.brush(g.group, c.role);
            const QString what = QStringLiteral("log_terminal.palette %1 %2")
                                     .arg(QLatin1String(g.name), QLatin1String(c.role_name));
            // Active and Inactive share one expected colour and Disabled has its own: WindowText,
            // for example, must be 100,100,100 when shown and 52,52,52 when disabled.
            LAYOUT_COMPARE(what + " colour", brush.color(),
                           g.group == QPalette::Disabled ? c.disabled : c.shown);
            LAYOUT_COMPARE(what + " style", int(brush.style()), int(style));
        }
    }
}

} // namespace

// Verifies the pointers the checks dereference, then runs each group of checks in order and stops
// after the first group that records a failure, so one report shows one difference.
// port_controls_disabled adds the exchange buttons to the widgets expected to be disabled.
void check_start_layout(QMainWindow *window, const Ui_MainWindow &ui, bool port_controls_disabled) {
    // QVERIFY returns from here on failure, before any check can dereference a null.
    QVERIFY(window != nullptr);
    QVERIFY(ui.centralwidget != nullptr);
    QVERIFY(ui.menubar != nullptr);
    QVERIFY(ui.statusbar != nullptr);
    check_window(window, ui);
    if (QTest::currentTestFailed())
        return;
    check_widgets(window, ui, port_controls_disabled);
    if (QTest::currentTestFailed())
        return;
    check_connection_row(ui);
    if (QTest::currentTestFailed())
        return;
    check_combos(ui);
    if (QTest::currentTestFailed())
        return;
    check_spin_boxes(ui);
    if (QTest::currentTestFailed())
        return;
    check_tab_and_check_box(ui);
    if (QTest::currentTestFailed())
        return;
    check_log_terminal(ui);
}
