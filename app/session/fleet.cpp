#include "app/session/fleet.h"

#include "ops/port.h"

#include <QDir>
#include <utility>

Fleet::Fleet(QObject *parent) : QObject(parent) {
    list_ports = [] {
        QStringList names;
        for (const kalvor::ops::PortEntry &p : kalvor::ops::list_ports()) {
            names << p.name;
        }
        return names;
    };
    opener = kalvor::ops::open_serial_line;
    clock_utc = [] { return QDateTime::currentDateTimeUtc(); };
    m_own = make(QString());
    m_shown = m_own.get();
    m_progress_timer.setInterval(100);
    connect(&m_progress_timer, &QTimer::timeout, this, &Fleet::progressed);
}

Fleet::~Fleet() {
    m_stop = true;
    // Each session waits for its job, closes its port and keeps its visit in the store,
    // which goes last.
    std::vector<std::unique_ptr<LoggerSession>> gone = std::move(m_rows);
    m_rows.clear();
    gone.push_back(std::move(m_own));
    for (std::unique_ptr<LoggerSession> &s : m_retired) {
        gone.push_back(std::move(s));
    }
    m_shown = nullptr;
    retire(std::move(gone));
}

std::unique_ptr<LoggerSession> Fleet::make(const QString &port) {
    auto session = std::make_unique<LoggerSession>(port, m_store, m_files);
    LoggerSession *s = session.get();
    connect(s, &LoggerSession::job_ended, this, [this, s] { session_ended(s); });
    connect(s, &LoggerSession::window_job_ended, this, [this, s] {
        if (s == m_shown) {
            emit shown_job_ended();
        }
    });
    return session;
}

void Fleet::retire(std::vector<std::unique_ptr<LoggerSession>> gone) {
    // Out of the list first: closing a port lets the events run, and the list must be whole
    // for whatever they show.
    for (const std::unique_ptr<LoggerSession> &s : gone) {
        if (s) {
            disconnect(s.get(), nullptr, this, nullptr);
        }
    }
    gone.clear(); // each closes its port and keeps its visit in the store
}

std::unique_ptr<LoggerSession> Fleet::take_row(int index) {
    std::unique_ptr<LoggerSession> s = std::move(m_rows[static_cast<size_t>(index)]);
    m_rows.erase(m_rows.begin() + index);
    return s;
}

void Fleet::close_all_but_shown() {
    std::vector<std::unique_ptr<LoggerSession>> gone = std::move(m_rows);
    m_rows.clear();
    for (std::unique_ptr<LoggerSession> &s : gone) {
        if (s.get() == m_shown) {
            // The window's logger stays open; it is no longer listed.
            m_own = std::move(s);
        }
    }
    retire(std::move(gone));
}

bool Fleet::close_listed() {
    if (m_running) {
        return false;
    }
    const bool any = !m_rows.empty();
    close_all_but_shown();
    if (any) {
        emit listed();
    }
    return true;
}

bool Fleet::probing() const {
    for (const std::unique_ptr<LoggerSession> &s : m_rows) {
        if (s->activity == SessionActivity::Probing) {
            return true;
        }
    }
    return false;
}

bool Fleet::running() const {
    return m_running;
}

LoggerSession *Fleet::row(const QString &port) const {
    for (const std::unique_ptr<LoggerSession> &s : m_rows) {
        if (s->port() == port) {
            return s.get();
        }
    }
    return nullptr;
}

int Fleet::index_of(const LoggerSession *session) const {
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].get() == session) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool Fleet::refresh() {
    if (m_running || probing()) {
        return false;
    }
    close_all_but_shown();
    const QString in_use = shown_port();
    QStringList names;
    for (const QString &name : list_ports()) {
        if (!name.isEmpty() && name != in_use && !names.contains(name)) {
            names << name;
        }
    }
    // Every port is opened first, then all are read at once.
    for (const QString &name : names) {
        std::unique_ptr<LoggerSession> s = make(name);
        kalvor::ops::OpenFailure failure;
        if (!s->open(opener, &failure)) {
            continue; // busy, gone or refused: no logger to list
        }
        m_rows.push_back(std::move(s));
    }
    for (const std::unique_ptr<LoggerSession> &s : m_rows) {
        s->probe(clock_utc);
    }
    emit listed();
    return true;
}

