#pragma once

#include "device/data_file.h"

#include <QString>

// kalvor-cli's words for a data file that could not be created, continued or written.
namespace kalvor::cli {

// What failed, in one line: the path, the system's reason, the blocks kept. Empty when
// nothing failed.
QString data_file_failure_line(const DataFileFailure &failure);

} // namespace kalvor::cli
