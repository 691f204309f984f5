#pragma once

// The main window's widget tree. Written by hand in the shape of a uic-generated form class:
// a plain class without behaviour, one pointer per widget, Qt's parent-child tree owns them.

#include <QString>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QWidget>

class Ui_MainWindow {
public:
    QWidget *centralwidget = nullptr;

    // Connection row
    QWidget *horizontalLayoutWidget = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *Connect_Disconnect = nullptr;
    QLabel *label_Port = nullptr;
    QComboBox *Port = nullptr;
    QPushButton *R = nullptr;

    QPushButton *sc_rc = nullptr;
    QPushButton *button_set_time_gen_info = nullptr;

    // Device
    QGroupBox *groupDevice = nullptr;
    QLabel *label_3 = nullptr;
    QLineEdit *device_vl_id = nullptr;
    QLabel *label_5 = nullptr;
    QLineEdit *device_vl_production_number = nullptr;
    QLabel *label_4 = nullptr;
    QLineEdit *device_vl_type = nullptr;

    // Time
    QGroupBox *groupBox = nullptr;
    QLabel *label_6 = nullptr;
    QLineEdit *time_vl_time = nullptr;

    // Drevis State
    QGroupBox *groupBox_2 = nullptr;
    QLabel *label_10 = nullptr;
    QLineEdit *logger_state_active_standby = nullptr;
    QLabel *label_11 = nullptr;
    QLineEdit *logger_state_temperature = nullptr;
    QLabel *label_22 = nullptr;
    QLineEdit *logger_state_main_voltage = nullptr;

    // Device Config: row labels, column headers, one control per sensor and column
    QGroupBox *groupDevice_3 = nullptr;
    QLabel *label_18 = nullptr;
    QLabel *label_19 = nullptr;
    QLabel *label_20 = nullptr;
    QLabel *label_30 = nullptr;
    QLabel *label_21 = nullptr;
    QComboBox *on_off_a = nullptr;
    QComboBox *on_off_m = nullptr;
    QComboBox *on_off_l = nullptr;
    QComboBox *on_off_t = nullptr;
    QLabel *label_23 = nullptr;
    QComboBox *s_r_a = nullptr;
    QComboBox *s_r_m = nullptr;
    QComboBox *s_r_l = nullptr;
    QComboBox *s_r_t = nullptr;
    QLabel *label_31 = nullptr;
    QComboBox *r_r_a = nullptr;
    QComboBox *r_r_m = nullptr;
    QPushButton *update_config = nullptr;
    QLabel *label_32 = nullptr;
    QLineEdit *w_s_a = nullptr;
    QLineEdit *w_s_m = nullptr;
    QLineEdit *w_s_l = nullptr;
    QLineEdit *w_s_t = nullptr;
    QLabel *label_33 = nullptr;
    QLineEdit *p_a_a = nullptr;
    QLineEdit *p_a_m = nullptr;
    QLineEdit *p_a_l = nullptr;
    QLineEdit *p_a_t = nullptr;
    QLabel *label_36 = nullptr;
    QLineEdit *d_a_a = nullptr;
    QLineEdit *d_a_m = nullptr;
    QLineEdit *d_a_l = nullptr;
    QLineEdit *d_a_t = nullptr;

    // Firmware
    QGroupBox *groupBox_4 = nullptr;
    QLabel *label_26 = nullptr;
    QLineEdit *firmware_version = nullptr;
    QLabel *label_25 = nullptr;
    QLineEdit *firmware_date = nullptr;
    QLabel *label_24 = nullptr;
    QLineEdit *firmware_description = nullptr;

    // Tab "Data": Commands group and log terminal
    QTabWidget *tabWidget = nullptr;
    QWidget *tab = nullptr;
    QGroupBox *groupBox_6 = nullptr;
    QLabel *label_34 = nullptr;
    QSpinBox *spinBox = nullptr;
    QPushButton *read_acc_data_button = nullptr;
    QLabel *label_35 = nullptr;
    QSpinBox *spinBox_2 = nullptr;
    QPushButton *read_mag_data_button = nullptr;
    QLabel *label_37 = nullptr;
    QSpinBox *spinBox_4 = nullptr;
    QPushButton *read_Light_data_button = nullptr;
    QLabel *label_38 = nullptr;
    QSpinBox *spinBox_5 = nullptr;
    QPushButton *read_temperature_data_button = nullptr;
    QFrame *line = nullptr;
    QFrame *line_2 = nullptr;
    QFrame *line_3 = nullptr;
    QPushButton *erase_acc_data_button = nullptr;
    QPushButton *erase_mag_data_button = nullptr;
    QPushButton *erase_light_data_button = nullptr;
    QPushButton *erase_temperature_data_button = nullptr;
    QPushButton *erase_all_data_button = nullptr;
    QPlainTextEdit *log_terminal = nullptr;

    // Bootloader
    QGroupBox *groupBox_8 = nullptr;
    QLabel *label_29 = nullptr;
    QLineEdit *bootloader_version = nullptr;
    QLabel *label_28 = nullptr;
    QLineEdit *bootloader_date = nullptr;
    QLabel *label_27 = nullptr;
    QLineEdit *bootloader_description = nullptr;

    QPushButton *ss_logger = nullptr;
    QCheckBox *gen_files = nullptr;

    QMenuBar *menubar = nullptr;
    QStatusBar *statusbar = nullptr;

    // Builds the whole tree into MainWindow. Calling it again on the same window with a new
    // Ui_MainWindow replaces central widget, menu bar and status bar; the old ones are deleted
    // once control returns to the event loop.
    void setupUi(QMainWindow *MainWindow);

    // Every visible text, through the translation lookup with the context "MainWindow".
    void retranslateUi(QMainWindow *MainWindow);
};
