/*
 * Turns a DeviceRecord's read-out texts into the overview's numbers. The free-space percentage
 * comes from a written-sector count, and the days of recording come from the settings table's
 * per-rate factors. Configuration-box indexes come from matching the read-out text in the settings
 * table, and the on/off boxes come from the sensor bits of the device-mode byte. Every reading of
 * the mode goes through mode_byte, which accepts only "0x" and two hex digits.
 */
#include "device/overview_math.h"

#include "device/area_use.h"
#include "device/number_format.h"
#include "device/settings_table.h"

#include <QLatin1String>

namespace kalvor {

namespace {

// The box index of an effective setting: absent stays absent, a text not in the table is 0.
std::optional<int> index_of(Setting setting, const DeviceRecord::Text &effective) {
    // An absent text gives no index, so the box keeps what it shows. A text not in the table gives
    // 0. For AccRate, "[2] 25 Hz" gives 1, while "25 Hz" gives 0.
    if (!effective) {
        return std::nullopt;
    }
    const SettingChoice *c = choice_by_shown(setting, *effective);
    return c != nullptr ? c->index : 0;
}

int hex_digit(QChar c) {
    const ushort u = c.unicode();
    // Returns the value 0..15 of one hex digit in either case, or -1, so mode_byte can reject a
    // text such as "0xG1".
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
    // Only ASCII digits pass, so a sign, a blank or any other character gives no value. The checks
    // also reject an empty text and a zero capacity, which would otherwise divide by zero.
    for (const QChar c : *written_sectors) {
        if (c.unicode() < '0' || c.unicode() > '9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qulonglong written = written_sectors->toULongLong(&ok, 10);
    // ok is false when the count does not fit into 64 bits.
    if (!ok) {
        return std::nullopt;
    }
    // A count of 3514368 in the acc area of 7028736 sectors gives 100 - 50 = 50.0. A count above
    // capacity gives a negative value.
    return 100.0 - static_cast<double>(written) / capacity * 100.0;
}

QString format_percent(double percent) {
    // Zero-padded to five characters, so 5.25 gives "05.25%".
    return format_fixed(percent, 2, 5) + QLatin1Char('%');
}

QString format_days(double days) {
    return format_fixed(days, 2);
}

double acc_days_factor(int rate_index) {
    return days_when_empty(SensorAcc, rate_index);
}

double mag_days_factor(int rate_index) {
    return days_when_empty(SensorMag, rate_index);
}

double days_available(double percent, double factor) {
    // 50 percent free at the 10 Hz factor of 1350 gives 675 days.
    return percent / 100.0 * factor;
}

std::optional<int> acc_rate_index(const DeviceRecord::Text &effective) {
    return index_of(Setting::AccRate, effective);
}

std::optional<int> acc_range_index(const DeviceRecord::Text &effective) {
    return index_of(Setting::AccRange, effective);
}

std::optional<int> mag_rate_index(const DeviceRecord::Text &effective) {
    return index_of(Setting::MagRate, effective);
}

std::optional<int> mag_resolution_index(const DeviceRecord::Text &effective) {
    return index_of(Setting::MagResolution, effective);
}

std::optional<quint8> mode_byte(const DeviceRecord::Text &effective_mode) {
    // The prefix must be a lowercase "0x", followed by exactly two characters. "0X1F", "0x1" and
    // "0x1F " give no value, while "0x1f" and "0x1F" both give 31.
    if (!effective_mode || effective_mode->size() != 4 ||
        !effective_mode->startsWith(QLatin1String("0x"))) {
        return std::nullopt;
    }
    const int hi = hex_digit(effective_mode->at(2));
    const int lo = hex_digit(effective_mode->at(3));
    if (hi < 0 || lo < 0) {
        return std::nullopt;
    }
    // "0x13" gives 1 * 16 + 3 = 19.
    return static_cast<quint8>(hi * 16 + lo);
}

OnOffIndexes on_off_indexes(quint8 mode) {
    const auto index = [mode](int sensor) {
        // Mode 0x13 has bits 0, 1 and 4 set: acc, mag and temp are on and light is off. Codes 0
        // and 1 are both in the OnOff table, so the lookup never returns null here.
        const quint8 code = (mode & sensor_info(sensor)->bit) != 0 ? 1 : 0;
        return choice_by_code(Setting::OnOff, code)->index;
    };
    return OnOffIndexes{index(SensorAcc), index(SensorMag), index(SensorLight), index(SensorTemp)};
}

std::optional<OnOffIndexes> on_off_from_mode(const DeviceRecord::Text &effective_mode) {
    const std::optional<quint8> mode = mode_byte(effective_mode);
    // 0xFF means no mode is set. Like an absent or malformed text, it gives no value, so the boxes
    // keep what they show.
    if (!mode || *mode == 0xFF) {
        return std::nullopt;
    }
    return on_off_indexes(*mode);
}

} // namespace kalvor
