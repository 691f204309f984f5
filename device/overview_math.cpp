#include "device/overview_math.h"

#include "device/number_format.h"

#include <QLatin1String>

namespace kalvor {

namespace {

std::optional<int> index_of(const DeviceRecord::Text &effective,
                            std::initializer_list<const char *> entries) {
    if (!effective) {
        return std::nullopt;
    }
    int i = 0;
    for (const char *entry : entries) {
        if (*effective == QString::fromUtf8(entry)) {
            return i;
        }
        ++i;
    }
    return 0;
}

int hex_digit(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    return -1;
}

} // namespace

std::optional<double> free_percent(const DeviceRecord::Text &written_sectors, quint32 capacity) {
    if (!written_sectors || written_sectors->isEmpty() || capacity == 0) {
        return std::nullopt;
    }
    for (const QChar c : *written_sectors) {
        if (c.unicode() < '0' || c.unicode() > '9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qulonglong written = written_sectors->toULongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return 100.0 - static_cast<double>(written) / capacity * 100.0;
}

QString format_percent(double percent) {
    return format_fixed(percent, 2, 5) + QLatin1Char('%');
}

QString format_days(double days) {
    return format_fixed(days, 2);
}

double acc_days_factor(int rate_index) {
    switch (rate_index) {
    case 1:
        return 540.0;
    case 2:
        return 270.0;
    default:
        return 1350.0;
    }
}

double mag_days_factor(int rate_index) {
    switch (rate_index) {
    case 1:
        return 675.0;
    case 2:
        return 270.0;
    default:
        return 1350.0;
    }
}

double days_available(double percent, double factor) {
    return percent / 100.0 * factor;
}

std::optional<int> acc_rate_index(const DeviceRecord::Text &effective) {
    return index_of(effective, {"[1] 10 Hz", "[2] 25 Hz", "[3] 50 Hz"});
}

std::optional<int> acc_range_index(const DeviceRecord::Text &effective) {
    return index_of(effective,
                    {u8"[0] \u00B12 g", u8"[1] \u00B14 g", u8"[2] \u00B18 g", u8"[3] \u00B116 g"});
}

std::optional<int> mag_rate_index(const DeviceRecord::Text &effective) {
    return index_of(effective, {"[1] 10 Hz", "[2] 20 Hz", "[3] 50 Hz"});
}

std::optional<int> mag_resolution_index(const DeviceRecord::Text &effective) {
    // The box lists Half before Full.
    return index_of(effective, {"[0xAA] Half", "[0x55] Full"});
}

std::optional<quint8> mode_byte(const DeviceRecord::Text &effective_mode) {
    if (!effective_mode || effective_mode->size() != 4 ||
        !effective_mode->startsWith(QLatin1String("0x"))) {
        return std::nullopt;
    }
    const int hi = hex_digit(effective_mode->at(2));
    const int lo = hex_digit(effective_mode->at(3));
    if (hi < 0 || lo < 0) {
        return std::nullopt;
    }
    return static_cast<quint8>(hi * 16 + lo);
}

OnOffIndexes on_off_indexes(quint8 mode) {
    return OnOffIndexes{mode & 0x01, (mode >> 1) & 0x01, (mode >> 3) & 0x01, (mode >> 4) & 0x01};
}

std::optional<OnOffIndexes> on_off_from_mode(const DeviceRecord::Text &effective_mode) {
    const std::optional<quint8> mode = mode_byte(effective_mode);
    if (!mode || *mode == 0xFF) {
        return std::nullopt;
    }
    return on_off_indexes(*mode);
}

} // namespace kalvor
