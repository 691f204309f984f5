#include "ops/block_download.h"

#include "bytes/crc16.h"
#include "device/data_file.h"
#include "device/memory_map.h"
#include "link/line.h"
#include "ops/quiet_line.h"
#include "proto/diagnostics.h"
#include "proto/frames.h"

#include <QDir>
#include <algorithm>

namespace kalvor::ops {

namespace {

// One run of a download: the line, the file and where the run stands. Its steps are the
// count, one block with its attempts, and the end.
class Download {
public:
    Download(Line &line, const DownloadRequest &request, const DownloadHooks &hooks)
        : m_line(line), m_request(request), m_hooks(hooks),
          m_progress(hooks.clock_ms, 8, hooks.progress_interval_ms), m_anchor_us(line.now_us()) {}

    DownloadResult run();

private:
    bool open_file();
    // The block count, asked for once the line is quiet; false when the download ends here.
    bool ask_count();
    // One block with its attempts; the reply of the last attempt in *reply.
    BlockFault fetch_block(quint32 block, QByteArray *reply, bool *stopped);
    // Fetches blocks from the start block to the count, each followed by its file write.
    // True when it ended between two exchanges: every block in, or stopped at a block
    // boundary.
    bool fetch_blocks();
    DownloadResult end();

    void note(const DownloadEvent &event) const {
        if (m_hooks.event) {
            m_hooks.event(event);
        }
    }
    void note(DownloadEvent::Kind kind, quint32 block = 0) const {
        DownloadEvent e;
        e.kind = kind;
        e.block = block;
        e.count = m_result.block_count;
        note(e);
    }
    void report_progress() {
        if (m_hooks.progress && m_progress.due()) {
            m_hooks.progress(m_progress.snapshot());
        }
    }
    bool stop_requested() const { return m_hooks.stop && m_hooks.stop->load(); }
    void end_as(DownloadOutcome outcome) {
        m_result.outcome = outcome;
        m_result.failed = outcome != DownloadOutcome::Completed;
        m_result.stopped = outcome == DownloadOutcome::Stopped;
    }

    // The moment the next fixed wait is measured from (m_anchor_us, to the microsecond): the
    // later of the previous wait's end and the arrival of the last reply. Only a wait that a
    // frame may follow at once needs to end sharp; a later one absorbs the others' lateness.
    void wait(int ms, Line::Wake wake = Line::Wake::Relaxed) {
        if (m_hooks.sleep) {
            m_hooks.sleep(ms);
            return;
        }
        m_anchor_us += qint64(ms) * 1000;
        m_line.sleep_until_us(m_anchor_us, wake);
    }
    void replied(qint64 at_us) { m_anchor_us = std::max(m_anchor_us, at_us); }
    QByteArray read(int nbytes) {
        const QByteArray bytes = m_line.read(nbytes);
        // The bytes' arrival, not the read's end: closing bytes that came with the block
        // were there before the file write and the waits around it.
        replied(m_line.arrival_us());
        diag_line(hex_bytes(bytes));
        return bytes;
    }
    void write(const QByteArray &bytes) { m_line.write(bytes); }
    // Input thrown away between exchanges; a diagnostic line only when there was some.
    void drop_input(int quiet_ms) {
        const QByteArray dropped = m_line.drain(quiet_ms, kDrainMaxMs, nullptr, m_hooks.stop);
        replied(m_line.now_us());
        if (!dropped.isEmpty()) {
            diag_line(QStringLiteral("discarded %1 byte(s): %2")
                          .arg(dropped.size())
                          .arg(hex_bytes(dropped)));
        }
    }

