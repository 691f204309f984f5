#pragma once

#include "cli/arguments.h"

#include <QStringList>

// kalvor-cli visit: a whole service visit of each logger in one command, with its record,
// and a fleet summary when several loggers are served.
namespace kalvor::cli {

int cmd_visit(const Parsed &p, const QStringList &ports);

} // namespace kalvor::cli
