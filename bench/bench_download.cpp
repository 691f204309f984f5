// Benchmark of the block download: N blocks of one sensor from the logger emulator at a
// set byte rate, through run_block_download, the code the tool's download thread runs.
//
//   bench_download                          the whole table, one process per row
//   bench_download SENSOR BLOCKS RATE [diag|soak]  one row (RATE in bytes/s, 0 = unlimited)
//
// The progress reporting is on in every row. "soak": retry on (3 attempts), and every 100th
// block fails its CRC once; the floor then includes the retried blocks' own floor.
//
// Each row runs in a process of its own so that its peak memory is its own. The data
// files go to a temporary home folder. Unless "diag" is given, the byte-level
// diagnostics are silenced (set_diag_sink); with "diag" they are written to /dev/null.
#include "device/data_file.h"
#include "device/memory_map.h"
#include "device/number_format.h"
#include "link/line.h"
#include "ops/block_download.h"
#include "ops/download_progress.h"
#include "proto/diagnostics.h"
#include "sim/logger_emulator.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Bytes the logger sends: the count exchange (ack, reply header, count chunk with CRC)
// and per block ack, the 10 bytes before it, the block and its CRC, the closing bytes.
constexpr qint64 kCountBytes = 8 + 8 + 10;
constexpr qint64 kBlockOverhead = 8 + 10 + 2 + 8;
// The fixed waits: 10 ms after the start messages, 10 ms after the count message, and
// per block 10 ms after the progress items, 10 + 10 ms around the file write and
// 100 ms after the closing bytes.
constexpr double kFixedStart = 0.020;
constexpr double kFixedPerBlock = 0.130;

