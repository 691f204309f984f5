#pragma once

#include "device/device_record.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <optional>

// The device information file: a plain-text report of the last read-out.
namespace kalvor {

// Text as Windows-1252 with CR LF line ends. U+0080..U+009F (device bytes 0x80..0x9F of the
// descriptions) go back to the bytes 0x80..0x9F; characters without a code become '?'.
QByteArray windows1252_crlf(const QString &text);

// The readout time of row 2, DD.MM.YYYY hh:mm:ss of the instant in UTC, in ASCII digits.
QString readout_time_text(const QDateTime &utc);

// A sensor's mode row: "[1] ON    (0:OFF, 1:ON)", "[0] OFF    (0:OFF, 1:ON)", or
// "undefined    (0:OFF, 1:ON)" for the mode byte 0xFF. Empty when the mode is unknown
// (mode_byte of overview_math.h gave no byte).
QString mode_text(std::optional<quint8> mode_byte, quint8 sensor_bit);

// The information file's text, 61 rows with "\n" line ends. Absent values are left empty.
QString info_file_text(const DeviceRecord &rec, const QDateTime &utc_now);

// The whole information file as bytes: Windows-1252, CR LF after every line.
QByteArray info_file_bytes(const DeviceRecord &rec, const QDateTime &utc_now);

// Writes the file, creating its folder when missing. The file appears complete or not at all
// (an existing one is replaced). On failure returns false with the path and the reason.
bool write_info_file(const QString &path, const QByteArray &bytes, QString *error);

} // namespace kalvor
