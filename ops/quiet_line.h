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

// Held for the length of an exchange: when it goes, the line falls out of step
// (Line::fall_out_of_step) unless the exchange vouched for its end with ended_as_designed(),
// so that every other end, foreseen or not, makes the next exchange wait for quiet.
class StepGuard {
public:
    explicit StepGuard(Line &line) : m_line(line) {}
    ~StepGuard();
    StepGuard(const StepGuard &) = delete;
    StepGuard &operator=(const StepGuard &) = delete;

    void ended_as_designed() { m_designed = true; }

private:
    Line &m_line;
    bool m_designed = false;
};

// Before a read-out or a command the same wait ends after kSettleMaxMs at most: the rest
// of a block reply is on the line for about a second at 9600 baud, and a device that never
// falls quiet is judged by the exchange itself, at once.
constexpr int kSettleMaxMs = 1500;

// The wait before a read-out or a command: a diagnostic line only when something was
// thrown away. The exchange goes ahead even when the line did not fall quiet; its own
// checks then judge what arrives.
void settle_line(Line &line);

} // namespace kalvor::ops
