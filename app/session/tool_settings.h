#pragma once

#include <QSettings>

// The tool's remembered choices (the Logger menu's options, the retry, the ports): one place
// in the user's settings, the same for every part of the window.
inline QSettings tool_settings() {
    return QSettings(QStringLiteral("Kalvor"), QStringLiteral("KalvorDrevis"));
}
