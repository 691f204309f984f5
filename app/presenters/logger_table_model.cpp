/*
 * Shows the fleet's sessions as table rows, leaving out any still being probed. Table rows and
 * fleet indexes are matched by counting listed sessions on every call, with no mapping kept
 * between calls. The fleet's signals drive the updates: a new list resets the model, a changed
 * session refreshes its whole row, and progress refreshes only the Progress cells of running
 * sessions. Each cell gives its text for both display and tooltip, and gives the session's port
 * under PortRole.
 */
#include "app/presenters/logger_table_model.h"

#include "app/session/fleet.h"
#include "app/words/clock_words.h"
#include "app/words/session_words.h"

namespace {

// ColOutcome is the last enumerator (7), so this gives 8 columns, one per header label.
const int kColumns = LoggerColumns::ColOutcome + 1;

// A session shows in the table only once it is no longer Probing.
bool listed(const LoggerSession &s) {
    return s.activity != SessionActivity::Probing;
}

} // namespace

LoggerTableModel::LoggerTableModel(Fleet &fleet, QObject *parent)
    : QAbstractTableModel(parent), m_fleet(fleet) {
    // A new list can add, drop or reorder sessions, so views must discard every index they hold.
    connect(&m_fleet, &Fleet::listed, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(&m_fleet, &Fleet::row_changed, this, [this](int i) { update_row(i); });
    connect(&m_fleet, &Fleet::progressed, this, [this] { update_progress(); });
}

// The rows are read from the fleet as they are now: a session closed and gone meanwhile is
// never looked at through a pointer kept from before.
int LoggerTableModel::rowCount(const QModelIndex &parent) const {
    if (parent.isValid()) {
        return 0;
    }
    // This walks all fleet rows on each call, so the count reflects the current listed sessions.
    int n = 0;
    for (const auto &s : m_fleet.rows()) {
        n += listed(*s) ? 1 : 0;
    }
    return n;
}

int LoggerTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : kColumns;
}

// Only listed sessions are counted. For fleet rows [A listed, B probing, C listed], row 1 gives C;
// a row past the end gives null.
const LoggerSession *LoggerTableModel::session_at(int row) const {
    if (row < 0) {
        return nullptr;
    }
    int at = 0;
    for (const auto &s : m_fleet.rows()) {
        if (!listed(*s)) {
            continue;
        }
        if (at == row) {
            return s.get();
        }
        ++at;
    }
    return nullptr;
}

// The first listed session with this port wins; a port whose session is still probing gives -1.
int LoggerTableModel::row_of(const QString &port) const {
    int at = 0;
    for (const auto &s : m_fleet.rows()) {
        if (!listed(*s)) {
            continue;
        }
        if (s->port() == port) {
            return at;
        }
        ++at;
    }
    return -1;
}

// For the same [A, B probing, C], index 2 gives row 1, and index 1 gives -1 because B has no row.
int LoggerTableModel::table_row(int index) const {
    const auto &rows = m_fleet.rows();
    if (index < 0 || index >= static_cast<int>(rows.size()) ||
        !listed(*rows[static_cast<size_t>(index)])) {
        return -1;
    }
    int at = 0;
    for (int i = 0; i < index; ++i) {
        at += listed(*rows[static_cast<size_t>(i)]) ? 1 : 0;
    }
    return at;
}

QString LoggerTableModel::text(const LoggerSession &row, int column) const {
    // Progress is filled only while running and Outcome only when not, so at most one of them has
    // text.
    const bool running = row.activity == SessionActivity::Running;
    switch (column) {
    case ColId:
        return row.id();
    case ColPort:
        return row.port();
    case ColState:
        return row_state_words(row);
    case ColVoltage:
        return row.record.qv_logger_state_main_voltage.value_or(QString());
    case ColClock:
        return row.clock_offset ? kalvor::clock_offset_words(*row.clock_offset) : QString();
    case ColBlocks:
        return row_blocks_words(row.record);
    case ColProgress:
        return running ? row_progress_words(row.progress()) : QString();
    case ColOutcome:
        return running ? QString() : row_outcome_words(row.last);
    default:
        return QString();
    }
}

QVariant LoggerTableModel::data(const QModelIndex &index, int role) const {
    // Out-of-range columns are rejected here, before any session lookup.
    if (!index.isValid() || index.column() >= kColumns) {
        return QVariant();
    }
    const LoggerSession *row = session_at(index.row());
    if (row == nullptr) {
        return QVariant();
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return text(*row, index.column());
    case PortRole:
        return row->port();
    default:
        return QVariant();
    }
}

QVariant LoggerTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and out-of-range sections fall back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    static const char *const labels[kColumns] = {"ID",    "Port",   "State",    "Voltage",
                                                 "Clock", "Blocks", "Progress", "Outcome"};
    if (role == Qt::DisplayRole) {
        return QString::fromLatin1(labels[section]);
    }
    if (role == Qt::ToolTipRole && section == ColBlocks) {
        return QStringLiteral("Blocks per sensor: Acc. / Mag. / Light / Temp.");
    }
    return QVariant();
}

Qt::ItemFlags LoggerTableModel::flags(const QModelIndex &index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void LoggerTableModel::update_row(int index) {
    const int row = table_row(index);
    // Probing sessions have no table row, so their changes are not signalled.
    if (row < 0) {
        return;
    }
    emit dataChanged(this->index(row, 0), this->index(row, kColumns - 1));
}

void LoggerTableModel::update_progress() {
    const auto &rows = m_fleet.rows();
    // Only the Progress cell of each running, listed row is marked changed.
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (rows[static_cast<size_t>(i)]->activity == SessionActivity::Running) {
            const int row = table_row(i);
            if (row >= 0) {
                const QModelIndex cell = index(row, ColProgress);
                emit dataChanged(cell, cell);
            }
        }
    }
}

void LoggerTableModel::update_all() {
    const int rows = rowCount();
    // An empty table emits nothing, since index(-1, …) would be invalid.
    if (rows > 0) {
        emit dataChanged(index(0, 0), index(rows - 1, kColumns - 1));
    }
}
