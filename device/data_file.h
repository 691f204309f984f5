#pragma once

#include "device/file_open.h"
#include "device/memory_map.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QtGlobal>

// The sensor data file: a 512-byte header followed by the data of every verified block.
namespace kalvor {

constexpr int kDataFileHeaderSize = 512;
// The first 14 bytes of every data file.
constexpr char kDataFileMagic[] = "KALVOR LOGGER ";
constexpr int kDataFileMagicSize = sizeof(kDataFileMagic) - 1;

// "KALVOR LOGGER " (14 bytes), device ID as 32-bit little-endian, the sensor bit,
// then 0xFF up to byte 511.
QByteArray data_file_header(quint32 device_id, quint8 sensor_bit);

// The current user's Documents folder, found from the home folder (QDir::homePath()). The
// home folder is unknown when the system names none (HOME unset or empty on POSIX, where
// Qt then gives the root folder) or names the root folder itself: then there is no
// Documents folder, rather than one at the root of the disk.
struct DocumentsFolder {
    enum class Outcome { Found, NoHomeFolder };
    Outcome outcome = Outcome::NoHomeFolder;
    QString path; // '/' separated; empty on NoHomeFolder
    bool found() const { return outcome == Outcome::Found; }
};
DocumentsFolder find_documents_folder();

// The Documents folder's path as find_documents_folder() gives it: empty when the home
// folder is unknown, so that a caller never joins a name to the root folder.
QString documents_folder();

// A file in the Documents folder, '/' separated (QDir::toNativeSeparators for showing it);
// empty when the home folder is unknown.
QString documents_path(const QString &file_name);

// YYYYMMDDhhmmss of the given instant in UTC, in ASCII digits whatever the locale.
QString file_time_stamp(const QDateTime &utc);

// KalvorDrevis1234_Acc_Data_20240131235959.bin. The suffix is the sensor's file suffix
// (empty for the pressure sensor and for unknown numbers).
QString data_file_name(const QString &device_id, int sensor, const QDateTime &utc);

// Info_Drevis1234_20240131235959.txt
QString info_file_name(const QString &device_id, const QDateTime &utc);

// Whether the folder that should hold a file is there, made when it was missing.
struct ParentFolder {
    enum class Outcome { Ready, NotAFolder, Failed };
    Outcome outcome = Outcome::Ready;
    QString folder; // the folder, '/' separated
    QString reason; // Failed: the system's reason; empty when it gave none
    bool ready() const { return outcome == Outcome::Ready; }
};
// Creates the folder that should hold `file_path` when it is missing. NotAFolder: something
// that is no folder has its name.
ParentFolder make_parent_folder(const QString &file_path);

// Creates a new file at `path` or, when something already has that name, at the first
// free numbered name (numbered_path, n = 2, 3, ...), and opens `file` on it for unbuffered
// writing. Never writes into an existing file and never follows a link. *chosen gets the
// path created. NameTaken: the name and every numbered name are taken; Failed: the system
// refused, with its reason in *reason.
OpenOutcome create_file_with_free_name(QFile &file, const QString &path, QString *chosen,
                                       QString *reason);

// What the first bytes of a data file say of it.
enum class HeaderCheck {
    Good,          // the tool's header, a sensor with a data file, whole blocks behind it
    Missing,       // the file could not be opened or read: nothing has the name
    Link,          //   a symbolic link (not followed)
    NotRegular,    //   a folder, a named pipe, a device
    Unreadable,    //   the system refused (reason)
    TooShort,      // fewer than 512 bytes
    NotDataFile,   // bytes 0..13 are not "KALVOR LOGGER "
    BadFill,       // bytes 19..511 are not all 0xFF
    UnknownSensor, // byte 18 is no sensor bit of a sensor with a data file
    PartBlock,     // the bytes after the header are not a whole number of blocks
};

// The facts of a data file's header. The device ID and the sensor bit are read whenever
// the first 14 bytes are right (from BadFill on); the sensor, its block length and the
// block count once the sensor bit is known (PartBlock and Good).
struct DataFileHeader {
    HeaderCheck outcome = HeaderCheck::Unreadable;
    QString reason; // the system's reason when the file could not be opened or read
    qint64 file_size = 0;
    quint32 device_id = 0;
    quint8 sensor_bit = 0;
    const SensorInfo *sensor = nullptr;
    qint64 data_bytes = 0; // bytes after the header
    qint64 blocks = 0;     // whole blocks after the header
    qint64 part_block = 0; // bytes of a last, incomplete block
    bool good() const { return outcome == HeaderCheck::Good; }
};

// Checks the first bytes of a data file (at least the 512 of the header when the file has
// them) of a file of `file_size` bytes.
DataFileHeader check_data_file_header(const QByteArray &head, qint64 file_size);

// Opens the regular file `path` (no link followed, no pipe waited on), reads its header
// and checks it.
DataFileHeader read_data_file_header(const QString &path);

// Why a sensor data file could not be created, continued or written. kalvor-cli keeps a line
// for each, in this order.
enum class DataFileFault {
    None,
    NoHomeFolder, // the home folder is unknown: no Documents folder to create the file in
    FolderFailed, // creating: the folder could not be made (folder, reason or folder_is_file)
    NoFreeName,   // creating: the name and every numbered name are taken
    CreateFailed, // creating: the system refused to create the file (reason)
    HeaderFailed, // creating: the header could not be written (reason); the file is removed
    WriteFailed,  // appending: a write or its hand-over to the disk was refused (reason)
    NotOpen,      // appending without an open file
    Missing,      // continuing: the file is not there (reason)
    Link,         // continuing: the name is a symbolic link, not followed
    NotRegular,   // continuing: a folder, a named pipe, a device
    OpenFailed,   // continuing: the system refused to open or read it (reason)
    OtherHeader,  // continuing: not this logger's and sensor's header
    PartBlock,    // continuing: it ends in part of a block (data_bytes, block_length)
};

// The facts of a data file's failure; the front ends word them.
struct DataFileFailure {
    DataFileFault fault = DataFileFault::None;
    // The file, '/' separated: the path asked for (NoFreeName, FolderFailed, continuing), the
    // file made (HeaderFailed) or written (WriteFailed, NotOpen); empty on NoHomeFolder.
    QString path;
    // The system's reason where the fault has one. Empty on HeaderFailed and WriteFailed when
    // the system gave none (nothing more could be written), on FolderFailed when it gave none.
    QString reason;
    QString folder;               // FolderFailed: the folder, '/' separated
    bool folder_is_file = false;  // FolderFailed: something that is no folder has its name
    qint64 data_bytes = 0;        // PartBlock: the bytes after the header
    qint64 block_length = 0;      // PartBlock: the sensor's block length
    int blocks_kept = 0;          // WriteFailed: the whole blocks in the file
    bool part_block_left = false; // WriteFailed: the file could not be cut back to them
    bool failed() const { return fault != DataFileFault::None; }
};

// A sensor data file being written by one download.
class SensorDataFile {
public:
    SensorDataFile() = default;
    ~SensorDataFile();
    SensorDataFile(const SensorDataFile &) = delete;
    SensorDataFile &operator=(const SensorDataFile &) = delete;

