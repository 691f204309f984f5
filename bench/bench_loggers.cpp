// Benchmark of several loggers at once: the same light download from 1, 4 and 8 emulated
// loggers, run by the kalvor-cli program (one thread and one port per logger).
//
//   bench_loggers [BLOCKS]     (default 200 light blocks per logger, no rate limit)
//
// The emulators run in this process; kalvor-cli runs as a child process, so the CPU time
// measured is the tool's own (getrusage of the children). Every file is checked byte for
// byte against the emulator's blocks.
#include "device/data_file.h"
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

double children_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct Row {
    int loggers = 0;
    double wall = 0;
    double cpu = 0;
    bool files_ok = false;
    int exit_code = -1;
};

Row run(int loggers, quint32 blocks) {
    Row row;
    row.loggers = loggers;
    QTemporaryDir out;
    std::vector<std::unique_ptr<LoggerEmulator>> emulators;
    QStringList args = {QStringLiteral("download"), QStringLiteral("light"), QStringLiteral("--out"),
                        out.path()};
    for (int i = 0; i < loggers; ++i) {
        auto e = std::make_unique<LoggerEmulator>();
        if (!e->start()) {
            std::fprintf(stderr, "bench_loggers: the emulator did not start\n");
            return row;
        }
        kalvor::sim::LoggerState s = e->state();
        s.serial_number = 1000 + static_cast<quint32>(i);
        s.block_counts = {0, 0, 0, blocks, 0};
        e->set_state(s);
        args << QStringLiteral("--port") << e->port_name();
        emulators.push_back(std::move(e));
    }
    const double cpu0 = children_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(KALVOR_CLI_PATH), args);
    p.waitForFinished(-1);
    row.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    row.cpu = children_cpu_seconds() - cpu0;
    row.exit_code = p.exitCode();

    row.files_ok = true;
    for (int i = 0; i < loggers; ++i) {
        const quint32 id = 1000 + static_cast<quint32>(i);
        const QStringList files =
            QDir(out.path()).entryList({QStringLiteral("KalvorDrevis%1_Light_Data_*.bin").arg(id)});
        QByteArray expected = kalvor::data_file_header(id, 0x08);
        for (quint32 b = 1; b <= blocks; ++b) {
            expected += LoggerEmulator::block_data(4, b);
        }
        QFile f(files.isEmpty() ? QString() : out.filePath(files.first()));
        row.files_ok = row.files_ok && files.size() == 1 && f.open(QIODevice::ReadOnly) &&
                       f.readAll() == expected;
    }
    return row;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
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
    for (int n : {1, 4, 8}) {
        const Row r = run(n, blocks);
        if (n == 1) {
            one = r.wall;
        }
        std::printf("| %d | %.2f | %.3f | %.2f | %.2f | %s |\n", n, r.wall, r.wall / one, r.cpu,
                    100.0 * r.cpu / r.wall / n,
                    r.files_ok && r.exit_code == 0 ? "byte-identical" : "WRONG");
        std::fflush(stdout);
        ok = ok && r.files_ok && r.exit_code == 0;
    }
    return ok ? 0 : 1;
}
