#include "ops/port_access.h"

#include <QStringList>
#include <QtGlobal>

#ifdef Q_OS_WIN
// Windows ports have no owning group: nothing more is needed there.
#else
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#endif

namespace kalvor::ops {

#ifdef Q_OS_WIN

QString port_location(const QString &port_name) {
    return port_name;
}

QString device_group(const QString &) {
    return QString();
}

// Windows names a port held by another program "access denied", which the caller words
// as such already.
bool port_held_by_another_program(const QString &, qint64 *pid) {
    *pid = 0;
    return false;
}

#else

QString port_location(const QString &port_name) {
    if (port_name.startsWith(QLatin1Char('/'))) {
        return port_name;
    }
    return QStringLiteral("/dev/") + port_name;
}

QString device_group(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return QString();
    }
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct group entry {};
    struct group *found = nullptr;
    if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return QString();
    }
    return QString::fromLocal8Bit(found->gr_name);
}

bool port_held_by_another_program(const QString &location, qint64 *pid) {
    *pid = 0;
    // Open exclusively by another program (TIOCEXCL): the system answers EBUSY.
    const int fd = ::open(QFile::encodeName(location).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno == EBUSY) {
        return true;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    // The lock file of the port: /dev/ttyACM0 -> LCK..ttyACM0, /dev/pts/3 -> LCK..pts_3.
    QString name = location;
    if (name.startsWith(QLatin1String("/dev/"))) {
        name = name.mid(5);
    }
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QStringList folders = {QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"),
                                 QStringLiteral("/var/spool/locks"),
                                 QStringLiteral("/var/spool/uucp"), QDir::tempPath()};
    for (const QString &folder : folders) {
        const QString path = folder + QStringLiteral("/LCK..") + name;
        if (!QFile::exists(path)) {
            continue;
        }
        QLockFile lock(path);
        qint64 holder = 0;
        QString host;
        QString application;
        if (!lock.getLockInfo(&holder, &host, &application) || holder <= 0 ||
            holder == ::getpid()) {
            continue;
        }
        // A process that is gone left a stale lock, which Qt takes over.
        if (::kill(static_cast<pid_t>(holder), 0) == 0 || errno == EPERM) {
            *pid = holder;
            return true;
        }
    }
    return false;
}

#endif

} // namespace kalvor::ops
