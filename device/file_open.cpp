#include "device/file_open.h"

#include <QFileInfo>

#ifdef Q_OS_WIN
// Windows: CREATE_NEW (QIODevice::NewOnly) fails for any existing name, links included.
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kalvor {

namespace {

void set_reason(QString *reason, const QString &text) {
    if (reason) {
        *reason = text;
    }
}

} // namespace

#ifdef Q_OS_WIN

OpenOutcome create_new_file(QFile &file, const QString &path, QString *reason) {
    file.setFileName(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        return OpenOutcome::Opened;
    }
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        return OpenOutcome::NameTaken;
    }
    set_reason(reason, file.errorString());
    return OpenOutcome::Failed;
}

OpenOutcome open_regular_file(QFile &file, const QString &path, QIODevice::OpenMode mode,
                              QString *reason) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        return OpenOutcome::Link;
    }
    if (!info.exists()) {
        // Nothing was opened, so the system gave no reason: this is its own for a missing
        // file (ERROR_FILE_NOT_FOUND), as an open would have given it.
        set_reason(reason, QStringLiteral("The system cannot find the file specified."));
        return OpenOutcome::Missing;
    }
    if (!info.isFile()) {
        return OpenOutcome::NotRegular;
    }
    file.setFileName(path);
    if (!file.open(mode)) {
        set_reason(reason, file.errorString());
        return OpenOutcome::Failed;
    }
    return OpenOutcome::Opened;
}

#else

OpenOutcome create_new_file(QFile &file, const QString &path, QString *reason) {
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL: fails on any existing name, and on a symbolic link whether or not it leads
    // anywhere; O_NOFOLLOW says the same for systems that would look behind the link.
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        if (err == EEXIST) {
            return OpenOutcome::NameTaken;
        }
        set_reason(reason, qt_error_string(err));
        return OpenOutcome::Failed;
    }
    file.setFileName(path);
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        set_reason(reason, file.errorString());
        ::close(fd);
        ::unlink(name.constData());
        return OpenOutcome::Failed;
    }
    return OpenOutcome::Opened;
}

OpenOutcome open_regular_file(QFile &file, const QString &path, QIODevice::OpenMode mode,
                              QString *reason) {
    const QByteArray name = QFile::encodeName(path);
    const int access = (mode & QIODevice::WriteOnly) ? O_RDWR : O_RDONLY;
    // O_NONBLOCK: opening a named pipe returns at once instead of waiting for a writer; the
    // type is checked on the open file, so nothing can be swapped in between.
    const int fd =
        ::open(name.constData(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        if (::lstat(name.constData(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                return OpenOutcome::Link;
            }
            if (!S_ISREG(st.st_mode)) {
                return OpenOutcome::NotRegular;
            }
        }
        set_reason(reason, qt_error_string(err));
        return err == ENOENT ? OpenOutcome::Missing : OpenOutcome::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        set_reason(reason, qt_error_string(errno));
        ::close(fd);
        return OpenOutcome::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return OpenOutcome::NotRegular;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        set_reason(reason, qt_error_string(errno));
        ::close(fd);
        return OpenOutcome::Failed;
    }
    file.setFileName(path);
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        set_reason(reason, file.errorString());
        ::close(fd);
        return OpenOutcome::Failed;
    }
    return OpenOutcome::Opened;
}

#endif

QString numbered_path(const QString &path, int n) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot that starts the name (".bin") or lies in a folder's name is no extension.
    const int at = dot > slash + 1 ? dot : path.size();
    return path.left(at) + QLatin1Char('-') + QString::number(n) + path.mid(at);
}

} // namespace kalvor
