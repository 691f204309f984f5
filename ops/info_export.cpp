/*
 * Writes a read-out's information file through write_info_file and turns its outcome into an
 * InfoFileResult with a message for the user. The designed path is built whatever the outcome, and
 * path falls back to it when nothing was written. Written returns without an error; the folder and
 * incomplete-record cases get their own texts, and every other outcome gets a message naming the
 * designed path and a reason.
 */
#include "ops/info_export.h"

#include "device/data_file.h"
#include "device/file_open.h"

#include <QDir>

namespace kalvor::ops {

InfoFileResult export_info_file(const DeviceRecord &record, const QDateTime &utc_now,
                                const QString &folder, IncompleteRecord if_incomplete) {
    const InfoFileWrite w = write_info_file(record, utc_now, folder, if_incomplete);
    InfoFileResult result;
    result.ok = w.written();
    result.outcome = w.outcome;
    result.requested_path = folder + QLatin1Char('/') +
                            info_file_name(record.qv_device_vl_id.value_or(QString()), utc_now);
    // A numbered name chosen by the writer shows up as path differing from requested_path.
    result.path = w.written() ? w.path : result.requested_path;
    result.missing_rows = w.missing_rows;
    result.reason = w.reason;
    QString reason = w.reason;
    switch (w.outcome) {
    case InfoFileWrite::Outcome::Written:
        return result;
    case InfoFileWrite::Outcome::NoFolder:
        result.error = QStringLiteral("Cannot write the information file: the home folder is "
                                      "unknown, so there is no Documents folder to write to.");
        return result;
    case InfoFileWrite::Outcome::Incomplete: {
        QStringList rows;
        for (const InfoRow &row : w.missing_rows) {
            // Each empty row is shown as its label with its number in parentheses.
            rows << QStringLiteral("%1 (%2)").arg(row.label).arg(row.number);
        }
        result.error = QStringLiteral("The information file was not written: the read-out did "
                                      "not deliver every value, so these rows would be empty: "
                                      "%1. Read the logger again.")
                           .arg(rows.join(QStringLiteral(", ")));
        return result;
    }
    case InfoFileWrite::Outcome::NoFreeName:
        // The system's reason is replaced by the last numbered name tried, number
        // kMaxNumberedNames + 1.
        reason = QStringLiteral("that name and the numbered names up to %1 are taken")
                     .arg(QDir::toNativeSeparators(
                         numbered_path(result.requested_path, kMaxNumberedNames + 1)));
        break;
    // Remaining outcomes keep the system's reason in the shared message below.
    default:
        break;
    }
    result.error = QStringLiteral("Cannot write the information file %1: %2.\nCheck "
                                  "that the folder exists, can be written to and has free "
                                  "space, then try again.")
                       .arg(QDir::toNativeSeparators(result.requested_path), reason);
    return result;
}

} // namespace kalvor::ops