    // Why the last create, open_for_append or append_block failed.
    using Fault = DataFileFault;

    // Creates the folder when missing, creates the file new and writes the header. When
    // something already has the name `path` (a file, a folder, a link, even one that leads
    // nowhere), it is left alone and the file gets the first free numbered name instead
    // (took_free_name()). On failure returns false and failure() says what failed.
    bool create(const QString &path, const QByteArray &header);

    // Opens an earlier, incomplete file of one download to append the blocks it lacks. The
    // file must be a regular file (no link is followed, no pipe waited on), begin with
    // `header` and hold whole blocks of `block_length` bytes behind it; else returns false
    // and failure() says what does not fit.
    bool open_for_append(const QString &path, const QByteArray &header, qint64 block_length);

    // Appends one block. Either the whole block is written and handed to the disk, or the
    // call fails: the file is cut back to its last whole block and failure() says why.
    bool append_block(const QByteArray &data);

    void close();
    bool is_open() const { return m_file.isOpen(); }
    int blocks_written() const { return m_blocks; }
    qint64 bytes_written() const { return m_good_size; }
    QString native_path() const;
    // The path of the file, '/' separated: a numbered name when took_free_name().
    QString path() const { return m_path; }
    // The path asked for; differs from path() when that name was taken.
    QString requested_path() const { return m_requested_path; }
    bool took_free_name() const { return m_path != m_requested_path; }

    // The facts of the last failure; fault None when nothing failed.
    const DataFileFailure &failure() const { return m_failure; }
    Fault fault() const { return m_failure.fault; }
    // The system's reason of the fault, where it has one.
    QString fault_reason() const { return m_failure.reason; }
    // What open_for_append found at the start of the file.
    const DataFileHeader &header() const { return m_header; }

private:
    // Closes what was open and takes `path` as the file, with nothing written yet.
    void start_over(const QString &path);
    bool write_all(const QByteArray &data, QString *reason);
    bool fail(Fault fault, const QString &reason = QString());

    QFile m_file;
    QString m_path;
    QString m_requested_path;
    DataFileFailure m_failure;
    DataFileHeader m_header;
    qint64 m_good_size = 0;
    int m_blocks = 0;
};

} // namespace kalvor
