/*
 * Appends unsigned integers to a QByteArray least significant byte first, and reads them back from
 * an offset. The readers check no bounds, so the caller must make sure that offset plus the width
 * lies inside the array.
 */
#include "bytes/byte_order.h"

namespace kalvor {

void append_u32_le(QByteArray &bytes, quint32 value) {
    for (int i = 0; i < 4; ++i) {
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

void append_u16_le(QByteArray &bytes, quint16 value) {
    bytes.append(static_cast<char>(value & 0xFF));
    bytes.append(static_cast<char>((value >> 8) & 0xFF));
}

quint32 read_u32_le(const QByteArray &bytes, int offset) {
    quint32 v = 0;
    // Reading from the highest byte down, each shift moves the earlier bytes up: the bytes 78 56
    // 34 12 give 0x12345678.
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<quint8>(bytes.at(offset + i));
    }
    return v;
}

quint16 read_u16_le(const QByteArray &bytes, int offset) {
    return static_cast<quint16>(static_cast<quint8>(bytes.at(offset)) |
                                (static_cast<quint8>(bytes.at(offset + 1)) << 8));
}

} // namespace kalvor
