#pragma once

#include "ops/block_download.h"
#include "ops/download_progress.h"

#include <QString>
#include <QtGlobal>

// Where a sensor's download stands in a download of several sensors in one go.
struct SensorPlace {
    int index = 0;                // this sensor's place in the run, 0 the first
    int total = 0;                // sensors in the run; 0 for a single download
    qint64 remaining_all_ms = -1; // the time left for every sensor of the run, once known
};

// The window's words for a running download's figures (the status bar's line, its tooltip,
// and the Messages list's lines).

// The status bar's line, short enough for its place beside Stop and the retry box:
// "Mag. 2/4 · block 3 of 75 · 4.7/16 KB · 950 B/s · 1:17:40 left": the sensor (with its
// place when several are downloaded in one go), the logger's number of the block being
// fetched and its count (as the log terminal counts them), the bytes of that block in against
// its length, the rate once known, the time left once it can be estimated (for every sensor
// of the run when `place` knows it). Once every block is in, the block named is the last one.
QString running_line(const kalvor::ops::DownloadProgress &progress, const SensorPlace &place = {});

// Every figure, one a line, for the line's tooltip: the sensor, the block being fetched and
// its bytes, this download's blocks, the size of the file so far, the rate, the time since
// the download began and the time left.
QString running_details(const kalvor::ops::DownloadProgress &progress,
                        const SensorPlace &place = {});

// For the Messages list when a sensor's download knows its count:
// "Mag. download started (sensor 2 of 4): blocks 1 to 75 of 75, 1.17 MB".
QString started_note(const kalvor::ops::DownloadProgress &progress, const SensorPlace &place = {});

// For the Messages list when it ended, from its last figures, its result and the time it took:
// "Mag. download ended (sensor 2 of 4): 75 of 75 blocks saved in 1:17:40; the file holds
// 1.17 MB". Empty when no file was made (the outcome line says why).
QString ended_note(const kalvor::ops::DownloadProgress &last, const SensorPlace &place,
                   const kalvor::ops::DownloadResult &result, qint64 elapsed_ms);
