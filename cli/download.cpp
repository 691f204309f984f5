/*
 * Runs the `kalvor-cli download` command: it checks the options and, with --resume, reads the
 * earlier file's header before any port is opened. Each port then gets download_on, which reads
 * the logger's parameters to learn its ID and picks the folder. download_for builds the request,
 * rejects a file from another logger and runs the block download. download_words turns the result
 * into a summary line and a cause, using cause_of and fetching_again_helps. download_words and
 * progress_printer are public, and download_all.cpp uses them to report each sensor the same way.
 */
#include "cli/download.h"

#include "bytes/byte_order.h"
#include "cli/cli.h"
#include "cli/data_file_words.h"
#include "cli/download_all.h"
#include "cli/output.h"
#include "cli/ports.h"
#include "cli/progress_line.h"
#include "cli/stop_signals.h"
#include "cli/terminal.h"
#include "device/data_file.h"
#include "device/memory_map.h"
#include "link/line.h"
#include "ops/block_download.h"
#include "ops/download_progress.h"
#include "ops/readout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

namespace kalvor::cli {

namespace {

// Why a download failed or ended early, in one line; empty for a completed one.
QString cause_of(const ops::DownloadResult &d) {
    using ops::DownloadOutcome;
    // Each outcome maps to exactly one sentence, so a new DownloadOutcome needs a case here as
    // well as in fetching_again_helps.
    switch (d.outcome) {
    case DownloadOutcome::Completed:
        return QString();
    case DownloadOutcome::Stopped:
        return QStringLiteral("the download was stopped");
    case DownloadOutcome::NotDownloadable:
        return QStringLiteral("this sensor has no data to download");
    case DownloadOutcome::FileFailed:
        // The path and the system's reason come first.
        return QStringLiteral("the data file failed: %1")
            .arg(data_file_failure_line(d.file_failure));
    case DownloadOutcome::LineTalking:
        // The limit is shown in whole seconds by integer division: a limit of 2500 ms would read
        // "2 s".
        return QStringLiteral("the line kept talking: the logger sent for %1 s without a pause "
                              "before the block count could be asked for")
            .arg(ops::kDrainMaxMs / 1000);
    case DownloadOutcome::CountMissing:
        return QStringLiteral("the logger did not report its block count");
    case DownloadOutcome::CountAboveArea:
        return QStringLiteral("the logger reported %1 saved blocks, more than this sensor's area "
                              "holds (%2): that reply is not a block count")
            .arg(d.reported_count)
            .arg(d.capacity);
    case DownloadOutcome::PortLost:
        // A failed block of 0 means no block number applies, so only the system's reason is given.
        if (d.failed_block > 0) {
            return QStringLiteral("the port was lost during block %1 of %2 (%3)")
                .arg(d.failed_block)
                .arg(d.block_count)
                .arg(d.port_lost_reason);
        }
        return QStringLiteral("the port was lost (%1)").arg(d.port_lost_reason);
    case DownloadOutcome::BlockFailed:
        // Any fault other than Incomplete is worded as a CRC failure.
        if (d.fault == ops::BlockFault::Incomplete) {
            return QStringLiteral("block %1 of %2 was cut short: %3 of %4 bytes arrived")
                .arg(d.failed_block)
                .arg(d.block_count)
                .arg(d.reply_bytes)
                .arg(d.reply_expected);
        }
        return QStringLiteral("block %1 of %2 failed its CRC check")
            .arg(d.failed_block)
            .arg(d.block_count);
    }
    // Reached only for a value outside the enum's cases; it words it as no cause.
    return QString();
}

// Whether asking the logger again for the blocks not saved can help: not when the file
// cannot take them, nor when nothing is missing.
bool fetching_again_helps(const ops::DownloadResult &d) {
    // Without a created file there is nothing that --resume could continue.
    if (!d.file_created || d.next_block == 0) {
        return false;
    }
    switch (d.outcome) {
    case ops::DownloadOutcome::Stopped:
    case ops::DownloadOutcome::BlockFailed:
    case ops::DownloadOutcome::PortLost:
        // An unknown count (0) still allows a retry; otherwise the next block must lie within the
        // count. With 40 blocks, next_block 41 means every block was fetched, so no retry is
        // suggested.
        return d.block_count == 0 || d.next_block <= d.block_count;
    case ops::DownloadOutcome::LineTalking:
    case ops::DownloadOutcome::CountMissing:
    case ops::DownloadOutcome::CountAboveArea:
        // The count itself was not obtained or not believed, so asking again may give a usable
        // one.
        return true;
    case ops::DownloadOutcome::Completed:
    case ops::DownloadOutcome::NotDownloadable:
    case ops::DownloadOutcome::FileFailed:
        return false;
    }
    return false;
}

// What an earlier, incomplete data file says of itself: the logger, the sensor and how
// many whole blocks it holds. Checked before any port is opened.
struct ResumeFile {
    QString path;
    // Compared with the ID the logger reports, after QString::number turns it into decimal text.
    quint32 device_id = 0;
    // Taken from the header, and it replaces the sensor argument of a normal download.
    const SensorInfo *sensor = nullptr;
    // Only whole blocks: a file that ends in part of a block is refused as PartBlock.
    quint32 blocks = 0;
};

// Returns true and fills `f` only for a Good header; every other check fills `error` with a
// one-line reason and leaves `f` as it was.
bool inspect_resume_file(const QString &path, ResumeFile *f, QString *error) {
    const DataFileHeader h = read_data_file_header(path);
    const QString shown = QDir::toNativeSeparators(path);
    switch (h.outcome) {
    case HeaderCheck::Good:
        // Made absolute because cmd_download takes the folder from this path and the messages show
        // it.
        f->path = QFileInfo(path).absoluteFilePath();
        f->device_id = h.device_id;
        f->sensor = h.sensor;
        f->blocks = static_cast<quint32>(h.blocks);
        return true;
    case HeaderCheck::Missing:
        *error = QStringLiteral("cannot read %1: no such file").arg(shown);
        return false;
    case HeaderCheck::Link:
        *error = QStringLiteral("%1 is a symbolic link; name the data file itself").arg(shown);
        return false;
    case HeaderCheck::NotRegular:
        *error = QStringLiteral("%1 is not a regular file (a folder, a named pipe or a device); "
                                "name a sensor data file")
                     .arg(shown);
        return false;
    case HeaderCheck::Unreadable:
        *error = QStringLiteral("cannot read %1: %2").arg(shown, h.reason);
        return false;
    // These three checks all mean that the header is not one this tool writes, so they share a
    // message.
    case HeaderCheck::TooShort:
    case HeaderCheck::NotDataFile:
    case HeaderCheck::BadFill:
        *error = QStringLiteral("%1 is not a sensor data file of this tool").arg(shown);
        return false;
    case HeaderCheck::UnknownSensor:
        *error = QStringLiteral("%1 names no sensor that can be downloaded").arg(shown);
        return false;
    case HeaderCheck::PartBlock:
        *error = QStringLiteral("%1 ends in part of a block (%2 bytes after the header, blocks of "
                                "%3); download the data into a new file instead")
                     .arg(shown)
                     .arg(h.data_bytes)
                     .arg(h.sensor ? h.sensor->area.block_length : 0);
        return false;
    }
    return false;
}

// The options of one download, built once by cmd_download and shared by every port.
struct DownloadJob {
    const SensorInfo *sensor = nullptr;
    // 1-based. With --resume it is --first-block plus the blocks the file already holds.
    quint32 start = 1;
    QString folder;
    bool by_logger = false; // a new file goes to <folder>/<ID>/<YYYY-MM-DD>/
    // Tries per block, which is --retries + 1.
    int attempts = 3;
    bool show_progress = false;
    // Set only with --resume. It switches download_for to continuing that file and keeps the
    // folder unchanged.
    std::optional<ResumeFile> resume;
    const std::atomic<bool> *stop = nullptr; // set by Ctrl-C and the like
};

// The download itself, once a read-out gave the logger's ID.
JobResult download_for(Line &line, const QString &name, const DownloadJob &job,
                       const QString &device_id, ops::DownloadResult *result) {
    // The resume check comes before run_block_download, so a file from another logger is refused
    // before any block is asked for.
    JobResult j;
    ops::DownloadRequest request;
    request.sensor = job.sensor->number;
    request.start_block = job.start;
    request.device_id = device_id;
    request.created_utc = now_utc();
    request.folder = job.folder;
    request.block_attempts = job.attempts;
    if (job.resume) {
        if (QString::number(job.resume->device_id) != device_id) {
            j.code = ExitDownload;
            j.summary = QStringLiteral("%1 holds data of logger %2, but logger %3 is on %4; "
                                       "continue a file only on the logger it came from")
                            .arg(job.resume->path)
                            .arg(job.resume->device_id)
                            .arg(device_id, name);
            return j;
        }
        request.resume_path = job.resume->path;
    }
    ops::DownloadHooks hooks;
    hooks.stop = job.stop;
    if (job.show_progress) {
        hooks.progress = progress_printer(request.sensor);
    }
    const ops::DownloadResult d = ops::run_block_download(line, request, hooks);
    // Optional out-parameter; download_on passes nullptr.
    if (result != nullptr) {
        *result = d;
    }
    // With 10 blocks on the logger, start 12 is caught here (12 > 11). Start 11 is not caught:
    // that is a file complete up to block 10 being resumed, and download_words reports it as a
    // normal result.
    if (d.file_created && d.outcome == ops::DownloadOutcome::Completed &&
        job.start > d.block_count + 1) {
        // Nothing to fetch from there: the start block lies past the logger's blocks.
        if (!job.resume && d.blocks_in_file == 0) {
            QFile::remove(d.native_path); // made just now, holding only its header
        }
        // A usage error, since the start block came from the command line.
        j.code = ExitUsage;
        j.summary = QStringLiteral("%1 data: block %2 lies past the logger's %3 block(s); "
                                   "nothing was downloaded")
                        .arg(QLatin1String(job.sensor->shown))
                        .arg(job.start)
                        .arg(d.block_count);
        if (job.resume) {
            j.summary += QStringLiteral("; check --first-block (the file holds %1 block(s))")
                             .arg(job.resume->blocks);
        }
        return j;
    }
    // Passing the resumed file's blocks lets the summary count the whole file, not only this run.
    return download_words(name, request, d, job.resume ? job.resume->blocks : 0);
}

// The read-out must succeed and give a device ID before any block is fetched, because both the
// --by-logger folder and the resume check need that ID.
JobResult download_on(Line &line, const QString &name, const DownloadJob &job) {
    DeviceRecord record;
    const ops::ReadoutResult r = ops::read_parameters(line, record, now_utc);
    if (!r.ok()) {
        return readout_failed(r, name);
    }
    print_readout_warnings(name, r);
    if (!record.qv_device_vl_id) {
        JobResult j;
        j.code = ExitNoAnswer;
        j.summary = QStringLiteral("the logger did not report its device ID; nothing was "
                                   "downloaded");
        return j;
    }
    // The shared job is const and used by every port, so the folder chosen for this logger goes
    // into a copy.
    DownloadJob mine = job;
    if (!job.resume) { // a continued file stays where it is
        // The folder depends on the ID and the read-out's request time, so it can be known only
        // after the read-out.
        mine.folder =
            files_folder(job.folder, job.by_logger, *record.qv_device_vl_id, r.requested_utc);
    }
    return download_for(line, name, mine, *record.qv_device_vl_id, nullptr);
}

} // namespace

// The sensor's name is looked up once, and the lookup must find the sensor, because the result is
// dereferenced. Each update starts with a carriage return and ends with the ANSI
// erase-to-end-of-line sequence, so it overwrites the last one; a newline is added only when the
// download has finished.
std::function<void(const ops::DownloadProgress &)> progress_printer(int sensor) {
    return [shown = QLatin1String(sensor_info(sensor)->shown)](const ops::DownloadProgress &p) {
        out(QStringLiteral("\r%1 %2\x1b[K").arg(shown, cli::progress_line(p)) +
            (p.finished ? QStringLiteral("\n") : QString()));
    };
}

JobResult download_words(const QString &name, const ops::DownloadRequest &request,
                         const ops::DownloadResult &d, quint32 blocks_before) {
    JobResult j;
    const QString shown = QLatin1String(sensor_info(request.sensor)->shown);
    const bool resumed = !request.resume_path.isEmpty();
    // The summary names the resumed file or the target folder, depending on which of the two could
    // not be used.
    if (!d.file_created) {
        j.code = ExitDownload;
        j.cause = cause_of(d);
        j.summary = resumed ? QStringLiteral("%1 cannot be continued; download the data into "
                                             "a new file instead")
                                  .arg(request.resume_path)
                            : QStringLiteral("the data file could not be created in %1")
                                  .arg(QDir::toNativeSeparators(request.folder));
        return j;
    }
    // A file that held 20 blocks and got 15 more reports 35.
    const quint32 in_file = static_cast<quint32>(d.blocks_saved) + blocks_before;
    // Set when the requested name was already taken and the file was saved under another name.
    const QString taken = d.took_free_name
                              ? QStringLiteral(" (%1 was taken)").arg(d.requested_native_path)
                              : QString();
    const QString retried =
        d.retries > 0 ? QStringLiteral(", %1 block(s) asked for again").arg(d.retries) : QString();
    if (!d.failed) {
        j.summary = QStringLiteral("%1 data: %2 block(s) saved in %3%4%5")
                        .arg(shown)
                        .arg(in_file)
                        .arg(d.native_path, taken, retried);
        return j;
    }
    j.code = ExitDownload;
    j.cause = cause_of(d);
    // Recovers the --first-block the file was begun with. When resumed, start_block is first +
    // blocks_before (see cmd_download), so a file starting at 1 with 20 blocks gives 21 - 20 = 1;
    // a new file gives its own start block. The hint needs this value because --resume adds the
    // file's blocks itself.
    const quint32 first_in_file = request.start_block - blocks_before;
    j.summary = QStringLiteral("%1 data incomplete: %2 block(s) saved in %3%4%5")
                    .arg(shown)
                    .arg(in_file)
                    .arg(d.native_path, taken, retried);
    // The missing block is named only when it lies within the logger's count.
    if (d.next_block > 0 && d.next_block <= d.block_count) {
        j.summary +=
            QStringLiteral("; block %1 of %2 is missing").arg(d.next_block).arg(d.block_count);
    }
    // The hint repeats this port, so the continuation runs against the same logger.
    if (fetching_again_helps(d)) {
        j.summary += QStringLiteral(". To fetch the rest: kalvor-cli download --resume \"%1\" "
                                    "--first-block %2 --port %3")
                         .arg(d.native_path)
                         .arg(first_in_file)
                         .arg(name);
    }
    return j;
}

int cmd_download(const Parsed &p, const QStringList &ports) {
    DownloadJob job;
    bool ok = false;
    if (p.has(QStringLiteral("retries"))) {
        const int retries = p.value(QStringLiteral("retries")).toInt(&ok);
        // --retries 0 to 10 gives 1 to 11 tries per block.
        if (!ok || retries < 0 || retries > 10) {
            err(QStringLiteral("kalvor-cli download: --retries takes 0 to 10\n"));
            return ExitUsage;
        }
        job.attempts = retries + 1;
    }
    if (p.has(QStringLiteral("resume"))) {
        // The sensor, the folder and the start all come from the file, so these options would
        // conflict with it.
        if (!p.positional.isEmpty() || p.has(QStringLiteral("start-block")) ||
            p.has(QStringLiteral("out"))) {
            err(QStringLiteral("kalvor-cli download: --resume takes the sensor, the folder and "
                               "the next block from the file; give only --first-block and "
                               "--port\n"));
            return ExitUsage;
        }
        quint32 first = 0;
        if (!to_block(p.value(QStringLiteral("first-block")), &first)) {
            err(QStringLiteral("kalvor-cli download: --resume needs --first-block, the block "
                               "the file begins with (the --start-block of its download)\n"));
            return ExitUsage;
        }
        // One port, because the file can be continued only on the logger whose ID it carries.
        if (ports.size() != 1) {
            err(QStringLiteral("kalvor-cli download: a file is continued on one logger: give "
                               "one --port\n"));
            return ExitUsage;
        }
        ResumeFile f;
        QString error;
        // The file is checked before any port is opened, so a bad file costs no connection.
        if (!inspect_resume_file(p.value(QStringLiteral("resume")), &f, &error)) {
            err(QStringLiteral("kalvor-cli download: %1\n").arg(error));
            return ExitUsage;
        }
        // The blocks the file holds follow its first block: the next one must still be a
        // block number.
        const quint64 next = quint64(first) + f.blocks;
        if (next > 0xFFFFFFFFu) {
            err(QStringLiteral("kalvor-cli download: --first-block %1 with the %2 block(s) of "
                               "the file passes the last block number there can be (%3)\n")
                    .arg(first)
                    .arg(f.blocks)
                    .arg(0xFFFFFFFFu));
            return ExitUsage;
        }
        job.sensor = f.sensor;
        job.start = static_cast<quint32>(next);
        // New data goes next to the file it continues.
        job.folder = QFileInfo(f.path).absolutePath();
        job.resume = f;
    } else {
        // Without --resume there is no file to count from, so --first-block has no meaning.
        if (p.has(QStringLiteral("first-block"))) {
            err(QStringLiteral("kalvor-cli download: --first-block goes with --resume\n"));
            return ExitUsage;
        }
        if (p.positional.size() != 1) {
            err(QStringLiteral("kalvor-cli download: name one sensor: acc, mag, light or temp\n"));
            return ExitUsage;
        }
        job.sensor = sensor_by_name(p.positional.first());
        if (job.sensor == nullptr || !downloadable(*job.sensor)) {
            err(QStringLiteral("kalvor-cli download: unknown sensor \"%1\"; use acc, mag, light "
                               "or temp\n")
                    .arg(p.positional.first()));
            return ExitUsage;
        }
        if (p.has(QStringLiteral("start-block")) &&
            !to_block(p.value(QStringLiteral("start-block")), &job.start)) {
            err(QStringLiteral("kalvor-cli download: --start-block takes a block number from 1 "
                               "on\n"));
            return ExitUsage;
        }
        job.folder = folder_option(p);
        job.by_logger = p.has(QStringLiteral("by-logger"));
        // An empty folder means folder_option found neither --out nor a Documents folder.
        if (job.folder.isEmpty()) {
            err(QStringLiteral("kalvor-cli download: the home folder is unknown, so there is no "
                               "Documents folder; name the folder with --out\n"));
            return ExitUsage;
        }
    }
    // A progress line only for a person watching one download; scripts get results only.
    job.show_progress = ports.size() == 1 && is_terminal(stdout);
    // Set up before any port runs, so a stop request can end the download at a block's end.
    job.stop = catch_stop_requests();
    // The job is captured by value, and each port runs download_on on its own line.
    return run_on_ports(
        ports, [job](Line &line, const QString &name) { return download_on(line, name, job); });
}

} // namespace kalvor::cli
