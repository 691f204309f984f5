#pragma once

#include "app/presenters/logger_table_model.h"
#include "app/session/fleet.h"

#include <QString>
#include <QWidget>
#include <memory>

struct ServiceAllRun;
class QCheckBox;
class QLabel;
class QPushButton;
class QModelIndex;
class QTableView;

// The Loggers panel beside the window: one row per port where a logger answers (ID, port,
// state, voltage, clock offset, blocks per sensor, the visit's progress and outcome), a
// Refresh, "Download all loggers" and "Service all" for every listed logger at once and a
// Stop for all.
// Choosing a row shows that logger in the window.
class LoggersPanel : public QWidget, public LoggerColumns {
    Q_OBJECT

public:
    // The panel lists `fleet`'s sessions; both outlive it.
    LoggersPanel(Fleet &fleet, QWidget *parent = nullptr);
    ~LoggersPanel() override;

    QSize sizeHint() const override;

    Fleet &rows() { return m_rows; }
    QTableView *table() const { return m_table; }
    // The table's rows: the listed sessions.
    LoggerTableModel *model() const { return m_model; }
    QPushButton *refresh_button() const { return m_refresh; }
    QPushButton *download_button() const { return m_download; }
    QPushButton *service_button() const { return m_service_all; }
    QPushButton *stop_button() const { return m_stop; }
    // The choices "Service all" takes for every logger.
    QCheckBox *stop_recording_choice() const { return m_stop_first; }
    QCheckBox *start_recording_choice() const { return m_start_at_end; }
    // What the last run came to, and where its fleet summary went.
    QString status_text() const;
    // The fleet summary of the last run; empty when none was written.
    QString fleet_summary_path() const { return m_fleet_path; }

    void refresh();
    // The panel closed: its loggers' sessions end and their ports close (after the current
    // block of a run under way).
    void close_sessions();
    // The panel opened again before a close_sessions() waiting for a run's end closed them:
    // its loggers stay listed (the run still ends after its current blocks).
    void keep_sessions() { m_close_when_done = false; }
    // "Download all loggers": the downloads of a visit on every listed logger at once.
    bool download_all();
    // Starts `job` on every listed logger; `what` names it in the status line.
    bool run_on_all(const SessionJob &job, const QString &what);
    // "Service all": the service visit of every listed logger at once, one confirmation for
    // every erase.
    bool service_all();
    // A run on the loggers is under way (a service visit's confirmation included).
    bool busy() const;

signals:
    // A job on every logger has ended and its words are shown.
    void run_finished();
    // Before a search or a run: whoever holds the fleet gives it the choices of the moment
    // (the clock, keeping records, tries per block, the information file).
    void about_to_run();
    // A row was chosen: its logger is to be shown in the window.
    void logger_chosen(const QString &port);

private:
    void show_rows();
    void update_buttons();
    void run_ended();
    void service_at_erase();
    QString erase_question() const;
    void row_chosen(const QModelIndex &index);

    Fleet &m_rows;
    bool m_close_when_done = false; // the panel closed during a run
    LoggerTableModel *m_model;
    QTableView *m_table;
    QPushButton *m_refresh;
    QPushButton *m_download;
    QPushButton *m_service_all;
    QPushButton *m_stop;
    QCheckBox *m_stop_first;
    QCheckBox *m_start_at_end;
    QLabel *m_status;
    QString m_job_name;
    QString m_fleet_path;
    // "Service all" under way: its rows' visits, and which part runs (0: none; 1: up to the
    // erase; 2: after the confirmation).
    std::shared_ptr<ServiceAllRun> m_service;
    int m_service_part = 0;
};
