#include "ops/block_download.h"

#include "bytes/crc16.h"
#include "device/data_file.h"
#include "device/memory_map.h"
#include "link/serial_link.h"
#include "ops/download_messages.h"
#include "proto/diagnostics.h"
#include "proto/frames.h"

#include <QDir>
#include <QSerialPort>
#include <algorithm>
#include <chrono>
#include <thread>

namespace kalvor {

namespace {

constexpr char kClear[] = "!!CLEAR!!";
constexpr int kSpinUs = 300;

using Steady = std::chrono::steady_clock;

struct Session {
    QSerialPort &port;
    const DownloadHooks &hooks;
    LinkStatus link;
    // The moment the next fixed wait is measured from: the later of the previous wait's
    // end and the arrival of the last reply.
    Steady::time_point anchor = Steady::now();

    void log(const QString &item) const {
        if (hooks.log) {
            hooks.log(item);
        }
    }
    void wait(int ms) {
        if (hooks.sleep) {
            hooks.sleep(ms);
            return;
        }
        const Steady::time_point deadline = anchor + std::chrono::milliseconds(ms);
        // A sleep overshoots by a fraction of a millisecond; the last moments are yielded
        // away instead, so that the wait ends on time and never early.
        const Steady::time_point coarse = deadline - std::chrono::microseconds(kSpinUs);
        if (Steady::now() < coarse) {
            std::this_thread::sleep_until(coarse);
        }
        while (Steady::now() < deadline) {
            std::this_thread::yield();
        }
        anchor = deadline;
    }
    void replied() { anchor = std::max(anchor, Steady::now()); }
    bool stop_requested() const { return hooks.stop && hooks.stop->load(); }
    QByteArray read(int nbytes) {
        const QByteArray bytes = serial_read(port, nbytes, &link);
        replied();
        diag_line(hex_bytes(bytes));
        return bytes;
    }
    void write(const QByteArray &bytes) { serial_write(port, bytes, &link); }
    // Input thrown away between exchanges; a diagnostic line only when there was some.
    void drop_input(int quiet_ms, bool *quiet = nullptr) {
        const QByteArray dropped =
            drain_input(port, quiet_ms, kDrainMaxMs, &link, quiet, hooks.stop);
        replied();
        if (!dropped.isEmpty()) {
            diag_line(QStringLiteral("discarded %1 byte(s): %2")
                          .arg(dropped.size())
                          .arg(hex_bytes(dropped)));
        }
    }
};

// What went wrong with one attempt at a block.
enum class BlockFault { None, Crc, Incomplete, PortLost };

} // namespace

DownloadResult run_block_download(QSerialPort &port, const DownloadRequest &request,
                                  const DownloadHooks &hooks) {
    DownloadResult result;
    Session s{port, hooks, {}};
    const SensorInfo *sensor = sensor_info(request.sensor);
    // The pressure sensor has an area but no file name and no messages: it is not offered.
    if (sensor == nullptr || msg_start(request.sensor, 1).isEmpty()) {
        s.log(QStringLiteral("Sensor %1 cannot be downloaded.\n").arg(request.sensor));
        result.failed = true;
        return result;
    }
    const SensorArea &area = sensor->area;
    const quint32 start_block = request.start_block < 1 ? 1 : request.start_block;
    const int attempts = std::max(1, request.block_attempts);
    ProgressEstimator progress(hooks.clock_ms, 8, hooks.progress_interval_ms);

    // The file exists, with its header, before anything is sent to the logger.
    bool id_ok = false;
    const quint32 device_id = request.device_id.toUInt(&id_ok);
    const QByteArray header = data_file_header(id_ok ? device_id : 0, sensor->bit);
    const QString folder = request.folder.isEmpty() ? documents_folder() : request.folder;
    const QString path = folder + QLatin1Char('/') +
                         data_file_name(request.device_id, request.sensor, request.created_utc);
    SensorDataFile file;
    QString error;
    const bool opened =
        request.resume_path.isEmpty()
            ? file.create(path, header, &error)
            : file.open_for_append(request.resume_path, header, area.block_length, &error);
    if (!opened) {
        s.log(error + QLatin1Char('\n'));
        result.failed = true;
        return result;
    }
    result.file_created = true;
    result.native_path = file.native_path();
    const int blocks_before = file.blocks_written();
    const auto finish = [&] {
        file.close();
        result.blocks_saved = file.blocks_written() - blocks_before;
        result.file_bytes = file.bytes_written();
        result.port_lost = s.link.port_lost;
        result.port_lost_reason = s.link.reason;
        if (result.failed) {
            result.next_block = start_block + static_cast<quint32>(result.blocks_saved);
        }
        if (hooks.progress && result.block_count > 0) {
            progress.set_finished();
            hooks.progress(progress.snapshot());
        }
        return result;
    };

    quint32 address = block_address(area, start_block);
    s.log(QLatin1String(kClear));
    s.log(msg_start(request.sensor, static_cast<int>(start_block)));
    s.log(msg_fetching(request.sensor));
    s.wait(10);

    // The rest of an earlier reply may still be on its way (a failed block on a slow
    // line): wait until the line is quiet, so that it cannot be taken for the count.
    bool quiet = false;
    const QByteArray discarded =
        drain_input(port, kDrainQuietMs, kDrainMaxMs, &s.link, &quiet, hooks.stop);
    s.replied();
    diag_line(
        QStringLiteral("discarded %1 byte(s): %2").arg(discarded.size()).arg(hex_bytes(discarded)));

    quint32 count = 0;
    bool count_ok = false;
    const quint32 capacity = area_block_capacity(request.sensor);
    if (quiet && !s.stop_requested()) {
        s.write(read_handshake(2));
        s.read(kAckSize);
        s.write(command_frame(factory_parameter_payload(sensor->block_count_id)));
        s.read(kReplyHeaderSize);
        const QByteArray count_reply = s.read(kBlockCountReplySize);
        count = count_reply.size() >= kBlockCountReplySize
                    ? block_count_from_reply(count_reply, &count_ok)
                    : 0;
    }
    if (s.stop_requested() && !count_ok) {
        result.failed = true;
        result.stopped = true;
        s.log(QStringLiteral("Download stopped by the user after 0 saved block(s).\n"));
    } else if (!count_ok) {
        result.failed = true;
        if (s.link.port_lost) {
            s.log(QStringLiteral("The connection to the logger was lost.\n"));
        } else if (!quiet) {
            s.log(QStringLiteral("The logger kept sending for %1 s before the block count was "
                                 "asked for. Wait until it is quiet, then start the download "
                                 "again.\n")
                      .arg(kDrainMaxMs / 1000));
        } else {
            s.log(QStringLiteral("The logger did not report its block count.\n"));
        }
    } else if (count > capacity) {
        // A misaligned reply: requesting its "blocks" would address memory outside the area.
        result.failed = true;
        s.log(QStringLiteral("The logger reported %1 saved blocks, more than this sensor's area "
                             "can hold (%2): that reply is not a block count. Start the "
                             "download again.\n")
                  .arg(count)
                  .arg(capacity));
    } else {
        result.block_count = count;
        s.log(msg_count(request.sensor, count));
        if (count == 0) {
            return finish();
        }
        progress.begin(request.sensor, start_block, count, area.block_length, file.bytes_written());
        if (hooks.progress && progress.due()) {
            hooks.progress(progress.snapshot());
        }
        s.wait(10);
        const int reply_size = static_cast<int>(area.block_length) + 2;
        const int data_length = static_cast<int>(area.block_length);
        for (quint32 b = start_block; b <= count; ++b) {
            if (s.stop_requested()) {
                result.stopped = true;
                result.failed = true;
                s.log(QStringLiteral("Download stopped by the user after %1 saved block(s).\n")
                          .arg(file.blocks_written()));
                break;
            }
            if (hooks.block_in_progress) {
                hooks.block_in_progress->store(b);
            }
            s.log(QLatin1String(kClear));
            s.log(msg_loading(request.sensor, b, count));
            BlockFault fault = BlockFault::None;
            bool stopped_in_retry = false;
            QByteArray reply;
            for (int attempt = 1; attempt <= attempts; ++attempt) {
                if (attempt > 1) {
                    // The rest of the failed reply goes first; then ask again.
                    s.drop_input(kRetryQuietMs);
                    if (s.stop_requested()) {
                        stopped_in_retry = true;
                        break;
                    }
                }
                s.wait(10);
                // A reply the logger repeated, or one that came late, is not the answer
                // to the handshake that follows.
                s.drop_input(0);
                s.write(block_read_handshake(address, area.data_type));
                s.read(kAckSize);
                s.read(kBlockPreambleSize);
                reply = s.read(reply_size);

                const quint16 computed = crc16(&reply, 0, data_length);
                QByteArray computed_bytes;
                append_u16_le(computed_bytes, computed);
                const QByteArray received_crc = reply.size() >= 2 ? reply.right(2) : QByteArray();
                diag_line(QStringLiteral("crc check:"));
                diag_line(hex_bytes(computed_bytes));
                diag_line(hex_bytes(received_crc));

                // A reply cut short fails like a CRC error, whatever its last two bytes are.
                if (s.link.port_lost) {
                    fault = BlockFault::PortLost;
                } else if (reply.size() < reply_size) {
                    fault = BlockFault::Incomplete;
                } else if (received_crc != computed_bytes) {
                    fault = BlockFault::Crc;
                } else {
                    fault = BlockFault::None;
                }
                if (fault == BlockFault::None || fault == BlockFault::PortLost ||
                    attempt == attempts) {
                    break;
                }
                ++result.retries;
                const QString what = fault == BlockFault::Crc
                                         ? QStringLiteral("CRC error")
                                         : QStringLiteral("arrived incomplete, %1 of %2 bytes")
                                               .arg(reply.size())
                                               .arg(reply_size);
                s.log(QStringLiteral("Block %1/%2 failed (%3); asking for it again, attempt %4 "
                                     "of %5.\n")
                          .arg(b)
                          .arg(count)
                          .arg(what)
                          .arg(attempt + 1)
                          .arg(attempts));
            }
            if (stopped_in_retry && !s.link.port_lost) {
                // Stopped while the block was being asked for again.
                result.stopped = true;
                result.failed = true;
                s.log(QStringLiteral("Download stopped by the user after %1 saved block(s).\n")
                          .arg(file.blocks_written()));
                break;
            }
            if (fault == BlockFault::PortLost) {
                result.failed = true;
                s.log(QStringLiteral("The connection to the logger was lost during block "
                                     "%1/%2.\n")
                          .arg(b)
                          .arg(count));
                break;
            }
            if (fault != BlockFault::None) {
                result.failed = true;
                if (fault == BlockFault::Incomplete) {
                    s.log(QStringLiteral("Block %1/%2 arrived incomplete (%3 of %4 bytes)\n")
                              .arg(b)
                              .arg(count)
                              .arg(reply.size())
                              .arg(reply_size));
                }
                s.log(msg_crc_error(b, count));
                break;
            }
            s.wait(10);
            if (!file.append_block(reply.left(data_length), &error)) {
                result.failed = true;
                s.log(error + QLatin1Char('\n'));
                s.log(QStringLiteral("%1 block(s) saved.\n").arg(file.blocks_written()));
                break;
            }
            progress.block_saved();
            if (hooks.progress && progress.due()) {
                hooks.progress(progress.snapshot());
            }
            s.wait(10);
            s.read(kClosingSize);
            s.wait(100);
            address += area.sectors_per_block;
        }
    }

    s.log(result.failed ? msg_end_errors(request.sensor) : msg_end_ok(request.sensor));
    s.log(msg_binary_path(result.native_path));
    return finish();
}

} // namespace kalvor
