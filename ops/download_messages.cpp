#include "ops/download_messages.h"

#include "device/memory_map.h"

namespace kalvor {

namespace {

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

} // namespace kalvor
