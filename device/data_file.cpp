#include "device/data_file.h"

#include "device/disk_flush.h"
#include "device/memory_map.h"
#include "link/frames.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <cerrno>

namespace kalvor {

QByteArray data_file_header(quint32 device_id, quint8 sensor_bit) {
    QByteArray header("KALVOR LOGGER ");
    append_u32_le(header, device_id);
    header.append(static_cast<char>(sensor_bit));
    header.append(kDataFileHeaderSize - header.size(), static_cast<char>(0xFF));
    return header;
}

QString documents_folder() {
    return QDir::homePath() + QStringLiteral("/Documents");
}

QString documents_path(const QString &file_name) {
    return documents_folder() + QLatin1Char('/') + file_name;
}

QString file_time_stamp(const QDateTime &utc) {
    // The C locale: ASCII digits whatever the user's locale.
    return QLocale::c().toString(utc.toUTC(), QStringLiteral("yyyyMMddhhmmss"));
}

QString data_file_name(const QString &device_id, int sensor, const QDateTime &utc) {
    const SensorInfo *info = sensor_info(sensor);
    return QStringLiteral("KalvorDrevis") + device_id +
           QLatin1String(info ? info->file_suffix : "") + file_time_stamp(utc) +
           QStringLiteral(".bin");
}

QString info_file_name(const QString &device_id, const QDateTime &utc) {
    return QStringLiteral("Info_Drevis") + device_id + QLatin1Char('_') + file_time_stamp(utc) +
           QStringLiteral(".txt");
}

bool ensure_parent_folder(const QString &file_path, QString *reason) {
    const QString folder = QFileInfo(file_path).absolutePath();
    const QFileInfo folder_info(folder);
    if (folder_info.isDir()) {
        return true;
    }
    if (folder_info.exists()) {
        if (reason) {
            *reason =
                QStringLiteral("%1 is a file, not a folder").arg(QDir::toNativeSeparators(folder));
        }
        return false;
    }
    errno = 0;
    if (QDir().mkpath(folder)) {
        return true;
    }
    const int err = errno;
    if (reason) {
        *reason = QStringLiteral("the folder %1 could not be created (%2)")
                      .arg(QDir::toNativeSeparators(folder),
                           err != 0 ? qt_error_string(err) : QStringLiteral("unknown error"));
    }
    return false;
}

SensorDataFile::~SensorDataFile() {
    close();
}

void SensorDataFile::start_over(const QString &path) {
    close();
    m_path = path;
    m_blocks = 0;
    m_good_size = 0;
}

bool SensorDataFile::create(const QString &path, const QByteArray &header, QString *error) {
    start_over(path);
    const auto fail = [&](const QString &reason) {
        if (error) {
            *error = QStringLiteral("Cannot create the data file %1: %2.\nCheck that the folder "
                                    "exists and can be written to, then start the download again.")
                         .arg(native_path(), reason);
        }
        return false;
    };

    QString reason;
    if (!ensure_parent_folder(path, &reason)) {
        return fail(reason);
    }
    m_file.setFileName(path);
    // Unbuffered: every write goes straight to the system, so a refused write shows at once.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        return fail(m_file.errorString());
    }
    if (!write_all(header, &reason)) {
        m_file.remove(); // a file without its whole header is no data file
        return fail(reason);
    }
    m_good_size = header.size();
    return true;
}

bool SensorDataFile::open_for_append(const QString &path, const QByteArray &header,
                                     qint64 block_length, QString *error) {
    start_over(path);
    const auto fail = [&](const QString &reason) {
        if (error) {
            *error =
                QStringLiteral("Cannot continue the data file %1: %2.").arg(native_path(), reason);
        }
        close();
        return false;
    };
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        return fail(m_file.errorString());
    }
    const qint64 size = m_file.size();
    if (size < header.size() || m_file.read(header.size()) != header) {
        return fail(QStringLiteral("its header is not that of this logger and sensor; continue "
                                   "a file only on the logger it came from"));
    }
    const qint64 data = size - header.size();
    if (block_length <= 0 || data % block_length != 0) {
        return fail(QStringLiteral("it ends in part of a block (%1 bytes after the header, "
                                   "blocks of %2); download the data into a new file")
                        .arg(data)
                        .arg(block_length));
    }
    if (!m_file.seek(size)) {
        return fail(m_file.errorString());
    }
    m_good_size = size;
    m_blocks = static_cast<int>(data / block_length);
    return true;
}

bool SensorDataFile::write_all(const QByteArray &data, QString *reason) {
    qint64 done = 0;
    while (done < data.size()) {
        const qint64 n = m_file.write(data.constData() + done, data.size() - done);
        if (n <= 0) {
            // A partial write leaves no error behind; the next attempt reports the reason.
            *reason = m_file.errorString();
            if (reason->isEmpty() || n == 0) {
                *reason = QStringLiteral("nothing more could be written");
            }
            return false;
        }
        done += n;
    }
    return flush_to_disk(m_file, reason);
}

bool SensorDataFile::append_block(const QByteArray &data, QString *error) {
    if (!m_file.isOpen()) {
        if (error) {
            *error = QStringLiteral("The data file %1 is not open; start the download again.")
                         .arg(native_path());
        }
        return false;
    }
    QString reason;
    if (write_all(data, &reason)) {
        m_good_size += data.size();
        ++m_blocks;
        return true;
    }
    // Keep only whole blocks in the file: cut off what part of this block got written.
    QString cut;
    if (!m_file.resize(m_good_size) || !m_file.seek(m_good_size)) {
        cut = QStringLiteral(" The end of the file may hold part of the failed block.");
    }
    if (error) {
        *error = QStringLiteral("Writing block data to %1 failed: %2. %3 whole block(s) were "
                                "saved.%4\nFree some disk space or choose another disk, then "
                                "download the remaining blocks again.")
                     .arg(native_path(), reason, QString::number(m_blocks), cut);
    }
    return false;
}

void SensorDataFile::close() {
    if (m_file.isOpen()) {
        m_file.close();
    }
}

QString SensorDataFile::native_path() const {
    return QDir::toNativeSeparators(m_path);
}

} // namespace kalvor
