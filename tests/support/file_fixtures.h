#pragma once

#include "sim/logger_emulator.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <csignal>
#include <sys/resource.h>

// The whole content of a file, or nothing when it cannot be read.
QByteArray read_file(const QString &path);

// A sensor data file as a download of blocks first..last of `sensor` from the emulator
// must leave it: the 512-byte header, then the blocks' data.
QByteArray expected_data_file(int sensor, quint32 first, quint32 last, quint32 device_id = 1234);

// Sector addresses of the block-read handshakes the logger received, in order.
QList<quint32> block_reads(const kalvor::sim::LoggerEmulator &logger);

// Lowers the process's file-size limit for one scope, so that writes beyond it fail like
// writes to a full disk; SIGXFSZ is ignored meanwhile, so the refused write comes back
// as EFBIG instead of ending the test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lowered = m_old;
        lowered.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_old_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_old_handler)(int) = nullptr;
    bool m_ok = false;
};
