#pragma once

#include "ops/block_download.h"
#include "ops/visit.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class DownloadStatus;

// The plumbing of a download between the session's thread and the window: the stop flag
// and the block being fetched, the log items of each step, the newest progress handed over
// under its mutex, and the last download's request and result. The download thread calls
// the hooks; the GUI thread starts, stops and takes what it reports.
class DownloadRun : public QObject {
    Q_OBJECT

public:
    // `log` takes a log item from any thread without waiting for the GUI thread.
    DownloadRun(DownloadStatus &status, std::function<void(const QString &item)> log);

    // A download begins: no stop asked, no block yet, the status bar shows it started.
    void begin();
    // Stop at the next block boundary; the status bar says so once. Call only while a
    // download runs.
    void stop();
    // Asks any download under way to end at its next block boundary, without a word.
    void stop_quietly() { m_stop = true; }

    // The hooks of one sensor's download of `request`, and of a download of several.
    kalvor::ops::DownloadHooks hooks(const kalvor::ops::DownloadRequest &request);
    kalvor::ops::VisitHooks visit_hooks();

    // The newest progress the download thread left, taken once: where the sensor stands
    // among those of a download of several (index of total).
    struct Progress {
        kalvor::ops::DownloadProgress progress;
        int index = 0;
        int total = 1;
    };
    std::optional<Progress> take_progress();

    // The last download's request and result (of several, the last sensor started).
    kalvor::ops::DownloadRequest last_request;
    kalvor::ops::DownloadResult last_result;

signals:
    // The download thread left a newer progress to take.
    void progressed();

private:
    void log_event(const kalvor::ops::DownloadEvent &event,
                   const kalvor::ops::DownloadRequest &request);
    // The newest figures wait in the mailbox; the GUI thread is woken only when it had taken
    // the last ones.
    void hand_over(const kalvor::ops::DownloadProgress &progress, int index, int total);

    DownloadStatus &m_status;
    std::function<void(const QString &)> m_log;
    std::atomic<bool> m_stop{false};
    std::atomic<quint32> m_block{0};
    std::mutex m_progress_mutex;
    std::optional<Progress> m_pending;
};
