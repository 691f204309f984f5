/*
 * Builds the main window's whole widget tree and then fills in every visible string. setupUi
 * creates the widgets through small factory helpers that set the parent, object name, absolute
 * geometry and font weight; only the top connection row is placed by a layout. Combo boxes are
 * created with empty item slots, and retranslateUi later sets their texts by index, so the slot
 * counts in setupUi and the indices in retranslateUi must agree. Widgets are owned through Qt
 * parent-child links. setupUi must run before retranslateUi, which dereferences every member
 * pointer.
 */
#include "ui/ui_KalvorLogger.h"

#include "ui/resource_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QRect>
#include <QSize>

namespace {

// Group boxes are bold; what sits inside a group is set back to normal weight so that it
// does not inherit the bold. Only the weight is set, family and size stay the application's.
QFont weight_font(QFont::Weight weight) {
    QFont font;
    font.setWeight(weight);
    return font;
}

// Shorthands for the two weights that the helpers below use and that make_button takes.
const QFont::Weight bold = QFont::Bold;
const QFont::Weight normal = QFont::Normal;

// Every helper below goes through this. W must be a widget type whose constructor takes the
// parent, and the parent then owns and deletes the new widget, so the returned pointer is never
// freed by hand. The name becomes the objectName, which can differ from the member the pointer is
// stored in.
template <typename W> W *make(QWidget *parent, const char *name, const QRect &geometry) {
    W *widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

QGroupBox *make_group(QWidget *parent, const char *name, const QRect &geometry) {
    QGroupBox *group = make<QGroupBox>(parent, name, geometry);
    group->setFont(weight_font(bold));
    return group;
}

QLabel *make_label(QGroupBox *group, const char *name, const QRect &geometry) {
    QLabel *label = make<QLabel>(group, name, geometry);
    label->setFont(weight_font(normal));
    return label;
}

QLineEdit *make_display(QGroupBox *group, const char *name, const QRect &geometry) {
    QLineEdit *edit = make<QLineEdit>(group, name, geometry);
    edit->setFont(weight_font(normal));
    edit->setReadOnly(true);
    return edit;
}

// Creates items empty slots, or none when items is zero or negative; retranslateUi fills them by
// index. For example, r_r_a gets 4 slots and texts for indices 0 to 3.
QComboBox *make_combo(QGroupBox *group, const char *name, const QRect &geometry, int items) {
    QComboBox *combo = make<QComboBox>(group, name, geometry);
    combo->setFont(weight_font(normal));
    for (int i = 0; i < items; ++i)
        combo->addItem(QString());
    return combo;
}

QPushButton *make_button(QWidget *parent, const char *name, const QRect &geometry,
                         QFont::Weight weight) {
    QPushButton *button = make<QPushButton>(parent, name, geometry);
    button->setFont(weight_font(weight));
    return button;
}

// Every start-block spin box accepts 1 to 99 and starts at 1.
QSpinBox *make_start_block(QGroupBox *group, const char *name, const QRect &geometry) {
    QSpinBox *spin = make<QSpinBox>(group, name, geometry);
    spin->setFont(weight_font(normal));
    spin->setMinimum(1);
    spin->setMaximum(99);
    spin->setValue(1);
    return spin;
}

// Horizontal sunken rule; the callers give it a height of 3 px.
QFrame *make_separator(QGroupBox *group, const char *name, const QRect &geometry) {
    QFrame *frame = make<QFrame>(group, name, geometry);
    frame->setFont(weight_font(normal));
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

// White text on black for the log terminal.
struct TerminalColour {
    // Role that one table row sets; the first colour goes to the Active and Inactive groups, the
    // second to Disabled.
    QPalette::ColorRole role;
    QColor active_and_inactive;
    QColor disabled;
};

// Roles not listed here keep the brushes of a default-constructed QPalette.
const TerminalColour terminal_colours[] = {
    {QPalette::WindowText, QColor(100, 100, 100), QColor(52, 52, 52)},
    {QPalette::Button, QColor(104, 104, 104), QColor(104, 104, 104)},
    {QPalette::Light, QColor(156, 156, 156), QColor(156, 156, 156)},
    {QPalette::Midlight, QColor(130, 130, 130), QColor(130, 130, 130)},
    {QPalette::Dark, QColor(52, 52, 52), QColor(52, 52, 52)},
    {QPalette::Mid, QColor(69, 69, 69), QColor(69, 69, 69)},
    {QPalette::Text, QColor(255, 255, 255), QColor(52, 52, 52)},
    {QPalette::BrightText, QColor(255, 255, 255), QColor(255, 255, 255)},
    {QPalette::ButtonText, QColor(255, 255, 255), QColor(52, 52, 52)},
    {QPalette::Base, QColor(0, 0, 0), QColor(104, 104, 104)},
    {QPalette::Window, QColor(104, 104, 104), QColor(104, 104, 104)},
    {QPalette::Shadow, QColor(0, 0, 0), QColor(0, 0, 0)},
    {QPalette::AlternateBase, QColor(52, 52, 52), QColor(104, 104, 104)},
    {QPalette::ToolTipBase, QColor(255, 255, 220), QColor(255, 255, 220)},
    {QPalette::ToolTipText, QColor(0, 0, 0), QColor(0, 0, 0)},
};

// Starts from a default palette and writes each table row into all three colour groups, so the
// terminal looks the same whether or not its window has focus and changes only when disabled.
QPalette terminal_palette() {
    QPalette palette;
    for (const TerminalColour &colour : terminal_colours) {
        const QBrush shown(colour.active_and_inactive, Qt::SolidPattern);
        palette.setBrush(QPalette::Active, colour.role, shown);
        palette.setBrush(QPalette::Inactive, colour.role, shown);
        palette.setBrush(QPalette::Disabled, colour.role,
                         QBrush(colour.disabled, Qt::SolidPattern));
    }
    // PlaceholderText is set after the loop, with one brush shared by the Active, Inactive and
    // Disabled groups.
    QBrush placeholder(QColor(255, 255, 255, 128));
    placeholder.setStyle(Qt::NoBrush);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, QPalette::PlaceholderText, placeholder);
    return palette;
}

// Every text is looked up under the "MainWindow" context, so translation files must file them
// there.
QString tr_main(const char *text) {
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

// Widgets are created in parent-before-child order, because each constructor needs its parent to
// exist already.
void Ui_MainWindow::setupUi(QMainWindow *MainWindow) {
    MainWindow->setObjectName(QString::fromLatin1("MainWindow"));
    // The menu bar below is given the same 709 px width.
    MainWindow->resize(709, 819);

    QIcon icon;
    icon.addFile(kalvor::resource_path(QStringLiteral("logo180.gif")), QSize(), QIcon::Normal,
                 QIcon::Off);
    // A missing or unreadable file leaves an icon with no image in it (which Qt still does not
    // count as null): the window then gets none at all.
    if (icon.availableSizes().isEmpty())
        icon = QIcon();
    MainWindow->setWindowIcon(icon);

    // Parent of every widget built below; it is installed as the central widget only after all of
    // them exist.
    centralwidget = new QWidget(MainWindow);
    centralwidget->setObjectName(QString::fromLatin1("centralwidget"));

    // Connection row: the only part placed by a layout.
    horizontalLayoutWidget =
        make<QWidget>(centralwidget, "horizontalLayoutWidget", QRect(10, 0, 251, 31));
    // Constructed with a parent widget, the layout installs itself on that widget and sizes its
    // four children within the 251 by 31 strip; zero margins let them use its full area.
    horizontalLayout = new QHBoxLayout(horizontalLayoutWidget);
    horizontalLayout->setObjectName(QString::fromLatin1("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);

    Connect_Disconnect = new QPushButton(horizontalLayoutWidget);
    Connect_Disconnect->setObjectName(QString::fromLatin1("Connect_Disconnect"));
    horizontalLayout->addWidget(Connect_Disconnect);

    label_Port = new QLabel(horizontalLayoutWidget);
    label_Port->setObjectName(QString::fromLatin1("label_Port"));
    // Capped at 50 px wide and pinned left within its cell.
    label_Port->setMaximumSize(QSize(50, QWIDGETSIZE_MAX));
    horizontalLayout->addWidget(label_Port, 0, Qt::AlignLeft);

    Port = new QComboBox(horizontalLayoutWidget);
    Port->setObjectName(QString::fromLatin1("Port"));
    // Never narrower than 100 px, however much the row is squeezed.
    Port->setMinimumSize(QSize(100, 0));
    horizontalLayout->addWidget(Port);

    R = new QPushButton(horizontalLayoutWidget);
    R->setObjectName(QString::fromLatin1("R"));
    R->setMinimumSize(QSize(30, 0));
    R->setMaximumSize(QSize(40, QWIDGETSIZE_MAX));
    horizontalLayout->addWidget(R);

    // From here on, widgets use absolute coordinates relative to their parent; this button lines
    // up under the layout row, with the same x of 10 and width of 251.
    sc_rc = make<QPushButton>(centralwidget, "sc_rc", QRect(10, 40, 251, 30));
    button_set_time_gen_info =
        make<QPushButton>(centralwidget, "button_set_time_gen_info", QRect(270, 40, 191, 30));

    // Device
    groupDevice = make_group(centralwidget, "groupDevice", QRect(10, 80, 451, 81));
    // Child geometries are relative to the group box, so moving the group moves its labels and
    // displays with it.
    label_3 = make_label(groupDevice, "label_3", QRect(10, 20, 90, 20));
    device_vl_id = make_display(groupDevice, "device_vl_id", QRect(110, 20, 70, 20));
    label_5 = make_label(groupDevice, "label_5", QRect(250, 20, 101, 20));
    device_vl_production_number =
        make_display(groupDevice, "device_vl_production_number", QRect(360, 20, 81, 20));
    label_4 = make_label(groupDevice, "label_4", QRect(10, 50, 90, 20));
    device_vl_type = make_display(groupDevice, "device_vl_type", QRect(110, 50, 331, 20));

    // Time
    groupBox = make_group(centralwidget, "groupBox", QRect(470, 80, 220, 81));
    label_6 = make_label(groupBox, "label_6", QRect(10, 20, 90, 20));
    time_vl_time = make_display(groupBox, "time_vl_time", QRect(100, 20, 111, 20));

    // Drevis State
    groupBox_2 = make_group(centralwidget, "groupBox_2", QRect(470, 160, 221, 111));
    label_10 = make_label(groupBox_2, "label_10", QRect(10, 20, 90, 20));
    // Member and object name differ: anything that looks widgets up by objectName must use
    // "Drevis_state_active_standby", not the member's name, and the same holds for the two
    // displays below.
    logger_state_active_standby =
        make_display(groupBox_2, "Drevis_state_active_standby", QRect(110, 20, 101, 20));
    label_11 = make_label(groupBox_2, "label_11", QRect(10, 50, 90, 20));
    logger_state_temperature =
        make_display(groupBox_2, "Drevis_state_temperature", QRect(110, 50, 101, 20));
    label_22 = make_label(groupBox_2, "label_22", QRect(10, 80, 90, 20));
    logger_state_main_voltage =
        make_display(groupBox_2, "Drevis_state_main_voltage", QRect(110, 80, 101, 20));

    // Device Config: rows Acc., Mag., Light, Temp. at y 50, 80, 110, 140
    groupDevice_3 = make_group(centralwidget, "groupDevice_3", QRect(10, 270, 681, 171));
    label_18 = make_label(groupDevice_3, "label_18", QRect(10, 50, 31, 16));
    label_19 = make_label(groupDevice_3, "label_19", QRect(10, 80, 31, 16));
    label_20 = make_label(groupDevice_3, "label_20", QRect(10, 110, 31, 16));
    label_30 = make_label(groupDevice_3, "label_30", QRect(10, 140, 31, 16));

    // Column header at y 20 above the four rows; each ON/OFF combo gets two slots, for the indices
    // 0 and 1 that retranslateUi sets.
    label_21 = make_label(groupDevice_3, "label_21", QRect(72, 20, 41, 16));
    on_off_a = make_combo(groupDevice_3, "on_off_a", QRect(60, 50, 65, 21), 2);
    on_off_m = make_combo(groupDevice_3, "on_off_m", QRect(60, 80, 65, 21), 2);
    on_off_l = make_combo(groupDevice_3, "on_off_l", QRect(60, 110, 65, 21), 2);
    on_off_t = make_combo(groupDevice_3, "on_off_t", QRect(60, 140, 65, 21), 2);

    label_23 = make_label(groupDevice_3, "label_23", QRect(170, 20, 61, 16));
    s_r_a = make_combo(groupDevice_3, "s_r_a", QRect(154, 50, 91, 21), 3);
    // The sample-rate combos start disabled, and nothing in setupUi enables them.
    s_r_a->setEnabled(false);
    s_r_a->setEditable(false);
    s_r_m = make_combo(groupDevice_3, "s_r_m", QRect(154, 80, 91, 21), 3);
    s_r_m->setEnabled(false);
    s_r_m->setEditable(false);
    // The light and temperature rows get a single slot each, matching the lone index 0 text in
    // retranslateUi.
    s_r_l = make_combo(groupDevice_3, "s_r_l", QRect(154, 110, 91, 21), 1);
    s_r_l->setEnabled(false);
    s_r_l->setEditable(false);
    s_r_t = make_combo(groupDevice_3, "s_r_t", QRect(154, 140, 91, 21), 1);
    s_r_t->setEnabled(false);
    s_r_t->setEditable(false);

    label_31 = make_label(groupDevice_3, "label_31", QRect(274, 20, 91, 16));
    // Only the first two rows have a range combo, with four slots for r_r_a and two for r_r_m; the
    // lower part of this column holds update_config instead, at y 130.
    r_r_a = make_combo(groupDevice_3, "r_r_a", QRect(270, 50, 95, 21), 4);
    r_r_a->setEnabled(false);
    r_r_m = make_combo(groupDevice_3, "r_r_m", QRect(270, 80, 95, 21), 2);
    r_r_m->setEnabled(false);
    update_config = make_button(groupDevice_3, "update_config", QRect(270, 130, 91, 31), bold);
    update_config->setEnabled(false);

    label_32 = make_label(groupDevice_3, "label_32", QRect(400, 20, 71, 16));
    // Every display column is a read-only line edit; retranslateUi fills them with dashes.
    w_s_a = make_display(groupDevice_3, "w_s_a", QRect(405, 50, 60, 20));
    w_s_m = make_display(groupDevice_3, "w_s_m", QRect(405, 80, 60, 20));
    w_s_l = make_display(groupDevice_3, "w_s_l", QRect(405, 110, 60, 20));
    w_s_t = make_display(groupDevice_3, "w_s_t", QRect(405, 140, 60, 20));

    label_33 = make_label(groupDevice_3, "label_33", QRect(500, 20, 61, 16));
    p_a_a = make_display(groupDevice_3, "p_a_a", QRect(508, 50, 49, 20));
    p_a_m = make_display(groupDevice_3, "p_a_m", QRect(508, 80, 49, 20));
    p_a_l = make_display(groupDevice_3, "p_a_l", QRect(508, 110, 49, 20));
    p_a_t = make_display(groupDevice_3, "p_a_t", QRect(508, 140, 49, 20));
    // Only the percentage column is centred; the other columns keep the default alignment.
    for (QLineEdit *percent : {p_a_a, p_a_m, p_a_l, p_a_t})
        percent->setAlignment(Qt::AlignCenter);

    label_36 = make_label(groupDevice_3, "label_36", QRect(580, 20, 71, 16));
    d_a_a = make_display(groupDevice_3, "d_a_a", QRect(585, 50, 55, 20));
    d_a_m = make_display(groupDevice_3, "d_a_m", QRect(585, 80, 55, 20));
    d_a_l = make_display(groupDevice_3, "d_a_l", QRect(585, 110, 55, 20));
    d_a_t = make_display(groupDevice_3, "d_a_t", QRect(585, 140, 55, 20));

    // Firmware
    groupBox_4 = make_group(centralwidget, "groupBox_4", QRect(10, 160, 221, 111));
    label_26 = make_label(groupBox_4, "label_26", QRect(10, 20, 90, 20));
    firmware_version = make_display(groupBox_4, "firmware_version", QRect(110, 20, 101, 20));
    label_25 = make_label(groupBox_4, "label_25", QRect(10, 50, 90, 20));
    firmware_date = make_display(groupBox_4, "firmware_date", QRect(110, 50, 101, 20));
    label_24 = make_label(groupBox_4, "label_24", QRect(10, 80, 90, 20));
    firmware_description =
        make_display(groupBox_4, "firmware_description", QRect(110, 80, 101, 20));

    // Tab "Data"
    tabWidget = make<QTabWidget>(centralwidget, "tabWidget", QRect(10, 450, 691, 321));
    // Created without a parent; addTab further down hands it to the tab widget, which then owns
    // and deletes it.
    tab = new QWidget();
    tab->setObjectName(QString::fromLatin1("tab"));

    // The commands panel occupies the right side of the tab from x 450 onward, beside the 441 px
    // wide log terminal at x 5.
    groupBox_6 = make_group(tab, "groupBox_6", QRect(450, 0, 231, 291));
    label_34 = make_label(groupBox_6, "label_34", QRect(6, 21, 61, 16));
    // Each start-block spin box sits in the same row as its read button, with a y step of 30 px
    // per row.
    spinBox = make_start_block(groupBox_6, "spinBox", QRect(61, 21, 61, 20));
    read_acc_data_button =
        make_button(groupBox_6, "read_acc_data_button", QRect(124, 20, 101, 21), normal);
    label_35 = make_label(groupBox_6, "label_35", QRect(6, 50, 61, 16));
    spinBox_2 = make_start_block(groupBox_6, "spinBox_2", QRect(61, 51, 61, 20));
    read_mag_data_button =
        make_button(groupBox_6, "read_mag_data_button", QRect(124, 50, 101, 21), normal);
    label_37 = make_label(groupBox_6, "label_37", QRect(6, 80, 61, 16));
    spinBox_4 = make_start_block(groupBox_6, "spinBox_4", QRect(61, 81, 61, 20));
    read_Light_data_button =
        make_button(groupBox_6, "read_Light_data_button", QRect(124, 80, 101, 21), normal);
    label_38 = make_label(groupBox_6, "label_38", QRect(6, 110, 61, 16));
    spinBox_5 = make_start_block(groupBox_6, "spinBox_5", QRect(61, 111, 61, 20));
    // Only this spin box corrects an out-of-range entry to the nearest bound, 1 or 99; the others
    // keep QSpinBox's default of restoring the previous value.
    spinBox_5->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    read_temperature_data_button =
        make_button(groupBox_6, "read_temperature_data_button", QRect(124, 110, 101, 21), normal);

    // Three 3 px rules stacked 10 px apart separate the read buttons from the erase buttons below
    // at y 170.
    line = make_separator(groupBox_6, "line", QRect(9, 140, 218, 3));
    line_2 = make_separator(groupBox_6, "line_2", QRect(9, 150, 218, 3));
    line_3 = make_separator(groupBox_6, "line_3", QRect(9, 160, 218, 3));

    // The erase buttons form a two-by-two grid, with the erase-all button spanning its full 215 px
    // width underneath.
    erase_acc_data_button =
        make_button(groupBox_6, "erase_acc_data_button", QRect(10, 170, 95, 31), normal);
    erase_mag_data_button =
        make_button(groupBox_6, "erase_mag_data_button", QRect(130, 170, 95, 31), normal);
    erase_light_data_button =
        make_button(groupBox_6, "erase_light_data_button", QRect(10, 210, 95, 31), normal);
    erase_temperature_data_button =
        make_button(groupBox_6, "erase_temperature_data_button", QRect(130, 210, 95, 31), normal);
    erase_all_data_button =
        make_button(groupBox_6, "erase_all_data_button", QRect(10, 250, 215, 31), normal);

    log_terminal = make<QPlainTextEdit>(tab, "log_terminal", QRect(5, 5, 441, 281));
    QPalette palette = terminal_palette();
    log_terminal->setPalette(palette);
    // Default font with only the point size changed, so the terminal keeps the application's
    // family.
    QFont terminal_font;
    terminal_font.setPointSize(10);
    log_terminal->setFont(terminal_font);
    log_terminal->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    log_terminal->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // No undo history is kept for the read-only log, so appended text does not build up an undo
    // stack.
    log_terminal->setUndoRedoEnabled(false);
    log_terminal->setReadOnly(true);

    // The tab text is left empty here and set in retranslateUi, like every other string.
    tabWidget->addTab(tab, QString());

    // Bootloader
    groupBox_8 = make_group(centralwidget, "groupBox_8", QRect(240, 160, 221, 111));
    label_29 = make_label(groupBox_8, "label_29", QRect(10, 20, 90, 20));
    bootloader_version = make_display(groupBox_8, "bootloader_version", QRect(110, 20, 101, 20));
    label_28 = make_label(groupBox_8, "label_28", QRect(10, 50, 90, 20));
    bootloader_date = make_display(groupBox_8, "bootloader_date", QRect(110, 50, 101, 20));
    label_27 = make_label(groupBox_8, "label_27", QRect(10, 80, 90, 20));
    bootloader_description =
        make_display(groupBox_8, "bootloader_description", QRect(110, 80, 101, 20));

    // The object name "ss_Drevis" differs from the member name ss_logger.
    ss_logger = make<QPushButton>(centralwidget, "ss_Drevis", QRect(470, 40, 221, 30));
    gen_files = make<QCheckBox>(centralwidget, "gen_files", QRect(270, 20, 111, 17));
    gen_files->setChecked(true);

    // Installing these on a window that already has them hands the old ones to deleteLater().
    MainWindow->setCentralWidget(centralwidget);
    menubar = new QMenuBar(MainWindow);
    menubar->setObjectName(QString::fromLatin1("menubar"));
    // Full window width; once the bar is set, QMainWindow manages its placement.
    menubar->setGeometry(QRect(0, 0, 709, 21));
    MainWindow->setMenuBar(menubar);
    statusbar = new QStatusBar(MainWindow);
    statusbar->setObjectName(QString::fromLatin1("statusbar"));
    MainWindow->setStatusBar(statusbar);

    // Must come after every widget is created, since it dereferences each member pointer; called
    // earlier, it would touch uninitialised members.
    retranslateUi(MainWindow);

    // The tab widget holds only the data tab, so index 0 selects it.
    tabWidget->setCurrentIndex(0);
}

// Can be called again, for example on a language change, to reset all texts; it also rewrites the
// display fields with dashes, so any values shown before the call are overwritten.
void Ui_MainWindow::retranslateUi(QMainWindow *MainWindow) {
    MainWindow->setWindowTitle(tr_main("KalvorDrevis"));

    Connect_Disconnect->setText(tr_main("Connect"));
    label_Port->setText(tr_main("Port"));
    R->setText(tr_main("R"));
    sc_rc->setText(tr_main("Reload"));
    button_set_time_gen_info->setText(tr_main("Set Time and Generate Info file"));

    groupDevice->setTitle(tr_main("Device"));
    label_3->setText(tr_main("Drevis ID"));
    label_5->setText(tr_main("Production Number"));
    label_4->setText(tr_main("PCB Type"));

    groupBox->setTitle(tr_main("Time"));
    label_6->setText(tr_main("Drevis Time (UTC)"));

    groupBox_2->setTitle(tr_main("Drevis State"));
    label_10->setText(tr_main("Active/StandBy"));
    // Only this state display gets placeholder dashes; temperature and main voltage stay as they
    // are.
    logger_state_active_standby->setText(tr_main("--------------"));
    label_11->setText(tr_main("Temperature"));
    label_22->setText(tr_main("Main Voltage"));

    groupDevice_3->setTitle(tr_main("Device Config"));
    label_18->setText(tr_main("Acc."));
    label_19->setText(tr_main("Mag."));
    label_20->setText(tr_main("Light"));
    label_30->setText(tr_main("Temp."));
    label_21->setText(tr_main("ON/OFF"));
    // Indices 0 and 1 match the two slots each ON/OFF combo was given in setupUi.
    for (QComboBox *on_off : {on_off_a, on_off_m, on_off_l, on_off_t}) {
        on_off->setItemText(0, tr_main("[0] OFF"));
        on_off->setItemText(1, tr_main("[1] ON"));
    }
    label_23->setText(tr_main("Sample Rate"));
    // s_r_a and s_r_m use indices 0 to 2 of their three slots; s_r_l and s_r_t have only index 0.
    s_r_a->setItemText(0, tr_main("[1] 10 Hz"));
    s_r_a->setItemText(1, tr_main("[2] 25 Hz"));
    s_r_a->setItemText(2, tr_main("[3] 50 Hz"));
    s_r_m->setItemText(0, tr_main("[1] 10 Hz"));
    s_r_m->setItemText(1, tr_main("[2] 20 Hz"));
    s_r_m->setItemText(2, tr_main("[3] 50 Hz"));
    s_r_l->setItemText(0, tr_main("[1] 1 Hz"));
    s_r_t->setItemText(0, tr_main("[1] 1 Hz"));
    label_31->setText(tr_main("Range/Resolution"));
    // The lookup takes UTF-8: "\xC2\xB1" is U+00B1 PLUS-MINUS SIGN.
    r_r_a->setItemText(0, tr_main("\xC2\xB1"
                                  "2 g Range"));
    r_r_a->setItemText(1, tr_main("\xC2\xB1"
                                  "4 g Range"));
    r_r_a->setItemText(2, tr_main("\xC2\xB1"
                                  "8 g Range"));
    r_r_a->setItemText(3, tr_main("\xC2\xB1"
                                  "16 g Range"));
    r_r_m->setItemText(0, tr_main("Half Resolution"));
    r_r_m->setItemText(1, tr_main("Full Resolution"));
    update_config->setText(tr_main("Update Config"));
    label_32->setText(tr_main("Written Sector"));
    label_33->setText(tr_main("% Available"));
    label_36->setText(tr_main("Days Available"));
    // Twelve fields, three columns of four rows, all reset to the same dash placeholder.
    for (QLineEdit *field :
         {w_s_a, w_s_m, w_s_l, w_s_t, p_a_a, p_a_m, p_a_l, p_a_t, d_a_a, d_a_m, d_a_l, d_a_t})
        field->setText(tr_main("-------------"));

    groupBox_4->setTitle(tr_main("Firmware"));
    label_26->setText(tr_main("Version"));
    label_25->setText(tr_main("Date"));
    label_24->setText(tr_main("Description"));

    groupBox_6->setTitle(tr_main("Commands"));
    // All four start-block labels share one text.
    for (QLabel *start_block : {label_34, label_35, label_37, label_38})
        start_block->setText(tr_main("Start Block"));
    read_acc_data_button->setText(tr_main("Read Acc. Data"));
    read_mag_data_button->setText(tr_main("Read Mag. Data"));
    read_Light_data_button->setText(tr_main("Read Light Data"));
    read_temperature_data_button->setText(tr_main("Read Temp. Data"));
    erase_acc_data_button->setText(tr_main("Erase Acc. Data"));
    erase_mag_data_button->setText(tr_main("Erase Mag. Data"));
    erase_light_data_button->setText(tr_main("Erase Light Data"));
    erase_temperature_data_button->setText(tr_main("Erase Temp. Data"));
    erase_all_data_button->setText(tr_main("Erase All Data"));
    // indexOf finds the tab's current position, 0 here, so the title stays on the right tab even
    // if another tab is inserted before it.
    tabWidget->setTabText(tabWidget->indexOf(tab), tr_main("Data"));

    groupBox_8->setTitle(tr_main("Bootloader"));
    label_29->setText(tr_main("Version"));
    label_28->setText(tr_main("Date"));
    label_27->setText(tr_main("Description"));

    ss_logger->setText(tr_main("Activate/Deactivate Drevis"));
    gen_files->setText(tr_main("Generate Info File"));
}
