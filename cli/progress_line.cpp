/*
 * Builds one progress line from a download snapshot; it adds the current block's bytes only while
 * blocks remain, and the rate and time left only once they are known.
 */
#include "cli/progress_line.h"

#include "device/number_format.h"

namespace kalvor::cli {

QString progress_line(const ops::DownloadProgress &p) {
    QString text = QStringLiteral("%1 of %2 this download").arg(p.blocks_done).arg(p.blocks_total);
    // While fetching, start_block + blocks_done names the current block; once done, minus one
    // gives the last: start 36 with 3 done shows 39.
    if (p.blocks_done < p.blocks_total && !p.finished) {
        text += QStringLiteral(", block %1 of %2: %3 of %4")
                    .arg(p.start_block + p.blocks_done)
                    .arg(p.count)
                    .arg(format_bytes(static_cast<double>(p.block_bytes)),
                         format_bytes(static_cast<double>(p.block_length)));
    } else if (p.blocks_done > 0) {
        text +=
            QStringLiteral(", block %1 of %2").arg(p.start_block + p.blocks_done - 1).arg(p.count);
    }
    text += QStringLiteral(", %1 saved").arg(format_bytes(static_cast<double>(p.bytes_saved)));
    if (p.bytes_per_second > 0.0) {
        text += QStringLiteral(", %1/s").arg(format_bytes(p.bytes_per_second));
    }
    text += QStringLiteral(", %1 elapsed").arg(format_duration(p.elapsed_ms));
    if (p.remaining_ms >= 0) {
        text += QStringLiteral(", %1 left").arg(format_duration(p.remaining_ms));
    }
    return text;
}

} // namespace kalvor::cli
