#pragma once

#include <QString>

namespace kalvor {

// Absolute path of a data file shipped with the tool ("logo180.gif"). Looks beside the
// executable first, then in the current working directory; returns the first candidate that
// exists, else the working-directory one.
QString resource_path(const QString &relative);

} // namespace kalvor
