#pragma once

#include "ops/service_visit.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class DownloadStatus;
class LoggerSession;
class MessageLog;
class QWidget;

// Logger > Service visit…: the service visit of the logger the window shows, on its session,
// through the same sequence kalvor-cli visit runs (ops/service_visit.h). Each phase is a job
// of the session; between two phases, on the GUI thread, it asks what the plan leaves open
// (stop recording? which sensors go? start or Standby?) and says what happened in the status
// bar and in Messages. Stop ends it after the current block. It ends with a checklist of the
// logger as it left.
//
// It knows the logger's session, the status bar's download line, Messages and the window
// its boxes belong to; the window starts it with what its controls hold and follows its
// signals.
class ServiceVisitFlow : public QObject {
    Q_OBJECT

public:
    // What the window's controls hold as the visit starts.
    struct Choices {
        bool info_file = false; // Generate Info File: the logger read after its clock setting
        // The settings changed in the window, when the last read-out delivered every one;
        // `settings_held` when changed but not every one was read (never written then).
        std::optional<kalvor::ops::UserSettings> settings;
        bool settings_held = false;
        int block_attempts = 1;
        std::function<QDateTime()> clock_utc;
        kalvor::ops::VisitHooks hooks; // the download's stop, progress and log items
    };

    ServiceVisitFlow(DownloadStatus &status, MessageLog &messages, QWidget *window);
    ~ServiceVisitFlow() override;

    // Begins with a read-out of the logger on `session`. False when its line is not free or
    // no visit of it has begun.
    bool start(LoggerSession &session, const Choices &choices);
    bool running() const { return m_running; }

    // The window has shown the logger as it left (or said that its port went away): the
    // outcome line and, unless the window closes, the checklist.
    void conclude(bool closing);

    // The last checklist's lines, as its dialog shows them.
    const QStringList &checklist() const { return m_checklist; }

signals:
    // What the visit does now, for the status bar; empty: nothing to show.
    void said(const QString &text);
    // A phase began or ended: the controls follow the line.
    void busy_changed();
    // The visit did not begin: the arrival's read-out failed or another logger answers
    // (`answered`: a logger did answer the read-out).
    void not_begun(bool answered);
    // The visit's steps are over: the window shows the logger as it left, then calls
    // conclude().
    void steps_ended();
    void info_file_written(const QString &path);
    void finished();

private:
    void arrived();
    void next();
    void phase_done(kalvor::ops::ServicePhase phase);
    bool ask(kalvor::ops::ServicePhase phase);
    void take_info_file();
    void finish();
    QStringList checklist_lines() const;
    // Runs `job` on the session; `done` comes back on the GUI thread when it has ended.
    void on_session(const std::function<void(kalvor::Line &)> &job,
                    const std::function<void()> &done);

    DownloadStatus &m_status;
    MessageLog &m_messages;
    QWidget *m_window;
    QPointer<LoggerSession> m_session;
    Choices m_choices;
    bool m_running = false;
    kalvor::ops::Arrival m_arrival;
    std::unique_ptr<kalvor::ops::ServiceVisit> m_service;
    QString m_id;
    bool m_start_chosen = false;
    QString m_info_path;    // the information file written, if any
    QString m_info_failure; // why it was not written, when it was asked for
    QStringList m_checklist;
    QString m_outcome; // the outcome line conclude() shows
};
