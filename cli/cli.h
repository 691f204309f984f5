#pragma once

#include <QStringList>

// kalvor-cli: the logger's operations from the command line, for scripts and for several
// loggers at once.
namespace kalvor::cli {

// Exit statuses; with several loggers the highest of theirs.
enum ExitCode : int {
    ExitOk = 0,
    ExitFailed = 1,     // the logger refused or did not confirm a command; a file failed
    ExitUsage = 2,      // bad arguments; nothing was sent
    ExitPort = 3,       // a port could not be opened
    ExitNoAnswer = 4,   // the logger did not answer (or the port went away)
    ExitDownload = 5,   // a download failed or ended before its last block
    ExitDoneUnread = 6, // the logger confirmed a command; only reading it back failed
};

// Runs the command line `args` (without the program name). Results go to standard output,
// errors to standard error.
int run(const QStringList &args);

} // namespace kalvor::cli
