/*
 * Builds, names, creates, checks and appends to sensor data files, each a 512-byte header (magic,
 * device ID, sensor bit, 0xFF fill) followed by whole blocks. Free functions find the Documents
 * folder, build names with a UTC stamp, make the parent folder and create a file under a free
 * numbered name. check_data_file_header parses header bytes into a DataFileHeader, and
 * read_data_file_header opens the file first. SensorDataFile holds one download's file: create or
 * open_for_append must succeed before append_block, each failure lands in m_failure, and
 * m_good_size tracks whole-block bytes so a failed append can be cut back.
 */
#include "device/data_file.h"

#include "device/disk_flush.h"
#include "device/memory_map.h"
#include "proto/frames.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <cerrno>

namespace kalvor {

// open_for_append rebuilds this from a file's own ID and sensor bit and compares all 512 bytes, so
// this layout decides which existing files can be continued.
QByteArray data_file_header(quint32 device_id, quint8 sensor_bit) {
    QByteArray header(kDataFileMagic, kDataFileMagicSize);
    append_u32_le(header, device_id);
    header.append(static_cast<char>(sensor_bit));
    // The magic, ID and sensor bit fill 19 bytes, so 493 bytes of 0xFF bring the header to 512.
    header.append(kDataFileHeaderSize - header.size(), static_cast<char>(0xFF));
    return header;
}

DocumentsFolder find_documents_folder() {
    DocumentsFolder found;
    // Qt gives the root folder when the system names no home folder.
    const QString home = QDir::homePath();
    // An empty or relative home path, or the root itself, leaves the outcome NoHomeFolder with an
    // empty path.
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
    // An unknown sensor number gives no info and an empty suffix, so the name is prefix, ID and
    // time stamp only.
    const SensorInfo *info = sensor_info(sensor);
    return QStringLiteral("KalvorDrevis") + device_id +
           QLatin1String(info ? info->file_suffix : "") + file_time_stamp(utc) +
           QStringLiteral(".bin");
}

QString info_file_name(const QString &device_id, const QDateTime &utc) {
    return QStringLiteral("Info_Drevis") + device_id + QLatin1Char('_') + file_time_stamp(utc) +
           QStringLiteral(".txt");
}

ParentFolder make_parent_folder(const QString &file_path) {
    ParentFolder p;
    p.folder = QFileInfo(file_path).absolutePath();
    const QFileInfo folder_info(p.folder);
    if (folder_info.isDir()) {
        return p;
    }
    if (folder_info.exists()) {
        p.outcome = ParentFolder::Outcome::NotAFolder;
        return p;
    }
    // errno is cleared first so a value from an earlier call is not taken as mkpath's reason; when
    // mkpath sets none, the reason stays empty.
    errno = 0;
    if (QDir().mkpath(p.folder)) {
        return p;
    }
    const int err = errno;
    p.outcome = ParentFolder::Outcome::Failed;
    p.reason = err != 0 ? qt_error_string(err) : QString();
    return p;
}

OpenOutcome create_file_with_free_name(QFile &file, const QString &path, QString *chosen,
                                       QString *reason) {
    // The plain path is tried first, then numbered names n = 2 to kMaxNumberedNames + 1.
    for (int n = 1; n <= kMaxNumberedNames + 1; ++n) {
        const QString candidate = n == 1 ? path : numbered_path(path, n);
        const OpenOutcome outcome = create_new_file(file, candidate, reason);
        // Any outcome but NameTaken ends the search, so a real refusal is reported rather than
        // hidden behind more names; *chosen is written only on Opened.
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
    // The device ID (bytes 14..17) and sensor bit (byte 18) are read before the fill check, so a
    // BadFill result still carries them.
    h.device_id = read_u32_le(head, magic.size());
    h.sensor_bit = static_cast<quint8>(head.at(magic.size() + 4));
    for (int i = magic.size() + 5; i < kDataFileHeaderSize; ++i) {
        if (static_cast<quint8>(head.at(i)) != 0xFF) {
            h.outcome = HeaderCheck::BadFill;
            return h;
        }
    }
    // Every sensor number from SensorAcc to SensorTemp is compared; only downloadable sensors can
    // match, and a later match replaces an earlier one.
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
    // With a block length of 4096 and a file of 10512 bytes: 10000 data bytes, 2 blocks and 1808
    // left over, so PartBlock.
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
    // Only a file that claims 512 bytes but yields fewer is Unreadable; a file that really is
    // shorter goes on to TooShort.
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

// Clears every count, failure and header, so a reused object reports only on the new path.
void SensorDataFile::start_over(const QString &path) {
    close();
    m_path = path;
    m_requested_path = path;
    m_blocks = 0;
    m_good_size = 0;
    m_failure = DataFileFailure();
    m_header = DataFileHeader();
}

// Always returns false so callers can write return fail(...); the path recorded is m_path, which
// is the numbered one once a free name was chosen.
bool SensorDataFile::fail(Fault fault, const QString &reason) {
    m_failure.fault = fault;
    m_failure.path = m_path;
    m_failure.reason = reason;
    return false;
}

bool SensorDataFile::create(const QString &path, const QByteArray &header) {
    start_over(path);
    const ParentFolder folder = make_parent_folder(path);
    if (!folder.ready()) {
        m_failure.folder = folder.folder;
        m_failure.folder_is_file = folder.outcome == ParentFolder::Outcome::NotAFolder;
        return fail(Fault::FolderFailed, folder.reason);
    }
    QString reason;
    // m_path receives the chosen name only on Opened, so a failure records the requested path.
    switch (create_file_with_free_name(m_file, path, &m_path, &reason)) {
    case OpenOutcome::Opened:
        break;
    case OpenOutcome::NameTaken:
        return fail(Fault::NoFreeName);
    default:
        return fail(Fault::CreateFailed, reason);
    }
    if (!write_all(header, &reason)) {
        // A file without its whole header is no data file; it is ours, made just now.
        m_file.close();
        QFile::remove(m_path);
        return fail(Fault::HeaderFailed, reason);
    }
    // The whole-block size starts at the header, which is what append_block cuts back to if the
    // first block fails.
    m_good_size = header.size();
    return true;
}

bool SensorDataFile::open_for_append(const QString &path, const QByteArray &header,
                                     qint64 block_length) {
    start_over(path);
    // Every refusal closes the file first, so a file that does not fit is never left open.
    const auto refuse = [&](Fault fault, const QString &reason = QString()) {
        close();
        return fail(fault, reason);
    };
    QString reason;
    // Unbuffered: nothing waits in a Qt buffer between write_all and its flush to disk.
    const OpenOutcome opened =
        open_regular_file(m_file, path, QIODevice::ReadWrite | QIODevice::Unbuffered, &reason);
    switch (opened) {
    case OpenOutcome::Opened:
        break;
    case OpenOutcome::Link:
        m_header.outcome = HeaderCheck::Link;
        return refuse(Fault::Link);
    case OpenOutcome::NotRegular:
        m_header.outcome = HeaderCheck::NotRegular;
        return refuse(Fault::NotRegular);
    case OpenOutcome::Missing:
        m_header.outcome = HeaderCheck::Missing;
        m_header.reason = reason;
        return refuse(Fault::Missing, reason);
    default:
        m_header.outcome = HeaderCheck::Unreadable;
        m_header.reason = reason;
        return refuse(Fault::OpenFailed, reason);
    }
    m_header = read_header(m_file);
    // A read error keeps the system's reason; every other bad header becomes OtherHeader, with its
    // kind kept in m_header.
    switch (m_header.outcome) {
    case HeaderCheck::Good:
    case HeaderCheck::PartBlock:
        break;
    case HeaderCheck::Unreadable:
        return refuse(Fault::OpenFailed, m_header.reason);
    default:
        return refuse(Fault::OtherHeader);
    }
    // Comparing the rebuilt 512 bytes with the caller's header rejects a file of another logger or
    // sensor.
    if (data_file_header(m_header.device_id, m_header.sensor_bit) != header) {
        return refuse(Fault::OtherHeader);
    }
    const qint64 size = m_header.file_size;
    const qint64 data = size - header.size();
    // The caller's block length is used, and a zero or negative one is refused before the modulo;
    // 8192 data bytes with 4096 give 2 blocks.
    if (block_length <= 0 || data % block_length != 0) {
        m_failure.data_bytes = data;
        m_failure.block_length = block_length;
        return refuse(Fault::PartBlock);
    }
    if (!m_file.seek(size)) {
        return refuse(Fault::OpenFailed, m_file.errorString());
    }
    m_good_size = size;
    m_blocks = static_cast<int>(data / block_length);
    return true;
}

bool SensorDataFile::write_all(const QByteArray &data, QString *reason) {
    qint64 done = 0;
    while (done < data.size()) {
        // write may take fewer bytes than offered; the loop goes on from where it stopped.
        const qint64 n = m_file.write(data.constData() + done, data.size() - done);
        if (n <= 0) {
            // A partial write leaves no error behind; the next attempt reports the reason.
            // None at all (or nothing written) leaves the reason empty.
            *reason = n == 0 ? QString() : m_file.errorString();
            return false;
        }
        done += n;
    }
    // A block counts as written only once flush_to_disk succeeds too.
    return flush_to_disk(m_file, reason);
}

bool SensorDataFile::append_block(const QByteArray &data) {
    if (!m_file.isOpen()) {
        return fail(Fault::NotOpen);
    }
    QString reason;
    if (write_all(data, &reason)) {
        // The counts move only after both write and flush succeed, so they describe the whole
        // blocks written.
        m_good_size += data.size();
        ++m_blocks;
        return true;
    }
    // Keep only whole blocks in the file: cut off what part of this block got written.
    m_failure.part_block_left = !m_file.resize(m_good_size) || !m_file.seek(m_good_size);
    m_failure.blocks_kept = m_blocks;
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
