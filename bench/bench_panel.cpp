// Benchmark of the window's calm while the Loggers panel downloads from several loggers at
// once: the event loop's lateness (a 10 ms timer's, 50th and 99th percentile and the
// largest) and the downloads' wall time against one logger's, through the panel's own code
// (a window, its Loggers panel, one session and one pseudo-terminal per logger).
//
//   bench_panel [LOGGERS [BLOCKS [RATE]]]   (default 8 loggers, 20 light and 10 temperature
//                                            blocks each, 115200 bytes/s)
//
// First one logger alone, then LOGGERS at once; each logger's files are checked byte for
// byte against the emulator's blocks. Runs offscreen; the files go to a temporary home.
#include "app/window/Kalvor_Logger_com_Tool.h"
#include "app/presenters/loggers_panel.h"
#include "device/data_file.h"
#include "device/memory_map.h"
#include "proto/diagnostics.h"
#include "sim/logger_emulator.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using kalvor::sim::LoggerEmulator;

namespace {

// As bench_download counts them: the bytes the logger sends for the count exchange and for
// each block beside its data, and the download's fixed waits.
constexpr qint64 kCountBytes = 8 + 8 + 10;
constexpr qint64 kBlockOverhead = 8 + 10 + 2 + 8;
constexpr double kFixedStart = 0.020;
constexpr double kFixedPerBlock = 0.130;

struct Workload {
    quint32 light = 20;
    quint32 temp = 10;
    int rate = 115200;
};

// The emulator paces its replies in pieces of rate/100 bytes and sends each piece at the
// start of its 10 ms slot, so a reply of `bytes` is complete after all but its last slot.
double paced_seconds(qint64 bytes, int rate) {
    if (rate <= 0) {
        return 0.0;
    }
    const qint64 piece = std::max(1, rate / 100);
    return static_cast<double>((bytes + piece - 1) / piece - 1) * static_cast<double>(piece) / rate;
}

// One logger's floor: the bytes it sends at the line's rate (two read-outs, and for each
// sensor its count exchange and blocks) and the download's fixed waits. With `paced`, the
// bytes' time under the emulator's pacing, reply by reply.
double floor_seconds(const Workload &w, const kalvor::sim::LoggerState &state, bool paced) {
    const qint64 set = 8 + LoggerEmulator::parameter_set_of(state, {}).size() + 2;
    double bytes = 2.0 * static_cast<double>(8 + set);
    double emu = 2.0 * (paced_seconds(8, w.rate) + paced_seconds(set, w.rate));
    double fixed = 0.0;
    const std::pair<int, quint32> sensors[] = {{kalvor::SensorLight, w.light},
                                               {kalvor::SensorTemp, w.temp}};
    for (const auto &s : sensors) {
        if (s.second == 0) {
            continue;
        }
        const qint64 length = kalvor::sensor_info(s.first)->area.block_length;
        bytes += static_cast<double>(kCountBytes + s.second * (length + kBlockOverhead));
        emu += paced_seconds(8, w.rate) + paced_seconds(18, w.rate) +
               s.second * paced_seconds(length + kBlockOverhead, w.rate);
        fixed += kFixedStart + kFixedPerBlock * s.second;
    }
    if (paced) {
        return emu + fixed;
    }
    return (w.rate > 0 ? bytes / w.rate : 0.0) + fixed;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    const size_t at =
        std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[at];
}

bool file_holds(const QString &path, int sensor, quint32 blocks, quint32 id) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    const kalvor::SensorInfo *info = kalvor::sensor_info(sensor);
    if (f.read(kalvor::kDataFileHeaderSize) != kalvor::data_file_header(id, info->bit)) {
        return false;
    }
    for (quint32 b = 1; b <= blocks; ++b) {
        if (f.read(info->area.block_length) != LoggerEmulator::block_data(sensor, b)) {
            return false;
        }
    }
    return f.atEnd();
}

struct Row {
    int loggers = 0;
    double wall = 0;
    double floor = 0;
    double emu_floor = 0;
    std::vector<double> lateness_ms;
    bool ok = false;
};

