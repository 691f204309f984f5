#pragma once

#include "app_fixture.h"
#include "box_watcher.h"

#include <QObject>
#include <QString>
#include <memory>

// The tool run by a user whose locale writes numbers and dates its own way: the window
// against the logger emulator, a download and a clock setting with the information file.
// File names, the information file and every number the window shows must read as in the
// C locale.
class LocaleRoundTrip : public QObject {
    Q_OBJECT
public:
    // `locale`: the name the system locale must have, such as "ar_EG".
    explicit LocaleRoundTrip(const QString &locale) : m_locale(locale) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void window_numbers();
    void download_file_name();
    void clock_setting_with_info_file();

private:
    void connect_window();

    QString m_locale;
    std::unique_ptr<kalvor::sim::LoggerEmulator> logger;
    std::unique_ptr<DiagCapture> diag; // keeps the byte dumps of the download off the output
    std::unique_ptr<GUI_C> w;
    std::unique_ptr<BoxWatcher> boxes;
    FixedClock clock;
    QStringList opened;
};

// Sets LANG and LC_ALL to `locale` (for example "ar_EG.UTF-8"), then runs LocaleRoundTrip
// in an offscreen application with a home folder of its own. Qt reads the system locale
// once, from the environment, so this must run before any application object exists.
int run_in_locale(const char *locale, int argc, char **argv);
