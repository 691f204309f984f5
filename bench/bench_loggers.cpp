// Benchmark of several loggers at once: the same light download from 1, 4 and 8 emulated
// loggers, run by the kalvor-cli program (one thread and one port per logger); then a whole
// visit of 8 loggers with data in every sensor.
//
//   bench_loggers [BLOCKS]       (default 200 light blocks per logger, no rate limit)
//   bench_loggers visit [BLOCKS [LOGGERS]]
//                                (the visit row only; default 50 blocks of each sensor, 8
//                                loggers)
//
// The emulators run in this process; kalvor-cli runs as a child process, so the CPU time
// measured is the tool's own (getrusage of the children). Every file is checked byte for
// byte against the emulator's blocks.
#include "device/data_file.h"
#include "ops/block_download.h"
#include "sim/logger_emulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

using kalvor::sim::LoggerEmulator;

namespace {

// Sums user and system CPU of the children that have ended and been waited for; taken before and
// after one kalvor-cli run, the difference is that run's CPU.
double children_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// One row of the download table; exit_code -1 and files_ok false remain when the run stops before
// the cli has run.
struct Row {
    int loggers = 0;
    double wall = 0;
    double cpu = 0;
    bool files_ok = false;
    int exit_code = -1;
};

// Starts one emulator per logger with serial number 1000 + i and light blocks only, runs a single
// kalvor-cli download with a --port for each, then checks the output folder logger by logger. The
// emulators stay in the vector until return, so their ports stay open while the child runs.
Row run(int loggers, quint32 blocks) {
    Row row;
    row.loggers = loggers;
    QTemporaryDir out;
    std::vector<std::unique_ptr<LoggerEmulator>> emulators;
    QStringList args = {QStringLiteral("download"), QStringLiteral("light"),
                        QStringLiteral("--out"), out.path()};
    for (int i = 0; i < loggers; ++i) {
        auto e = std::make_unique<LoggerEmulator>();
        if (!e->start()) {
            std::fprintf(stderr, "bench_loggers: the emulator did not start\n");
            // An emulator that does not start ends the row early; the ones started so far go with
            // the vector.
            return row;
        }
        kalvor::sim::LoggerState s = e->state();
        s.serial_number = 1000 + static_cast<quint32>(i);
        // Only the fourth count is set, which the check below reads as sensor 4, light.
        s.block_counts = {0, 0, 0, blocks, 0};
        e->set_state(s);
        args << QStringLiteral("--port") << e->port_name();
        emulators.push_back(std::move(e));
    }
    // The CPU baseline is taken right before the child starts so that the difference covers this
    // run alone.
    const double cpu0 = children_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(KALVOR_CLI_PATH), args);
    // No timeout: a cli that never ends holds the benchmark.
    p.waitForFinished(-1);
    row.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    row.cpu = children_cpu_seconds() - cpu0;
    row.exit_code = p.exitCode();

    row.files_ok = true;
    for (int i = 0; i < loggers; ++i) {
        const quint32 id = 1000 + static_cast<quint32>(i);
        // The serial number is in the file name, so each logger's file is found by its id; the
        // wildcard covers the rest of the name the tool chooses.
        const QStringList files =
            QDir(out.path()).entryList({QStringLiteral("KalvorDrevis%1_Light_Data_*.bin").arg(id)});
        // The expected file is the header for this id with bit 0x08, then blocks 1 to blocks of
        // sensor 4 in order; with the default 200, that is 200 blocks after the header.
        QByteArray expected = kalvor::data_file_header(id, 0x08);
        for (quint32 b = 1; b <= blocks; ++b) {
            expected += LoggerEmulator::block_data(4, b);
        }
        QFile f(files.isEmpty() ? QString() : out.filePath(files.first()));
        // Exactly one match is required, so a second light file for the same logger also marks the
        // row wrong; with no match the empty path fails to open.
        row.files_ok = row.files_ok && files.size() == 1 && f.open(QIODevice::ReadOnly) &&
                       f.readAll() == expected;
    }
    return row;
}

// The fixed waits of a download with no rate limit: 20 ms, then 130 ms per block.
constexpr double kFixedStart = 0.020;
constexpr double kFixedPerBlock = 0.130;

