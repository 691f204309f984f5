/*
 * Looks sensors up in one table, either by number or by command-line name. From the area starts in
 * that table it derives each area's size in sectors and its block capacity. It also gives the
 * first sector of a block and reads the saved-block count from the logger's reply. The rows must
 * stay in memory order, because area_sectors takes the next row's start as the end of a row's
 * area.
 */
#include "device/memory_map.h"

#include "proto/frames.h"

namespace kalvor {

namespace {

// Rows are in the order their areas lie in memory. area_sectors depends on this order, so a row
// added or moved changes the sizes of its neighbours.
constexpr SensorInfo kSensors[] = {
    {SensorAcc, "acc", "Acc.", "accelerometer", 0x01, 0x01, kAccArea, 0x05, "_Acc_Data_"},
    {SensorMag, "mag", "Mag.", "magnetometer", 0x02, 0x02, kMagArea, 0x06, "_MAG_Data_"},
    {SensorPressure, "pressure", "Pressure", "pressure sensor", 0x04, 0x04, kPressureArea, 0x07,
     ""},
    {SensorLight, "light", "Light", "light sensor", 0x08, 0x08, kLightArea, 0x08, "_Light_Data_"},
    {SensorTemp, "temp", "Temp.", "temperature sensor", 0x10, 0x10, kTempArea, 0x09, "_Temp_Data_"},
};

} // namespace

const SensorInfo *sensor_by_name(const QString &name) {
    for (const SensorInfo &info : kSensors) {
        // The comparison ignores case, so "ACC", "Acc" and "acc" all find the accelerometer row.
        if (name.compare(QLatin1String(info.name), Qt::CaseInsensitive) == 0) {
            return &info;
        }
    }
    return nullptr;
}

const SensorInfo *sensor_info(int sensor_number) {
    for (const SensorInfo &info : kSensors) {
        if (info.number == sensor_number) {
            return &info;
        }
    }
    return nullptr;
}

quint32 area_sectors(int sensor_number) {
    const int n = static_cast<int>(sizeof(kSensors) / sizeof(kSensors[0]));
    for (int i = 0; i < n; ++i) {
        if (kSensors[i].number == sensor_number) {
            // The area size is the next row's start minus this row's start: for acc, 7031296 -
            // 2560 = 7028736. The temp row has no row after it and gets kTempAreaSectors instead.
            return i + 1 < n ? kSensors[i + 1].area.start_sector - kSensors[i].area.start_sector
                             : kTempAreaSectors;
        }
    }
    return 0;
}

quint32 area_block_capacity(int sensor_number) {
    const SensorInfo *info = sensor_info(sensor_number);
    // The capacity is whole blocks only: acc 7028736 / 32 = 219648, light 471040 / 2 = 235520.
    return info ? area_sectors(sensor_number) / info->area.sectors_per_block : 0;
}

quint32 block_address(const SensorArea &area, quint32 block_number) {
    // Block 0 and block 1 both map to the area's start. Block 3 of acc starts at 2560 + 2 * 32 =
    // 2624.
    const quint32 index = block_number > 0 ? block_number - 1 : 0;
    return area.start_sector + index * area.sectors_per_block;
}

quint32 block_count_from_reply(const QByteArray &ten_bytes, bool *ok) {
    // The length is checked before the read, so a short reply never reads past its end. It gives 0
    // with *ok false, and ok may be null.
    const bool complete = ten_bytes.size() >= kBlockCountReplySize;
    if (ok) {
        *ok = complete;
    }
    return complete ? read_u32_le(ten_bytes, 4) : 0;
}

} // namespace kalvor
