#pragma once

namespace kalvor {

// Makes a write past the process's file-size limit fail like a write to a full disk.
//
// Where the system has a file-size limit (RLIMIT_FSIZE), a write beyond it raises
// SIGXFSZ, which ends the process unless it is ignored; ignored, the write returns the
// error EFBIG ("File too large") that the file code reports like any refused write, and
// a data file is cut back to its last whole block. Call it first thing in main(), before
// any thread starts. Returns false when the system refused; elsewhere (Windows has no
// such signal) it does nothing and returns true.
bool ignore_file_size_signal();

} // namespace kalvor
