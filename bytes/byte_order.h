#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace kalvor {

// Little-endian readers over a byte sequence; the caller checks the size first.
quint32 read_u32_le(const QByteArray &bytes, int offset);
quint16 read_u16_le(const QByteArray &bytes, int offset);
void append_u32_le(QByteArray &bytes, quint32 value);
void append_u16_le(QByteArray &bytes, quint16 value);

} // namespace kalvor
