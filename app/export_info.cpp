// Device information file of the last read-out.
#include "app/Kalvor_Logger_com_Tool.h"

#include "device/data_file.h"
#include "ops/info_export.h"

void GUI_C::export_info() {
    const kalvor::ops::InfoFileResult file =
        kalvor::ops::export_info_file(record, clock_utc(), kalvor::documents_folder());
    // On failure the error is kept and shown and nothing is opened; on success the path is kept
    // and handed to the replaceable opener.
    if (!file.ok) {
        info_file_failure = file.error;
        show_table_box("info_file_failed", {file.error});
        return;
    }
    info_file_written = file.path;
    open_with_application(file.path);
}
