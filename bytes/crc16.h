#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace kalvor {

// CRC-16/XMODEM (polynomial 0x1021, initial value 0, no reflection, no final XOR)
// over data[offset .. offset + length - 1]. Absent data, a negative offset or a
// range running past the end give 0 without reading any byte; so does an empty range.
quint16 crc16(const QByteArray *data, qint64 offset, qint64 length);

// Convenience: the CRC of a whole byte sequence.
quint16 crc16(const QByteArray &data);

} // namespace kalvor
