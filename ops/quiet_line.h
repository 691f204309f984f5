#pragma once

#include <QByteArray>
#include <atomic>

namespace kalvor {
class Line;
}

namespace kalvor::ops {

// Throws input away until the line has been quiet for kDrainQuietMs, for at most
// kDrainMaxMs (block_download.h), so that the rest of an earlier reply, still on its way,
// cannot be taken for the next exchange's answer. A line in step (Line::in_step) with
// nothing waiting needs no wait. *quiet tells whether the line fell quiet in time; `stop`,
// when set, ends the wait early. Returns what was thrown away.
QByteArray wait_for_quiet_line(Line &line, bool *quiet = nullptr,
                               const std::atomic<bool> *stop = nullptr);

// Before a read-out or a command the same wait ends after kSettleMaxMs at most: the rest
// of a block reply is on the line for about a second at 9600 baud, and a device that never
// falls quiet is judged by the exchange itself, at once.
constexpr int kSettleMaxMs = 1500;

// The wait before a read-out or a command: a diagnostic line only when something was
// thrown away. The exchange goes ahead even when the line did not fall quiet; its own
// checks then judge what arrives.
void settle_line(Line &line);

} // namespace kalvor::ops
