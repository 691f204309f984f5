#pragma once

#include <atomic>

// Stopping a download from outside: Ctrl-C, a terminal hang-up or a termination request
// asks it to stop at the next block boundary; a second one ends the program at once. The
// POSIX signals and the Windows console events live side by side in stop_signals.cpp.
namespace kalvor::cli {

// Catches SIGINT, SIGTERM and SIGHUP (on Windows Ctrl-C, Ctrl-Break and the console's
// closing) from now on. The flag returned is set by the first; the second ends the
// program at once with status 128 + the signal's number (130 for Ctrl-C).
const std::atomic<bool> *catch_stop_requests();

} // namespace kalvor::cli
