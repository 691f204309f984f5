#include "device/disk_flush.h"

#include <cerrno>

// One of the two places of the tool that call the platform's file API directly (the other
// is file_open.cpp).
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kalvor {

bool flush_to_disk(QFileDevice &file, QString *reason) {
    const int handle = file.handle();
    if (handle < 0) {
        if (reason) {
            *reason = QStringLiteral("the file is not open");
        }
        return false;
    }
    errno = 0;
#ifdef Q_OS_WIN
    if (::_commit(handle) == 0) {
        return true;
    }
#else
    // EINVAL: a pipe, a terminal or another device with nothing to hand to a disk.
    if (::fsync(handle) == 0 || errno == EINVAL) {
        return true;
    }
#endif
    if (reason) {
        *reason = qt_error_string(errno);
    }
    return false;
}

} // namespace kalvor
