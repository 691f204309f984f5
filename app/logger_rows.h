#pragma once

#include "device/device_record.h"
#include "device/fleet_summary.h"
#include "device/info_file.h"
#include "device/visit_plan.h"
#include "device/visit_record.h"
#include "ops/service_visit.h"
#include "ops/session.h"
#include "ops/visit.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The loggers on every port at once: one row per port where a logger answers a read-out,
// each with a session of its own (its port lives in that session's thread), and jobs that run
// on all rows together, one per row, each at its own pace. The rows hold facts only; the
// Loggers panel words them.
namespace kalvor {
class Line;
}

// What a row is doing.
enum class RowActivity {
    Probing,  // its first read-out runs
    Idle,     // listed, nothing runs
    Running,  // a job runs on it
    Released, // its port was given to the window: no session, no job
};

// How a row's last job ended.
enum class RowOutcome {
    None,        // no job ran yet
    Done,        // every step of the job ended as it should
    Incomplete,  // a sensor with data was not downloaded whole (the runs say which)
    Stopped,     // a stop came before the job's end
    PortLost,    // the port went away during the job
    NotRead,     // the logger's read-out at the job's start failed
    OtherLogger, // another logger answers on the port now: nothing was done to it
};

// The newest progress of a row's job, handed over from its session's thread.
struct RowProgress {
    int sensor = 0;           // the sensor being fetched; 0 before the first
    int index = 0;            // its place among the sensors fetched
    int total = 0;            // sensors fetched by the job
    quint32 blocks_done = 0;  // of this sensor's download
    quint32 blocks_total = 0; // of this sensor's download
    // A service visit's step under way; none while a sensor is being fetched.
    std::optional<kalvor::ops::ServicePhase> phase;
};

// What a job on one row may use, in the row's session thread. The visit is the row's own:
// the job begins it (or goes on with it) with the logger's read-out.
struct RowContext {
    QString port;
    const std::atomic<bool> *stop = nullptr;
    std::function<QDateTime()> clock_utc;
    QString folder;         // data files and visit records; empty: the Documents folder
    bool by_logger = false; // in <folder>/<ID>/<YYYY-MM-DD>/, the day of the visit's start
    int block_attempts = 1; // tries per block
    bool keep_record = false;
    QString tool_version;
    std::function<void(const RowProgress &progress)> progress;

    // The row's visit and its record file, kept across the row's jobs.
    std::unique_ptr<kalvor::ops::LoggerVisit> *visit = nullptr;
    std::unique_ptr<kalvor::VisitRecordFile> *record_file = nullptr;
};

// What a job leaves of one logger.
struct RowResult {
    RowOutcome outcome = RowOutcome::None;
    // The logger's last read-out in the job (its ID, state, voltage and counts).
    std::optional<kalvor::DeviceRecord> readout;
    std::optional<qint64> clock_offset; // of that read-out: logger minus PC, seconds
    QString id_now;                     // OtherLogger: the ID that answers now
    QList<kalvor::ops::SensorRun> runs; // the downloads, one per downloadable sensor
    bool record_failed = false;         // the visit record could not be saved
    // A service visit: everything it did and did not do, and whether recording was to be on
    // as the logger leaves.
    std::optional<kalvor::ops::ServiceFacts> service;
    bool start_chosen = false;
    bool waiting_for_erase = false;                 // it waits for the erase's confirmation
    bool info_file_asked = false;                   // an information file was to be written
    std::optional<kalvor::InfoFileWrite> info_file; // when the logger was read for it
    kalvor::ops::LeftToDo left_to_do;               // a service visit: what its end leaves
};

// A kind of job on every row: runs in each row's session thread, on its line.
using RowJob = std::function<RowResult(kalvor::Line &line, RowContext &context)>;

// The downloads of a visit: the logger read, its visit begun or gone on with, every sensor
// with data that the visit does not hold whole downloaded (as Download all plans them), the
// logger read again as it leaves.
RowResult download_row(kalvor::Line &line, RowContext &context);

