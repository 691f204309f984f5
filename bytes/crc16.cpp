/*
 * Computes the CRC-16/XMODEM checksum bit by bit, one byte at a time, over a checked range of a
 * byte array or over all of it.
 */
#include "bytes/crc16.h"

namespace kalvor {

quint16 crc16(const QByteArray *data, qint64 offset, qint64 length) {
    // Comparing length with size minus offset, instead of offset plus length with size, keeps the
    // check from overflowing on huge lengths.
    if (data == nullptr || offset < 0 || length <= 0 || offset > data->size() ||
        length > data->size() - offset) {
        return 0;
    }
    quint16 crc = 0;
    const char *p = data->constData() + offset;
    for (qint64 i = 0; i < length; ++i) {
        // Each byte enters the register's top half; in each shift, a set top bit brings in the
        // polynomial.
        crc ^= static_cast<quint16>(static_cast<quint8>(p[i]) << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021)
                                 : static_cast<quint16>(crc << 1);
        }
    }
    return crc;
}

quint16 crc16(const QByteArray &data) {
    return crc16(&data, 0, data.size());
}

} // namespace kalvor
