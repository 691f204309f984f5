// Logger > Loggers panel: every logger on the PC's ports beside the window, each in its own
// session, and their downloads at once. The window's own connection is left alone: its port
// is never probed, and a row chosen goes to the window only once its session has let go.
#include "app/presenters/loggers_panel.h"

#include "app/presenters/logger_table_model.h"
#include "app/session/service_all.h"
#include "app/session/session_jobs.h"
#include "app/session/tool_settings.h"
#include "app/words/session_words.h"
#include "app/words/visit_words.h"
#include "device/data_file.h"
#include "device/fleet_summary.h"
#include "device/memory_map.h"
#include "kalvor_version.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

LoggersPanel::LoggersPanel(Fleet &fleet, QWidget *parent) : QWidget(parent), m_rows(fleet) {
    setObjectName(QStringLiteral("loggers_panel"));
    m_model = new LoggerTableModel(fleet, this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("loggers_table"));
    m_table->setModel(m_model);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setToolTip(QStringLiteral("Click a logger to show it in the window"));
    m_refresh = new QPushButton(QStringLiteral("Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("loggers_refresh"));
    m_download = new QPushButton(QStringLiteral("Download all loggers"), this);
    m_download->setObjectName(QStringLiteral("loggers_download_all"));
    m_service_all = new QPushButton(QStringLiteral("Service all"), this);
    m_service_all->setObjectName(QStringLiteral("loggers_service_all"));
    m_service_all->setToolTip(
        QStringLiteral("The service visit of every listed logger at once: clock, downloads, one "
                       "confirmation for every erase, recording"));
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("loggers_stop"));
    // Asked once for every logger, before a service visit of all begins. A logger that records
    // goes on recording unless the technician chooses otherwise (what it records meanwhile is
    // then not erased), and every logger leaves recording: a visit's aim.
    m_stop_first = new QCheckBox(QStringLiteral("Stop recording first"), this);
    m_stop_first->setObjectName(QStringLiteral("loggers_stop_recording"));
    m_stop_first->setChecked(false);
    m_start_at_end = new QCheckBox(QStringLiteral("Start recording at the end"), this);
    m_start_at_end->setObjectName(QStringLiteral("loggers_start_recording"));
    m_start_at_end->setToolTip(QStringLiteral("Unchecked: each logger is left in Standby"));
    m_start_at_end->setChecked(true);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("loggers_status"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Two rows of two: the panel stays narrow enough to sit beside the window on a small
    // screen.
    auto *buttons = new QGridLayout();
    buttons->addWidget(m_download, 0, 0);
    buttons->addWidget(m_service_all, 0, 1);
    buttons->addWidget(m_refresh, 1, 0);
    buttons->addWidget(m_stop, 1, 1);
    buttons->setColumnStretch(2, 1);
    auto *choices = new QHBoxLayout();
    choices->addWidget(m_stop_first);
    choices->addWidget(m_start_at_end);
    choices->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(choices);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_status);

    connect(m_refresh, &QPushButton::clicked, this, [this] { refresh(); });
    connect(m_download, &QPushButton::clicked, this, [this] { download_all(); });
    connect(m_service_all, &QPushButton::clicked, this, [this] { service_all(); });
    connect(m_stop, &QPushButton::clicked, this, [this] {
        m_rows.stop();
        if (m_service) {
            m_service->stop = true;
        }
        update_buttons();
    });
    connect(m_table, &QTableView::clicked, this,
            [this](const QModelIndex &index) { row_chosen(index); });
    // The table follows the fleet through its model; the panel its status and buttons.
    connect(&m_rows, &Fleet::listed, this, [this] { show_rows(); });
    connect(&m_rows, &Fleet::row_changed, this, [this](int) { update_buttons(); });
    connect(&m_rows, &Fleet::finished, this, [this] {
        if (m_service_part == 1) {
            service_at_erase();
        } else {
            run_ended();
        }
    });
    update_buttons();
}

LoggersPanel::~LoggersPanel() {
    // The rows' visits end after their current block before the rows close.
    if (m_service) {
        m_service->stop = true;
    }
    m_rows.stop();
}

void LoggersPanel::close_sessions() {
    if (busy()) {
        // Each logger ends after its current block; then the ports close.
        m_close_when_done = true;
        m_rows.stop();
        if (m_service) {
            m_service->stop = true;
        }
        update_buttons();
        return;
    }
    m_close_when_done = false;
    m_rows.close_listed();
}

bool LoggersPanel::busy() const {
    return m_rows.running() || m_rows.probing() || m_service_part != 0;
}

QSize LoggersPanel::sizeHint() const {
    // Room for a row's facts and a short outcome, in the window's font.
    return QSize(fontMetrics().averageCharWidth() * 96, QWidget::sizeHint().height());
}

QString LoggersPanel::status_text() const {
    return m_status->text();
}

void LoggersPanel::refresh() {
    if (busy()) {
        return;
    }
    m_status->setText(QStringLiteral("Looking for loggers…"));
    // The sessions' threads keep a clock of their own: the window's, as it is now.
    emit about_to_run();
    m_rows.refresh();
    update_buttons();
}

void LoggersPanel::show_rows() {
    // The table lists the rows that are no longer being probed, in the rows' order.
    const int listed = m_model->rowCount();
    if (m_close_when_done && !busy()) {
        // The panel closed while its loggers were being looked for.
        close_sessions();
        return;
    }
    if (!busy()) {
        m_status->setText(listed == 0 ? QStringLiteral("No logger answers on any port.")
                                      : QStringLiteral("%1 logger(s).").arg(listed));
    }
    update_buttons();
}

void LoggersPanel::update_buttons() {
    const bool running = m_rows.running();
    bool any_idle = false;
    for (const auto &row : m_rows.rows()) {
        any_idle = any_idle || row->activity == SessionActivity::Idle;
    }
    m_refresh->setEnabled(!busy());
    m_download->setEnabled(!busy() && any_idle);
    m_service_all->setEnabled(!busy() && any_idle);
    m_stop_first->setEnabled(!busy());
    m_start_at_end->setEnabled(!busy());
    m_stop->setEnabled(running && !m_rows.stopping() && !(m_service && m_service->stop));
}

bool LoggersPanel::download_all() {
    return run_on_all(download_all_job, QStringLiteral("Download all loggers"));
}

bool LoggersPanel::run_on_all(const SessionJob &job, const QString &what) {
    if (busy()) {
        return false;
    }
    emit about_to_run();
    m_job_name = what;
    m_fleet_path.clear();
    if (!m_rows.start(job)) {
        return false;
    }
    m_status->setText(QStringLiteral("%1…").arg(what));
    update_buttons();
    return true;
}

bool LoggersPanel::service_all() {
    if (busy()) {
        return false;
    }
    emit about_to_run();
    // A service visit always keeps its record, as the window's own does.
    m_rows.keep_record = true;
    auto run = std::make_shared<ServiceAllRun>();
    run->choices.stop_recording = m_stop_first->isChecked();
    run->choices.start = m_start_at_end->isChecked();
    // As the window's own service visit: with Generate Info File checked.
    run->choices.info_file = m_rows.info_file;
    for (const auto &row : m_rows.rows()) {
        run->rows[row->port()] = std::make_shared<ServiceRowState>();
    }
    m_job_name = QStringLiteral("Service all");
    m_fleet_path.clear();
    const bool started = m_rows.start([run](kalvor::Line &line, SessionContext &c) {
        return service_row_to_erase(line, c, *run);
    });
    if (!started) {
        return false;
    }
    m_service = run;
    m_service_part = 1;
    m_status->setText(QStringLiteral("Service all\u2026"));
    update_buttons();
    return true;
}

// Every row waits at its erase or has ended: one question for all, then each goes on.
QString LoggersPanel::erase_question() const {
    QStringList parts;
    for (const auto &row : m_rows.rows()) {
        const auto it = m_service->rows.find(row->port());
        if (it == m_service->rows.end() || it->second->service == nullptr) {
            continue;
        }
        const kalvor::ops::ServiceFacts &f = it->second->service->facts();
        if (f.judge_skip != kalvor::ops::PhaseSkip::None) {
            continue;
        }
        const QStringList staying = erase_stay_reasons(kalvor::ops::staying_on_logger(f.judgement));
        const QList<int> going = it->second->waiting() ? f.judgement.safe : QList<int>();
        parts << QStringLiteral("Logger %1 on %2\nErased: %3\nThese stay on the logger: %4")
                     .arg(it->second->service->visit().device_id(), row->port(),
                          going.isEmpty() ? QStringLiteral("nothing") : shown_names(going),
                          staying.isEmpty() ? QStringLiteral("none")
                                            : QLatin1Char('\n') + staying.join(QLatin1Char('\n')));
    }
    return QStringLiteral("Every block of the sensors to be erased is in a file of this visit. "
                          "Erase them?\n\n") +
           parts.join(QStringLiteral("\n\n"));
}

void LoggersPanel::service_at_erase() {
    m_service_part = 2;
    bool any_waiting = false;
    for (const auto &entry : m_service->rows) {
        any_waiting = any_waiting || entry.second->waiting();
    }
    if (!any_waiting) {
        run_ended();
        return;
    }
    // A stop before the question asks nothing: what waits is not erased.
    if (!m_service->stop) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Service all"), erase_question(),
                        QMessageBox::Yes | QMessageBox::No, window());
        box.setDefaultButton(QMessageBox::No);
        const bool yes = box.exec() == QMessageBox::Yes;
        for (const auto &entry : m_service->rows) {
            ServiceRowState &st = *entry.second;
            if (st.waiting()) {
                st.erase_mask =
                    yes ? kalvor::erase_mask_of(st.service->facts().judgement.safe) : quint8(0);
            }
        }
    }
    const std::shared_ptr<ServiceAllRun> run = m_service;
    if (!m_rows.start([run](kalvor::Line &line, SessionContext &c) {
            return service_row_on(line, c, *run);
        })) {
        run_ended();
        return;
    }
    update_buttons();
}

