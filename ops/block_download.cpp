#include "ops/block_download.h"

#include "bytes/crc16.h"
#include "device/data_file.h"
#include "device/memory_map.h"
#include "link/diagnostics.h"
#include "link/frames.h"
#include "link/serial_link.h"

#include <QDir>
#include <QSerialPort>
#include <QThread>

namespace kalvor {

namespace {

constexpr char kClear[] = "!!CLEAR!!";

struct Session {
    QSerialPort &port;
    const DownloadHooks &hooks;
    LinkStatus link;

    void log(const QString &item) const {
        if (hooks.log) {
            hooks.log(item);
        }
    }
    void sleep(int ms) const {
        if (hooks.sleep) {
            hooks.sleep(ms);
        } else {
            QThread::msleep(static_cast<unsigned long>(ms));
        }
    }
    bool stop_requested() const { return hooks.stop && hooks.stop->load(); }
    QByteArray read(int nbytes) {
        const QByteArray bytes = serial_read(port, nbytes, &link);
        diag_line(hex_bytes(bytes));
        return bytes;
    }
    void write(const QByteArray &bytes) { serial_write(port, bytes, &link); }
};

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

    // The file exists, with its header, before anything is sent to the logger.
    bool id_ok = false;
    const quint32 device_id = request.device_id.toUInt(&id_ok);
    const QByteArray header = data_file_header(id_ok ? device_id : 0, sensor->bit);
    const QString folder = request.folder.isEmpty() ? documents_folder() : request.folder;
    const QString path = folder + QLatin1Char('/') +
                         data_file_name(request.device_id, request.sensor, request.created_utc);
    SensorDataFile file;
    QString error;
    if (!file.create(path, header, &error)) {
        s.log(error + QLatin1Char('\n'));
        result.failed = true;
        return result;
    }
    result.file_created = true;
    result.native_path = file.native_path();

    quint32 address = block_address(area, start_block);
    s.log(QLatin1String(kClear));
    s.log(msg_start(request.sensor, static_cast<int>(start_block)));
    s.log(msg_fetching(request.sensor));
    s.sleep(10);

    discard_pending_input(port, &s.link);
    s.write(read_handshake(2));
    s.read(kAckSize);
    s.write(command_frame(factory_parameter_payload(sensor->block_count_id)));
    s.read(kReplyHeaderSize);
    const QByteArray count_reply = s.read(kBlockCountReplySize);

    bool count_ok = false;
    const quint32 count = count_reply.size() >= kBlockCountReplySize
                              ? block_count_from_reply(count_reply, &count_ok)
                              : 0;
    if (!count_ok) {
        result.failed = true;
        if (s.link.port_lost) {
            s.log(QStringLiteral("The connection to the logger was lost.\n"));
        } else {
            s.log(QStringLiteral("The logger did not report its block count.\n"));
        }
    } else {
        result.block_count = count;
        s.log(msg_count(request.sensor, count));
        if (count == 0) {
            file.close();
            result.port_lost = s.link.port_lost;
            result.port_lost_reason = s.link.reason;
            return result;
        }
        s.sleep(10);
        const int reply_size = static_cast<int>(area.block_length) + 2;
        for (quint32 b = start_block; b <= count; ++b) {
            if (s.stop_requested()) {
                result.stopped = true;
                result.failed = true;
                s.log(QStringLiteral("Download stopped by the user after %1 saved block(s).\n")
                          .arg(file.blocks_written()));
                break;
            }
            s.log(QLatin1String(kClear));
            s.log(msg_loading(request.sensor, b, count));
            s.sleep(10);
            s.write(block_read_handshake(address, area.data_type));
            s.read(kAckSize);
            s.read(kBlockPreambleSize);
            const QByteArray reply = s.read(reply_size);

            const int data_length = static_cast<int>(area.block_length);
            const quint16 computed = crc16(&reply, 0, data_length);
            QByteArray computed_bytes;
            append_u16_le(computed_bytes, computed);
            const QByteArray received_crc = reply.size() >= 2 ? reply.right(2) : QByteArray();
            diag_line(QStringLiteral("crc check:"));
            diag_line(hex_bytes(computed_bytes));
            diag_line(hex_bytes(received_crc));

            // A reply cut short fails like a CRC error, whatever its last two bytes are.
            const bool good = reply.size() == reply_size && received_crc == computed_bytes;
            if (!good) {
                result.failed = true;
                if (s.link.port_lost) {
                    s.log(QStringLiteral("The connection to the logger was lost during block "
                                         "%1/%2.\n")
                              .arg(b)
                              .arg(count));
                } else {
                    s.log(msg_crc_error(b, count));
                }
                break;
            }
            s.sleep(10);
            if (!file.append_block(reply.left(data_length), &error)) {
                result.failed = true;
                s.log(error + QLatin1Char('\n'));
                s.log(QStringLiteral("%1 block(s) saved.\n").arg(file.blocks_written()));
                break;
            }
            s.sleep(10);
            s.read(kClosingSize);
            s.sleep(100);
            address += area.sectors_per_block;
        }
    }

    s.log(result.failed ? msg_end_errors(request.sensor) : msg_end_ok(request.sensor));
    s.log(msg_binary_path(result.native_path));
    file.close();
    result.blocks_saved = file.blocks_written();
    result.port_lost = s.link.port_lost;
    result.port_lost_reason = s.link.reason;
    return result;
}

} // namespace kalvor
