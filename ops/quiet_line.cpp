#include "ops/quiet_line.h"

#include "link/line.h"
#include "ops/block_download.h"
#include "proto/diagnostics.h"

namespace kalvor::ops {

QByteArray wait_for_quiet_line(Line &line, bool *quiet, const std::atomic<bool> *stop) {
    return line.drain(kDrainQuietMs, kDrainMaxMs, quiet, stop);
}

void settle_line(Line &line) {
    const QByteArray dropped = line.drain(kDrainQuietMs, kSettleMaxMs);
    if (!dropped.isEmpty()) {
        diag_line(
            QStringLiteral("discarded %1 byte(s): %2").arg(dropped.size()).arg(hex_bytes(dropped)));
    }
}

} // namespace kalvor::ops
