/*
 * Puts one of four kinds of entry on a path before a test and later checks that it was left
 * exactly as it was: take_name() makes it, taken_name_changes() returns an empty string when it
 * still matches and a short description otherwise. Both sides rely on the same fixed contents and
 * the same helper names beside the path, so a change to one must be made to the other. Any kind
 * outside taken_name_kinds() is refused by both.
 */
#include "taken_name.h"

#include "file_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QByteArray kEarlier = "an earlier file of the same name\n";
const QByteArray kOther = "a file of another owner\n";

QString beside(const QString &path, const QString &name) {
    return QFileInfo(path).absolutePath() + QLatin1Char('/') + name;
}

bool write(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    // NewOnly fails if anything already exists at the path, so nothing is ever overwritten; a
    // short write also gives false.
    return f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && f.write(bytes) == bytes.size();
}

} // namespace

QStringList taken_name_kinds() {
    return {QStringLiteral("file"), QStringLiteral("folder"), QStringLiteral("link to file"),
            QStringLiteral("dangling link")};
}

bool take_name(const QString &path, const QString &kind) {
    // Parent folders are made first, so the path's folder need not exist.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    if (kind == QLatin1String("file")) {
        return write(path, kEarlier);
    }
    if (kind == QLatin1String("folder")) {
        return QDir().mkdir(path) && write(path + QStringLiteral("/inside.txt"), kEarlier);
    }
    if (kind == QLatin1String("link to file")) {
        // The file the link leads to is written before the link is made, so the link does not
        // dangle.
        return write(beside(path, QStringLiteral("other-owner.txt")), kOther) &&
               QFile::link(beside(path, QStringLiteral("other-owner.txt")), path);
    }
    if (kind == QLatin1String("dangling link")) {
        // The target is never created, so the link dangles from the start.
        return QFile::link(beside(path, QStringLiteral("nowhere.bin")), path);
    }
    return false;
}

QString taken_name_changes(const QString &path, const QString &kind) {
    const QFileInfo at(path);
    if (kind == QLatin1String("file")) {
        return at.isFile() && !at.isSymLink() && read_file(path) == kEarlier
                   ? QString()
                   : QStringLiteral("the earlier file changed");
    }
    if (kind == QLatin1String("folder")) {
        const QStringList inside =
            QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // The folder must hold inside.txt and nothing else, hidden entries included.
        return at.isDir() && inside == QStringList{QStringLiteral("inside.txt")} &&
                       read_file(path + QStringLiteral("/inside.txt")) == kEarlier
                   ? QString()
                   : QStringLiteral("the folder changed");
    }
    if (kind == QLatin1String("link to file")) {
        const QString target = beside(path, QStringLiteral("other-owner.txt"));
        // The link must still lead to the same absolute path, and that file must keep its
        // contents.
        return at.isSymLink() && at.symLinkTarget() == QFileInfo(target).absoluteFilePath() &&
                       read_file(target) == kOther
                   ? QString()
                   : QStringLiteral("the link or the file it leads to changed");
    }
    if (kind == QLatin1String("dangling link")) {
        const QString target = beside(path, QStringLiteral("nowhere.bin"));
        // Neither a file nor a link may have appeared where the link leads.
        return at.isSymLink() && !QFileInfo::exists(target) && !QFileInfo(target).isSymLink()
                   ? QString()
                   : QStringLiteral("the link changed or something was made where it leads");
    }
    return QStringLiteral("unknown kind");
}
