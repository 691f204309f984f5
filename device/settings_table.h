#pragma once

#include <QString>
#include <QtGlobal>

// The logger's user settings, one table for every layer: the index of a choice in its
// configuration box, the code the logger stores, the text a read-out shows for that code
// and the plain value. Both front ends and the decoder read their choices from here.
namespace kalvor {

enum class Setting {
    AccRate,       // accelerometer sample rate: codes 1 2 3
    AccRange,      // accelerometer range: codes 0 1 2 3
    MagRate,       // magnetometer sample rate: codes 1 2 3
    MagResolution, // magnetometer resolution: codes 0xAA (half) 0x55 (full)
    OnOff,         // a sensor's bit in the device mode: 0 off, 1 on
};

// One choice of a setting.
struct SettingChoice {
    int index;         // the choice's place in its configuration box, from 0
    quint8 code;       // what the logger stores and is sent
    const char *shown; // UTF-8: the read-out's text for the code, e.g. "[1] 10 Hz", "[0xAA] Half"
    const char *value; // the plain value, e.g. "10" (Hz), "2" (g), "half", "on"
    // Days of recording an empty area holds at this rate; 0 for a choice that is no rate.
    double days_when_empty;
};

// The choices of a setting, in box order: *count is set to their number.
const SettingChoice *setting_choices(Setting setting, int *count);

// The choice at a box index; nullptr outside the box.
const SettingChoice *choice_by_index(Setting setting, int index);
// The choice the logger stores as `code`; nullptr for a code not in the table (0xFF, "not
// set", included).
const SettingChoice *choice_by_code(Setting setting, quint8 code);
// The choice whose read-out text is exactly `shown`; nullptr for any other text.
const SettingChoice *choice_by_shown(Setting setting, const QString &shown);
// The choice whose plain value is `value` (case ignored); nullptr for any other word.
const SettingChoice *choice_by_value(Setting setting, const QString &value);

// The code to send for a box index; an index outside the box counts as index 0.
quint8 code_for_index(Setting setting, int index);

// Days of recording an empty light or temperature area holds: they record at 1 Hz only.
constexpr double kOneHertzDaysWhenEmpty = 1358.0;

} // namespace kalvor
