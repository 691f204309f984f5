/*
 * Builds a running download's status-bar line, its tooltip and the Messages list's start and end
 * notes from a DownloadProgress and the sensor's SensorPlace. The line and the tooltip share
 * fetching and block_named, so both name the same block and pick the same of three cases: nothing
 * to fetch, a block in flight, or every block in. The start and end notes share download_of for
 * their opening words. Each function only reads its arguments and returns a new string.
 */
#include "app/words/download_figures.h"
#include "app/words/visit_words.h"

#include "device/memory_map.h"
#include "device/number_format.h"

#include <QStringList>

using kalvor::format_bytes;
using kalvor::format_bytes_of;
using kalvor::format_duration;
using kalvor::ops::DownloadProgress;

namespace {

// Between the figures of the line: a middle dot, narrow and plain on every platform.
const QString kBetween = QStringLiteral(" \u00B7 ");

// "Mag. download started", "Mag. download ended (sensor 2 of 4)".
QString download_of(int sensor, const SensorPlace &place, const QString &how) {
    // With no shown name the note opens with "Download" alone. The place is added only when more
    // than one sensor is in the run.
    const QString name = shown_name(sensor);
    QString text =
        (name.isEmpty() ? QStringLiteral("Download") : name + QStringLiteral(" download")) +
        QLatin1Char(' ') + how;
    if (place.total > 1) {
        text += QStringLiteral(" (sensor %1 of %2)").arg(place.index + 1).arg(place.total);
    }
    return text;
}

bool fetching(const DownloadProgress &p) {
    // A download counts as fetching only while blocks remain and it is not marked finished. A
    // finished download with blocks still missing therefore takes the "all in" branch in its
    // callers.
    return p.blocks_done < p.blocks_total && !p.finished;
}

// The logger's number of the block being fetched, or of the last one once all are in.
quint32 block_named(const DownloadProgress &p) {
    // While fetching, the named block is the next one: start 3 with 2 done names block 5. Once
    // every block is in, it is the last saved block: start 3 with 2 of 2 done names block 4. The
    // callers reach the second form only when blocks_done > 0.
    return fetching(p) ? p.start_block + p.blocks_done : p.start_block + p.blocks_done - 1;
}

qint64 time_left(const DownloadProgress &p, const SensorPlace &place) {
    // The run-wide estimate wins whenever it is known (not negative). Otherwise this sensor's own
    // estimate is used, which may itself be negative for unknown.
    return place.remaining_all_ms >= 0 ? place.remaining_all_ms : p.remaining_ms;
}

} // namespace

QString running_line(const DownloadProgress &p, const SensorPlace &place) {
    QStringList parts;
    QString head = shown_name(p.sensor);
    // The place is shown 1-based, as "Mag. 2/4", or as "2/4" alone when the sensor has no shown
    // name.
    if (place.total > 1) {
        head += (head.isEmpty() ? QString() : QStringLiteral(" ")) +
                QStringLiteral("%1/%2").arg(place.index + 1).arg(place.total);
    }
    if (!head.isEmpty()) {
        parts << head;
    }
    // The three block cases exclude each other. When nothing has been done and nothing is being
    // fetched, no block figure is shown at all.
    if (p.blocks_total == 0) {
        parts << QStringLiteral("no block to fetch");
    } else if (fetching(p)) {
        parts << QStringLiteral("block %1 of %2").arg(block_named(p)).arg(p.count)
              << format_bytes_of(p.block_bytes, p.block_length);
    } else if (p.blocks_done > 0) {
        parts << QStringLiteral("block %1 of %2").arg(block_named(p)).arg(p.count);
    }
    if (p.bytes_per_second > 0.0) {
        parts << format_bytes(p.bytes_per_second) + QStringLiteral("/s");
    }
    const qint64 left = time_left(p, place);
    // A negative value means no estimate yet, so that figure is left out of the line.
    if (left >= 0) {
        parts << format_duration(left) + QStringLiteral(" left");
    }
    return parts.join(kBetween);
}

