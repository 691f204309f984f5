/*
 * Turns the outcome of writing the information file into user-facing text: one message for a
 * failure, and a list of the rows a read-out left empty.
 */
#include "cli/info_file_words.h"

#include "device/file_open.h"

#include <QDir>
#include <QStringList>

namespace kalvor::cli {

QString info_file_failure(const InfoFileWrite &w) {
    if (w.outcome == InfoFileWrite::Outcome::NoFolder) {
        return QStringLiteral("Cannot write the information file: the home folder is unknown, "
                              "so there is no Documents folder to write to.");
    }
    // For NoFreeName the reason quotes the numbered name kMaxNumberedNames + 1 as its upper end;
    // every other outcome uses the system's reason from the write.
    const QString reason =
        w.outcome == InfoFileWrite::Outcome::NoFreeName
            ? QStringLiteral("that name and the numbered names up to %1 are taken")
                  .arg(QDir::toNativeSeparators(
                      numbered_path(w.requested_path, kMaxNumberedNames + 1)))
            : w.reason;
    return QStringLiteral("Cannot write the information file %1: %2.\nCheck that the folder "
                          "exists, can be written to and has free space, then try again.")
        .arg(QDir::toNativeSeparators(w.requested_path), reason);
}

QString info_file_empty_rows(const InfoFileWrite &w) {
    QStringList rows;
    // Each row reads "label (row n)" and the rows are joined by commas; with no missing rows the
    // text is empty.
    for (const InfoRow &row : w.missing_rows) {
        rows << QStringLiteral("%1 (row %2)").arg(row.label).arg(row.number);
    }
    return rows.join(QStringLiteral(", "));
}

} // namespace kalvor::cli
