#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>
#include <deque>
#include <functional>

namespace kalvor::ops {

// Where a download stands, as the status bar shows it.
struct DownloadProgress {
    int sensor = 0;
    quint32 start_block = 1;
    quint32 count = 0;             // blocks the logger reported
    quint32 blocks_total = 0;      // blocks of this download: start block to count
    quint32 blocks_done = 0;       // verified and saved
    qint64 bytes_saved = 0;        // size of the data file so far, header included
    quint32 block_length = 0;      // data bytes of one block
    qint64 block_bytes = 0;        // of the block being fetched: data bytes arrived so far
    double bytes_per_second = 0.0; // block data over the last blocks; 0 before the first
    qint64 elapsed_ms = 0;
    qint64 remaining_ms = -1; // -1: not known yet
    bool finished = false;    // the last report of the download
};

// Follows a download block by block and estimates its rate and the time left. The clock
// is injected (milliseconds of a steady clock), so the estimate can be worked by hand.
class ProgressEstimator {
public:
    using Clock = std::function<qint64()>;

    // `window`: the number of most recent blocks the rate is taken over.
    // `interval_ms`: reports are due at most this often.
    explicit ProgressEstimator(Clock clock = Clock(), int window = 8, int interval_ms = 250);

    // The count is known: blocks start_block..count are to come.
    void begin(int sensor, quint32 start_block, quint32 count, quint32 block_length,
               qint64 header_bytes);
    // `arrived` bytes of the block being fetched are in; counted up to the block's length.
    void block_bytes(qint64 arrived);
    void block_saved();
    void set_finished() { m_progress.finished = true; }

    // The figures as of now.
    DownloadProgress snapshot() const;
    // True when a report is due (the first always); a due report starts a new interval.
    bool due();

private:
    qint64 now() const;

    Clock m_clock;
    int m_window;
    int m_interval_ms;
    quint32 m_block_length = 0;
    qint64 m_started = 0;
    qint64 m_last_report = 0;
    bool m_reported = false;
    std::deque<qint64> m_times; // block ends, the beginning first; at most window + 1
    DownloadProgress m_progress;
};

} // namespace kalvor::ops

// Beside the type, so that every signal carrying it (Qt 6 moc instantiates the type's
// metatype where the signal is declared) sees the declaration first.
Q_DECLARE_METATYPE(kalvor::ops::DownloadProgress)
