// Device information file of the last read-out.
#include "app/Kalvor_Logger_com_Tool.h"

#include "device/data_file.h"
#include "device/info_file.h"

void GUI_C::export_info() {
    const QDateTime now = clock_utc();
    const QString path = kalvor::documents_folder() + QLatin1Char('/') +
                         kalvor::info_file_name(record.qv_device_vl_id.value_or(QString()), now);
    QString error;
    if (!kalvor::write_info_file(path, kalvor::info_file_bytes(record, now), &error)) {
        info_file_failure = error;
        show_box(QMessageBox::Critical, QStringLiteral("Set Time and Generate Info File"), error);
        return;
    }
    info_file_written = path;
    open_with_application(path);
}
