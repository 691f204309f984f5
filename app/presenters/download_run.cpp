/*
 * Connects a download thread to the GUI. hooks() and visit_hooks() hand the thread pointers to the
 * atomic stop flag and block counter. They also hand it callbacks that log each event and leave
 * progress in a one-slot mailbox. The GUI empties that mailbox with take_progress() after
 * progressed().
 */
#include "app/presenters/download_run.h"

#include "app/presenters/download_status.h"
#include "app/words/download_messages.h"

DownloadRun::DownloadRun(DownloadStatus &status, std::function<void(const QString &)> log)
    : m_status(status), m_log(std::move(log)) {}

void DownloadRun::begin() {
    m_stop = false;
    m_block = 0;
    m_status.show_started();
}

void DownloadRun::stop() {
    if (m_stop) {
        return;
    }
    m_stop = true;
    m_status.show_stopping(m_block.load());
}

kalvor::ops::DownloadHooks DownloadRun::hooks(const kalvor::ops::DownloadRequest &request) {
    kalvor::ops::DownloadHooks hooks;
    // The request is captured by reference, so it must outlive every call of the event hook.
    hooks.event = [this, &request](const kalvor::ops::DownloadEvent &e) { log_event(e, request); };
    hooks.stop = &m_stop;
    hooks.block_in_progress = &m_block;
    // A single-sensor download reports as sensor 0 of 1.
    hooks.progress = [this](const kalvor::ops::DownloadProgress &p) { hand_over(p, 0, 1); };
    return hooks;
}

kalvor::ops::VisitHooks DownloadRun::visit_hooks() {
    kalvor::ops::VisitHooks hooks;
    hooks.stop = &m_stop;
    hooks.block_in_progress = &m_block;
    hooks.event = [this](const kalvor::ops::DownloadEvent &e,
                         const kalvor::ops::DownloadRequest &request) { log_event(e, request); };
    hooks.progress = [this](const kalvor::ops::DownloadProgress &p, int index, int total) {
        hand_over(p, index, total);
    };
    return hooks;
}

// From the download thread: the log items of one step of the download of `request`.
void DownloadRun::log_event(const kalvor::ops::DownloadEvent &e,
                            const kalvor::ops::DownloadRequest &request) {
    for (const QString &item : kalvor::download_log_items(e, request)) {
        m_log(item);
    }
    // A resumed download gets one more line, naming the file and the block it goes on from.
    if (e.kind == kalvor::ops::DownloadEvent::Kind::Begin && !request.resume_path.isEmpty()) {
        m_log(QStringLiteral("Continuing file %1 from block %2\n")
                  .arg(request.resume_path)
                  .arg(request.start_block));
    }
}

void DownloadRun::hand_over(const kalvor::ops::DownloadProgress &p, int index, int total) {
    bool announce = false;
    {
        const std::lock_guard<std::mutex> lock(m_progress_mutex);
        // Only an empty mailbox wakes the GUI, and a newer figure overwrites one not yet taken:
        // three reports before one take_progress() give one signal and the last figures.
        announce = !m_pending.has_value();
        m_pending = Progress{p, index, total};
    }
    if (announce) {
        emit progressed();
    }
}

std::optional<DownloadRun::Progress> DownloadRun::take_progress() {
    std::optional<Progress> p;
    const std::lock_guard<std::mutex> lock(m_progress_mutex);
    p.swap(m_pending);
    return p;
}
