#pragma once

#include "app/words/download_figures.h"
#include "ops/block_download.h"
#include "ops/download_progress.h"

#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class QWidget;

// The download's place in the window's status bar: while a download runs, a progress bar
// over its blocks, a short line of figures (sensor, the logger's block and its bytes, rate,
// time left; every figure in its tooltip) and Stop; after it, a one-line outcome with "Open
// folder" that stays until the next exchange; and the "Retry a failed block" check box,
// remembered between runs. The Messages list gets a line when a sensor's download has its
// count and one with its figures when it ends, before the outcome.
//
// The widgets outlive a rebuild of the window: `detach` takes them out of the status bar
// that is about to go, `attach` puts them into the new one. Progress and outcome are added
// widgets (a transient message may cover them for a moment); Stop and the check box are
// permanent ones.
class DownloadStatus : public QObject {
    Q_OBJECT

public:
    explicit DownloadStatus(QObject *parent = nullptr);
    ~DownloadStatus() override;

    void attach(QStatusBar *bar);
    void detach();

    void show_started();
    // `place`: where this sensor stands when several are downloaded in one go.
    void show_progress(const kalvor::ops::DownloadProgress &progress,
                       const SensorPlace &place = {});
    // Stop was pressed while block `block` (0: none yet) was being fetched.
    void show_stopping(quint32 block);
    void show_outcome(const kalvor::ops::DownloadResult &result, quint32 start_block);
    void clear_outcome();
    // The end of a run of several steps (a service visit): `text` as its outcome line.
    void show_done(const QString &text);

    bool retry_enabled() const;

    // The text of the progress figures or of the outcome, whichever is shown.
    QString line_text() const;
    QString outcome_folder() const { return m_folder; }

    QPointer<QWidget> panel; // progress and outcome
    QPointer<QProgressBar> progress_bar;
    QPointer<QLabel> line; // figures while running, the outcome afterwards
    QPointer<QPushButton> open_folder;
    QPointer<QPushButton> stop;
    QPointer<QCheckBox> retry;

signals:
    void stop_clicked();
    void open_folder_clicked(const QString &folder);
    // The outcome line of a download that ended, as it is shown.
    void outcome_shown(const QString &text);
    // A line for the session's Messages: a sensor's download began, or ended with its figures.
    void noted(const QString &text);

private:
    void set_line(const QString &text);
    // The running line and, in its tooltip and the bar's, every figure.
    void show_figures(const kalvor::ops::DownloadProgress &p, const SensorPlace &place);
    void clear_message();
    // While a download runs the check box is fixed: it was read when the download began.
    void set_running(bool running);
    // Every second between reports: the last figures with the time since them counted.
    void tick();

    QTimer *m_ticker = nullptr;
    kalvor::ops::DownloadProgress m_last;
    SensorPlace m_place;
    bool m_have_progress = false;
    QElapsedTimer m_since_last; // since m_last arrived

    QPointer<QStatusBar> m_bar;
    QString m_folder;
    bool m_running = false;
};

// The outcome line of a finished download.
QString outcome_line(const kalvor::ops::DownloadResult &result, quint32 start_block);
