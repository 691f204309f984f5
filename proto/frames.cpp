/*
 * Builds the byte frames the tool writes to the logger. A handshake is 7 bytes made from an opcode
 * and two arguments. A command frame is a payload with its CRC appended. The fixed payloads cover
 * reads, activation, the clock and user settings. A read or write goes as its handshake, whose
 * 16-bit argument is the payload length, followed by command_frame of that payload.
 */
#include "proto/frames.h"

#include "bytes/byte_order.h"
#include "bytes/crc16.h"

namespace kalvor {

QByteArray handshake(quint8 opcode, quint32 arg32, quint16 arg16) {
    QByteArray frame;
    frame.reserve(kHandshakeSize);
    frame.append(static_cast<char>(opcode));
    append_u32_le(frame, arg32);
    append_u16_le(frame, arg16);
    return frame;
}

QByteArray read_handshake(quint16 payload_length) {
    return handshake(OpReadHandshake, 0, payload_length);
}

QByteArray write_handshake(quint16 payload_length) {
    return handshake(OpWriteHandshake, 0, payload_length);
}

QByteArray block_read_handshake(quint32 sector, quint16 data_type) {
    return handshake(OpBlockReadHandshake, sector, data_type);
}

// The argument 0x01 | mask << 16 puts the bytes 01 00 mask 00 after the opcode: mask 0x05 gives 6C
// 01 00 05 00 00 00.
QByteArray erase_handshake(quint8 mask) {
    return handshake(OpEraseHandshake, 0x01u | (static_cast<quint32>(mask) << 16), 0);
}

// The CRC covers the payload only, not the handshake sent before it.
QByteArray command_frame(const QByteArray &payload) {
    QByteArray frame = payload;
    append_u16_le(frame, crc16(payload));
    return frame;
}

QByteArray parameter_read_payload() {
    return QByteArray::fromHex("00008000");
}

QByteArray factory_parameter_payload(quint8 index) {
    QByteArray p;
    p.append(static_cast<char>(0x0F));
    p.append(static_cast<char>(index));
    return p;
}

QByteArray activation_payload(bool activate) {
    QByteArray p = QByteArray::fromHex("011301");
    p.append(static_cast<char>(activate ? 1 : 0));
    return p;
}

QByteArray clock_payload(quint32 device_time) {
    QByteArray p = QByteArray::fromHex("010504");
    append_u32_le(p, device_time);
    return p;
}

// Each item is 0x8F, its index, length 1 and the value, always in the order mode, acc rate, acc
// range, mag rate, mag resolution.
QByteArray config_payload(quint8 mode, quint8 acc_rate, quint8 acc_range, quint8 mag_rate,
                          quint8 mag_resolution) {
    const quint8 items[5][2] = {{0x01, mode},
                                {0x02, acc_rate},
                                {0x03, acc_range},
                                {0x04, mag_rate},
                                {0x0B, mag_resolution}};
    QByteArray p;
    p.reserve(20);
    for (const auto &item : items) {
        p.append(static_cast<char>(0x8F));
        p.append(static_cast<char>(item[0]));
        p.append(static_cast<char>(0x01));
        p.append(static_cast<char>(item[1]));
    }
    return p;
}

// Subtracts the epoch offset and keeps the low 32 bits: Unix 946684800 gives 0, and one second
// earlier wraps to 0xFFFFFFFF.
quint32 device_time_from_unix(qint64 unix_seconds) {
    return static_cast<quint32>(static_cast<quint64>(unix_seconds - kDeviceEpochOffset) &
                                0xFFFFFFFFu);
}

} // namespace kalvor
