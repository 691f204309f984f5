#pragma once

// The logger emulator: plays the Kalvor Drevis logger on the master side of a
// pseudo-terminal, so that the tool (or a test) talks to it through the slave path
// exactly as it would talk to the real logger's serial port. What the logger answers is
// the logger model's (logger_model.h, with the exchanges it serves and the bytes it
// chooses); the failure modes are in faults.h. This file is the line: a thread that reads
// the pseudo-terminal, hands the bytes to the model and carries out its actions at the
// pace of a serial line. POSIX only.

#include "sim/faults.h"
#include "sim/logger_model.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace kalvor::sim {

class LoggerEmulator {
public:
    LoggerEmulator();
    explicit LoggerEmulator(const Options &options);
    ~LoggerEmulator(); // stops
    LoggerEmulator(const LoggerEmulator &) = delete;
    LoggerEmulator &operator=(const LoggerEmulator &) = delete;

    // Opens the pseudo-terminal and starts serving. False with a message on failure.
    bool start(QString *error = nullptr);
    void stop();
    bool running() const;
    QString port_name() const; // slave path, e.g. /dev/pts/7; empty before start()

    void set_fault(Fault f,
                   int fault_arg = 0); // also restarts the block count of DropLineAfterBlocks
    Fault fault() const;
    // Spoiled sends of each block for FlakyBlockCrc and FlakyCutBlock; also restarts the
    // count of sends.
    void set_fault_sends(int sends);
    void set_byte_rate(int bytes_per_second); // 0 = unlimited; 960 = a true 9600-baud line

    LoggerState state() const; // the clock as it reads now
    void set_state(const LoggerState &s);
    void set_block_count(int sensor, quint32 count);
    // The firmware's and the bootloader's description texts, any bytes (see LoggerModel).
    void set_descriptions(const QByteArray &firmware, const QByteArray &bootloader);
    void set_omitted_chunks(QList<QByteArray> ids);

    QList<QByteArray> received_frames() const; // handshakes (7 bytes), command frames (n + 2)
    void clear_received_frames();

    QByteArray parameter_set() const; // the chunks the emulator would send now
    static QByteArray parameter_set_of(const LoggerState &s, const QList<QByteArray> &omitted) {
        return LoggerModel::parameter_set_of(s, omitted);
    }
    static QByteArray block_data(int sensor, quint32 block) {
        return LoggerModel::block_data(sensor, block);
    }

    int blocks_sent() const;   // complete block replies since start()
    bool line_dropped() const; // DropLineAfterBlocks has closed the line

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kalvor::sim
