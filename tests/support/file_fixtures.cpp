/*
 * File helpers for tests: the Documents folder under the home folder, whole-file reads, the exact
 * bytes a sensor download from the emulator should produce, and the sector addresses of the block
 * reads the emulator received.
 */
#include "file_fixtures.h"

#include "device/data_file.h"
#include "device/memory_map.h"
#include "proto/frames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString documents() {
    return QDir::homePath() + QStringLiteral("/Documents");
}

void remove_documents() {
    const QFileInfo info(documents());
    if (info.isDir()) {
        QDir(documents()).removeRecursively();
    } else if (info.exists()) {
        QFile::remove(documents());
    }
}

QByteArray read_file(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An unknown sensor gives no info, so 0 goes to the header. Blocks are appended inclusively: first
// 2 and last 4 give the header plus blocks 2, 3 and 4, and first above last gives only the header.
QByteArray expected_data_file(int sensor, quint32 first, quint32 last, quint32 device_id) {
    const kalvor::SensorInfo *info = kalvor::sensor_info(sensor);
    QByteArray out = kalvor::data_file_header(device_id, info != nullptr ? info->bit : 0);
    for (quint32 b = first; b <= last; ++b) {
        out += kalvor::sim::LoggerEmulator::block_data(sensor, b);
    }
    return out;
}

QList<quint32> block_reads(const kalvor::sim::LoggerEmulator &logger) {
    QList<quint32> sectors;
    for (const QByteArray &f : logger.received_frames()) {
        // Only frames exactly the handshake size whose first byte is the block-read opcode count.
        // The sector is the little-endian 32-bit value right after that byte.
        if (f.size() == kalvor::kHandshakeSize &&
            static_cast<quint8>(f.at(0)) == kalvor::OpBlockReadHandshake) {
            sectors << kalvor::read_u32_le(f, 1);
        }
    }
    return sectors;
}
