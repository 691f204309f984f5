#pragma once

#include "ops/block_download.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The log items of a download, word for word as the logger's users know them.
// Only sensors 1, 2, 4 and 5 can be downloaded; other numbers give an empty text.
namespace kalvor {

QString msg_start(int sensor, int start_block);
QString msg_fetching(int sensor);
QString msg_count(int sensor, quint32 count);
QString msg_loading(int sensor, quint32 block, quint32 count);
QString msg_end_ok(int sensor);
QString msg_end_errors(int sensor);
QString msg_crc_error(quint32 block, quint32 count);
QString msg_binary_path(const QString &native_path);

// What failed with the data file and what to do: the path, the system's reason, the blocks
// kept. Its first line names the failure; the second, where there is one, what to do.
QString data_file_failure_text(const DataFileFailure &failure);

// The item that clears the log terminal.
extern const char kClearLog[];

// The log terminal's items for one step of a download of `request`, in order.
QStringList download_log_items(const ops::DownloadEvent &event,
                               const ops::DownloadRequest &request);

} // namespace kalvor
