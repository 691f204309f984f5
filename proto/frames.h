#pragma once

#include "bytes/byte_order.h"

#include <QByteArray>
#include <QtGlobal>

// Frames the tool writes to the logger. All integers little-endian, every CRC low byte first.
namespace kalvor {

enum Opcode : quint8 {
    OpReadHandshake = 0x65,
    OpWriteHandshake = 0x66,
    OpBlockReadHandshake = 0x6A,
    OpEraseHandshake = 0x6C,
};

constexpr int kHandshakeSize = 7;
constexpr int kAckSize = 8;
constexpr int kReplyHeaderSize = 8;
constexpr int kBlockPreambleSize = 10;
constexpr int kBlockCountReplySize = 10;
constexpr int kClosingSize = 8;

// 7 bytes: opcode, 32-bit argument, 16-bit argument.
QByteArray handshake(quint8 opcode, quint32 arg32, quint16 arg16);
QByteArray read_handshake(quint16 payload_length);
QByteArray write_handshake(quint16 payload_length);
QByteArray block_read_handshake(quint32 sector, quint16 data_type);
// 6C 01 00 mask 00 00 00
QByteArray erase_handshake(quint8 mask);

// Payload followed by its CRC-16, low byte first.
QByteArray command_frame(const QByteArray &payload);

// Payloads.
QByteArray parameter_read_payload();                // 00 00 80 00
QByteArray factory_parameter_payload(quint8 index); // 0F ii
QByteArray activation_payload(bool activate);       // 01 13 01 v
QByteArray clock_payload(quint32 device_time);      // 01 05 04 t t t t
// Five user-parameter write items, 20 bytes.
QByteArray config_payload(quint8 mode, quint8 acc_rate, quint8 acc_range, quint8 mag_rate,
                          quint8 mag_resolution);

// Device time: seconds since 2000-01-01 00:00:00 UTC, low 32 bits of Unix time - 946684800.
constexpr qint64 kDeviceEpochOffset = 946684800;
quint32 device_time_from_unix(qint64 unix_seconds);

} // namespace kalvor