// The emulator paces its replies in pieces of rate/100 bytes and sends each piece at the
// start of its 10 ms slot, so a reply of `bytes` is complete after all but its last slot.
double paced_seconds(qint64 bytes, int rate) {
    if (rate <= 0) {
        return 0.0;
    }
    const qint64 piece = std::max(1, rate / 100);
    return static_cast<double>((bytes + piece - 1) / piece - 1) * static_cast<double>(piece) / rate;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

long resident_kib() {
    long pages = 0;
    long resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

const char *sensor_name(int sensor) {
    switch (sensor) {
    case 1:
        return "acc";
    case 2:
        return "mag";
    case 4:
        return "light";
    case 5:
        return "temp";
    default:
        return "?";
    }
}

void print_header() {
    std::printf("%-6s %6s %7s %5s %10s %9s %9s %6s %9s %6s %7s %7s %8s %8s  %s\n", "sensor",
                "blocks", "rate", "diag", "bytes", "wall s", "floor s", "ratio", "emu fl s",
                "ratio", "cpu dl", "cpu emu", "maxrss", "growth", "result");
}

int run_one(int sensor, quint32 blocks, int rate, bool with_diag, bool soak) {
    const kalvor::SensorInfo *info = kalvor::sensor_info(sensor);
    if (info == nullptr || sensor == kalvor::SensorPressure || blocks < 1 || rate < 0) {
        std::fprintf(stderr, "bench_download: sensor 1, 2, 4 or 5, blocks >= 1, rate >= 0\n");
        return 2;
    }
    const qint64 block_length = info->area.block_length;

    kalvor::sim::LoggerEmulator logger;
    logger.set_block_count(sensor, blocks);
    logger.set_byte_rate(rate);
    constexpr int kSoakEvery = 100; // 1 % of the blocks fail once
    if (soak) {
        logger.set_fault(kalvor::sim::Fault::FlakyBlockCrc, kSoakEvery);
        logger.set_fault_sends(1);
    }
    QString error;
    if (!logger.start(&error)) {
        std::fprintf(stderr, "bench_download: emulator: %s\n", qPrintable(error));
        return 1;
    }
    QSerialPort port(logger.port_name());
    port.setBaudRate(QSerialPort::Baud9600);
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "bench_download: %s\n", qPrintable(port.errorString()));
        return 1;
    }
    kalvor::SerialLine line(port);

    int saved_stdout = -1;
    if (with_diag) {
        std::fflush(stdout);
        saved_stdout = dup(STDOUT_FILENO);
        const int null_fd = ::open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        ::close(null_fd);
    } else {
        kalvor::set_diag_sink([](const QString &) {});
    }

    kalvor::ops::DownloadRequest request;
    request.sensor = sensor;
    request.start_block = 1;
    request.device_id = QStringLiteral("1234");
    request.created_utc = QDateTime::currentDateTimeUtc();
    request.block_attempts = soak ? kalvor::ops::kRetryAttempts : 1;
    long rss_after_first_block = 0;
    int reports = 0;
    QString last_report; // formatted as a status line would be, so that the work is real
    kalvor::ops::DownloadHooks hooks;
    hooks.event = [&](const kalvor::ops::DownloadEvent &e) {
        // The emulator records every frame it receives; forget them so that its record
        // does not count as growth of the download.
        if (e.kind == kalvor::ops::DownloadEvent::Kind::Block) {
            logger.clear_received_frames();
            if (rss_after_first_block == 0 && e.block != 1) {
                rss_after_first_block = resident_kib();
            }
        }
    };

    hooks.progress = [&](const kalvor::ops::DownloadProgress &p) {
        ++reports;
        last_report = QString::number(p.blocks_done) + QLatin1Char('/') +
                      QString::number(p.blocks_total) + QLatin1Char(' ') +
                      kalvor::format_bytes(static_cast<double>(p.bytes_saved)) + QLatin1Char(' ') +
                      kalvor::format_bytes(p.bytes_per_second) + QLatin1Char(' ') +
                      kalvor::format_duration(p.elapsed_ms) + QLatin1Char(' ') +
                      kalvor::format_duration(p.remaining_ms);
    };

    const double cpu_thread_0 = thread_cpu_seconds();
    const double cpu_process_0 = process_cpu_seconds();
    const auto wall_0 = std::chrono::steady_clock::now();
    const kalvor::ops::DownloadResult result =
        kalvor::ops::run_block_download(line, request, hooks);
    const auto wall_1 = std::chrono::steady_clock::now();
    const double cpu_thread = thread_cpu_seconds() - cpu_thread_0;
    const double cpu_process = process_cpu_seconds() - cpu_process_0;
    const long rss_end = resident_kib();

    if (with_diag) {
        std::fflush(stdout);
        dup2(saved_stdout, STDOUT_FILENO);
        ::close(saved_stdout);
    } else {
        kalvor::set_diag_sink({});
    }

    const double wall = std::chrono::duration<double>(wall_1 - wall_0).count();
    const qint64 bytes =
        kCountBytes + static_cast<qint64>(blocks) * (block_length + kBlockOverhead);
    // Retried blocks: each is sent twice, and its own floor counts once more.
    const quint32 retried = soak ? blocks / kSoakEvery : 0;
    const qint64 retried_bytes = static_cast<qint64>(retried) * (block_length + kBlockOverhead);
    const double floor = (rate > 0 ? static_cast<double>(bytes + retried_bytes) / rate : 0.0) +
                         kFixedStart + kFixedPerBlock * (blocks + retried);
    // What this emulator allows: the count exchange sends the ack (8) and then the reply
    // header with the count chunk (18); each block read one reply of block length + 28.
    const double emu_floor =
        paced_seconds(8, rate) + paced_seconds(18, rate) + kFixedStart +
        (blocks + retried) * (paced_seconds(block_length + kBlockOverhead, rate) + kFixedPerBlock);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const qint64 file_size = QFileInfo(result.native_path).size();
    // The file must be byte for byte what a clean download gives.
    bool identical = file_size == kalvor::kDataFileHeaderSize + blocks * block_length;
    if (identical) {
        QFile file(result.native_path);
        identical = file.open(QIODevice::ReadOnly) && file.read(kalvor::kDataFileHeaderSize) ==
                                                          kalvor::data_file_header(1234, info->bit);
        for (quint32 b = 1; identical && b <= blocks; ++b) {
            identical =
                file.read(block_length) == kalvor::sim::LoggerEmulator::block_data(sensor, b);
        }
    }
    const bool ok = !result.failed && result.blocks_saved == static_cast<int>(blocks) &&
                    identical && result.retries == static_cast<int>(retried) && reports > 0 &&
                    !last_report.isEmpty();

    std::printf("%-6s %6u %7s %5s %10lld %9.3f %9.3f %6.4f %9.3f %6.4f %6.2f%% %6.2f%% %6ldK "
                "%+7ldK  %s\n",
                sensor_name(sensor), blocks, rate > 0 ? qPrintable(QString::number(rate)) : "inf",
                soak ? "soak" : (with_diag ? "null" : "off"), static_cast<long long>(bytes), wall,
                floor, wall / floor, emu_floor, wall / emu_floor, 100.0 * cpu_thread / wall,
                100.0 * (cpu_process - cpu_thread) / wall, static_cast<long>(u.ru_maxrss),
                rss_end - rss_after_first_block, ok ? "ok" : "FAILED");
    std::fflush(stdout);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 4) {
        // One row, in a home folder of its own.
        QTemporaryDir home;
        qputenv("HOME", home.path().toLocal8Bit());
        QCoreApplication app(argc, argv);
        const bool with_diag = argc >= 5 && QByteArray(argv[4]) == "diag";
        const bool soak = argc >= 5 && QByteArray(argv[4]) == "soak";
        return run_one(QByteArray(argv[1]).toInt(), QByteArray(argv[2]).toUInt(),
                       QByteArray(argv[3]).toInt(), with_diag, soak);
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: bench_download [SENSOR BLOCKS RATE [diag|soak]]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    std::printf("Block download through run_block_download against the in-process logger "
                "emulator.\n"
                "floor = bytes from the logger / rate + 20 ms + 130 ms per block (the fixed "
                "waits);\nemu fl = the same with the emulator's pacing, which sends each "
                "10 ms piece of a reply at the\nstart of its slot (a reply of up to rate/100 "
                "bytes arrives at once).\n"
                "cpu dl = CPU of the download thread, cpu emu = CPU of the rest of the process "
                "(the emulator),\nboth as a share of wall time. diag off = diagnostics "
                "silenced with set_diag_sink,\nnull = diagnostics formatted and written to "
                "/dev/null. maxrss = peak resident memory of the row's\nprocess; growth = "
                "resident memory at the end minus after the first block.\n\n");
    print_header();
    std::fflush(stdout);
    const struct Row {
        int sensor;
        int blocks;
        int rate;
        bool diag;
        bool soak;
    } rows[] = {
        {4, 10, 0, false, false},   {4, 10, 115200, false, false},
        {4, 1000, 0, false, false}, {4, 1000, 115200, false, false},
        {1, 10, 0, false, false},   {1, 10, 115200, false, false},
        {1, 100, 0, false, false},  {1, 100, 115200, false, false},
        {4, 1000, 0, true, false},  {4, 3000, 0, false, true},
    };
    int failures = 0;
    for (const Row &r : rows) {
        QStringList args = {QString::number(r.sensor), QString::number(r.blocks),
                            QString::number(r.rate)};
        if (r.diag) {
            args << QStringLiteral("diag");
        } else if (r.soak) {
            args << QStringLiteral("soak");
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), args);
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
