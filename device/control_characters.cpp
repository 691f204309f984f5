#include "device/control_characters.h"

namespace kalvor {

QString replace_control_characters(const QString &text) {
    QString out = text; // shared until the first control character
    for (int i = 0; i < out.size(); ++i) {
        if (is_control_character(out.at(i).unicode())) {
            out[i] = QLatin1Char(' ');
        }
    }
    return out;
}

} // namespace kalvor
