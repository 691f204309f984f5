#pragma once

#include "cli/arguments.h"
#include "cli/ports.h"
#include "ops/block_download.h"

#include <QStringList>
#include <atomic>

namespace kalvor {
class Line;
}

// kalvor-cli download: one sensor's blocks into a data file, or the rest of an earlier one.
namespace kalvor::cli {

int cmd_download(const Parsed &p, const QStringList &ports);

// One sensor's download into a new data file, as kalvor-cli download makes it.
struct SensorDownload {
    int sensor = 0; // 1, 2, 4 or 5
    quint32 start_block = 1;
    QString folder;
    int attempts = 3;                        // tries per block
    bool show_progress = false;              // the progress line on standard output
    const std::atomic<bool> *stop = nullptr; // when set, the download ends at a block's end
};

// Runs `what` on a logger whose read-out gave `device_id`. The result's summary and cause
// are the single download's; `result` (when given) receives the download's facts.
JobResult download_sensor(Line &line, const QString &port_name, const SensorDownload &what,
                          const QString &device_id, ops::DownloadResult *result);

} // namespace kalvor::cli