void Fleet::session_ended(LoggerSession *session) {
    const int index = index_of(session);
    if (index < 0) {
        return; // the window's own session
    }
    if (session->activity == SessionActivity::Closed) {
        // Probed: not a logger, or none that tells its ID. The port is given free again,
        // once the session has left the signal it sends.
        std::unique_ptr<LoggerSession> gone = take_row(index);
        disconnect(gone.get(), nullptr, this, nullptr);
        m_retired.push_back(std::move(gone));
        QTimer::singleShot(0, this, [this] { retire(std::exchange(m_retired, {})); });
        emit listed();
        return;
    }
    if (!m_running) {
        emit listed(); // a probe ended
        return;
    }
    bool any_running = false;
    for (const std::unique_ptr<LoggerSession> &s : m_rows) {
        any_running = any_running || s->activity == SessionActivity::Running;
    }
    emit row_changed(index);
    if (!any_running) {
        m_running = false;
        m_progress_timer.stop();
        emit progressed();
        emit finished();
    }
}

bool Fleet::start(const SessionJob &job) {
    if (m_running || probing()) {
        return false;
    }
    QList<LoggerSession *> ready;
    for (const std::unique_ptr<LoggerSession> &s : m_rows) {
        if (s->is_open() && s->activity == SessionActivity::Idle) {
            ready << s.get();
        }
    }
    if (ready.isEmpty()) {
        return false;
    }
    m_stop = false;
    m_running = true;
    for (LoggerSession *s : ready) {
        SessionContext c;
        c.stop = &m_stop;
        c.clock_utc = clock_utc;
        c.block_attempts = block_attempts;
        c.keep_record = keep_record;
        c.tool_version = tool_version;
        s->start(job, c);
    }
    m_progress_timer.start();
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        emit row_changed(i);
    }
    return true;
}

QList<kalvor::FleetRow> Fleet::fleet_rows() const {
    QList<kalvor::FleetRow> rows;
    for (const std::unique_ptr<LoggerSession> &s : m_rows) {
        if (s->last.outcome == SessionOutcome::None) {
            continue; // no job ran on it
        }
        const QString path = s->writing() ? s->record_path() : QString();
        rows << kalvor::fleet_row(s->port(),
                                  s->visit() ? s->visit()->record() : kalvor::VisitRecord(),
                                  QDir::toNativeSeparators(path));
    }
    return rows;
}

LoggerSession *Fleet::show(const QString &port, kalvor::ops::OpenFailure *failure) {
    if (m_shown->is_open()) {
        if (m_shown->port() == port) {
            return m_shown;
        }
        return nullptr; // the window lets go of its logger first
    }
    if (LoggerSession *listed = row(port)) {
        if (listed->activity != SessionActivity::Idle) {
            return nullptr;
        }
        // Handed over as it is: its port stays open, its visit goes on in the window.
        listed->activity = SessionActivity::InWindow;
        m_own.reset();
        m_shown = listed;
        emit row_changed(index_of(listed));
        emit shown_changed();
        return listed;
    }
    std::unique_ptr<LoggerSession> s = make(port);
    if (!s->open(opener, failure)) {
        return nullptr;
    }
    s->activity = SessionActivity::InWindow;
    m_own = std::move(s);
    m_shown = m_own.get();
    emit shown_changed();
    return m_shown;
}

void Fleet::unshow(const QDateTime &utc) {
    LoggerSession *was = m_shown;
    was->end_visit(utc);
    was->close();
    const int index = index_of(was);
    std::unique_ptr<LoggerSession> gone = index >= 0 ? take_row(index) : std::move(m_own);
    m_own = make(QString());
    m_shown = m_own.get();
    std::vector<std::unique_ptr<LoggerSession>> retired;
    retired.push_back(std::move(gone));
    retire(std::move(retired));
    if (index >= 0) {
        // Its port is closed: the panel lists it again after a Refresh.
        emit listed();
    }
    emit shown_changed();
}

void Fleet::set_files(const FilePlace &place) {
    m_files = place;
    for (const std::unique_ptr<LoggerSession> &s : m_rows) {
        s->set_file_place(place);
    }
    if (m_own) {
        m_own->set_file_place(place);
    }
}

QString Fleet::shown_port() const {
    return m_shown->is_open() ? m_shown->port() : QString();
}

QStringList Fleet::open_records() const {
    // A visit goes on while its logger's port is open; one whose port went away was cut short.
    QStringList paths;
    const auto add = [&paths](const LoggerSession &s) {
        const QString path = s.record_path_now();
        if (s.is_open() && !s.line().lost() && !path.isEmpty()) {
            paths << path;
        }
    };
    for (const std::unique_ptr<LoggerSession> &s : m_rows) {
        add(*s);
    }
    if (m_own) {
        add(*m_own);
    }
    return paths;
}
