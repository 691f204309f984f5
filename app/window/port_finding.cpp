// Logger > Find loggers on the ports: the port list with the loggers first, the port used
// last selected, and a logger plugged in while none is connected offered in the status bar.
// A port is probed with the parameter read-out alone, in a thread of its own (ops/port_probe.h);
// the connected port is never probed, and nothing is probed while a logger is connected
// unless R asks for the list.
#include "app/window/Kalvor_Logger_com_Tool.h"

#include "app/session/tool_settings.h"
#include "app/words/port_words.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <memory>

namespace {

const QString kFindLoggersKey = QStringLiteral("ports/find_loggers");
const QString kLastPortKey = QStringLiteral("ports/last");

QStringList names_of(const QList<kalvor::ops::PortEntry> &entries) {
    QStringList names;
    for (const kalvor::ops::PortEntry &e : entries) {
        names << e.name;
    }
    return names;
}

} // namespace

// Only finding loggers reads the port used last: with it off, a connection writes nothing.
void GUI_C::remember_port(const QString &name) {
    if (finding_loggers()) {
        tool_settings().setValue(kLastPortKey, name);
    }
}

bool GUI_C::finding_loggers() const {
    return find_loggers_action != nullptr && find_loggers_action->isChecked();
}

QString GUI_C::last_port() const {
    return tool_settings().value(kLastPortKey).toString();
}

void GUI_C::add_port_finding(QMenu *menu) {
    find_loggers_action = menu->addAction(QStringLiteral("Find loggers on the ports"));
    find_loggers_action->setObjectName(QStringLiteral("actionFindLoggers"));
    find_loggers_action->setCheckable(true);
    find_loggers_action->setChecked(tool_settings().value(kFindLoggersKey, false).toBool());
    connect(find_loggers_action, &QAction::toggled, this, [this](bool on) {
        tool_settings().setValue(kFindLoggersKey, on);
        if (on) {
            refresh_coms();
        } else {
            hide_port_offer();
        }
        update_port_polling();
    });
    if (port_poll == nullptr) {
        port_poll = new QTimer(this);
        port_poll->setInterval(kPortPollMs);
        connect(port_poll, &QTimer::timeout, this, [this] { poll_ports(); });
    }
    connect(ui->Port, QOverload<int>::of(&QComboBox::activated), this,
            [this] { port_chosen_by_user = true; });
}

// The offer outlives the window's rebuilds, as the status bar's other permanent widgets do.
void GUI_C::attach_port_offer() {
    if (port_offer == nullptr) {
        port_offer = new QWidget;
        port_offer->setObjectName(QStringLiteral("port_offer"));
        auto *layout = new QHBoxLayout(port_offer);
        layout->setContentsMargins(0, 0, 0, 0);
        port_offer_text = new QLabel(port_offer);
        port_offer_text->setObjectName(QStringLiteral("port_offer_text"));
        port_offer_connect = new QPushButton(QStringLiteral("Connect"), port_offer);
        port_offer_connect->setObjectName(QStringLiteral("port_offer_connect"));
        port_offer_connect->setMaximumHeight(port_offer_connect->fontMetrics().height() + 4);
        layout->addWidget(port_offer_text);
        layout->addWidget(port_offer_connect);
        connect(port_offer_connect, &QPushButton::clicked, this, [this] {
            const QString port = offered_port;
            hide_port_offer();
            if (port.isEmpty() || Status != QLatin1String("Not Connected")) {
                return;
            }
            const int index = ui->Port->findData(port);
            if (index >= 0) {
                ui->Port->setCurrentIndex(index);
            }
            connect_disconnect();
        });
    }
    ui->statusbar->addPermanentWidget(port_offer);
    port_offer->setVisible(!offered_port.isEmpty());
}

void GUI_C::show_port_offer(const QString &port, const QString &id) {
    offered_port = port;
    port_offer_text->setText(logger_offer_text(port, id));
    port_offer->show();
}

void GUI_C::hide_port_offer() {
    offered_port.clear();
    if (port_offer != nullptr) {
        port_offer->hide();
    }
}

// The list is looked at only while finding loggers and nothing is connected.
void GUI_C::update_port_polling() {
    if (port_poll == nullptr) {
        return;
    }
    const bool poll = finding_loggers() && !is_connected();
    if (poll && !port_poll->isActive()) {
        port_poll->start();
    } else if (!poll && port_poll->isActive()) {
        port_poll->stop();
    }
    if (!poll) {
        hide_port_offer();
    }
}

// A port that appeared since the last look is probed, and a logger on it is offered; a port
// that went away leaves the list.
void GUI_C::poll_ports() {
    if (probing_ports() || !finding_loggers() || Status != QLatin1String("Not Connected")) {
        return;
    }
    const QList<kalvor::ops::PortEntry> entries = list_ports();
    const QStringList names = names_of(entries);
    if (names == polled_ports) {
        return;
    }
    QStringList added;
    for (const QString &name : names) {
        if (!polled_ports.contains(name)) {
            added << name;
        }
    }
    for (const QString &name : polled_ports) {
        if (!names.contains(name)) {
            logger_ids.remove(name);
            if (name == offered_port) {
                hide_port_offer();
            }
        }
    }
    polled_ports = names;
    port_entries = entries;
    fill_port_list();
    if (!added.isEmpty()) {
        probe_ports(added, true);
    }
}