QString running_details(const DownloadProgress &p, const SensorPlace &place) {
    QStringList lines;
    const kalvor::SensorInfo *info = kalvor::sensor_info(p.sensor);
    // A sensor number unknown to sensor_info gives no sensor line; the remaining lines still
    // follow.
    if (info != nullptr) {
        QString sensor = QLatin1String(info->long_name);
        // Upper-cases the first letter of the long name, for use at the start of a line.
        sensor[0] = sensor[0].toUpper();
        if (place.total > 1) {
            sensor += QStringLiteral(", sensor %1 of %2 of this run")
                          .arg(place.index + 1)
                          .arg(place.total);
        }
        lines << sensor;
    }
    if (p.blocks_total == 0) {
        lines << QStringLiteral("No block to fetch from block %1: the logger holds %2")
                     .arg(p.start_block)
                     .arg(p.count);
    } else if (fetching(p)) {
        lines << QStringLiteral("Block %1 of %2 on the logger: %3 of %4 in")
                     .arg(block_named(p))
                     .arg(p.count)
                     .arg(format_bytes(static_cast<double>(p.block_bytes)),
                          format_bytes(static_cast<double>(p.block_length)));
    } else if (p.blocks_done > 0) {
        lines << QStringLiteral("Block %1 of %2 on the logger: all in")
                     .arg(block_named(p))
                     .arg(p.count);
    }
    // The counts, file size, rate, elapsed time and time left are always present, whatever block
    // case applied above.
    lines << QStringLiteral("This download: %1 of %2 blocks saved, from block %3")
                 .arg(p.blocks_done)
                 .arg(p.blocks_total)
                 .arg(p.start_block);
    lines << QStringLiteral("Data file: %1 so far")
                 .arg(format_bytes(static_cast<double>(p.bytes_saved)));
    lines << QStringLiteral("Rate: %1")
                 .arg(p.bytes_per_second > 0.0
                          ? format_bytes(p.bytes_per_second) + QStringLiteral("/s")
                          : QStringLiteral("not known yet"));
    lines << QStringLiteral("Elapsed: %1").arg(format_duration(p.elapsed_ms));
    // When the run-wide time is known, this sensor's time is added after it, but only if that is
    // known too. Otherwise a single figure is shown, or "not known yet".
    if (place.remaining_all_ms >= 0) {
        QString left = QStringLiteral("Time left: %1 for every sensor of this run")
                           .arg(format_duration(place.remaining_all_ms));
        if (p.remaining_ms >= 0) {
            left += QStringLiteral(", %1 for this one").arg(format_duration(p.remaining_ms));
        }
        lines << left;
    } else {
        lines << QStringLiteral("Time left: %1")
                     .arg(p.remaining_ms >= 0 ? format_duration(p.remaining_ms)
                                              : QStringLiteral("not known yet"));
    }
    return lines.join(QLatin1Char('\n'));
}

QString started_note(const DownloadProgress &p, const SensorPlace &place) {
    const QString what =
        download_of(p.sensor, place, QStringLiteral("started")) + QStringLiteral(": ");
    // With no blocks to fetch, the note gives the start block and the logger's count instead of a
    // block range.
    if (p.blocks_total == 0) {
        return what + QStringLiteral("no block to fetch from block %1, the logger holds %2")
                          .arg(p.start_block)
                          .arg(p.count);
    }
    return what + QStringLiteral("blocks %1 to %2 of %3, %4")
                      .arg(p.start_block)
                      .arg(p.start_block + p.blocks_total - 1)
                      .arg(p.count)
                      .arg(format_bytes(static_cast<double>(p.blocks_total) * p.block_length));
}

QString ended_note(const DownloadProgress &last, const SensorPlace &place,
                   const kalvor::ops::DownloadResult &result, qint64 elapsed_ms) {
    // No note is made when no file was created.
    if (!result.file_created) {
        return QString();
    }
    return download_of(last.sensor, place, QStringLiteral("ended")) +
           QStringLiteral(": %1 of %2 blocks saved in %3; the file holds %4")
               .arg(result.blocks_saved)
               .arg(last.blocks_total)
               .arg(format_duration(elapsed_ms),
                    format_bytes(static_cast<double>(result.file_bytes)));
}
