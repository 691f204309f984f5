/*
 * Turns a DataFileFailure into the one sentence shown to the user. kLines holds a template for
 * each DataFileFault, indexed by the enum's value. data_file_failure_line chooses what fills %1,
 * %2 and %3 for each fault, then fill puts all three in at once. WriteFailed can get a second
 * sentence about a part of a block left at the end of the file.
 */
#include "cli/data_file_words.h"

#include "device/file_open.h"

#include <QDir>

namespace kalvor::cli {

namespace {

// The line of each fault, in the order of DataFileFault; %1 the file, %2 what the system or
// the file says, %3 a second figure.
const char *const kLines[] = {
    "", // None
    "Cannot create the data file: the home folder is unknown, so there is no Documents folder "
    "to write to.",
    "Cannot create the data file %1: %2.", // FolderFailed
    "Cannot create the data file %1: that name and the numbered names up to %2 are taken.",
    "Cannot create the data file %1: %2.", // CreateFailed
    "Cannot create the data file %1: %2.", // HeaderFailed
    "Writing block data to %1 failed: %2. %3 whole block(s) were saved.",
    "The data file %1 is not open; start the download again.",
    "Cannot continue the data file %1: %2.", // Missing
    "Cannot continue the data file %1: it is a symbolic link, which is not followed; give the "
    "path of the file itself.",
    "Cannot continue the data file %1: it is not a regular file (a folder, a named pipe or a "
    "device); give the path of a data file.",
    "Cannot continue the data file %1: %2.", // OpenFailed
    "Cannot continue the data file %1: its header is not that of this logger and sensor; "
    "continue a file only on the logger it came from.",
    "Cannot continue the data file %1: it ends in part of a block (%2 bytes after the header, "
    "blocks of %3); download the data into a new file.",
};
// This checks only the count, so PartBlock must stay the last fault and each new fault needs a
// line; the order of the lines is not checked.
static_assert(sizeof(kLines) / sizeof(kLines[0]) == int(DataFileFault::PartBlock) + 1,
              "a line for every fault");

// `text` with %1, %2 and %3 put in at once, so that a %n inside a path stays as it is.
QString fill(const char *text, const QString (&with)[3]) {
    // Single pass: inserted text is never scanned again, so a path holding "%2" stays as it is,
    // unlike with chained QString::arg calls.
    const QString pattern = QString::fromLatin1(text);
    QString out;
    for (int i = 0; i < pattern.size(); ++i) {
        // QChar() past the end makes a trailing '%' copy through as it is.
        const QChar next = i + 1 < pattern.size() ? pattern.at(i + 1) : QChar();
        // Only %1 to %3 are replaced; "%4" or "%%" are copied as written.
        if (pattern.at(i) == QLatin1Char('%') && next >= QLatin1Char('1') &&
            next <= QLatin1Char('3')) {
            out += with[next.digitValue() - 1];
            ++i;
        } else {
            out += pattern.at(i);
        }
    }
    return out;
}

} // namespace

QString data_file_failure_line(const DataFileFailure &f) {
    const QString folder = QDir::toNativeSeparators(f.folder);
    // By default %1 is the native path, %2 the reason and %3 empty; the branches below replace
    // them for some faults.
    QString with[3] = {QDir::toNativeSeparators(f.path), f.reason, QString()};
    // For FolderFailed, %2 says either that the folder path is a file or that creating it failed,
    // with "unknown error" when no reason was given.
    if (f.fault == DataFileFault::FolderFailed) {
        with[1] =
            f.folder_is_file
                ? folder + QStringLiteral(" is a file, not a folder")
                : QStringLiteral("the folder %1 could not be created (%2)")
                      .arg(folder, f.reason.isEmpty() ? QStringLiteral("unknown error") : f.reason);
    } else if (f.fault == DataFileFault::NoFreeName) {
        // For NoFreeName, %2 is the numbered name one past kMaxNumberedNames.
        with[1] = QDir::toNativeSeparators(numbered_path(f.path, kMaxNumberedNames + 1));
    } else if (f.fault == DataFileFault::PartBlock) {
        // For example 1000 data bytes with blocks of 512 read "(1000 bytes after the header,
        // blocks of 512)".
        with[1] = QString::number(f.data_bytes);
        with[2] = QString::number(f.block_length);
    } else if (f.fault == DataFileFault::WriteFailed || f.fault == DataFileFault::HeaderFailed) {
        if (f.reason.isEmpty()) {
            with[1] = QStringLiteral("nothing more could be written");
        }
        with[2] = QString::number(f.blocks_kept);
    }
    QString line = fill(kLines[static_cast<int>(f.fault)], with);
    // The extra sentence is added only for WriteFailed.
    if (f.fault == DataFileFault::WriteFailed && f.part_block_left) {
        line += QStringLiteral(" The end of the file may hold part of the failed block.");
    }
    return line;
}

} // namespace kalvor::cli
