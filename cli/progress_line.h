#pragma once

#include "ops/download_progress.h"

#include <QString>

namespace kalvor::cli {

// kalvor-cli's progress line of a download on a terminal, after the sensor's name:
// "3 of 12 this download, block 39 of 48: 512 B of 1.00 KB, 4.50 KB saved, 1.20 KB/s,
// 0:03 elapsed, 0:07 left": the blocks of this download, the logger's number of the block
// being fetched with its bytes so far, the rate once known, the time left once it can be
// estimated. Once every block is in, the block named is the last one.
QString progress_line(const ops::DownloadProgress &progress);

} // namespace kalvor::cli
