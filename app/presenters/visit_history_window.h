#pragma once

#include "device/visit_history.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QThread;

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
namespace QtCharts {
class QChartView;
}
using QtCharts::QChartView;
#else
class QChartView;
#endif

// Why a file in the records' folder was not read as a visit record.
enum class HistorySkip {
    NotRecord,
    Broken,
    NewerFormat,
    NoId,
    NoTime,
    TooLarge,
    Unreadable,
};

struct HistorySkipped {
    QString path;
    HistorySkip why = HistorySkip::NotRecord;
    QString key; // Broken: the key at fault; Unreadable: the system's reason
};

// What a reading of the records' folder found.
struct HistoryReading {
    QList<kalvor::LoggerHistory> loggers;
    std::map<quint32, QList<kalvor::HistoryPoint>> points;
    QList<HistorySkipped> skipped;
    int visits = 0;
    bool folder_found = false;
};

// Reads every visit record under `folder`; stops early (with what it read) once `cancel`.
// The records among `open_records` (paths) belong to visits that go on now.
HistoryReading read_visit_history(const QString &folder, const kalvor::HistoryLimits &limits,
                                  const std::atomic<bool> &cancel,
                                  const QStringList &open_records = QStringList());

// Logger > Visit history…: a window of its own over the visit records in a folder. The
// attention list of every logger (logger, flag, reason, what to do) and, for the logger
// chosen, small plots of its voltage, its clock's offset from the PC and the blocks of each
// sensor at each visit. The records are read in a thread of their own; files that are no
// record, or broken ones, are named under the list.
class VisitHistoryWindow : public QWidget {
    Q_OBJECT

public:
    // The record files of the visits that go on now (the window's connected logger, the
    // Loggers panel's), asked at every reading: their visits show as under way.
    using OpenRecords = std::function<QStringList()>;

    explicit VisitHistoryWindow(const QString &folder, QWidget *parent = nullptr,
                                OpenRecords open_records = OpenRecords());
    ~VisitHistoryWindow() override;

    QString folder() const { return m_folder; }
    void set_open_records(OpenRecords open_records) { m_open_records = std::move(open_records); }
    // Reads the folder again (the window reads it once when made).
    void read();
    bool reading() const { return m_thread != nullptr; }
    // The logger whose plots are shown.
    void choose_logger(quint32 id);

signals:
    void read_done();

private:
    void show_reading(const HistoryReading &r);
    void show_logger(int index);

    QString m_folder;
    OpenRecords m_open_records;
    QThread *m_thread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    HistoryReading m_reading;

    QLabel *m_state = nullptr;
    QTableWidget *m_table = nullptr;
    QLabel *m_skipped = nullptr;
    QComboBox *m_logger = nullptr;
    QLabel *m_figures = nullptr;
    QChartView *m_voltage = nullptr;
    QChartView *m_offset = nullptr;
    QChartView *m_blocks = nullptr;
    QPushButton *m_reload = nullptr;
};

// Shows the visit history of `folder` as a window of `owner`'s: the one already open for
// that folder, read again and raised, else a new one (deleted when closed).
VisitHistoryWindow *show_visit_history(
    QWidget *owner, const QString &folder,
    VisitHistoryWindow::OpenRecords open_records = VisitHistoryWindow::OpenRecords());