void GUI_C::probe_ports(const QStringList &ports, bool offer) {
    if (ports.isEmpty()) {
        return;
    }
    if (probing_ports()) {
        for (const QString &p : ports) {
            if (!probe_again.contains(p)) {
                probe_again << p;
            }
        }
        return;
    }
    auto results = std::make_shared<QList<kalvor::ops::ProbeResult>>();
    const kalvor::ops::Session::Opener opener = open_line;
    const std::function<QDateTime()> clock = clock_utc;
    probe_thread = QThread::create([results, ports, opener, clock] {
        *results = kalvor::ops::probe_ports(ports, opener, clock);
    });
    connect(probe_thread, &QThread::finished, this, [this, results, offer] {
        probe_thread->deleteLater();
        probe_thread = nullptr;
        on_ports_probed(*results, offer);
        if (!probe_again.isEmpty() && finding_loggers()) {
            const QStringList again = probe_again;
            probe_again.clear();
            probe_ports(again, false);
        }
    });
    probe_thread->start();
}

void GUI_C::on_ports_probed(const QList<kalvor::ops::ProbeResult> &results, bool offer) {
    QString found_port;
    QString found_id;
    for (const kalvor::ops::ProbeResult &r : results) {
        if (r.port == connected_port && is_connected()) {
            continue; // its logger is known from the connection
        }
        if (r.logger()) {
            logger_ids[r.port] = r.device_id;
            if (found_port.isEmpty()) {
                found_port = r.port;
                found_id = r.device_id;
            }
        } else {
            logger_ids.remove(r.port);
        }
    }
    if (!finding_loggers()) {
        return;
    }
    fill_port_list();
    if (offer && !found_port.isEmpty() && !is_connected() &&
        names_of(port_entries).contains(found_port)) {
        const int index = ui->Port->findData(found_port);
        if (index >= 0) {
            ui->Port->setCurrentIndex(index);
        }
        show_port_offer(found_port, found_id);
    }
}

// The loggers first (with their IDs), then the other ports as the system lists them. The
// selection: the user's own choice since the last fill; else the port used last when a
// logger answers there; else the first logger; else the port used last; else the first.
void GUI_C::fill_port_list() {
    const QString chosen = port_chosen_by_user ? chosen_port() : QString();
    const QString last = last_port();
    QList<const kalvor::ops::PortEntry *> loggers;
    QList<const kalvor::ops::PortEntry *> others;
    for (const kalvor::ops::PortEntry &e : port_entries) {
        const bool connected_here = is_connected() && e.name == connected_port;
        const bool logger =
            logger_ids.contains(e.name) || (connected_here && record.qv_device_vl_id.has_value());
        (logger ? loggers : others) << &e;
    }
    const QSignalBlocker quiet(ui->Port);
    ui->Port->clear();
    for (const kalvor::ops::PortEntry *e : loggers) {
        const QString id = logger_ids.value(
            e->name,
            e->name == connected_port ? record.qv_device_vl_id.value_or(QString()) : QString());
        ui->Port->addItem(logger_port_entry(e->name, id), e->name);
        ui->Port->setItemData(ui->Port->count() - 1, port_tooltip(*e), Qt::ToolTipRole);
    }
    for (const kalvor::ops::PortEntry *e : others) {
        ui->Port->addItem(e->name, e->name);
        ui->Port->setItemData(ui->Port->count() - 1, port_tooltip(*e), Qt::ToolTipRole);
    }
    int index = -1;
    if (!chosen.isEmpty()) {
        index = ui->Port->findData(chosen);
    }
    if (index < 0 && is_connected()) {
        index = ui->Port->findData(connected_port);
    }
    if (index < 0 && !last.isEmpty() && logger_ids.contains(last)) {
        index = ui->Port->findData(last);
    }
    if (index < 0 && !loggers.isEmpty()) {
        index = 0;
    }
    if (index < 0 && !last.isEmpty()) {
        index = ui->Port->findData(last);
    }
    ui->Port->setCurrentIndex(index < 0 && ui->Port->count() > 0 ? 0 : index);
    port_chosen_by_user = !chosen.isEmpty();
}

// The port to open: the name behind the entry (an entry with a logger shows its ID too).
// Every entry the window lists keeps its port's name as its data.
QString GUI_C::chosen_port() const {
    return ui->Port->currentData().toString();
}

// Connect waits for a probe under way, which may hold the very port: a few seconds at most
// (one read-out), with the window repainting and user input held back.
void GUI_C::wait_for_probe() {
    if (!probing_ports()) {
        return;
    }
    statusBar()->showMessage(QStringLiteral("Waiting for the search for loggers to end..."));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QEventLoop loop;
    // The probe's end arrives as an event; it may be on its way already.
    while (probing_ports()) {
        loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    QApplication::restoreOverrideCursor();
    statusBar()->clearMessage();
}
