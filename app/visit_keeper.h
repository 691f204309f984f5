#pragma once

#include "device/device_record.h"
#include "device/visit_plan.h"
#include "device/visit_record.h"
#include "ops/visit.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <map>
#include <memory>
#include <optional>

// The window's visits, one per logger, keyed by its device ID. A read-out with an ID begins
// that logger's visit, or goes on with it when the logger was here before in this window
// (a pulled cable, or another logger in between); a read-out with another ID ends the
// visit under way first. Nothing of one logger's visit is shown, offered or written for
// another.
//
// Each record is kept in memory; it goes to a file next to the data files once writing is
// switched on for that visit, and is saved again after every step from then on.
class VisitKeeper {
public:
    // A read-out delivered `rec` (`logger_time`: the logger's clock as it sent it). True when
    // it begins or resumes the visit of another logger than the one under way.
    bool readout(const kalvor::DeviceRecord &rec, std::optional<quint32> logger_time,
                 const QDateTime &asked_utc, const QString &tool_version);
    // Disconnect, closing the window: the visit under way ends with its departure; the same
    // logger read again goes on with it.
    void end(const QDateTime &utc);

    // The visit of the logger connected now; null before a read-out gave an ID and after
    // end().
    kalvor::ops::LoggerVisit *current();
    const kalvor::ops::LoggerVisit *current() const;

    // From now on the current visit's record is written (the first time creates its file).
    void start_writing();
    bool writing() const;
    // The current record file's path once written; empty before.
    QString path() const;
    // Why the current record's last save failed; empty when it worked.
    QString save_error() const;

    // The sensors an interrupted download of the current visit left to finish: Continue
    // goes on with them.
    QList<int> continue_sensors() const;
    void set_continue_sensors(const QList<int> &sensors);

    // A visit begun elsewhere (the Loggers panel) goes on here: the logger's next read-out
    // in the window resumes it, with its record file (written when `writing`) and the
    // sensors Continue finishes. False, and nothing taken, when the window holds a visit of
    // that logger already.
    bool adopt(std::unique_ptr<kalvor::ops::LoggerVisit> &visit,
               std::unique_ptr<kalvor::VisitRecordFile> &file, bool writing,
               const QList<int> &continue_sensors);

    // Where the data files and the records go; empty: the user's Documents folder.
    QString folder;
    // Each logger's files in a folder of its own and of the visit's day, under `folder`:
    // <folder>/<ID>/<YYYY-MM-DD>/ (device/logger_folder.h).
    bool by_logger = false;
    // Where the current visit's files go now: `folder`, or its logger's folder of the day
    // when by_logger is on; empty: the user's Documents folder.
    QString files_folder() const;

private:
    struct Entry {
        std::unique_ptr<kalvor::ops::LoggerVisit> visit;
        std::unique_ptr<kalvor::VisitRecordFile> file;
        bool writing = false;
        QString save_error;
        QList<int> continue_sensors;
        QDateTime started_utc; // the visit's first read-out
    };
    bool save(Entry &entry, const kalvor::VisitRecord &record);
    QString folder_of(const QString &id, const QDateTime &started_utc) const;

    std::map<QString, Entry> m_visits;
    Entry *m_current = nullptr;
};

// The block counts of the last read-out (written sectors / sectors per block), by sensor.
kalvor::BlockCounts readout_counts(const kalvor::DeviceRecord &rec);
