/*
 * Follows a download's blocks and estimates rate and time left. Without an injected clock a
 * started QElapsedTimer is shared into a lambda. begin resets the figures and records the first
 * time stamp, block_saved appends each block's end, and snapshot derives the rate from the span
 * between the oldest and newest kept stamps. due throttles reports to one per interval.
 */
#include "ops/download_progress.h"

#include <QElapsedTimer>
#include <algorithm>
#include <memory>

namespace kalvor::ops {

ProgressEstimator::ProgressEstimator(Clock clock, int window, int interval_ms)
    : m_clock(std::move(clock)), m_window(window < 1 ? 1 : window), m_interval_ms(interval_ms) {
    if (!m_clock) {
        // The timer is shared so every copy of the clock lambda keeps it alive.
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
    m_started = now();
}

qint64 ProgressEstimator::now() const {
    return m_clock();
}

void ProgressEstimator::begin(int sensor, quint32 start_block, quint32 count, quint32 block_length,
                              qint64 header_bytes) {
    m_progress = DownloadProgress();
    m_progress.sensor = sensor;
    m_progress.start_block = start_block;
    m_progress.count = count;
    // A count below the start block gives no blocks: start 5, count 3 yields 0.
    m_progress.blocks_total = count >= start_block ? count - start_block + 1 : 0;
    m_progress.bytes_saved = header_bytes;
    m_progress.block_length = block_length;
    m_block_length = block_length;
    m_times.clear();
    m_times.push_back(now());
}

void ProgressEstimator::block_bytes(qint64 arrived) {
    m_progress.block_bytes = std::min<qint64>(std::max<qint64>(arrived, 0), m_block_length);
}

void ProgressEstimator::block_saved() {
    m_progress.block_bytes = 0;
    ++m_progress.blocks_done;
    m_progress.bytes_saved += m_block_length;
    m_times.push_back(now());
    // window + 1 stamps span window blocks; with window 8 nine are kept.
    while (static_cast<int>(m_times.size()) > m_window + 1) {
        m_times.pop_front();
    }
}

DownloadProgress ProgressEstimator::snapshot() const {
    DownloadProgress p = m_progress;
    p.elapsed_ms = now() - m_started;
    const qint64 blocks = static_cast<qint64>(m_times.size()) - 1;
    const qint64 span = blocks > 0 ? m_times.back() - m_times.front() : 0;
    const qint64 left = p.blocks_total > p.blocks_done ? p.blocks_total - p.blocks_done : 0;
    // Bytes still to come: the blocks left less what arrived of the one being fetched.
    const qint64 bytes_left = std::max<qint64>(0, left * m_block_length - p.block_bytes);
    if (blocks > 0 && span > 0 && m_block_length > 0) {
        // Example: 4 blocks of 512 bytes over 2000 ms give 1024 bytes/s; with 10 blocks left, 5120
        // bytes * 2000 / 2048 = 5000 ms remain.
        p.bytes_per_second = static_cast<double>(blocks) * m_block_length * 1000.0 / span;
        p.remaining_ms = bytes_left * span / (blocks * m_block_length);
    } else if (blocks == 0 && p.block_bytes > 0 && now() > m_times.back()) {
        // The first block: its bytes so far over the time since the block count.
        const qint64 taken = now() - m_times.back();
        p.bytes_per_second = static_cast<double>(p.block_bytes) * 1000.0 / taken;
        p.remaining_ms = bytes_left * taken / p.block_bytes;
    } else if (p.blocks_total <= p.blocks_done) {
        p.remaining_ms = 0;
    }
    return p;
}

bool ProgressEstimator::due() {
    const qint64 t = now();
    // The first call is always due, since m_reported starts false.
    if (m_reported && t - m_last_report < m_interval_ms) {
        return false;
    }
    m_reported = true;
    m_last_report = t;
    return true;
}

} // namespace kalvor::ops
