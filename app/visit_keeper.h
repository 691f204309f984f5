#pragma once

#include "device/device_record.h"
#include "device/visit_plan.h"
#include "device/visit_record.h"
#include "ops/block_download.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// The window's side of a service visit, from the first read-out after Connect to
// Disconnect: the record of what the logger reported and what was done to it, and the
// blocks this visit holds in whole files. The record is always kept in memory; it goes to
// a file next to the data files once writing is switched on, and is saved again after
// every step from then on.
class VisitKeeper {
public:
    // A read-out delivered `rec`: the first one starts the visit, later ones are the state
    // on departure.
    // `logger_time` is the logger's clock as it sent it.
    void readout(const kalvor::DeviceRecord &rec, std::optional<quint32> logger_time,
                 const QDateTime &asked_utc, const QString &tool_version);
    void download(const kalvor::ops::DownloadRequest &request,
                  const kalvor::ops::DownloadResult &result);
    void erase(const QDateTime &utc, quint8 mask, bool confirmed);
    void activation(const QDateTime &utc, bool recording_on, std::optional<bool> confirmed);
    void clock_setting(const QDateTime &utc, std::optional<quint32> time_set,
                       std::optional<qint64> drift_before, bool confirmed);
    void config_write(const QDateTime &utc, const kalvor::VisitSettings &written,
                      std::optional<bool> confirmed);
    // Disconnect: the last save, with the end time; the next read-out starts a new visit.
    void end(const QDateTime &utc);

    // From now on the record is written (the first time creates its file).
    void start_writing();
    bool writing() const { return m_writing; }
    bool started() const { return m_visit.has_value(); }
    const kalvor::VisitRecord *visit() const { return m_visit ? &*m_visit : nullptr; }
    // The record file's path once written; empty before.
    QString path() const;
    // Why the last save failed; empty when it worked.
    QString save_error() const { return m_save_error; }

    const kalvor::VisitLedger &ledger() const { return m_ledger; }
    // Where the data files and the record go; empty: the user's Documents folder.
    QString folder;

private:
    void save();

    std::optional<kalvor::VisitRecord> m_visit;
    std::unique_ptr<kalvor::VisitRecordFile> m_file;
    kalvor::VisitLedger m_ledger;
    bool m_writing = false;
    QString m_save_error;
};

// The block counts of the last read-out (written sectors / sectors per block), by sensor.
kalvor::BlockCounts readout_counts(const kalvor::DeviceRecord &rec);

// A download of every sensor with data, one after another.
struct DownloadAllRun {
    QList<int> sensors;
    QList<quint32> starts;  // the Start Block of each
    QList<quint32> planned; // blocks from the start to the read-out's count, of each
    QList<kalvor::ops::DownloadResult> results;
    int index = 0; // the sensor under way
    QElapsedTimer timer;
    quint32 blocks_before = 0; // saved by the sensors already done
    qint64 bytes_before = 0;   // their files' sizes
};
