#include "device/data_file.h"

#include "device/disk_flush.h"
#include "device/memory_map.h"
#include "proto/frames.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <cerrno>

namespace kalvor {

QByteArray data_file_header(quint32 device_id, quint8 sensor_bit) {
    QByteArray header(kDataFileMagic, kDataFileMagicSize);
    append_u32_le(header, device_id);
    header.append(static_cast<char>(sensor_bit));
    header.append(kDataFileHeaderSize - header.size(), static_cast<char>(0xFF));
    return header;
}

DocumentsFolder find_documents_folder() {
    DocumentsFolder found;
    // Qt gives the root folder when the system names no home folder.
    const QString home = QDir::homePath();
    if (home.isEmpty() || QDir::isRelativePath(home) || QDir(home).isRoot()) {
        return found;
    }
    found.outcome = DocumentsFolder::Outcome::Found;
    found.path = home + QStringLiteral("/Documents");
    return found;
}

QString documents_folder() {
    return find_documents_folder().path;
}

QString documents_path(const QString &file_name) {
    const QString folder = documents_folder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + file_name;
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

OpenOutcome create_file_with_free_name(QFile &file, const QString &path, QString *chosen,
                                       QString *reason) {
    for (int n = 1; n <= kMaxNumberedNames + 1; ++n) {
        const QString candidate = n == 1 ? path : numbered_path(path, n);
        const OpenOutcome outcome = create_new_file(file, candidate, reason);
        if (outcome != OpenOutcome::NameTaken) {
            if (outcome == OpenOutcome::Opened && chosen) {
                *chosen = candidate;
            }
            return outcome;
        }
    }
    return OpenOutcome::NameTaken;
}

DataFileHeader check_data_file_header(const QByteArray &head, qint64 file_size) {
    DataFileHeader h;
    h.file_size = file_size;
    const QByteArray magic = QByteArray::fromRawData(kDataFileMagic, kDataFileMagicSize);
    if (file_size < kDataFileHeaderSize || head.size() < kDataFileHeaderSize) {
        h.outcome = HeaderCheck::TooShort;
        return h;
    }
    if (!head.startsWith(magic)) {
        h.outcome = HeaderCheck::NotDataFile;
        return h;
    }
    h.device_id = read_u32_le(head, magic.size());
    h.sensor_bit = static_cast<quint8>(head.at(magic.size() + 4));
    for (int i = magic.size() + 5; i < kDataFileHeaderSize; ++i) {
        if (static_cast<quint8>(head.at(i)) != 0xFF) {
            h.outcome = HeaderCheck::BadFill;
            return h;
        }
    }
    for (int n = SensorAcc; n <= SensorTemp; ++n) {
        const SensorInfo *s = sensor_info(n);
        if (s->bit == h.sensor_bit && downloadable(*s)) {
            h.sensor = s;
        }
    }
    if (h.sensor == nullptr) {
        h.outcome = HeaderCheck::UnknownSensor;
        return h;
    }
    const qint64 block = h.sensor->area.block_length;
    h.data_bytes = file_size - kDataFileHeaderSize;
    h.blocks = h.data_bytes / block;
    h.part_block = h.data_bytes % block;
    h.outcome = h.part_block == 0 ? HeaderCheck::Good : HeaderCheck::PartBlock;
    return h;
}

namespace {

// Reads the header of a file opened at its start.
DataFileHeader read_header(QFile &file) {
    const qint64 size = file.size();
    const QByteArray head = file.read(kDataFileHeaderSize);
    if (head.size() < kDataFileHeaderSize && size >= kDataFileHeaderSize) {
        DataFileHeader h;
        h.outcome = HeaderCheck::Unreadable;
        h.file_size = size;
        h.reason = file.errorString();
        return h;
    }
    return check_data_file_header(head, size);
}

HeaderCheck header_check_of(OpenOutcome outcome) {
    switch (outcome) {
    case OpenOutcome::Missing:
        return HeaderCheck::Missing;
    case OpenOutcome::Link:
        return HeaderCheck::Link;
    case OpenOutcome::NotRegular:
        return HeaderCheck::NotRegular;
    default:
        return HeaderCheck::Unreadable;
    }
}

} // namespace

DataFileHeader read_data_file_header(const QString &path) {
    QFile file;
    QString reason;
    const OpenOutcome opened = open_regular_file(file, path, QIODevice::ReadOnly, &reason);
    if (opened != OpenOutcome::Opened) {
        DataFileHeader h;
        h.outcome = header_check_of(opened);
        h.reason = reason;
        return h;
    }
    return read_header(file);
}

SensorDataFile::~SensorDataFile() {
    close();
}

void SensorDataFile::start_over(const QString &path) {
    close();
    m_path = path;
    m_requested_path = path;
    m_blocks = 0;
    m_good_size = 0;
    m_fault = Fault::None;
    m_fault_reason.clear();
    m_header = DataFileHeader();
}

bool SensorDataFile::fail(Fault fault, const QString &reason) {
    m_fault = fault;
    m_fault_reason = reason;
    return false;
}

bool SensorDataFile::create(const QString &path, const QByteArray &header, QString *error) {
    start_over(path);
    const auto fail = [&](Fault fault, const QString &reason) {
        if (error) {
            *error = QStringLiteral("Cannot create the data file %1: %2.\nCheck that the folder "
                                    "exists and can be written to, then start the download again.")
                         .arg(native_path(), reason);
        }
        return this->fail(fault, reason);
    };

    QString reason;
    if (!ensure_parent_folder(path, &reason)) {
        return fail(Fault::FolderFailed, reason);
    }
    switch (create_file_with_free_name(m_file, path, &m_path, &reason)) {
    case OpenOutcome::Opened:
        break;
    case OpenOutcome::NameTaken:
        return fail(Fault::NoFreeName,
                    QStringLiteral("that name and the numbered names up to %1 are taken")
                        .arg(QDir::toNativeSeparators(numbered_path(path, kMaxNumberedNames + 1))));
    default:
        return fail(Fault::CreateFailed, reason);
    }
    if (!write_all(header, &reason)) {
        // A file without its whole header is no data file; it is ours, made just now.
        m_file.close();
        QFile::remove(m_path);
        return fail(Fault::WriteFailed, reason);
    }
    m_good_size = header.size();
    return true;
}

bool SensorDataFile::open_for_append(const QString &path, const QByteArray &header,
                                     qint64 block_length, QString *error) {
    start_over(path);
    // `text` says what does not fit; `system` is the system's reason where there is one.
    const auto fail = [&](Fault fault, const QString &text, const QString &system = QString()) {
        if (error) {
            *error =
                QStringLiteral("Cannot continue the data file %1: %2.").arg(native_path(), text);
        }
        close();
        return this->fail(fault, system);
    };
    const auto not_this_header = [&] {
        return fail(Fault::OtherHeader,
                    QStringLiteral("its header is not that of this logger and sensor; continue "
                                   "a file only on the logger it came from"));
    };
    QString reason;
    const OpenOutcome opened =
        open_regular_file(m_file, path, QIODevice::ReadWrite | QIODevice::Unbuffered, &reason);
    switch (opened) {
    case OpenOutcome::Opened:
        break;
    case OpenOutcome::Link:
        m_header.outcome = HeaderCheck::Link;
        return fail(Fault::Link, QStringLiteral("it is a symbolic link, which is not followed; "
                                                "give the path of the file itself"));
    case OpenOutcome::NotRegular:
        m_header.outcome = HeaderCheck::NotRegular;
        return fail(Fault::NotRegular,
                    QStringLiteral("it is not a regular file (a folder, a named pipe or a "
                                   "device); give the path of a data file"));
    case OpenOutcome::Missing:
        m_header.outcome = HeaderCheck::Missing;
        m_header.reason = reason;
        return fail(Fault::Missing, reason, reason);
    default:
        m_header.outcome = HeaderCheck::Unreadable;
        m_header.reason = reason;
        return fail(Fault::OpenFailed, reason, reason);
    }
    m_header = read_header(m_file);
    switch (m_header.outcome) {
    case HeaderCheck::Good:
    case HeaderCheck::PartBlock:
        break;
    case HeaderCheck::Unreadable:
        return fail(Fault::OpenFailed, m_header.reason, m_header.reason);
    default:
        return not_this_header();
    }
    if (data_file_header(m_header.device_id, m_header.sensor_bit) != header) {
        return not_this_header();
    }
    const qint64 size = m_header.file_size;
    const qint64 data = size - header.size();
    if (block_length <= 0 || data % block_length != 0) {
        return fail(Fault::PartBlock,
                    QStringLiteral("it ends in part of a block (%1 bytes after the header, "
                                   "blocks of %2); download the data into a new file")
                        .arg(data)
                        .arg(block_length));
    }
    if (!m_file.seek(size)) {
        const QString why = m_file.errorString();
        return fail(Fault::OpenFailed, why, why);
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
        return fail(Fault::NotOpen, QString());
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
    return fail(Fault::WriteFailed, reason);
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