// For each sensor: the word kalvor-cli takes, its name in the file name, the emulator's sensor
// number and the header bit.
struct Sensor {
    const char *word;
    const char *name; // in the file name
    int number;
    quint8 bit;
};
constexpr Sensor kSensors[] = {{"acc", "Acc", 1, 0x01},
                               {"mag", "MAG", 2, 0x02},
                               {"light", "Light", 4, 0x08},
                               {"temp", "Temp", 5, 0x10}};

QByteArray read_file(const QString &path) {
    QFile f(path);
    // A file that does not open reads as empty, so it fails the byte comparison rather than
    // stopping the run.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString only_file(const QDir &dir, const QString &pattern) {
    const QStringList names = dir.entryList({pattern}, QDir::Files);
    // Zero or several matches give an empty path, which read_file turns into an empty array, so
    // duplicates and missing files both count as wrong.
    return names.size() == 1 ? dir.filePath(names.first()) : QString();
}

// Standard output is dropped and errors are forwarded; a crashed or killed child returns -1 so it
// is never taken for exit code 0.
int run_cli(const QStringList &args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral(KALVOR_CLI_PATH), args);
    p.waitForFinished(-1);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// kalvor-cli visit over `loggers` emulated loggers with `blocks` blocks in every sensor;
// the floor is one logger's four downloads'.
void visit_row(int loggers, quint32 blocks, bool *ok) {
    // The visit writes to a folder of its own, apart from the single downloads' folder below, so
    // both can be searched with the same name pattern.
    QTemporaryDir out;
    std::vector<std::unique_ptr<LoggerEmulator>> emulators;
    QStringList args = {QStringLiteral("visit"), QStringLiteral("--out"), out.path()};
    for (int i = 0; i < loggers; ++i) {
        auto e = std::make_unique<LoggerEmulator>();
        if (!e->start()) {
            std::fprintf(stderr, "bench_loggers: the emulator did not start\n");
            *ok = false;
            return;
        }
        kalvor::sim::LoggerState s = e->state();
        s.serial_number = 2000 + static_cast<quint32>(i);
        // Every sensor gets `blocks` except the third slot, matching kSensors' numbers 1, 2, 4 and
        // 5.
        s.block_counts = {blocks, blocks, 0, blocks, blocks};
        e->set_state(s);
        args << QStringLiteral("--port") << e->port_name();
        emulators.push_back(std::move(e));
    }
    const double cpu0 = children_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const int code = run_cli(args);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = children_cpu_seconds() - cpu0;
    // The loggers run side by side, so the floor is one logger's: with 50 blocks, 4 × 0.020 +
    // 0.130 × 4 × 50 = 26.08 s.
    const double floor = 4 * kFixedStart + kFixedPerBlock * 4 * blocks;
    // The port, newly opened, is drained until quiet once before the first read-out; later
    // exchanges find the line in step and skip that wait.
    const double floor_drain = floor + kalvor::ops::kDrainQuietMs / 1000.0;

    // The first logger's four sensors once more, each by a single download.
    QTemporaryDir single;
    // files_ok starts from the visit's exit code, and the && chain skips the remaining single
    // downloads once one fails, which also shortens the singles time.
    bool files_ok = code == 0;
    const auto s0 = std::chrono::steady_clock::now();
    for (const Sensor &sensor : kSensors) {
        files_ok = files_ok && run_cli({QStringLiteral("download"), QLatin1String(sensor.word),
                                        QStringLiteral("--port"), emulators[0]->port_name(),
                                        QStringLiteral("--out"), single.path()}) == 0;
    }
    const double singles =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count();
    const QDir visit_dir(out.path());
    const QDir single_dir(single.path());
    for (int i = 0; i < loggers; ++i) {
        const quint32 id = 2000 + static_cast<quint32>(i);
        // Every logger's four files must equal header plus blocks; for the first logger, each
        // visit file must also equal the file from its single download.
        for (const Sensor &sensor : kSensors) {
            const QString pattern = QStringLiteral("KalvorDrevis%1_%2_Data_*.bin")
                                        .arg(id)
                                        .arg(QLatin1String(sensor.name));
            QByteArray expected = kalvor::data_file_header(id, sensor.bit);
            for (quint32 b = 1; b <= blocks; ++b) {
                expected += LoggerEmulator::block_data(sensor.number, b);
            }
            const QByteArray got = read_file(only_file(visit_dir, pattern));
            files_ok = files_ok && got == expected;
            if (i == 0) {
                files_ok = files_ok && got == read_file(only_file(single_dir, pattern));
            }
        }
        // Each logger must also leave exactly one visit record.
        files_ok =
            files_ok &&
            !only_file(visit_dir, QStringLiteral("KalvorDrevis%1_Visit_*.json").arg(id)).isEmpty();
    }
    // The fleet summary comes with several loggers.
    files_ok =
        files_ok && (loggers == 1 ||
                     !only_file(visit_dir, QStringLiteral("KalvorDrevis_Fleet_*.csv")).isEmpty());
    // CPU per logger is a share of one core: for example, 4 s of CPU over 10 s of wall time with 8
    // loggers prints 5.00.
    std::printf("| visit, %d logger(s) | %.2f | %.2f | %.3f | %.3f | %.2f | %.3f | %.2f | %.2f | "
                "%s |\n",
                loggers, wall, floor, wall / floor, wall / floor_drain, singles, wall / singles,
                cpu, 100.0 * cpu / wall / loggers, files_ok ? "byte-identical" : "WRONG");
    std::fflush(stdout);
    *ok = *ok && files_ok;
}

