/*
 * Finds the repository's product sources as text for tests: source_root() climbs two levels from
 * the test data folder the build names, product_sources() walks every other top-level folder for
 * C, C++ and .in files, and read_source() reads one file.
 */
#include "source_tree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>

QString source_root() {
    return QDir::cleanPath(QStringLiteral(KALVOR_TEST_DATA_DIR "/../.."));
}

QStringList product_sources() {
    static const QSet<QString> not_product = {QStringLiteral("sim"),   QStringLiteral("tests"),
                                              QStringLiteral("bench"), QStringLiteral("scripts"),
                                              QStringLiteral("docs"),  QStringLiteral("resources"),
                                              QStringLiteral("cmake")};
    QStringList files;
    const QDir root(source_root());
    for (const QString &folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // A top-level folder holding CMakeCache.txt is taken for a build folder and skipped.
        if (not_product.contains(folder) || root.exists(folder + "/CMakeCache.txt"))
            continue; // build folders hold generated code
        QDirIterator it(root.filePath(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.hpp"),
                         QStringLiteral("*.cc"), QStringLiteral("*.c"), QStringLiteral("*.in")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(root.relativeFilePath(it.next()));
    }
    // Sorted, so the list's order does not depend on the file system.
    files.sort();
    return files;
}

QString read_source(const QString &relative_path) {
    QFile file(QDir(source_root()).filePath(relative_path));
    // An unreadable file gives the same empty string as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}
