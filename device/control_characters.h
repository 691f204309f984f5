#pragma once

#include <QString>

namespace kalvor {

// True for the control characters: U+0000..U+001F, U+007F (DEL) and U+0080..U+009F.
constexpr bool is_control_character(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// `text` with every control character replaced by a space, for text that is shown or
// written as text: a line feed, a carriage return, an escape sequence or a C1 byte that
// came from the logger then cannot start a line of its own or steer a terminal. The
// logger's descriptions are decoded one character per byte, so every byte 0x00..0x1F,
// 0x7F and 0x80..0x9F of them arrives as such a character.
QString replace_control_characters(const QString &text);

} // namespace kalvor