void LoggersPanel::run_ended() {
    int ran = 0;
    int complete = 0;
    const bool service = m_service_part != 0;
    for (const auto &row : m_rows.rows()) {
        if (row->last.outcome != SessionOutcome::None) {
            ++ran;
            complete +=
                (service ? service_ready(row->last) : row->last.outcome == SessionOutcome::Done)
                    ? 1
                    : 0;
        }
    }
    m_service_part = 0;
    m_service.reset();
    QString text =
        QStringLiteral("%1: %2 of %3 logger(s) %4.")
            .arg(m_job_name)
            .arg(complete)
            .arg(ran)
            .arg(service ? QStringLiteral("ready to unplug") : QStringLiteral("complete"));
    const QList<kalvor::FleetRow> fleet = m_rows.fleet_rows();
    if (!fleet.isEmpty()) {
        const QString folder =
            m_rows.files().folder.isEmpty() ? kalvor::documents_folder() : m_rows.files().folder;
        const kalvor::WholeFileResult w =
            kalvor::write_fleet_summary(folder, m_rows.clock_utc(), fleet);
        if (w.ok()) {
            m_fleet_path = w.path;
            text += QStringLiteral(" Fleet summary: %1").arg(QDir::toNativeSeparators(w.path));
        } else {
            text += QStringLiteral(" The fleet summary could not be written to %1: %2")
                        .arg(QDir::toNativeSeparators(w.path), w.reason);
        }
    }
    m_status->setText(text);
    m_model->update_all();
    update_buttons();
    emit run_finished();
    if (m_close_when_done) {
        close_sessions();
    }
}

void LoggersPanel::row_chosen(const QModelIndex &index) {
    if (busy() || !index.isValid()) {
        return;
    }
    // By the port the row carries, whatever its cells read.
    const QString port = index.data(LoggerTableModel::PortRole).toString();
    if (port.isEmpty()) {
        return;
    }
    emit logger_chosen(port);
}
