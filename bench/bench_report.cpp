// Benchmark of kalvor-cli report: visit records generated as the tool writes them (every key,
// four downloads, an erase, a clock setting, about 4 KB each), spread over loggers and
// subfolders, then `kalvor-cli report --json` over the folder as a child process: its time,
// records per second and peak memory (the child's maximum resident set).
//
//   bench_report [--visits-per-logger N] [RECORDS...]    (default 1000 10000; 20 visits a logger)
//
// The child's peak memory is the largest of all children so far (getrusage), so the sizes
// are run from small to large. "KB/visit" is what the peak grew by from the first size, per
// record more: with many visits a logger it is what one more visit costs.
#include "device/visit_record.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

using namespace kalvor;

namespace {

int visits_per_logger = 20;

VisitRecord generated_visit(quint32 id, int visit) {
    const QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC)
                                .addDays(14 * visit)
                                .addSecs(static_cast<qint64>(id % 600));
    VisitRecord v;
    v.tool_version = QStringLiteral("1.2.0");
    v.ended_utc = start.addSecs(1800);
    v.device_id = id;
    v.production_number = 20240000 + id;
    v.pcb_type = QStringLiteral("Kalvor Drevis V1.3");
    v.firmware = {QStringLiteral("1.4.2"), QStringLiteral("03.05.2024"),
                  QStringLiteral("FW KDV 2")};
    v.bootloader = {QStringLiteral("1.0.7"), QStringLiteral("11.02.2023"),
                    QStringLiteral("BL KDV 1")};
    v.pc_time_utc = start;
    v.logger_time = static_cast<quint32>(start.toSecsSinceEpoch() - 946684800 + (id % 7) * visit);
    v.voltage = QStringLiteral("%1 V").arg(3.70 - 0.01 * visit, 0, 'f', 2);
    v.temperature = QStringLiteral("21.50°C");
    for (std::size_t i = 0; i < v.reset_counters.size(); ++i) {
        v.reset_counters[i] = static_cast<quint32>(i);
        v.irq_counters[i] = static_cast<quint32>(i * 3);
    }
    const VisitSettings settings{QStringLiteral("0x1B"), QStringLiteral("[1] 10 Hz"),
                                 QStringLiteral("[0] ±2 g"), QStringLiteral("[2] 20 Hz"),
                                 QStringLiteral("[0x55] Full")};
    v.arrival = VisitState{QStringLiteral("[1] Active"), settings};
    v.departure = v.arrival;
    for (const int sensor : {1, 2, 4, 5}) {
        VisitDownload d;
        d.time_utc = start.addSecs(60 * sensor);
        d.sensor = sensor;
        d.block_count = 2000u + static_cast<quint32>(sensor * 10 + visit);
        d.blocks_saved = *d.block_count;
        d.file = QStringLiteral("KalvorDrevis%1_Data_%2.bin").arg(id).arg(sensor);
        d.file_bytes = 512 + static_cast<qint64>(*d.block_count) * 1024;
        d.outcome = VisitOutcome::Complete;
        v.downloads << d;
    }
    v.erases << VisitErase{start.addSecs(900), 0xFF, true};
    v.clock_settings << VisitClockSetting{
        start.addSecs(30), static_cast<quint32>(start.toSecsSinceEpoch() + 30 - 946684800), 0,
        true};
    v.activations << VisitActivation{start.addSecs(1700), true, true};
    return v;
}

struct Row {
    int records = 0;
    qint64 bytes = 0;
    double seconds = 0;
    long peak_kib = 0;
    int exit_code = -1;
    int loggers_out = 0;
};

Row run(int records) {
    Row row;
    row.records = records;
    QTemporaryDir dir;
    const int loggers = (records + visits_per_logger - 1) / visits_per_logger;
    int written = 0;
    for (int l = 0; l < loggers && written < records; ++l) {
        const quint32 id = 1000 + static_cast<quint32>(l);
        // Ten loggers a folder, as a lab might keep them.
        const QString folder = dir.path() + QStringLiteral("/site%1").arg(l / 10);
        QDir().mkpath(folder);
        for (int visit = 0; visit < visits_per_logger && written < records; ++visit, ++written) {
            const VisitRecord v = generated_visit(id, visit);
            QFile f(folder + QLatin1Char('/') +
                    visit_record_file_name(QString::number(id), v.pc_time_utc));
            const QByteArray json = visit_record_json(v);
            if (!f.open(QIODevice::WriteOnly) || f.write(json) != json.size()) {
                std::fprintf(stderr, "bench_report: cannot write %s\n", qPrintable(f.fileName()));
                return row;
            }
            row.bytes += json.size();
        }
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    const auto t0 = std::chrono::steady_clock::now();
    p.start(QStringLiteral(KALVOR_CLI_PATH),
            {QStringLiteral("report"), QStringLiteral("--json"), dir.path()});
    p.waitForFinished(-1);
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    row.exit_code = p.exitCode();
    row.loggers_out = p.readAllStandardOutput().count("\"id\":");
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    row.peak_kib = u.ru_maxrss;
    return row;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--visits-per-logger" && i + 1 < argc) {
            visits_per_logger = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());
            continue;
        }
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    }
    if (sizes.isEmpty()) {
        sizes = {1000, 10000};
    }
    std::printf("%d visits a logger\n", visits_per_logger);
    std::printf("%8s %9s %8s %10s %12s %10s %8s %9s %5s\n", "records", "MB", "loggers", "seconds",
                "records/s", "s/1000", "peak MB", "KB/visit", "exit");
    Row first;
    for (const int n : sizes) {
        const Row r = run(n);
        if (first.records == 0) {
            first = r;
        }
        char per_visit[16] = "-";
        if (r.records > first.records) {
            std::snprintf(per_visit, sizeof per_visit, "%.2f",
                          static_cast<double>(r.peak_kib - first.peak_kib) /
                              static_cast<double>(r.records - first.records));
        }
        std::printf("%8d %9.1f %8d %10.3f %12.0f %10.3f %8.1f %9s %5d\n", r.records,
                    static_cast<double>(r.bytes) / 1e6, r.loggers_out, r.seconds,
                    r.seconds > 0 ? r.records / r.seconds : 0.0, r.seconds * 1000.0 / r.records,
                    static_cast<double>(r.peak_kib) / 1024.0, per_visit, r.exit_code);
        std::fflush(stdout);
    }
    return 0;
}
