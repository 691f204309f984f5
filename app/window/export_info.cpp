// Device information file of the last read-out.
#include "app/window/Kalvor_Logger_com_Tool.h"

#include "app/presenters/logger_menu.h"
#include "app/session/fleet.h"
#include "app/words/box_texts.h"
#include "device/data_file.h"
#include "device/info_file.h"

#include <QDir>

namespace {

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

// The rows an incomplete read-out left empty, each on a line of its own:
// "\n  row 14: Device Time (UTC)".
QString row_list(const QList<kalvor::InfoRow> &rows) {
    QString lines;
    for (const kalvor::InfoRow &row : rows) {
        lines += QStringLiteral("\n  row %1: %2").arg(row.number).arg(row.label);
    }
    return lines;
}

} // namespace

// Only what the read-out right before delivered goes into the file: a value it did not
// deliver leaves the file unwritten rather than empty or out of date.
void GUI_C::export_info() {
    // The data folder chosen, or the logger's folder of the day; else the Documents folder.
    QString folder = logger().files_folder();
    if (folder.isEmpty()) {
        const kalvor::DocumentsFolder documents = kalvor::find_documents_folder();
        if (!documents.found()) {
            info_file_failure = QStringLiteral("the home folder is unknown");
            show_table_box("info_file_no_home");
            return;
        }
        folder = documents.path;
    }
    using Outcome = kalvor::InfoFileWrite::Outcome;
    const kalvor::InfoFileWrite file = kalvor::write_info_file(
        readout_delivered, clock_utc(), folder, kalvor::IncompleteRecord::Refuse);
    switch (file.outcome) {
    case Outcome::Written:
        break;
    case Outcome::Incomplete:
        info_file_failure = QStringLiteral("the read-out did not deliver %1 value(s)")
                                .arg(file.missing_rows.size());
        show_table_box("info_file_incomplete", {row_list(file.missing_rows)});
        return;
    case Outcome::NoFolder:
    case Outcome::FolderFailed:
    case Outcome::NoFreeName:
    case Outcome::CreateFailed:
    case Outcome::WriteFailed: {
        const QString reason =
            file.outcome == Outcome::NoFreeName
                ? QStringLiteral("the name and every numbered name beside it are taken")
                : file.reason;
        info_file_failure = reason;
        show_table_box("info_file_failed", {native(file.requested_path), reason});
        return;
    }
    }
    if (file.took_free_name()) {
        println_log(QStringLiteral("The name %1 was taken; writing %2 instead.\n")
                        .arg(native(file.requested_path), native(file.path)));
    }
    info_file_written = file.path;
    open_with_application(file.path);
}
