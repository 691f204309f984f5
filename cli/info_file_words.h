#pragma once

#include "device/info_file.h"

#include <QString>

// kalvor-cli's words for an information file that was not written.
namespace kalvor::cli {

// What failed and what to do, for every outcome but Written and Incomplete.
QString info_file_failure(const InfoFileWrite &w);

// The rows an incomplete read-out would leave empty: "Device Time (UTC) (row 14), ...".
QString info_file_empty_rows(const InfoFileWrite &w);

} // namespace kalvor::cli
