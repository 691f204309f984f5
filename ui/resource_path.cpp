/*
 * Resolves a data file shipped with the tool to an absolute path, preferring the executable's
 * directory whenever the file exists there.
 */
#include "ui/resource_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kalvor {

QString resource_path(const QString &relative) {
    const QString in_working_dir = QDir::current().absoluteFilePath(relative);
    // Without an application object, the executable's directory is not consulted at all.
    if (QCoreApplication::instance() != nullptr) {
        const QString beside_executable =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(relative);
        if (QFileInfo::exists(beside_executable))
            return beside_executable;
    }
    return in_working_dir;
}

} // namespace kalvor
