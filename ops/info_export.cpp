#include "ops/info_export.h"

#include "device/data_file.h"
#include "device/info_file.h"

namespace kalvor::ops {

InfoFileResult export_info_file(const DeviceRecord &record, const QDateTime &utc_now,
                                const QString &folder) {
    InfoFileResult result;
    result.path = folder + QLatin1Char('/') +
                  info_file_name(record.qv_device_vl_id.value_or(QString()), utc_now);
    if (folder.isEmpty()) {
        result.error = QStringLiteral("Cannot write the information file: the home folder is "
                                      "unknown, so there is no Documents folder to write to.");
        return result;
    }
    // The file is created new; when the name is taken it gets a numbered one.
    result.ok = write_info_file(result.path, info_file_bytes(record, utc_now), &result.error,
                                &result.path);
    return result;
}

} // namespace kalvor::ops
