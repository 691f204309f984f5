#pragma once

#include "cli/arguments.h"
#include "cli/ports.h"
#include "ops/block_download.h"

#include <QStringList>
#include <atomic>
#include <functional>

namespace kalvor {
class Line;
}

// kalvor-cli download: one sensor's blocks into a data file, or the rest of an earlier one.
namespace kalvor::cli {

int cmd_download(const Parsed &p, const QStringList &ports);

// The summary and cause of a download that ran, as kalvor-cli download words it;
// `blocks_before`: the whole blocks a continued file held already.
JobResult download_words(const QString &port_name, const ops::DownloadRequest &request,
                         const ops::DownloadResult &result, quint32 blocks_before);

// The progress line of a sensor's download on standard output, for a person watching.
std::function<void(const ops::DownloadProgress &)> progress_printer(int sensor);

} // namespace kalvor::cli
