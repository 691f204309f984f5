/*
 * Decodes a logger's parameter set into the text fields of a DeviceRecord. chop_input walks the
 * set as chunks of a four-byte header (group, index, a third byte, value length) followed by the
 * value. It hands each chunk to process_chunk, which looks the id up in kRules and calls that
 * row's decoder once the value holds enough bytes. Decoders write the record and, for the device
 * time and block counts, a ChunkEffects that also counts decoded and cut chunks.
 * parameter_set_crc_ok checks a set against its two CRC bytes as a separate step, and the decode_*
 * helpers turn raw bytes into the read-out's display strings.
 */
#include "device/chunk_decoder.h"

#include "bytes/crc16.h"
#include "device/number_format.h"
#include "device/settings_table.h"
#include "proto/diagnostics.h"
#include "proto/frames.h"

#include <QChar>
#include <QDate>
#include <QLatin1Char>
#include <QLatin1String>

namespace kalvor {

namespace {

// Group, index, a third byte that must be 0x01, and the count of value bytes that follow.
constexpr int kChunkHeaderSize = 4;
constexpr qint64 kSecondsPerDay = 86400;

// Pads to at least two digits, so 7 gives "07"; a value over 99 keeps all its digits.
QString two_digits(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// Cast to unsigned so bytes above 0x7F read as 128..255 instead of negative numbers.
quint8 byte_at(const QByteArray &bytes, int i) {
    return static_cast<quint8>(bytes.at(i));
}

// One row of the decoding table: the id, the value bytes its decoder reads, and the
// decoder that stores the result. `value` always holds at least `needed` bytes.
struct ChunkRule {
    // group and index match the first two header bytes; a row is found only when both match.
    quint8 group;
    quint8 index;
    // The smallest value size the decoder may read; process_chunk skips shorter values before
    // calling decode.
    int needed;
    void (*decode)(DeviceRecord &rec, const QByteArray &value, ChunkEffects &effects);
};

using Field = DeviceRecord::Text DeviceRecord::*;

// The first four value bytes read by read_u32_le, stored as a decimal text.
template <Field F> void store_u32_decimal(DeviceRecord &rec, const QByteArray &v, ChunkEffects &) {
    rec.*F = QString::number(read_u32_le(v, 0));
}

// One byte, so the counter text runs from "0" to "255".
template <Field F> void store_counter(DeviceRecord &rec, const QByteArray &v, ChunkEffects &) {
    rec.*F = QString::number(byte_at(v, 0));
}

template <Field F> void store_device_mode(DeviceRecord &rec, const QByteArray &v, ChunkEffects &) {
    rec.*F = decode_device_mode(byte_at(v, 0));
}

template <Field F, QString (*Decode)(quint8)>
void store_enum(DeviceRecord &rec, const QByteArray &v, ChunkEffects &) {
    rec.*F = Decode(byte_at(v, 0));
}

template <Field F> void store_text8(DeviceRecord &rec, const QByteArray &v, ChunkEffects &) {
    rec.*F = decode_text8(v);
}

// Value bytes 0..2 are year, month and day and bytes 3..5 the version parts, which is why these
// rows need 6 bytes.
template <Field Version, Field Date>
void store_version_date(DeviceRecord &rec, const QByteArray &v, ChunkEffects &) {
    rec.*Version = decode_version(byte_at(v, 3), byte_at(v, 4), byte_at(v, 5));
    rec.*Date = decode_date(byte_at(v, 0), byte_at(v, 1), byte_at(v, 2));
}

// Written sectors = blocks x sectors per block; the block count is also the largest
// start block the download can be asked for.
template <Field F, int Sensor, quint64 SectorsPerBlock>
void store_blocks(DeviceRecord &rec, const QByteArray &v, ChunkEffects &effects) {
    const quint32 blocks = read_u32_le(v, 0);
    // Widened to 64 bits before multiplying so the largest block count times 32 cannot wrap; 10
    // blocks at 32 sectors per block store "320".
    rec.*F = QString::number(static_cast<quint64>(blocks) * SectorsPerBlock);
    // Kept both in the record and in the effects, indexed by the sensor number.
    rec.block_counts[Sensor] = blocks;
    effects.block_count[Sensor] = blocks;
}

void store_recording_state(DeviceRecord &rec, const QByteArray &v, ChunkEffects &) {
    rec.qv_logger_stateactive_standby = decode_recording_state(byte_at(v, 0));
    // The raw code is kept beside its text, so codes other than 0 and 1, all shown as "undefined",
    // remain distinguishable.
    rec.recording_code = byte_at(v, 0);
}

void store_production_date(DeviceRecord &rec, const QByteArray &v, ChunkEffects &) {
    rec.ef_production_date = decode_date(byte_at(v, 0), byte_at(v, 1), byte_at(v, 2));
}

void store_pcb_type(DeviceRecord &rec, const QByteArray &v, ChunkEffects &) {
    rec.qv_device_pcb_type =
        decode_pcb_type(byte_at(v, 0), byte_at(v, 1), byte_at(v, 2), byte_at(v, 3));
}

void store_time(DeviceRecord &rec, const QByteArray &v, ChunkEffects &effects) {
    // The raw device time is kept in the effects before it is formatted for the record.
    effects.device_time = read_u32_le(v, 0);
    rec.qv_time_vl_time_utc = decode_device_time(*effects.device_time);
}

void store_start_time(DeviceRecord &rec, const QByteArray &v, ChunkEffects &) {
    rec.qv_factory_parameter_start_time = decode_start_time(read_u32_le(v, 0));
}

void store_voltage(DeviceRecord &rec, const QByteArray &v, ChunkEffects &) {
    rec.qv_logger_state_main_voltage = decode_voltage(byte_at(v, 0));
}

void store_temperature(DeviceRecord &rec, const QByteArray &v, ChunkEffects &) {
    rec.qv_logger_statetemperature = decode_temperature(read_u16_le(v, 0));
}

// Stored as a number, not as text like most fields.
void store_sector_nr(DeviceRecord &rec, const QByteArray &v, ChunkEffects &) {
    rec.mem_sector_nr = read_u32_le(v, 0);
}

void store_sector_size(DeviceRecord &rec, const QByteArray &v, ChunkEffects &) {
    rec.mem_sector_size = read_u16_le(v, 0);
}

using R = DeviceRecord;

// Every id the tool knows; all of them have 0x01 as third byte.
const ChunkRule kRules[] = {
    {0x01, 0x01, 4, store_u32_decimal<&R::qv_device_prodution_number>},
    {0x01, 0x02, 3, store_production_date},
    {0x01, 0x03, 4, store_pcb_type},
    {0x01, 0x04, 4, store_u32_decimal<&R::qv_device_vl_id>},
    {0x01, 0x05, 4, store_time},
    {0x01, 0x07, 6, store_version_date<&R::qv_bootloader_version, &R::qv_bootloader_date>},
    {0x01, 0x08, 6, store_version_date<&R::qv_firmware_version, &R::qv_firmware_date>},
    {0x01, 0x09, 1, store_voltage},
    {0x01, 0x0A, 2, store_temperature},
    {0x01, 0x0B, 8, store_text8<&R::qv_firmware_desctiption>},
    {0x01, 0x0C, 8, store_text8<&R::qv_bootloader_firmware_desctiption>},
    {0x01, 0x13, 1, store_recording_state},
    {0x01, 0x14, 4, store_sector_nr},
    {0x01, 0x30, 2, store_sector_size},

    {0x0F, 0x01, 1, store_device_mode<&R::qv_factory_parameter_device_mode>},
    {0x0F, 0x02, 1, store_enum<&R::qv_factory_parameter_acc_sample_rate, decode_acc_sample_rate>},
    {0x0F, 0x03, 1, store_enum<&R::qv_factory_parameter_acc_range_select, decode_acc_range>},
    {0x0F, 0x04, 1, store_enum<&R::qv_factory_parameter_mag_sample_rate, decode_mag_sample_rate>},
    {0x0F, 0x05, 4, store_blocks<&R::sensor1, 1, 32>},
    {0x0F, 0x06, 4, store_blocks<&R::sensor2, 2, 32>},
    {0x0F, 0x08, 4, store_blocks<&R::sensor4, 4, 2>},
    {0x0F, 0x09, 4, store_blocks<&R::sensor5, 5, 2>},
    {0x0F, 0x0A, 4, store_start_time},
    {0x0F, 0x0B, 1, store_enum<&R::qv_factory_parameter_mag_resolution, decode_mag_resolution>},

    {0x8F, 0x01, 1, store_device_mode<&R::qv_user_parameter_device_mode>},
    {0x8F, 0x02, 1, store_enum<&R::qv_user_parameter_acc_sample_rate, decode_acc_sample_rate>},
    {0x8F, 0x03, 1, store_enum<&R::qv_user_parameter_acc_range_select, decode_acc_range>},
    {0x8F, 0x04, 1, store_enum<&R::qv_user_parameter_mag_sample_rate, decode_mag_sample_rate>},
    {0x8F, 0x0B, 1, store_enum<&R::qv_user_parameter_mag_resolution, decode_mag_resolution>},

    {0x01, 0x16, 1, store_counter<&R::iwrc>},
    {0x01, 0x18, 1, store_counter<&R::porc>},
    {0x01, 0x19, 1, store_counter<&R::wwrc>},
    {0x01, 0x1A, 1, store_counter<&R::brrc>},
    {0x01, 0x1C, 1, store_counter<&R::srrc>},
    {0x01, 0x1D, 1, store_counter<&R::ewrc>},
    {0x01, 0x1E, 1, store_counter<&R::eprc>},
    {0x01, 0x26, 1, store_counter<&R::nmic>},
    {0x01, 0x27, 1, store_counter<&R::hfic>},
    {0x01, 0x28, 1, store_counter<&R::mfic>},
    {0x01, 0x29, 1, store_counter<&R::bfic>},
    {0x01, 0x2A, 1, store_counter<&R::ufic>},
    {0x01, 0x2B, 1, store_counter<&R::svcc>},
    {0x01, 0x2C, 1, store_counter<&R::psvic>},
};

// A third byte other than 0x01 is refused before any search; otherwise the table is scanned in
// order and the first row with the same group and index is used.
const ChunkRule *find_rule(quint8 group, quint8 index, quint8 third) {
    if (third != 0x01) {
        return nullptr;
    }
    for (const ChunkRule &rule : kRules) {
        if (rule.group == group && rule.index == index) {
            return &rule;
        }
    }
    return nullptr;
}

// The read-out text of a setting's code; "0xFF" for a setting never made, "undefined" for a
// code not in the table.
QString setting_text(Setting setting, quint8 v) {
    // A code the table knows shows its choice's text.
    if (const SettingChoice *c = choice_by_code(setting, v)) {
        return QString::fromUtf8(c->shown);
    }
    return v == 0xFF ? QStringLiteral("0xFF") : QStringLiteral("undefined");
}

} // namespace

// `entry` is one chunk, header included, as chop_input cuts it.
void process_chunk(DeviceRecord &rec, const QByteArray &entry, ChunkEffects &effects) {
    // Logged and dropped without counting as cut or decoded.
    if (entry.size() < kChunkHeaderSize) {
        diag_line(QStringLiteral("chunk of %1 bytes has no complete header, skipped: %2")
                      .arg(entry.size())
                      .arg(hex_bytes(entry)));
        return;
    }
    const ChunkRule *rule = find_rule(byte_at(entry, 0), byte_at(entry, 1), byte_at(entry, 2));
    // An unknown id is logged and its bytes dumped, but neither counter changes.
    if (!rule) {
        diag_line(QStringLiteral("else"));
        diag_line(hex_bytes(entry));
        return;
    }
    const int announced = byte_at(entry, 3);
    // mid takes at most the announced bytes and fewer when the entry is shorter; bytes beyond the
    // announced length are never read.
    const QByteArray value = entry.mid(kChunkHeaderSize, announced);
    // A time chunk (0x01 0x05) announcing 2 bytes gives a 2-byte value below the needed 4, so it
    // is skipped and counted as cut.
    if (value.size() < rule->needed) {
        diag_line(QStringLiteral("chunk %1 holds %2 value bytes, its decoding needs %3: skipped")
                      .arg(hex_bytes(entry.left(3)))
                      .arg(value.size())
                      .arg(rule->needed));
        ++effects.cut;
        return;
    }
    rule->decode(rec, value, effects);
    ++effects.decoded;
}

void chop_input(DeviceRecord &rec, const QByteArray &input, ChunkEffects &effects) {
    int pos = 0;
    // One or two trailing bytes end the loop silently, without counting as cut.
    while (input.size() - pos > 2) {
        const int remaining = input.size() - pos;
        // Exactly three bytes left form a header with no length byte; it is logged and counted as
        // cut.
        if (remaining < kChunkHeaderSize) {
            diag_line(QStringLiteral("parameter set ends with %1 bytes without a length byte, "
                                     "skipped: %2")
                          .arg(remaining)
                          .arg(hex_bytes(input.mid(pos))));
            ++effects.cut;
            return;
        }
        // A length byte of 4 makes an 8-byte chunk.
        const int chunk_size = kChunkHeaderSize + byte_at(input, pos + 3);
        // A chunk running past the end stops the whole walk, since no later chunk boundary can be
        // found after it.
        if (chunk_size > remaining) {
            diag_line(QStringLiteral("chunk cut at the end of the parameter set (%1 of %2 bytes), "
                                     "skipped: %3")
                          .arg(remaining)
                          .arg(chunk_size)
                          .arg(hex_bytes(input.mid(pos))));
            ++effects.cut;
            return;
        }
        process_chunk(rec, input.mid(pos, chunk_size), effects);
        pos += chunk_size;
    }
}

bool parameter_set_crc_ok(const QByteArray &set, const QByteArray &crc_bytes) {
    // Any CRC field other than exactly two bytes fails the check.
    if (crc_bytes.size() != 2) {
        return false;
    }
    // The two bytes read by read_u16_le must equal crc16 of the whole set.
    return read_u16_le(crc_bytes, 0) == crc16(set);
}

// Adds kDeviceEpochOffset to reach Unix seconds, then splits whole days from the seconds of the
// day; a sum of 90061 is 1 day and 3661 seconds, shown as "02.01.1970 01:01:01".
QString decode_device_time(quint32 device_time) {
    // The sum needs more than 32 bits for times after early 2106.
    const qint64 unix_seconds = static_cast<qint64>(device_time) + kDeviceEpochOffset;
    const qint64 days = unix_seconds / kSecondsPerDay;
    const int secs = static_cast<int>(unix_seconds % kSecondsPerDay);
    const QDate date = QDate(1970, 1, 1).addDays(days);
    // The first arg call fills %1 and %2 with day and month, the second the four-digit year, the
    // third the hours, minutes and seconds.
    return QStringLiteral("%1.%2.%3 %4:%5:%6")
        .arg(two_digits(date.day()), two_digits(date.month()))
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(two_digits(secs / 3600), two_digits(secs / 60 % 60), two_digits(secs % 60));
}

QString decode_start_time(quint32 device_time) {
    // The all-ones value is shown as its hex text instead of a date.
    if (device_time == 0xFFFFFFFFu) {
        return QStringLiteral("0xFFFFFFFF");
    }
    return decode_device_time(device_time);
}

QString decode_date(quint8 year, quint8 month, quint8 day) {
    // The two-digit year follows a fixed "20", so (3, 7, 25) gives "25.07.2003".
    return QStringLiteral("%1.%2.20%3").arg(two_digits(day), two_digits(month), two_digits(year));
}

QString decode_version(quint8 major, quint8 minor, quint8 patch) {
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

QString decode_text8(const QByteArray &bytes) {
    // At most eight bytes, taken by count and not up to a terminator, so zero bytes within the
    // eight stay in the text.
    const int n = bytes.size() < 8 ? bytes.size() : 8;
    return QString::fromLatin1(bytes.constData(), n);
}

QString decode_voltage(quint8 raw) {
    // Each raw step is 20 mV: 165 gives 3300 mV, shown as "3.30 V".
    const int millivolts = raw * 20;
    return format_fixed(millivolts / 1000.0, 2) + QLatin1String(" V");
}

QString decode_temperature(quint16 raw) {
    // Raw 32768 gives 175.72 / 2 - 46.8 = 41.06, shown as "41.06°C"; raw 0 gives -46.80.
    const double celsius = 175.72 * raw / 65536.0 - 46.8;
    return format_fixed(celsius, 2) + QChar(0x00B0) + QLatin1Char('C');
}

QString decode_pcb_type(quint8 b0, quint8 b1, quint8 b2, quint8 b3) {
    // Known only when b3 is 6 and b2 is 1; b1 and b0 form the version, so bytes 2, 1, 1, 6 show
    // V1.2.
    if (b3 == 6 && b2 == 1) {
        return QStringLiteral("Kalvor Drevis V%1.%2").arg(b1).arg(b0);
    }
    return QStringLiteral("undefined");
}

QString decode_device_mode(quint8 mode) {
    // Two upper-case hex digits after a lower-case "0x", so 10 gives "0x0A".
    return QLatin1String("0x") + QStringLiteral("%1").arg(mode, 2, 16, QLatin1Char('0')).toUpper();
}

// Each of these four reads its code from the setting table through setting_text, so 0xFF and
// unknown codes show as described there.
QString decode_acc_sample_rate(quint8 v) {
    return setting_text(Setting::AccRate, v);
}

QString decode_acc_range(quint8 v) {
    return setting_text(Setting::AccRange, v);
}

QString decode_mag_sample_rate(quint8 v) {
    return setting_text(Setting::MagRate, v);
}

QString decode_mag_resolution(quint8 v) {
    return setting_text(Setting::MagResolution, v);
}

QString decode_recording_state(quint8 v) {
    // Only 1 and 0 are known states; every other code reads "undefined".
    if (v == 1) {
        return QStringLiteral("[1] Active");
    }
    if (v == 0) {
        return QStringLiteral("[0] Standby");
    }
    return QStringLiteral("undefined");
}

} // namespace kalvor
