#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The logger's sensor numbering and the layout of its data memory.
namespace kalvor {

// One sensor's area of the data memory. Addresses are sector numbers.
struct SensorArea {
    quint32 start_sector;
    quint16 data_type; // high byte: the sensor bit, low byte: always 0x01
    quint32 block_length;
    quint32 sectors_per_block;
};

constexpr quint32 kSectorSize = 512;

// The areas lie back to back in this order; each ends where the next begins.
constexpr SensorArea kAccArea{2560, 0x0101, 16384, 32};
constexpr SensorArea kMagArea{7031296, 0x0201, 16384, 32};
constexpr SensorArea kPressureArea{14060032, 0x0401, 1536, 3};
constexpr SensorArea kLightArea{14766592, 0x0801, 1024, 2};
constexpr SensorArea kTempArea{15237632, 0x1001, 1024, 2};
// The temperature area, the last one, holds this many sectors.
constexpr quint32 kTempAreaSectors = 471040;

enum SensorNumber : int {
    SensorAcc = 1,
    SensorMag = 2,
    SensorPressure = 3,
    SensorLight = 4,
    SensorTemp = 5,
};

struct SensorInfo {
    int number; // 1 acc, 2 mag, 3 pressure, 4 light, 5 temp
    quint8 bit; // 0x01 0x02 0x04 0x08 0x10 (also the device-mode and erase bits)
    SensorArea area;
    quint8 block_count_id; // 0x05 0x06 0x07 0x08 0x09: second byte of the block-count request
    const char
        *file_suffix; // "_Acc_Data_", "_MAG_Data_", "" (pressure), "_Light_Data_", "_Temp_Data_"
};

// The row of a sensor number; nullptr for numbers outside 1..5.
const SensorInfo *sensor_info(int sensor_number);

// Sectors of a sensor's area: up to the next area's start, for the last one its own size.
// 0 for numbers outside 1..5.
quint32 area_sectors(int sensor_number);

// The most blocks the sensor's area can hold (area sectors / sectors per block): a block
// count above it is not a count. 0 for numbers outside 1..5.
quint32 area_block_capacity(int sensor_number);

// First sector of block `block_number` (counted from 1): start + (n - 1) * sectors per block.
// A block number below 1 is taken as 1, so the address never lies before the area.
quint32 block_address(const SensorArea &area, quint32 block_number);

// Log items of a download, word for word as the logger's users know them.
// Only sensors 1, 2, 4 and 5 can be downloaded; other numbers give an empty text.
QString msg_start(int sensor, int start_block);
QString msg_fetching(int sensor);
QString msg_count(int sensor, quint32 count);
QString msg_loading(int sensor, quint32 block, quint32 count);
QString msg_end_ok(int sensor);
QString msg_end_errors(int sensor);
QString msg_crc_error(quint32 block, quint32 count);
QString msg_binary_path(const QString &native_path);

// Number of saved blocks from the 10-byte answer to the block-count request: bytes 4..7,
// little-endian. An answer shorter than the full 10 bytes means the logger did not
// report its count: *ok becomes false and the result is 0.
quint32 block_count_from_reply(const QByteArray &ten_bytes, bool *ok);

} // namespace kalvor
