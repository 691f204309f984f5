#pragma once

#include "device/chunk_decoder.h"
#include "device/device_record.h"
#include "link/serial_link.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class QSerialPort;

// The parameter read-out: one exchange that asks the logger for its whole parameter set
// and decodes it into a DeviceRecord.
namespace kalvor::ops {

enum class ReadoutStatus {
    Ok,       // a parameter set arrived (it may still carry warnings)
    NoAnswer, // no usable reply header: the logger did not answer
    PortLost, // the port went away
};

struct ReadoutResult {
    ReadoutStatus status = ReadoutStatus::NoAnswer;
    ChunkEffects effects;   // block counts by sensor number
    QStringList warnings;   // items for the log terminal, each ending in "\n"
    QString message;        // what failed and what to do, when status is not Ok
    QDateTime received_utc; // the PC's clock when the set had arrived
    bool ok() const { return status == ReadoutStatus::Ok; }
};

// Runs the read-out on `port` (owned by the calling thread) and decodes every known chunk
// into `record`; fields the reply does not carry keep their values. `clock` gives the PC's
// UTC time. Diagnostics go to standard output as the exchange goes.
ReadoutResult read_parameters(QSerialPort &port, DeviceRecord &record, LinkStatus *link,
                              const std::function<QDateTime()> &clock);

} // namespace kalvor::ops
