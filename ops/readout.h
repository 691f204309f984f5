#pragma once

#include "device/chunk_decoder.h"
#include "device/device_record.h"
#include "link/serial_link.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class QSerialPort;

// The parameter read-out: one exchange that asks the logger for its whole parameter set
// and decodes it into a DeviceRecord.
namespace kalvor::ops {

enum class ReadoutStatus {
    Ok,         // a parameter set arrived (it may still carry warnings)
    NoAnswer,   // no usable reply header: the logger did not answer
    NotALogger, // something answered, but not as a logger does (message says what it sent)
    PortLost,   // the port went away (the link status says why)
};

struct ReadoutResult {
    ReadoutStatus status = ReadoutStatus::NoAnswer;
    ChunkEffects effects;    // block counts by sensor number, decoded and cut chunks
    QStringList warnings;    // items for the log terminal, each ending in "\n"
    QString message;         // NotALogger: what the device sent instead; PortLost: why
    QDateTime requested_utc; // the PC's clock when the read-out began
    bool ok() const { return status == ReadoutStatus::Ok; }
};

// However slowly the bytes come, a read-out ends this long after its handshake: a silent
// logger's two 2-second reads (acknowledge and reply header) plus the time the largest
// reply (acknowledge, header, the longest set, CRC: 1042 bytes) needs at 9600 baud.
// 4000 + 1086 ms, about 5.1 seconds. Each read keeps its own 2-second rule within it.
constexpr qint64 kReadoutLimitMs =
    2 * kReadIdleMs +
    ((8 + 8 + kMaxParameterSetSize + 2) * 1000 + kLineBytesPerSecond - 1) / kLineBytesPerSecond;

// Runs the read-out on `port` (owned by the calling thread). Every known chunk is decoded
// into `record`, whose fields the reply does not carry keep their values; nothing is
// decoded when the port went away or the header was unusable. `clock` gives the PC's UTC
// time. Diagnostics go to standard output as the exchange goes.
ReadoutResult read_parameters(QSerialPort &port, DeviceRecord &record, LinkStatus *link,
                              const std::function<QDateTime()> &clock);

} // namespace kalvor::ops
