/*
 * Keeps one constant array per setting and finds choices in it by a linear scan. setting_choices
 * hands out an array with its length, find_choice scans it with a predicate, and the four lookups
 * match by index, code, read-out text or plain value. code_for_index falls back to the choice at
 * index 0 for an index outside the box.
 */
#include "device/settings_table.h"

namespace kalvor {

namespace {

// Each row holds the box index, the stored code, the read-out text, the plain value and the days
// an empty area holds. Days times rate stays at 13500 here: 1350 * 10, 540 * 25, 270 * 50.
constexpr SettingChoice kAccRate[] = {
    {0, 1, "[1] 10 Hz", "10", 1350.0},
    {1, 2, "[2] 25 Hz", "25", 540.0},
    {2, 3, "[3] 50 Hz", "50", 270.0},
};
// The '±' sign is stored as UTF-8 bytes. choice_by_shown decodes them with fromUtf8 before
// comparing, so the text must stay UTF-8.
constexpr SettingChoice kAccRange[] = {
    {0, 0, u8"[0] \u00B12 g", "2", 0.0},
    {1, 1, u8"[1] \u00B14 g", "4", 0.0},
    {2, 2, u8"[2] \u00B18 g", "8", 0.0},
    {3, 3, u8"[3] \u00B116 g", "16", 0.0},
};
// The same rule holds for the magnetometer: 675 * 20 = 13500.
constexpr SettingChoice kMagRate[] = {
    {0, 1, "[1] 10 Hz", "10", 1350.0},
    {1, 2, "[2] 20 Hz", "20", 675.0},
    {2, 3, "[3] 50 Hz", "50", 270.0},
};
// The box lists Half before Full.
constexpr SettingChoice kMagResolution[] = {
    {0, 0xAA, "[0xAA] Half", "half", 0.0},
    {1, 0x55, "[0x55] Full", "full", 0.0},
};
// Here the index equals the code, so on_off_indexes returns 0 or 1 whichever of the two it goes
// by.
constexpr SettingChoice kOnOff[] = {
    {0, 0, "[0] OFF", "off", 0.0},
    {1, 1, "[1] ON", "on", 0.0},
};

template <typename Match> const SettingChoice *find_choice(Setting setting, Match match) {
    int count = 0;
    const SettingChoice *choices = setting_choices(setting, &count);
    for (int i = 0; i < count; ++i) {
        // The first match wins. Each table holds each index and code once.
        if (match(choices[i])) {
            return &choices[i];
        }
    }
    return nullptr;
}

} // namespace

const SettingChoice *setting_choices(Setting setting, int *count) {
    const auto table = [count](const auto &choices) {
        *count = static_cast<int>(sizeof choices / sizeof choices[0]);
        return &choices[0];
    };
    switch (setting) {
    case Setting::AccRate:
        return table(kAccRate);
    case Setting::AccRange:
        return table(kAccRange);
    case Setting::MagRate:
        return table(kMagRate);
    case Setting::MagResolution:
        return table(kMagResolution);
    case Setting::OnOff:
        // OnOff, and any value outside the enum, fall through to kOnOff. Some table is therefore
        // always returned and *count is always set.
        break;
    }
    return table(kOnOff);
}

const SettingChoice *choice_by_index(Setting setting, int index) {
    return find_choice(setting, [index](const SettingChoice &c) { return c.index == index; });
}

const SettingChoice *choice_by_code(Setting setting, quint8 code) {
    return find_choice(setting, [code](const SettingChoice &c) { return c.code == code; });
}

const SettingChoice *choice_by_shown(Setting setting, const QString &shown) {
    return find_choice(
        setting, [&shown](const SettingChoice &c) { return shown == QString::fromUtf8(c.shown); });
}

const SettingChoice *choice_by_value(Setting setting, const QString &value) {
    return find_choice(setting, [&value](const SettingChoice &c) {
        // The case is ignored, so "HALF" finds the Half choice.
        return value.compare(QLatin1String(c.value), Qt::CaseInsensitive) == 0;
    });
}

quint8 code_for_index(Setting setting, int index) {
    const SettingChoice *c = choice_by_index(setting, index);
    // Every table has an index 0, so the fallback never dereferences null. For AccRate, index 7
    // sends code 1.
    return c != nullptr ? c->code : choice_by_index(setting, 0)->code;
}

} // namespace kalvor