// The parts of a job on a row that every kind of job shares.
// The clock offset of a read-out: logger minus PC, seconds.
std::optional<qint64> row_clock_offset(const kalvor::ops::ReadoutResult &readout);
// The row's visit begun with the logger's read-out `record`, or gone on with (another logger
// on the port ends the old one's visit first); its record kept when `keep`.
kalvor::ops::LoggerVisit &begin_row_visit(RowContext &context, const kalvor::DeviceRecord &record,
                                          const kalvor::ops::ReadoutResult &readout, bool keep);
// Where the visit's downloads go, their tries per block and their clock.
kalvor::ops::DownloadSetup row_download_setup(const RowContext &context,
                                              const kalvor::ops::LoggerVisit &visit);
// The stop and progress of a job's downloads.
kalvor::ops::VisitHooks row_hooks(RowContext &context);
// Whether a sensor with data was left not whole.
bool row_sensors_left(const QList<kalvor::ops::SensorRun> &runs);

// One port's row.
struct LoggerRow {
    QString port;
    std::unique_ptr<kalvor::ops::Session> session;
    RowActivity activity = RowActivity::Probing;
    kalvor::DeviceRecord record;        // the last read-out
    std::optional<qint64> clock_offset; // of the last read-out
    RowResult last;                     // of the last job
    std::unique_ptr<kalvor::ops::LoggerVisit> visit;
    std::unique_ptr<kalvor::VisitRecordFile> record_file;

    QString id() const { return record.qv_device_vl_id.value_or(QString()); }
    // The newest progress of the job under way.
    RowProgress progress() const;

    // Between the row's session thread and the owner's.
    mutable std::mutex progress_mutex;
    RowProgress pending;
    RowResult job_result;
};

class LoggerRows : public QObject {
    Q_OBJECT

public:
    // The port names to look at: by default every port the system lists (and those named in
    // KALVOR_PORTS).
    using PortLister = std::function<QStringList()>;

    explicit LoggerRows(QObject *parent = nullptr);
    ~LoggerRows() override; // stops the jobs, waits for them and closes every port

    PortLister list_ports;
    kalvor::ops::Session::Opener opener; // opens a port in its session's thread
    std::function<QDateTime()> clock_utc;
    QString folder;
    bool by_logger = false;
    int block_attempts = 3;
    bool keep_record = false;
    QString tool_version;
    // A port left out of the listing: the one the window has connected.
    std::function<QString()> port_in_use;

    // Closes every row and probes every port again; the rows whose read-out gives a logger
    // with an ID stay. Not while a job runs.
    bool refresh();
    bool probing() const;
    bool running() const;

    // Starts `job` on every listed row at once; false when nothing is listed or a job or a
    // probe runs. finished() comes when every row has ended.
    bool start(const RowJob &job);
    // No new block begins on any row; each ends after its current one.
    void stop() { m_stop = true; }
    bool stopping() const { return m_stop; }

    // Gives `port` free: its row's session is closed and the row takes no job until the next
    // refresh. False while a job runs.
    bool release(const QString &port);

    const std::vector<std::unique_ptr<LoggerRow>> &rows() const { return m_rows; }
    LoggerRow *row(const QString &port) const;

    // The fleet summary's rows of the last job, in the order of the rows.
    QList<kalvor::FleetRow> fleet_rows() const;

signals:
    void listed();         // a probe ended: the rows changed
    void row_changed(int); // a row's facts or outcome changed
    void progressed();     // newer progress is waiting (at most every 100 ms)
    void finished();       // every row's job has ended

private:
    void probe_ended(LoggerRow *row);
    void job_ended(LoggerRow *row);
    void close_all();

    std::vector<std::unique_ptr<LoggerRow>> m_rows;
    // The visits of loggers no longer listed, by device ID: a logger listed again (after a
    // Refresh, on any port) goes on with its visit.
    struct Parked {
        std::unique_ptr<kalvor::ops::LoggerVisit> visit;
        std::unique_ptr<kalvor::VisitRecordFile> record_file;
    };
    std::map<QString, Parked> m_parked;
    std::atomic<bool> m_stop{false};
    bool m_running = false;
    QTimer m_progress_timer;
};