Row run(GUI_C &window, int loggers, const Workload &w, quint32 first_id) {
    Row row;
    row.loggers = loggers;
    std::vector<std::unique_ptr<LoggerEmulator>> emulators;
    QStringList ports;
    for (int i = 0; i < loggers; ++i) {
        auto e = std::make_unique<LoggerEmulator>();
        if (!e->start()) {
            std::fprintf(stderr, "bench_panel: the emulator did not start\n");
            return row;
        }
        kalvor::sim::LoggerState s = e->state();
        s.serial_number = first_id + static_cast<quint32>(i);
        s.block_counts = {0, 0, 0, w.light, w.temp};
        e->set_state(s);
        e->set_byte_rate(w.rate);
        row.floor = floor_seconds(w, s, false);
        row.emu_floor = floor_seconds(w, s, true);
        ports << e->port_name();
        emulators.push_back(std::move(e));
    }
    LoggersPanel *panel = window.loggers_panel;
    QEventLoop loop;
    const auto wait_for_probes = [&] {
        while (panel->rows().probing()) {
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
        }
    };
    wait_for_probes(); // the panel's own look at the system's ports when it opened
    panel->rows().list_ports = [ports] { return ports; };
    panel->refresh();
    wait_for_probes();
    if (static_cast<int>(panel->rows().rows().size()) != loggers) {
        std::fprintf(stderr, "bench_panel: %d of %d loggers listed\n",
                     static_cast<int>(panel->rows().rows().size()), loggers);
        return row;
    }

    // The event loop's lateness: how long after its due time each 10 ms tick comes.
    QElapsedTimer clock;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    qint64 due_ns = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        row.lateness_ms.push_back(static_cast<double>(std::max<qint64>(0, now - due_ns)) / 1e6);
        due_ns = now + 10'000'000;
    });
    bool ended = false;
    QObject::connect(panel, &LoggersPanel::run_finished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    const auto t0 = std::chrono::steady_clock::now();
    clock.start();
    due_ns = 10'000'000;
    tick.start();
    if (!panel->download_all()) {
        std::fprintf(stderr, "bench_panel: the downloads did not start\n");
        return row;
    }
    while (!ended) {
        loop.exec();
    }
    row.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    tick.stop();

    row.ok = true;
    for (int i = 0; i < loggers; ++i) {
        const quint32 id = first_id + static_cast<quint32>(i);
        // The window's clock moves: each file is found by its logger and sensor.
        const QStringList light =
            QDir(kalvor::documents_folder())
                .entryList({QStringLiteral("KalvorDrevis%1_Light_Data_*").arg(id)});
        const QStringList temp =
            QDir(kalvor::documents_folder())
                .entryList({QStringLiteral("KalvorDrevis%1_Temp_Data_*").arg(id)});
        row.ok = row.ok && light.size() == 1 && temp.size() == 1 &&
                 file_holds(kalvor::documents_folder() + QLatin1Char('/') + light.first(),
                            kalvor::SensorLight, w.light, id) &&
                 file_holds(kalvor::documents_folder() + QLatin1Char('/') + temp.first(),
                            kalvor::SensorTemp, w.temp, id);
    }
    // The rows let go of their ports before the emulators go.
    panel->rows().list_ports = [] { return QStringList(); };
    panel->refresh();
    return row;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    // The byte-level diagnostics are not what is measured.
    kalvor::set_diag_sink([](const QString &) {});
    int loggers = 8;
    Workload w;
    if (argc >= 2) {
        loggers = std::max(1, QByteArray(argv[1]).toInt());
    }
    if (argc >= 3) {
        w.light = QByteArray(argv[2]).toUInt();
        w.temp = w.light / 2;
    }
    if (argc >= 4) {
        w.rate = QByteArray(argv[3]).toInt();
    }

    GUI_C window;
    window.show();
    window.loggers_panel_action->setChecked(true);
    if (window.loggers_panel == nullptr) {
        std::fprintf(stderr, "bench_panel: the Loggers panel did not open\n");
        return 1;
    }

    std::printf("Download all loggers through the Loggers panel: %u light and %u temperature "
                "blocks per logger at %s bytes/s.\n"
                "floor = one logger's bytes (two read-outs, the count exchanges, the blocks) / "
                "rate + the download's fixed waits\n(20 ms per sensor, 130 ms per block); emu fl "
                "= the same under the emulator's pacing (each 10 ms\npiece of a reply at the "
                "start of its slot); wall/1 = against one logger alone;\nlateness = how late a "
                "10 ms timer of the window's event loop fires.\n\n",
                w.light, w.temp, w.rate > 0 ? qPrintable(QString::number(w.rate)) : "unlimited");
    std::printf("%7s %8s %8s %8s %9s %9s %9s %9s %9s %9s %7s  %s\n", "loggers", "wall s", "floor s",
                "emu fl s", "wall/fl", "wall/emu", "wall/1", "late p50", "late p99", "late max",
                "ticks", "files");
    const Row one = run(window, 1, w, 1000);
    const Row many = loggers > 1 ? run(window, loggers, w, 2000) : Row();
    int failures = 0;
    for (const Row *r : {&one, &many}) {
        if (r->loggers == 0) {
            continue;
        }
        std::printf("%7d %8.3f %8.3f %8.3f %9.4f %9.4f %9.4f %7.2fms %7.2fms %7.2fms %7zu  %s\n",
                    r->loggers, r->wall, r->floor, r->emu_floor, r->wall / r->floor,
                    r->wall / r->emu_floor, r->wall / one.wall, percentile(r->lateness_ms, 0.50),
                    percentile(r->lateness_ms, 0.99), percentile(r->lateness_ms, 1.0),
                    r->lateness_ms.size(), r->ok ? "ok" : "FAILED");
        failures += r->ok ? 0 : 1;
    }
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
