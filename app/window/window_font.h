#pragma once

#include <QString>

namespace kalvor {

// The family and size of the application font. The window's fixed geometry was drawn for a
// narrow 8-point dialog font; the tool brings its own narrow family so that every text fits on
// every platform and at every scale.
extern const char *const kWindowFontFamily;
extern const qreal kWindowFontPointSize;

// Before the application object exists: scale the whole window, geometry and fonts together,
// by the screen's exact factor (125 % stays 1.25 instead of being rounded down to 1).
void prepare_high_dpi();

// After the application object exists: loads the bundled font and makes it the application
// font. False (and the platform's font left as it is) when the font could not be loaded.
bool apply_window_font();

} // namespace kalvor
