#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace kalvor {

// The size of a window drawn at `designed` once it must fit, together with its frame
// `frame` (title bar and borders), into a screen's `available` area: each side keeps its
// designed length where that fits and takes what is available where not. Never below 1 x 1.
QSize fitted_window_size(const QSize &designed, const QRect &available, const QMargins &frame);

} // namespace kalvor