    Line &m_line;
    const DownloadRequest &m_request;
    const DownloadHooks &m_hooks;
    ProgressEstimator m_progress;
    qint64 m_anchor_us;
    const SensorInfo *m_sensor = nullptr;
    quint32 m_start_block = 1;
    quint32 m_address = 0;
    SensorDataFile m_file;
    int m_blocks_before = 0;
    DownloadResult m_result;
};

DownloadResult Download::run() {
    m_sensor = sensor_info(m_request.sensor);
    // The pressure sensor has an area but no file name and no messages: it is not offered.
    if (m_sensor == nullptr || !downloadable(*m_sensor)) {
        end_as(DownloadOutcome::NotDownloadable);
        DownloadEvent e;
        e.kind = DownloadEvent::Kind::End;
        e.result = &m_result;
        note(e);
        return m_result;
    }
    m_start_block = m_request.start_block < 1 ? 1 : m_request.start_block;
    if (!open_file()) {
        end_as(DownloadOutcome::FileFailed);
        DownloadEvent e;
        e.kind = DownloadEvent::Kind::End;
        e.result = &m_result;
        note(e);
        return m_result;
    }
    m_address = block_address(m_sensor->area, m_start_block);
    note(DownloadEvent::Kind::Begin, m_start_block);
    // From here on the line is talked to: it stays in step only after the count exchange
    // or a block exchange ended as designed and nothing was left half way.
    StepGuard step(m_line);
    // A line in step asks for the count right after this wait.
    wait(10, Line::Wake::Sharp);
    if (ask_count()) {
        note(DownloadEvent::Kind::Count);
        if (m_result.block_count == 0) {
            step.ended_as_designed();
            return end();
        }
        if (fetch_blocks()) {
            step.ended_as_designed();
        }
    }
    return end();
}

// The file exists, with its header, before anything is sent to the logger.
bool Download::open_file() {
    bool id_ok = false;
    const quint32 device_id = m_request.device_id.toUInt(&id_ok);
    const QByteArray header = data_file_header(id_ok ? device_id : 0, m_sensor->bit);
    const QString folder = m_request.folder.isEmpty() ? documents_folder() : m_request.folder;
    const QString path =
        folder + QLatin1Char('/') +
        data_file_name(m_request.device_id, m_request.sensor, m_request.created_utc);
    if (folder.isEmpty()) {
        m_result.file_failure.fault = DataFileFault::NoHomeFolder;
        return false;
    }
    const bool opened =
        m_request.resume_path.isEmpty()
            ? m_file.create(path, header)
            : m_file.open_for_append(m_request.resume_path, header, m_sensor->area.block_length);
    if (!opened) {
        m_result.file_failure = m_file.failure();
        return false;
    }
    m_result.file_created = true;
    m_result.native_path = m_file.native_path();
    m_result.requested_native_path = QDir::toNativeSeparators(m_file.requested_path());
    m_result.took_free_name = m_file.took_free_name();
    m_blocks_before = m_file.blocks_written();
    return true;
}

bool Download::ask_count() {
    // The rest of an earlier reply may still be on its way (a failed block on a slow
    // line): wait until the line is quiet, so that it cannot be taken for the count.
    bool quiet = false;
    const QByteArray discarded = wait_for_quiet_line(m_line, &quiet, m_hooks.stop);
    replied(m_line.now_us());
    diag_line(
        QStringLiteral("discarded %1 byte(s): %2").arg(discarded.size()).arg(hex_bytes(discarded)));

    quint32 count = 0;
    bool count_ok = false;
    if (quiet && !stop_requested()) {
        write(read_handshake(2));
        read(kAckSize);
        write(command_frame(factory_parameter_payload(m_sensor->block_count_id)));
        read(kReplyHeaderSize);
        const QByteArray count_reply = read(kBlockCountReplySize);
        count = count_reply.size() >= kBlockCountReplySize
                    ? block_count_from_reply(count_reply, &count_ok)
                    : 0;
    }
    if (stop_requested() && !count_ok) {
        end_as(DownloadOutcome::Stopped);
        return false;
    }
    if (!count_ok) {
        end_as(m_line.lost() ? DownloadOutcome::PortLost
               : !quiet      ? DownloadOutcome::LineTalking
                             : DownloadOutcome::CountMissing);
        return false;
    }
    const quint32 capacity = area_block_capacity(m_request.sensor);
    if (count > capacity) {
        // A misaligned reply: requesting its "blocks" would address memory outside the area.
        end_as(DownloadOutcome::CountAboveArea);
        m_result.reported_count = count;
        m_result.capacity = capacity;
        return false;
    }
    m_result.block_count = count;
    return true;
}

BlockFault Download::fetch_block(quint32 b, QByteArray *reply, bool *stopped) {
    const SensorArea &area = m_sensor->area;
    const int reply_size = static_cast<int>(area.block_length) + 2;
    const int data_length = static_cast<int>(area.block_length);
    const int attempts = std::max(1, m_request.block_attempts);
    BlockFault fault = BlockFault::None;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1) {
            // The rest of the failed reply goes first; then ask again.
            drop_input(kRetryQuietMs);
            if (stop_requested()) {
                *stopped = true;
                break;
            }
        }
        wait(10, Line::Wake::Sharp);
        // A reply the logger repeated, or one that came late, is not the answer to the
        // handshake that follows.
        drop_input(0);
        write(block_read_handshake(m_address, area.data_type));
        read(kAckSize);
        read(kBlockPreambleSize);
        // The reply's bytes are counted as they arrive, for the progress.
        m_line.set_read_progress([this](int arrived) {
            m_progress.block_bytes(arrived);
            report_progress();
        });
        *reply = read(reply_size);
        m_line.set_read_progress(ReadProgress());
        m_progress.block_bytes(0);

