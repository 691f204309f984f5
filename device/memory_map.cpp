#include "device/memory_map.h"

#include "link/frames.h"

namespace kalvor {

namespace {

constexpr SensorInfo kSensors[] = {
    {SensorAcc, 0x01, kAccArea, 0x05, "_Acc_Data_"},
    {SensorMag, 0x02, kMagArea, 0x06, "_MAG_Data_"},
    {SensorPressure, 0x04, kPressureArea, 0x07, ""},
    {SensorLight, 0x08, kLightArea, 0x08, "_Light_Data_"},
    {SensorTemp, 0x10, kTempArea, 0x09, "_Temp_Data_"},
};

// The sensor's name as each message spells it; nullptr where the sensor has no download.
struct MessageNames {
    const char *start;    // "Read %s data starting from block"
    const char *fetching; // "Fetching number of %s data block saved"
    const char *count;    // "%s Data Block saved"
    const char *loading;  // "Loading %s block"
    const char *end_ok;   // "End Read %s Data without errors"
    const char *end_err;  // "End Read %s Data with ERRORS"
};

const MessageNames *names_of(int sensor) {
    static constexpr MessageNames acc{"Acc.", "Acc.", "Acc.", "Acc", "Acc.", "Acc."};
    static constexpr MessageNames mag{"Mag.", "Mag.", "Mag.", "Mag", "Mag.", "Mag."};
    // "Ligth" is how the logger's users have always seen it.
    static constexpr MessageNames light{"Light", "Light", "Light", "Light", "Light", "Ligth"};
    static constexpr MessageNames temp{"Temp.", "Temp.", "Temp.", "Temp", "Temp.", "Temp."};
    switch (sensor) {
    case SensorAcc:
        return &acc;
    case SensorMag:
        return &mag;
    case SensorLight:
        return &light;
    case SensorTemp:
        return &temp;
    default:
        return nullptr;
    }
}

} // namespace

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
            return i + 1 < n ? kSensors[i + 1].area.start_sector - kSensors[i].area.start_sector
                             : kTempAreaSectors;
        }
    }
    return 0;
}

quint32 area_block_capacity(int sensor_number) {
    const SensorInfo *info = sensor_info(sensor_number);
    return info ? area_sectors(sensor_number) / info->area.sectors_per_block : 0;
}

quint32 block_address(const SensorArea &area, quint32 block_number) {
    const quint32 index = block_number > 0 ? block_number - 1 : 0;
    return area.start_sector + index * area.sectors_per_block;
}

QString msg_start(int sensor, int start_block) {
    const MessageNames *n = names_of(sensor);
    return n ? QString::asprintf("Read %s data starting from block %02d! \n", n->start, start_block)
             : QString();
}

QString msg_fetching(int sensor) {
    const MessageNames *n = names_of(sensor);
    return n ? QString::asprintf("Fetching number of %s data block saved \n", n->fetching)
             : QString();
}

QString msg_count(int sensor, quint32 count) {
    const MessageNames *n = names_of(sensor);
    return n ? QString::asprintf("%u %s Data Block saved \n", count, n->count) : QString();
}

QString msg_loading(int sensor, quint32 block, quint32 count) {
    const MessageNames *n = names_of(sensor);
    return n ? QString::asprintf("Loading %s block %u/%u \n", n->loading, block, count) : QString();
}

QString msg_end_ok(int sensor) {
    const MessageNames *n = names_of(sensor);
    return n ? QString::asprintf("End Read %s Data without errors\n", n->end_ok) : QString();
}

QString msg_end_errors(int sensor) {
    const MessageNames *n = names_of(sensor);
    return n ? QString::asprintf("End Read %s Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\n",
                                 n->end_err)
             : QString();
}

QString msg_crc_error(quint32 block, quint32 count) {
    return QString::asprintf("CRC ERROR of block %u/%u!!\n", block, count);
}

QString msg_binary_path(const QString &native_path) {
    return QStringLiteral("Binary Path:\n") + native_path + QLatin1Char('\n');
}

quint32 block_count_from_reply(const QByteArray &ten_bytes, bool *ok) {
    const bool complete = ten_bytes.size() >= kBlockCountReplySize;
    if (ok) {
        *ok = complete;
    }
    return complete ? read_u32_le(ten_bytes, 4) : 0;
}

} // namespace kalvor
