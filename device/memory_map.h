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

// One row of facts per sensor; every layer reads sensors from here.
struct SensorInfo {
    int number;        // 1 acc, 2 mag, 3 pressure, 4 light, 5 temp
    const char *name;  // "acc", "mag", "pressure", "light", "temp": the command line's word
    const char *shown; // "Acc.", "Mag.", "Pressure", "Light", "Temp.": in messages
    // "accelerometer", "magnetometer", "pressure sensor", "light sensor", "temperature
    // sensor": the sensor named in a sentence
    const char *long_name;
    quint8 bit;        // 0x01 0x02 0x04 0x08 0x10: the device-mode bit
    quint8 erase_mask; // the erase command's mask for this sensor alone (its bit)
    SensorArea area;
    quint8 block_count_id; // 0x05 0x06 0x07 0x08 0x09: second byte of the block-count request
    const char
        *file_suffix; // "_Acc_Data_", "_MAG_Data_", "" (pressure), "_Light_Data_", "_Temp_Data_"
};

// The row of a sensor number; nullptr for numbers outside 1..5.
const SensorInfo *sensor_info(int sensor_number);
// The row of a sensor's name ("acc", "Light", ...; case ignored); nullptr for other words.
const SensorInfo *sensor_by_name(const QString &name);
// Every sensor can be downloaded but the pressure sensor, which has no data file name.
inline bool downloadable(const SensorInfo &s) {
    return s.file_suffix[0] != '\0';
}
// The erase mask for all data at once.
constexpr quint8 kEraseAllMask = 0xFF;

// Sectors each area can hold: up to the next area's start, for the last one its own size.
constexpr quint32 kAccAreaSectors = kMagArea.start_sector - kAccArea.start_sector;
constexpr quint32 kMagAreaSectors = kPressureArea.start_sector - kMagArea.start_sector;
constexpr quint32 kLightAreaSectors = kTempArea.start_sector - kLightArea.start_sector;

// Sectors of a sensor's area: up to the next area's start, for the last one its own size.
// 0 for numbers outside 1..5.
quint32 area_sectors(int sensor_number);

// The most blocks the sensor's area can hold (area sectors / sectors per block): a block
// count above it is not a count. 0 for numbers outside 1..5.
quint32 area_block_capacity(int sensor_number);

// First sector of block `block_number` (counted from 1): start + (n - 1) * sectors per block.
// A block number below 1 is taken as 1, so the address never lies before the area.
quint32 block_address(const SensorArea &area, quint32 block_number);

// Number of saved blocks from the 10-byte answer to the block-count request: bytes 4..7,
// little-endian. An answer shorter than the full 10 bytes means the logger did not
// report its count: *ok becomes false and the result is 0.
quint32 block_count_from_reply(const QByteArray &ten_bytes, bool *ok);

} // namespace kalvor
