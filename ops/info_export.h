#pragma once

#include "device/device_record.h"

#include <QDateTime>
#include <QString>

// The device information file of a read-out, written into a folder.
namespace kalvor::ops {

struct InfoFileResult {
    bool ok = false;
    QString path;  // '/' separated
    QString error; // what failed and what to do
};

// Writes Info_Drevis<id>_<time stamp>.txt into `folder` (created when missing).
InfoFileResult export_info_file(const DeviceRecord &record, const QDateTime &utc_now,
                                const QString &folder);

} // namespace kalvor::ops
