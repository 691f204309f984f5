#pragma once

#include <QAbstractTableModel>
#include <QString>

class Fleet;
class LoggerSession;

// The Loggers panel's table: one row per listed session of the fleet whose first read-out has
// ended, in the order of the ports; the columns are the panel's (LoggerColumns::Column). Each
// cell's text is also its tooltip; every cell of a row carries the row's port (PortRole), by
// which a chosen row finds its logger. It follows the fleet: a new list resets it, a changed
// session changes its row, newer progress the Progress cells of the rows under way.
// The table's columns, for the model and the panel.
struct LoggerColumns {
    enum Column {
        ColId,
        ColPort,
        ColState,
        ColVoltage,
        ColClock,
        ColBlocks,
        ColProgress,
        ColOutcome
    };
};

class LoggerTableModel : public QAbstractTableModel, public LoggerColumns {
    Q_OBJECT

public:
    enum Role { PortRole = Qt::UserRole };

    // `fleet` outlives the model.
    explicit LoggerTableModel(Fleet &fleet, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The session of a table row; null when there is none.
    const LoggerSession *session_at(int row) const;
    // The table row of the port's session; -1 when it is not listed.
    int row_of(const QString &port) const;
    // Every row's cells may have changed (a run ended).
    void update_all();

private:
    // The table row of the fleet's session `index`; -1 while it is being probed.
    int table_row(int index) const;
    QString text(const LoggerSession &row, int column) const;
    void update_row(int index);
    void update_progress();

    Fleet &m_fleet;
};
