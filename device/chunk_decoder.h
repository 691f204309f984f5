#pragma once

#include "device/device_record.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

// Decoding of the logger's parameter set: the set is a run of chunks
// (group, index, third id byte, value length L, L value bytes); each chunk whose id
// is known is decoded into its DeviceRecord field as the exact display string.
namespace kalvor {

// The longest parameter set a logger can send. The 43 known ids with the value bytes
// their decoders read add up to 273 bytes (4 header bytes each, plus 1 to 8 value bytes);
// with 8 value bytes in every one of them it would be 516. 1024 leaves room for unknown
// chunks and longer values; a reply header that announces more is not from a logger.
constexpr int kMaxParameterSetSize = 1024;

// Side effects of a read-out other than record fields: block counts (spin-box maxima)
// by sensor number 1..5. Index 0 and 3 (pressure) are never set.
struct ChunkEffects {
    std::optional<quint32> block_count[6];
    int decoded = 0; // chunks of a known id that were decoded
    int cut = 0;     // chunks skipped because bytes were missing (see chop_input)
    // The logger's clock as it sent it: seconds since 2000-01-01 00:00:00 UTC.
    std::optional<quint32> device_time;
};

// Decodes one chunk. The value is the bytes from offset 4 on, at most L of them. An
// unknown id writes "else" and the chunk's bytes as two diagnostic lines; a known id
// whose value holds fewer bytes than its decoder reads is skipped with a diagnostic
// line. Never reads a byte beyond those in `entry`.
void process_chunk(DeviceRecord &rec, const QByteArray &entry, ChunkEffects &effects);

// Splits a parameter set into chunks and decodes each. A chunk cut at the end of the set
// and a remainder of exactly 3 bytes (no length byte) are skipped with a diagnostic
// line; a remainder of 1 or 2 bytes is ignored silently. Skipped chunks, and known ids
// too short for their decoder, count in `effects.cut`.
void chop_input(DeviceRecord &rec, const QByteArray &input, ChunkEffects &effects);

// True when the 2 bytes after the set (low byte first) equal the CRC-16 of the set.
bool parameter_set_crc_ok(const QByteArray &set, const QByteArray &crc_bytes);

// Value decoders, each usable alone.

// Seconds since 2000-01-01 00:00:00 UTC as "DD.MM.YYYY hh:mm:ss" (UTC).
QString decode_device_time(quint32 device_time);
// "0xFFFFFFFF" for a start time that is not set, else the device time.
QString decode_start_time(quint32 device_time);
// Year within the century, month, day as "DD.MM.20YY".
QString decode_date(quint8 year, quint8 month, quint8 day);
// "a.b.c"
QString decode_version(quint8 major, quint8 minor, quint8 patch);
// The first 8 bytes (fewer if `bytes` is shorter) as Latin-1 characters, NULs included.
QString decode_text8(const QByteArray &bytes);
// Supply voltage, 20 mV per step: "3.60 V".
QString decode_voltage(quint8 raw);
// Internal temperature: 175.72 * raw / 65536 - 46.8 with two decimals and "°C".
QString decode_temperature(quint16 raw);
// Board bytes 0..3: "Kalvor Drevis V<b1>.<b0>" when b2 is 1 and b3 is 6, else "undefined".
QString decode_pcb_type(quint8 b0, quint8 b1, quint8 b2, quint8 b3);
// Sensor-enable byte: "0x" and two upper-case hex digits ("0x1B", "0xFF").
QString decode_device_mode(quint8 mode);

// Enumerations; 0xFF gives "0xFF" (not set by the user), values outside give "undefined".
QString decode_acc_sample_rate(quint8 v); // [1] 10 Hz, [2] 25 Hz, [3] 50 Hz
QString decode_acc_range(quint8 v);       // [0] ±2 g .. [3] ±16 g
QString decode_mag_sample_rate(quint8 v); // [1] 10 Hz, [2] 20 Hz, [3] 50 Hz
QString decode_mag_resolution(quint8 v);  // [0x55] Full, [0xAA] Half
QString decode_recording_state(quint8 v); // [1] Active, [0] Standby; no "0xFF" form

} // namespace kalvor
