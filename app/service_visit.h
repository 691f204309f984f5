#pragma once

#include "ops/service_visit.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class GUI_C;
class QMenu;

// Logger > Service visit…: the service visit of the connected logger, on the window's
// session, through the same sequence kalvor-cli visit runs (ops/service_visit.h). Each phase
// is a job of the session; between two phases, on the GUI thread, the window asks what the
// plan leaves open (stop recording? which sensors go? start or Standby?) and says what
// happened in the status bar and in Messages. Stop ends it after the current block. It ends
// with a checklist of the logger as it left.
class ServiceVisitFlow : public QObject {
    Q_OBJECT

public:
    explicit ServiceVisitFlow(GUI_C &window);
    ~ServiceVisitFlow() override;

    // From the menu: begins with a read-out of the logger.
    void start();
    bool running() const { return m_running; }

    // The last checklist's lines, as its dialog shows them.
    const QStringList &checklist() const { return m_checklist; }

signals:
    void finished();

private:
    void arrived();
    void next();
    void phase_done(kalvor::ops::ServicePhase phase);
    bool ask(kalvor::ops::ServicePhase phase);
    void write_info_file();
    void finish();
    QStringList checklist_lines() const;
    // Runs `job` on the session; `done` comes back on the GUI thread when it has ended.
    void on_session(const std::function<void(kalvor::Line &)> &job,
                    const std::function<void()> &done);

    GUI_C &w;
    bool m_running = false;
    kalvor::ops::Arrival m_arrival;
    std::unique_ptr<kalvor::ops::ServiceVisit> m_service;
    QString m_id;
    bool m_start_chosen = false;
    bool m_settings_held = false; // changed in the window, not written: not every one was read
    QString m_info_path;          // the information file written, if any
    QString m_info_failure;       // why it was not written, when it was asked for
    QStringList m_checklist;
};

// The menu's entry and its flow; the window's Logger menu calls it once it is built.
void add_service_visit(GUI_C &window, QMenu *menu);
