#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QtGlobal>

// The sensor data file: a 512-byte header followed by the data of every verified block.
namespace kalvor {

constexpr int kDataFileHeaderSize = 512;

// "KALVOR LOGGER " (14 bytes), device ID as 32-bit little-endian, the sensor bit,
// then 0xFF up to byte 511.
QByteArray data_file_header(quint32 device_id, quint8 sensor_bit);

// The current user's Documents folder (home folder from QDir::homePath()), '/' separated.
QString documents_folder();

// A file in the Documents folder, '/' separated (QDir::toNativeSeparators for showing it).
QString documents_path(const QString &file_name);

// YYYYMMDDhhmmss of the given instant in UTC, in ASCII digits whatever the locale.
QString file_time_stamp(const QDateTime &utc);

// KalvorDrevis1234_Acc_Data_20240131235959.bin. The suffix is the sensor's file suffix
// (empty for the pressure sensor and for unknown numbers).
QString data_file_name(const QString &device_id, int sensor, const QDateTime &utc);

// Info_Drevis1234_20240131235959.txt
QString info_file_name(const QString &device_id, const QDateTime &utc);

// Creates the folder that should hold `file_path` when it is missing. On failure returns
// false with the folder and the system's reason in *reason.
bool ensure_parent_folder(const QString &file_path, QString *reason);

// A sensor data file being written by one download.
class SensorDataFile {
public:
    SensorDataFile() = default;
    ~SensorDataFile();
    SensorDataFile(const SensorDataFile &) = delete;
    SensorDataFile &operator=(const SensorDataFile &) = delete;

    // Creates the folder when missing, creates or empties the file and writes the header.
    // On failure returns false; *error names the path, the system's reason and what to do.
    bool create(const QString &path, const QByteArray &header, QString *error);

    // Opens an earlier, incomplete file of one download to append the blocks it lacks. The
    // file must begin with `header` and hold whole blocks of `block_length` bytes behind it;
    // else returns false and *error says what does not fit and what to do.
    bool open_for_append(const QString &path, const QByteArray &header, qint64 block_length,
                         QString *error);

    // Appends one block. Either the whole block is written and handed to the disk, or the
    // call fails: the file is cut back to its last whole block and *error says why.
    bool append_block(const QByteArray &data, QString *error);

    void close();
    bool is_open() const { return m_file.isOpen(); }
    int blocks_written() const { return m_blocks; }
    qint64 bytes_written() const { return m_good_size; }
    QString native_path() const;

private:
    // Closes what was open and takes `path` as the file, with nothing written yet.
    void start_over(const QString &path);
    bool write_all(const QByteArray &data, QString *reason);

    QFile m_file;
    QString m_path;
    qint64 m_good_size = 0;
    int m_blocks = 0;
};

} // namespace kalvor
