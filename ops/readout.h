#pragma once

#include "device/chunk_decoder.h"
#include "device/device_record.h"
#include "link/serial_link.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

namespace kalvor {
class Line;
}

// The parameter read-out: one exchange that asks the logger for its whole parameter set
// and decodes it into a DeviceRecord.
namespace kalvor::ops {

enum class ReadoutOutcome {
    Ok,         // a parameter set arrived (it may still carry warnings)
    NoAnswer,   // no usable reply header: the logger did not answer
    NotALogger, // something answered, but not as a logger does (see NotALogger)
    PortLost,   // the port went away (lost_reason says why)
};

// What showed that the device is not a logger.
enum class NotALogger {
    None,
    AnnouncedTooMuch, // its reply header announced more than kMaxParameterSetSize bytes
    SentNothing,      // it announced a set and sent none of it
    NoParameter,      // none of the bytes it sent holds a parameter a logger reports
};

// A read-out that delivered a set, but not all of it as it should be.
struct ReadoutWarning {
    enum class Kind {
        SetCutShort,   // `arrived` of `announced` bytes came
        CrcMismatch,   // the set failed its CRC check
        ParametersCut, // `cut` parameters arrived cut short and could not be read
    };
    Kind kind;
    int arrived = 0;
    int announced = 0;
    int cut = 0;
};

struct ReadoutResult {
    ReadoutOutcome outcome = ReadoutOutcome::NoAnswer;
    ChunkEffects effects; // block counts by sensor number, decoded and cut chunks
    QList<ReadoutWarning> warnings;
    NotALogger not_a_logger = NotALogger::None;
    int announced = 0;       // the set's length the reply header announced
    int arrived = 0;         // bytes of the set that came
    QString lost_reason;     // PortLost: the system's reason
    QDateTime requested_utc; // the PC's clock when the read-out began
    bool ok() const { return outcome == ReadoutOutcome::Ok; }
};

// However slowly the bytes come, a read-out ends this long after its handshake: a silent
// logger's two 2-second reads (acknowledge and reply header) plus the time the largest
// reply (acknowledge, header, the longest set, CRC: 1042 bytes) needs at 9600 baud.
// 4000 + 1086 ms, about 5.1 seconds. Each read keeps its own 2-second rule within it.
constexpr qint64 kReadoutLimitMs =
    2 * kReadIdleMs +
    ((8 + 8 + kMaxParameterSetSize + 2) * 1000 + kLineBytesPerSecond - 1) / kLineBytesPerSecond;

// Runs the read-out on `line`, once the line has been quiet (quiet_line.h). Every known chunk is
// decoded into `record`, whose fields the reply does not carry keep their values; nothing is
// decoded when the port went away or the header was unusable. `clock` gives the PC's UTC time.
// Diagnostics go to standard output as the exchange goes.
ReadoutResult read_parameters(Line &line, DeviceRecord &record,
                              const std::function<QDateTime()> &clock);

} // namespace kalvor::ops
