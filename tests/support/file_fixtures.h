#pragma once

#include "sim/logger_emulator.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <sys/resource.h>

// The test's Documents folder (below its own home folder), and a clean start without it:
// removed whether it is a folder or a file left where the folder belongs.
QString documents();
void remove_documents();

// The whole content of a file, or nothing when it cannot be read.
QByteArray read_file(const QString &path);

// A sensor data file as a download of blocks first..last of `sensor` from the emulator
// must leave it: the 512-byte header, then the blocks' data.
QByteArray expected_data_file(int sensor, quint32 first, quint32 last, quint32 device_id = 1234);

// Sector addresses of the block-read handshakes the logger received, in order.
QList<quint32> block_reads(const kalvor::sim::LoggerEmulator &logger);

// Lowers the process's file-size limit for one scope. Whether a write beyond it fails
// like a write to a full disk or ends the process with SIGXFSZ is the tool's own
// setting (kalvor::ignore_file_size_signal, which the test programs' main() calls as
// the tool's does); this fixture leaves the signal alone.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lowered = m_old;
        lowered.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    bool m_ok = false;
};
