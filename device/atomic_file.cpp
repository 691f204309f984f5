#include "device/atomic_file.h"

#include "device/disk_flush.h"
#include "device/file_open.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>

// Naming a finished file is the one step here that needs the platform's own calls: Qt's
// rename either replaces a target or, refused, falls back to copying through it.
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kalvor {

namespace {

enum class Place { Done, Taken, Failed };

#ifdef Q_OS_WIN

const wchar_t *native(const QString &path) {
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

QString last_error() {
    return qt_error_string(static_cast<int>(::GetLastError()));
}

// MoveFileEx without MOVEFILE_REPLACE_EXISTING refuses any existing name in one step.
Place place_new(const QString &temp, const QString &target, QString *reason) {
    const QString from = QDir::toNativeSeparators(temp);
    const QString to = QDir::toNativeSeparators(target);
    if (::MoveFileExW(native(from), native(to), MOVEFILE_WRITE_THROUGH)) {
        return Place::Done;
    }
    const DWORD err = ::GetLastError();
    // A folder of that name answers "access denied"; a link is seen as itself.
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS ||
        ::GetFileAttributesW(native(to)) != INVALID_FILE_ATTRIBUTES) {
        return Place::Taken;
    }
    *reason = qt_error_string(static_cast<int>(err));
    return Place::Failed;
}

bool replace_name(const QString &temp, const QString &target, QString *reason) {
    const QString from = QDir::toNativeSeparators(temp);
    const QString to = QDir::toNativeSeparators(target);
    if (::MoveFileExW(native(from), native(to),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    *reason = last_error();
    return false;
}

// MOVEFILE_WRITE_THROUGH has already put the new name on the disk.
void sync_folder(const QString &) {}

#else

bool no_hard_links(int err) {
    return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS || err == EXDEV;
}

// link() gives the finished file its name only when the name is free: it neither replaces
// nor follows whatever stands there, a dangling link included.
Place place_new(const QString &temp, const QString &target, QString *reason) {
    const QByteArray from = QFile::encodeName(temp);
    const QByteArray to = QFile::encodeName(target);
    errno = 0;
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return Place::Done;
    }
    int err = errno;
    if (err == EEXIST) {
        return Place::Taken;
    }
    if (!no_hard_links(err)) {
        *reason = qt_error_string(err);
        return Place::Failed;
    }
    // A file system without hard links (FAT on a memory stick): claim the name with an
    // exclusive create, which also refuses links, then move the content over the claim.
    errno = 0;
    const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        err = errno;
        if (err == EEXIST) {
            return Place::Taken;
        }
        *reason = qt_error_string(err);
        return Place::Failed;
    }
    ::close(fd);
    errno = 0;
    if (::rename(from.constData(), to.constData()) == 0) {
        return Place::Done;
    }
    *reason = qt_error_string(errno);
    ::unlink(to.constData()); // the empty claim is ours
    return Place::Failed;
}

bool replace_name(const QString &temp, const QString &target, QString *reason) {
    errno = 0;
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) == 0) {
        return true;
    }
    *reason = qt_error_string(errno);
    return false;
}

// The new name is on the disk once the folder is. A file system that cannot flush a folder
// has nothing more to do.
void sync_folder(const QString &folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

#endif

bool name_stands(const QString &path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Removes the temporary files of this tool in `folder` that a save killed half way left
// behind: a save keeps its own for a moment only, so one older than kStaleTempSeconds
// belongs to no save under way, in this process or another.
void remove_stale_temps(const QString &folder) {
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-kStaleTempSeconds);
    const QFileInfoList found =
        QDir(folder).entryInfoList({QStringLiteral(".KalvorDrevis*.tmp")},
                                   QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &f : found) {
        if (f.lastModified().toUTC() < limit) {
            QFile::remove(f.filePath());
        }
    }
}

// A finished temporary file in `folder`, its name hidden and its content on the disk.
WholeFileResult write_temp(const QString &folder, const QString &stem, const QByteArray &content) {
    remove_stale_temps(folder);
    WholeFileResult result;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = folder + QStringLiteral("/.") + stem + QLatin1Char('.') +
                             QString::number(QRandomGenerator::global()->generate(), 16) +
                             QStringLiteral(".tmp");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            if (name_stands(path)) {
                continue;
            }
            result.status = WholeFileStatus::CreateFailed;
            result.reason = file.errorString();
            return result;
        }
        result.path = path;
        qint64 done = 0;
        while (done < content.size()) {
            const qint64 n = file.write(content.constData() + done, content.size() - done);
            if (n <= 0) {
                result.reason = file.errorString();
                break;
            }
            done += n;
        }
        if (done == content.size() && flush_to_disk(file, &result.reason)) {
            file.close();
            if (file.error() == QFileDevice::NoError) {
                result.status = WholeFileStatus::Written;
                result.reason.clear();
                return result;
            }
            result.reason = file.errorString();
        }
        file.close();
        file.remove();
        result.status = WholeFileStatus::WriteFailed;
        if (result.reason.isEmpty()) {
            result.reason = QStringLiteral("nothing more could be written");
        }
        return result;
    }
    result.status = WholeFileStatus::CreateFailed;
    result.reason = QStringLiteral("no free temporary name");
    return result;
}

bool make_folder(const QString &folder, QString *reason) {
    if (QFileInfo(folder).isDir()) {
        return true;
    }
    errno = 0;
    if (QDir().mkpath(folder)) {
        return true;
    }
    const int err = errno;
    *reason = err != 0 ? qt_error_string(err) : QStringLiteral("unknown error");
    return false;
}

} // namespace

WholeFileResult write_whole_new_file(const QString &folder, const QString &stem,
                                     const QString &extension, const QByteArray &content) {
    WholeFileResult result;
    const QString wanted = folder + QLatin1Char('/') + stem + extension;
    result.path = wanted;
    if (!make_folder(folder, &result.reason)) {
        result.status = WholeFileStatus::FolderFailed;
        return result;
    }
    const WholeFileResult temp = write_temp(folder, stem, content);
    if (!temp.ok()) {
        result.status = temp.status;
        result.reason = temp.reason;
        return result;
    }
    for (int n = 1; n <= kMaxNumberedNames + 1; ++n) {
        const QString target = n == 1 ? wanted : numbered_path(wanted, n);
        QString reason;
        switch (place_new(temp.path, target, &reason)) {
        case Place::Done:
            sync_folder(folder);
            result.status = WholeFileStatus::Written;
            result.path = target;
            return result;
        case Place::Taken:
            continue;
        case Place::Failed:
            QFile::remove(temp.path);
            result.status = WholeFileStatus::NameFailed;
            result.path = target;
            result.reason = reason;
            return result;
        }
    }
    QFile::remove(temp.path);
    result.status = WholeFileStatus::NoFreeName;
    return result;
}

WholeFileResult replace_whole_file(const QString &path, const QByteArray &content) {
    WholeFileResult result;
    result.path = path;
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const WholeFileResult temp = write_temp(folder, info.completeBaseName(), content);
    if (!temp.ok()) {
        result.status = temp.status;
        result.reason = temp.reason;
        return result;
    }
    if (!replace_name(temp.path, path, &result.reason)) {
        QFile::remove(temp.path);
        result.status = WholeFileStatus::NameFailed;
        return result;
    }
    sync_folder(folder);
    result.status = WholeFileStatus::Written;
    return result;
}

} // namespace kalvor
