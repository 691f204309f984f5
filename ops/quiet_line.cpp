#include "ops/quiet_line.h"

#include "link/line.h"
#include "ops/block_download.h"
#include "proto/diagnostics.h"

namespace kalvor::ops {

namespace {

// A line in step has nothing of an earlier reply on its way, so what is waiting right now
// is all there can be: the quiet wait is needed only when something was waiting.
QByteArray quiet_line(Line &line, int max_ms, bool *quiet, const std::atomic<bool> *stop) {
    QByteArray waiting;
    if (line.in_step()) {
        waiting = line.drain(0, 0);
        if (line.in_step()) {
            if (quiet) {
                *quiet = true;
            }
            return waiting;
        }
    }
    return waiting + line.drain(kDrainQuietMs, max_ms, quiet, stop);
}

} // namespace

StepGuard::~StepGuard() {
    if (!m_designed) {
        m_line.fall_out_of_step();
    }
}

QByteArray wait_for_quiet_line(Line &line, bool *quiet, const std::atomic<bool> *stop) {
    return quiet_line(line, kDrainMaxMs, quiet, stop);
}

void settle_line(Line &line) {
    const QByteArray dropped = quiet_line(line, kSettleMaxMs, nullptr, nullptr);
    if (!dropped.isEmpty()) {
        diag_line(
            QStringLiteral("discarded %1 byte(s): %2").arg(dropped.size()).arg(hex_bytes(dropped)));
    }
}

} // namespace kalvor::ops
