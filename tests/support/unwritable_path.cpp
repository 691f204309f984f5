/*
 * Builds an unwritable destination inside a temporary folder for one test row: either a plain file
 * taking the name Documents, so nothing can be created beneath it, or a folder without write
 * permission. The caller learns from *failed whether the fixture was made, and from *skip whether
 * the row means nothing because the process runs as root.
 */
#include "unwritable_path.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <unistd.h>

QString unwritable_path(const QTemporaryDir &dir, const QString &kind, const QString &file_name,
                        bool *skip, bool *failed) {
    *skip = false;
    *failed = false;
    if (kind == QLatin1String("file-as-folder")) {
        QFile blocker(dir.filePath(QStringLiteral("Documents")));
        *failed = !blocker.open(QIODevice::WriteOnly);
        return dir.filePath(QStringLiteral("Documents/") + file_name);
    }
    const QString folder = dir.filePath(QStringLiteral("locked"));
    *failed = !QDir(dir.path()).mkdir(QStringLiteral("locked")) ||
              !QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    *skip = geteuid() == 0;
    return folder + QLatin1Char('/') + file_name;
}

void add_unwritable_rows() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("file where the folder should be") << QStringLiteral("file-as-folder");
    QTest::newRow("read-only folder") << QStringLiteral("read-only");
}