void print_visit_header(quint32 blocks) {
    std::printf("%u blocks of each sensor per logger, no rate limit, kalvor-cli visit.\n"
                "floor = one logger's four downloads' fixed waits (20 ms + 130 ms per block "
                "each); quiet = the\n200 ms of quiet the newly opened port waits for before "
                "its first read-out; 4 single downloads =\nthe first logger's sensors "
                "downloaded again one by one with kalvor-cli download.\n\n",
                blocks);
    std::printf("| row | wall s | floor s | wall / floor | wall / (floor + quiet) | 4 single "
                "downloads s | wall / single downloads | CPU s | CPU per logger, %% of a core | "
                "files |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // With "visit", only the visit row runs, with its own blocks and loggers; otherwise the
    // download rows for 1, 4 and 8 loggers run, then the visit row with 50 blocks and 8 loggers.
    if (argc > 1 && QLatin1String(argv[1]) == QLatin1String("visit")) {
        quint32 visit_blocks = 50;
        if (argc > 2) {
            // toUInt gives 0 for text that is not a number, which the check below turns into the
            // usage message.
            visit_blocks = static_cast<quint32>(QString::fromLocal8Bit(argv[2]).toUInt());
        }
        const int loggers = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 8;
        if (visit_blocks == 0 || loggers < 1) {
            std::fprintf(stderr, "usage: bench_loggers visit [BLOCKS [LOGGERS]]\n");
            return 2;
        }
        bool ok = true;
        print_visit_header(visit_blocks);
        visit_row(loggers, visit_blocks, &ok);
        return ok ? 0 : 1;
    }
    quint32 blocks = 200;
    if (argc > 1) {
        blocks = static_cast<quint32>(QString::fromLocal8Bit(argv[1]).toUInt());
        if (blocks == 0) {
            std::fprintf(stderr, "usage: bench_loggers [BLOCKS]\n");
            return 2;
        }
    }
    std::printf("%u light blocks per logger, no rate limit, through kalvor-cli\n\n", blocks);
    std::printf("| loggers | wall s | wall / one logger | CPU s | CPU per logger, %% of a core "
                "| files |\n");
    std::printf("|---:|---:|---:|---:|---:|---|\n");
    double one = 0;
    bool ok = true;
    // The single-logger row runs first, so `one` is set before any ratio and its own ratio is 1.
    for (int n : {1, 4, 8}) {
        const Row r = run(n, blocks);
        if (n == 1) {
            one = r.wall;
        }
        std::printf("| %d | %.2f | %.3f | %.2f | %.2f | %s |\n", n, r.wall, r.wall / one, r.cpu,
                    100.0 * r.cpu / r.wall / n,
                    r.files_ok && r.exit_code == 0 ? "byte-identical" : "WRONG");
        std::fflush(stdout);
        // ok gathers the result of every row; visit_row adds its own through the pointer.
        ok = ok && r.files_ok && r.exit_code == 0;
    }
    std::printf("\n");
    // The full run's visit row keeps the fixed 50 blocks and 8 loggers, whatever BLOCKS was given.
    print_visit_header(50);
    visit_row(8, 50, &ok);
    return ok ? 0 : 1;
}
