/*
 * Produces the log terminal's items for a download: fixed per-sensor message templates, data-file
 * failure texts, and the item list for each DownloadEvent. names_of supplies each template's
 * spelling of the sensor name, so every msg_ function that takes a sensor returns an empty string
 * for an unknown sensor. download_log_items sends Begin, Count, Block and Retry events straight to
 * templates. It expands an End event's result through why_it_ended and taken_name_item, followed
 * by the end line and the file's path. The kClearLog item placed before Begin and Block items
 * tells the terminal to clear first.
 */
#include "app/words/download_messages.h"

#include "device/file_open.h"
#include "device/memory_map.h"

#include <QDir>

namespace kalvor {

namespace {

// The sensor's name as each message spells it; nullptr where the sensor has no download.
struct MessageNames {
    const char *start;    // "Read %s data starting from block"
    const char *fetching; // "Fetching number of %s data block saved"
    const char *count;    // "%s Data Block saved"
    const char *loading;  // "Loading %s block"
    const char *end_ok;   // "End Read %s Data without errors"
    const char *end_err;  // "End Read %s Data with ERRORS"
};

// The tables are function-local statics, so the returned pointers stay valid for the whole
// program. Only the four listed sensors map to a table. The "loading" spelling drops the period,
// so one sensor reads "Acc." in most messages but "Acc" in "Loading Acc block".
const MessageNames *names_of(int sensor) {
    static constexpr MessageNames acc{"Acc.", "Acc.", "Acc.", "Acc", "Acc.", "Acc."};
    static constexpr MessageNames mag{"Mag.", "Mag.", "Mag.", "Mag", "Mag.", "Mag."};
    // "Ligth" is how the logger's users have always seen it.
    static constexpr MessageNames light{"Light", "Light", "Light", "Light", "Light", "Ligth"};
    static constexpr MessageNames temp{"Temp.", "Temp.", "Temp.", "Temp", "Temp.", "Temp."};
    switch (sensor) {
    case SensorAcc:
        return &acc;
    case SensorMag:
        return &mag;
    case SensorLight:
        return &light;
    case SensorTemp:
        return &temp;
    default:
        return nullptr;
    }
}

} // namespace

QString msg_start(int sensor, int start_block) {
    const MessageNames *n = names_of(sensor);
    // %02d pads the start block to two digits, so block 3 reads "03". The space before the newline
    // is part of the template.
    return n ? QString::asprintf("Read %s data starting from block %02d! \n", n->start, start_block)
             : QString();
}

QString msg_fetching(int sensor) {
    const MessageNames *n = names_of(sensor);
    return n ? QString::asprintf("Fetching number of %s data block saved \n", n->fetching)
             : QString();
}

QString msg_count(int sensor, quint32 count) {
    const MessageNames *n = names_of(sensor);
    // The count comes before the name here: "75 Mag. Data Block saved".
    return n ? QString::asprintf("%u %s Data Block saved \n", count, n->count) : QString();
}

QString msg_loading(int sensor, quint32 block, quint32 count) {
    const MessageNames *n = names_of(sensor);
    return n ? QString::asprintf("Loading %s block %u/%u \n", n->loading, block, count) : QString();
}

QString msg_end_ok(int sensor) {
    const MessageNames *n = names_of(sensor);
    return n ? QString::asprintf("End Read %s Data without errors\n", n->end_ok) : QString();
}

QString msg_end_errors(int sensor) {
    const MessageNames *n = names_of(sensor);
    return n ? QString::asprintf("End Read %s Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\n",
                                 n->end_err)
             : QString();
}

// Does not depend on the sensor, so it always returns text.
QString msg_crc_error(quint32 block, quint32 count) {
    return QString::asprintf("CRC ERROR of block %u/%u!!\n", block, count);
}

QString msg_binary_path(const QString &native_path) {
    return QStringLiteral("Binary Path:\n") + native_path + QLatin1Char('\n');
}

namespace {

// Why the file could not be made or continued, after its path.
QString data_file_detail(const DataFileFailure &f) {
    // Separators are converted so the folder is shown in the platform's own form, backslashes on
    // Windows.
    const QString native = QDir::toNativeSeparators(f.folder);
    switch (f.fault) {
    case DataFileFault::FolderFailed:
        // A path that names an existing file gets its own wording instead of the system's reason.
        if (f.folder_is_file) {
            return QStringLiteral("%1 is a file, not a folder").arg(native);
        }
        return QStringLiteral("the folder %1 could not be created (%2)")
            .arg(native, f.reason.isEmpty() ? QStringLiteral("unknown error") : f.reason);
    case DataFileFault::NoFreeName:
        // Names the path numbered_path builds for kMaxNumberedNames + 1 as the upper end of the
        // names found taken.
        return QStringLiteral("that name and the numbered names up to %1 are taken")
            .arg(QDir::toNativeSeparators(numbered_path(f.path, kMaxNumberedNames + 1)));
    case DataFileFault::Link:
        return QStringLiteral("it is a symbolic link, which is not followed; give the path of "
                              "the file itself");
    case DataFileFault::NotRegular:
        return QStringLiteral("it is not a regular file (a folder, a named pipe or a device); "
                              "give the path of a data file");
    case DataFileFault::OtherHeader:
        return QStringLiteral("its header is not that of this logger and sensor; continue a "
                              "file only on the logger it came from");
    case DataFileFault::PartBlock:
        return QStringLiteral("it ends in part of a block (%1 bytes after the header, blocks of "
                              "%2); download the data into a new file")
            .arg(QString::number(f.data_bytes), QString::number(f.block_length));
    case DataFileFault::HeaderFailed:
    case DataFileFault::WriteFailed:
        // Header and write failures show the system's reason, or a fixed phrase when there is
        // none.
        return f.reason.isEmpty() ? QStringLiteral("nothing more could be written") : f.reason;
    default:
        // Any other fault shows the reason as it stands, which may be empty.
        return f.reason;
    }
}

} // namespace

QString data_file_failure_text(const DataFileFailure &f) {
    const QString path = QDir::toNativeSeparators(f.path);
    // None gives an empty text. Create-time faults share the "Cannot create" wording with folder
    // advice. WriteFailed reports the blocks kept. Every other fault, such as a link, a foreign
    // header or a partial block, falls to "Cannot continue".
    switch (f.fault) {
    case DataFileFault::None:
        return QString();
    case DataFileFault::NoHomeFolder:
        return QStringLiteral("Cannot create the data file: the home folder is unknown, so there "
                              "is no Documents folder to write to.");
    case DataFileFault::FolderFailed:
    case DataFileFault::NoFreeName:
    case DataFileFault::CreateFailed:
    case DataFileFault::HeaderFailed:
        return QStringLiteral("Cannot create the data file %1: %2.\nCheck that the folder exists "
                              "and can be written to, then start the download again.")
            .arg(path, data_file_detail(f));
    case DataFileFault::NotOpen:
        return QStringLiteral("The data file %1 is not open; start the download again.").arg(path);
    case DataFileFault::WriteFailed:
        return QStringLiteral("Writing block data to %1 failed: %2. %3 whole block(s) were "
                              "saved.%4\nFree some disk space or choose another disk, then "
                              "download the remaining blocks again.")
            .arg(path, data_file_detail(f), QString::number(f.blocks_kept),
                 f.part_block_left
                     ? QStringLiteral(" The end of the file may hold part of the failed block.")
                     : QString());
    default:
        return QStringLiteral("Cannot continue the data file %1: %2.")
            .arg(path, data_file_detail(f));
    }
}

// A marker item that download_log_items puts first when the terminal should be cleared, not text
// to show.
const char kClearLog[] = "!!CLEAR!!";

namespace {

// Why a download ended early, as the log says it; nothing for a completed one.
QStringList why_it_ended(const ops::DownloadResult &r) {
    using ops::DownloadOutcome;
    // A completed download and a sensor that cannot be downloaded give no reason items;
    // download_log_items treats those cases itself.
    switch (r.outcome) {
    case DownloadOutcome::Completed:
    case DownloadOutcome::NotDownloadable:
        return {};
    case DownloadOutcome::Stopped:
        // Before the count nothing of this download can have been saved.
        return {QStringLiteral("Download stopped by the user after %1 saved block(s).\n")
                    .arg(r.block_count == 0 ? 0 : r.blocks_in_file)};
    case DownloadOutcome::FileFailed:
        // Two items: the failure text, then how many blocks reached the file.
        return {data_file_failure_text(r.file_failure) + QLatin1Char('\n'),
                QStringLiteral("%1 block(s) saved.\n").arg(r.blocks_in_file)};
    case DownloadOutcome::LineTalking:
        return {QStringLiteral("The logger kept sending for %1 s before the block count was "
                               "asked for. Wait until it is quiet, then start the download "
                               "again.\n")
                    .arg(ops::kDrainMaxMs / 1000)};
    case DownloadOutcome::CountMissing:
        return {QStringLiteral("The logger did not report its block count.\n")};
    case DownloadOutcome::CountAboveArea:
        return {QStringLiteral("The logger reported %1 saved blocks, more than this sensor's "
                               "area can hold (%2): that reply is not a block count. Start the "
                               "download again.\n")
                    .arg(r.reported_count)
                    .arg(r.capacity)};
    case DownloadOutcome::PortLost:
        // A failed block of 0 means the connection was lost outside any block, so no block is
        // named.
        if (r.failed_block == 0) {
            return {QStringLiteral("The connection to the logger was lost.\n")};
        }
        return {QStringLiteral("The connection to the logger was lost during block %1/%2.\n")
                    .arg(r.failed_block)
                    .arg(r.block_count)};
    case DownloadOutcome::BlockFailed: {
        QStringList items;
        // An incomplete reply first gets a line with its byte counts. Every block failure,
        // incomplete or not, then ends with the CRC error item.
        if (r.fault == ops::BlockFault::Incomplete) {
            items << QStringLiteral("Block %1/%2 arrived incomplete (%3 of %4 bytes)\n")
                         .arg(r.failed_block)
                         .arg(r.block_count)
                         .arg(r.reply_bytes)
                         .arg(r.reply_expected);
        }
        items << msg_crc_error(r.failed_block, r.block_count);
        return items;
    }
    }
    // Reached only for an outcome value outside the listed cases.
    return {};
}

// When the file's name was taken and the data went to a numbered name beside it: the item
// that says so. Empty when the file has the name asked for.
QString taken_name_item(const ops::DownloadResult &r) {
    // Says something only when a file was created under a numbered name because the requested one
    // was taken.
    if (!r.file_created || !r.took_free_name) {
        return QString();
    }
    return QStringLiteral("The name %1 was taken; writing %2 instead.\n")
        .arg(r.requested_native_path, r.native_path);
}

} // namespace

QStringList download_log_items(const ops::DownloadEvent &e, const ops::DownloadRequest &request) {
    using Kind = ops::DownloadEvent::Kind;
    const int sensor = request.sensor;
    // Begin clears the terminal, then gives the start block and the fetching line. Each Block
    // clears it again, so the terminal shows only the block being loaded. Count and Retry add a
    // single line.
    switch (e.kind) {
    case Kind::Begin:
        return {QLatin1String(kClearLog), msg_start(sensor, static_cast<int>(e.block)),
                msg_fetching(sensor)};
    case Kind::Count:
        return {msg_count(sensor, e.count)};
    case Kind::Block:
        return {QLatin1String(kClearLog), msg_loading(sensor, e.block, e.count)};
    case Kind::Retry: {
        // A retry names either a CRC error or the short reply's byte counts.
        const QString what = e.fault == ops::BlockFault::Crc
                                 ? QStringLiteral("CRC error")
                                 : QStringLiteral("arrived incomplete, %1 of %2 bytes")
                                       .arg(e.reply_bytes)
                                       .arg(e.reply_expected);
        return {QStringLiteral("Block %1/%2 failed (%3); asking for it again, attempt %4 of "
                               "%5.\n")
                    .arg(e.block)
                    .arg(e.count)
                    .arg(what)
                    .arg(e.attempt)
                    .arg(e.attempts)};
    }
    case Kind::End:
        break;
    }
    // Only End reaches this point, and its result is read through the pointer without a null
    // check, so an End event must carry one.
    const ops::DownloadResult &r = *e.result;
    // Ends are handled in order: a sensor that cannot be downloaded, then no file made, then an
    // empty logger. Only the remaining cases get reasons, the end line and the path.
    if (r.outcome == ops::DownloadOutcome::NotDownloadable) {
        return {QStringLiteral("Sensor %1 cannot be downloaded.\n").arg(sensor)};
    }
    if (!r.file_created) {
        return {data_file_failure_text(r.file_failure) + QLatin1Char('\n')};
    }
    const QString taken = taken_name_item(r);
    // A logger with nothing recorded: the count says it all.
    if (r.outcome == ops::DownloadOutcome::Completed && r.block_count == 0) {
        return taken.isEmpty() ? QStringList() : QStringList{taken};
    }
    QStringList items = why_it_ended(r);
    if (!taken.isEmpty()) {
        items << taken;
    }
    // The end line follows the result's failed flag, independent of which outcome was reported.
    items << (r.failed ? msg_end_errors(sensor) : msg_end_ok(sensor));
    items << msg_binary_path(r.native_path);
    return items;
}

} // namespace kalvor
