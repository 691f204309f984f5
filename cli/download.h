#pragma once

#include "cli/arguments.h"

#include <QStringList>

// kalvor-cli download: one sensor's blocks into a data file, or the rest of an earlier one.
namespace kalvor::cli {

int cmd_download(const Parsed &p, const QStringList &ports);

} // namespace kalvor::cli
