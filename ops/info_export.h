#pragma once

#include "device/device_record.h"
#include "device/info_file.h"

#include <QDateTime>
#include <QString>

// The device information file of a read-out, written into a folder.
namespace kalvor::ops {

struct InfoFileResult {
    bool ok = false;
    QString path;  // '/' separated: the file written (a numbered name when the designed one
                   // was taken), else the designed path
    QString error; // what failed and what to do
    // The facts: how it went, the designed path, the rows that are or would be empty and
    // the system's reason.
    InfoFileWrite::Outcome outcome = InfoFileWrite::Outcome::NoFolder;
    QString requested_path;
    QList<InfoRow> missing_rows;
    QString reason;
    bool took_free_name() const { return ok && path != requested_path; }
};

// Writes Info_Drevis<id>_<time stamp>.txt into `folder` (created when missing) as a new
// file; when the name is taken it gets a numbered one. With IncompleteRecord::Refuse a
// record from which any row would be empty writes nothing (outcome Incomplete).
InfoFileResult export_info_file(const DeviceRecord &record, const QDateTime &utc_now,
                                const QString &folder,
                                IncompleteRecord if_incomplete = IncompleteRecord::Write);

} // namespace kalvor::ops