        const quint16 computed = crc16(reply, 0, data_length);
        QByteArray computed_bytes;
        append_u16_le(computed_bytes, computed);
        const QByteArray received_crc = reply->size() >= 2 ? reply->right(2) : QByteArray();
        diag_line(QStringLiteral("crc check:"));
        diag_line(hex_bytes(computed_bytes));
        diag_line(hex_bytes(received_crc));

        // A reply cut short fails like a CRC error, whatever its last two bytes are.
        if (m_line.lost()) {
            fault = BlockFault::PortLost;
        } else if (reply->size() < reply_size) {
            fault = BlockFault::Incomplete;
        } else if (received_crc != computed_bytes) {
            fault = BlockFault::Crc;
        } else {
            fault = BlockFault::None;
        }
        if (fault != BlockFault::None) {
            // The logger may still send the rest of the exchange, its closing bytes too.
            m_line.fall_out_of_step();
        }
        if (fault == BlockFault::None || fault == BlockFault::PortLost || attempt == attempts) {
            break;
        }
        ++m_result.retries;
        DownloadEvent e;
        e.kind = DownloadEvent::Kind::Retry;
        e.block = b;
        e.count = m_result.block_count;
        e.fault = fault;
        e.reply_bytes = reply->size();
        e.reply_expected = reply_size;
        e.attempt = attempt + 1;
        e.attempts = attempts;
        note(e);
    }
    return fault;
}

bool Download::fetch_blocks() {
    const SensorArea &area = m_sensor->area;
    const quint32 count = m_result.block_count;
    m_progress.begin(m_request.sensor, m_start_block, count, area.block_length,
                     m_file.bytes_written());
    report_progress();
    wait(10);
    for (quint32 b = m_start_block; b <= count; ++b) {
        if (stop_requested()) {
            end_as(DownloadOutcome::Stopped);
            return true;
        }
        if (m_hooks.block_in_progress) {
            m_hooks.block_in_progress->store(b);
        }
        note(DownloadEvent::Kind::Block, b);
        QByteArray reply;
        bool stopped_in_retry = false;
        const BlockFault fault = fetch_block(b, &reply, &stopped_in_retry);
        if (stopped_in_retry && !m_line.lost()) {
            // Stopped while the block was being asked for again.
            end_as(DownloadOutcome::Stopped);
            return false;
        }
        if (fault != BlockFault::None) {
            end_as(fault == BlockFault::PortLost ? DownloadOutcome::PortLost
                                                 : DownloadOutcome::BlockFailed);
            m_result.failed_block = b;
            m_result.fault = fault;
            m_result.reply_bytes = reply.size();
            m_result.reply_expected = static_cast<int>(area.block_length) + 2;
            return false;
        }
        wait(10);
        if (!m_file.append_block(reply.left(static_cast<int>(area.block_length)))) {
            m_result.file_failure = m_file.failure();
            end_as(DownloadOutcome::FileFailed);
            return false;
        }
        m_progress.block_saved();
        report_progress();
        wait(10);
        read(kClosingSize);
        wait(100);
        m_address += area.sectors_per_block;
    }
    return true;
}

DownloadResult Download::end() {
    m_result.blocks_in_file = m_file.blocks_written();
    m_result.blocks_saved = m_result.blocks_in_file - m_blocks_before;
    m_result.file_bytes = m_file.bytes_written();
    m_result.port_lost = m_line.lost();
    m_result.port_lost_reason = m_line.lost_reason();
    if (m_result.failed) {
        m_result.next_block = m_start_block + static_cast<quint32>(m_result.blocks_saved);
    }
    DownloadEvent e;
    e.kind = DownloadEvent::Kind::End;
    e.count = m_result.block_count;
    e.result = &m_result;
    note(e);
    m_file.close();
    m_result.file_bytes = m_file.bytes_written();
    if (m_hooks.progress && m_result.block_count > 0) {
        m_progress.set_finished();
        m_hooks.progress(m_progress.snapshot());
    }
    return m_result;
}

} // namespace

DownloadResult run_block_download(Line &line, const DownloadRequest &request,
                                  const DownloadHooks &hooks) {
    return Download(line, request, hooks).run();
}

} // namespace kalvor::ops
