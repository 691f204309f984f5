// A logger's visit (ops/visit.h) against the emulator's logger model on a line in memory:
// what a download of all fetches, continues and skips, what the check before an erase lets
// through, and the record of every step that changes the logger, written before it is sent.
#include "device/data_file.h"
#include "device/memory_map.h"
#include "device/visit_plan.h"
#include "ops/readout.h"
#include "ops/visit.h"
#include "sim/logger_model.h"
#include "support/model_line.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>

using namespace kalvor;
using kalvor::sim::Fault;

namespace {

const QDateTime kNow(QDate(2026, 12, 17), QTime(9, 30, 0), Qt::UTC);

QDateTime now_utc() {
    return kNow;
}

// A logger with these block counts (acc, mag, pressure, light, temp), ID 4711, in Standby.
sim::Options logger(std::array<quint32, 5> counts) {
    sim::Options o;
    o.state.serial_number = 4711;
    o.state.block_counts = counts;
    return o;
}

QByteArray expected_file(int sensor, quint32 first, quint32 last) {
    QByteArray file = data_file_header(4711, sensor_info(sensor)->bit);
    for (quint32 b = first; b <= last; ++b) {
        file += sim::LoggerModel::block_data(sensor, b);
    }
    return file;
}

QByteArray contents(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The erase frames the logger received (6C 01 00 <mask> ...), as their masks.
QList<int> erase_masks(const ModelLine &line) {
    QList<int> masks;
    for (const QByteArray &f : line.received_frames()) {
        if (f.size() == 7 && static_cast<quint8>(f.at(0)) == 0x6C) {
            masks << static_cast<quint8>(f.at(3));
        }
    }
    return masks;
}

QList<ops::SensorOutcome> outcomes(const QList<ops::SensorRun> &runs) {
    QList<ops::SensorOutcome> list;
    for (const ops::SensorRun &r : runs) {
        list << r.outcome;
    }
    return list;
}

using O = ops::SensorOutcome;

} // namespace

Q_DECLARE_METATYPE(kalvor::EraseVerdict)
Q_DECLARE_METATYPE(kalvor::ops::EraseBlock)
Q_DECLARE_METATYPE(kalvor::ops::EraseRule)
Q_DECLARE_METATYPE(kalvor::ops::SensorOutcome)

class TestVisitEngine : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // The visit's first read-out on `line`.
    std::unique_ptr<ops::LoggerVisit> begin(ModelLine &line) {
        DeviceRecord rec;
        const ops::ReadoutResult r = ops::read_parameters(line, rec, now_utc);
        if (!r.ok() || !rec.qv_device_vl_id) {
            return nullptr;
        }
        counts = ops::counts_of(r);
        return std::make_unique<ops::LoggerVisit>(rec, r.effects.device_time, r.requested_utc,
                                                  QStringLiteral("test"));
    }

    ops::DownloadSetup setup(int attempts = 1) const {
        ops::DownloadSetup s;
        s.folder = dir.path();
        s.block_attempts = attempts;
        s.clock_utc = now_utc;
        return s;
    }

    QStringList files(const char *pattern) const {
        return QDir(dir.path()).entryList({QLatin1String(pattern)}, QDir::Files);
    }

    BlockCounts counts;

private slots:
    void init() {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    // Every sensor with data into its own file; a second download of all fetches nothing.
    void download_of_all_then_nothing_left() {
        ModelLine line(logger({3, 2, 6, 5, 4}));
        auto visit = begin(line);
        QVERIFY(visit);
        const QList<ops::SensorRun> runs =
            visit->download(line, visit->plan(counts), setup(), ops::VisitHooks());
        QCOMPARE(outcomes(runs), (QList<O>{O::Complete, O::Complete, O::Complete, O::Complete}));
        const int sensors[] = {SensorAcc, SensorMag, SensorLight, SensorTemp};
        const quint32 blocks[] = {3, 2, 5, 4};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(contents(runs[i].result.native_path), expected_file(sensors[i], 1, blocks[i]));
        }
        QCOMPARE(visit->record().downloads.size(), 4);
        QCOMPARE(visit->record().downloads[3].outcome, VisitOutcome::Complete);
        QVERIFY(erase_masks(line).isEmpty()); // the pressure area is never touched

        const int frames = line.received_frames().size();
        const QList<ops::SensorRun> again =
            visit->download(line, visit->plan(counts), setup(), ops::VisitHooks());
        QCOMPARE(outcomes(again), (QList<O>{O::AlreadyComplete, O::AlreadyComplete,
                                            O::AlreadyComplete, O::AlreadyComplete}));
        QCOMPARE(line.received_frames().size(), frames);
    }

    // A stop during the second sensor ends it at its block boundary and starts no other;
    // going on finishes every sensor left, the stopped one in its own file.
    void stop_then_continue_finishes_the_visit() {
        ModelLine line(logger({3, 4, 0, 5, 4}));
        auto visit = begin(line);
        QVERIFY(visit);
        std::atomic<bool> stop{false};
        ops::VisitHooks hooks;
        hooks.stop = &stop;
        hooks.event = [&stop](const ops::DownloadEvent &e, const ops::DownloadRequest &q) {
            if (q.sensor == SensorMag && e.kind == ops::DownloadEvent::Kind::Block &&
                e.block == 2) {
                stop = true; // while block 2 is fetched
            }
        };
        const QList<ops::SensorRun> first =
            visit->download(line, visit->plan(counts), setup(), hooks);
        QCOMPARE(outcomes(first),
                 (QList<O>{O::Complete, O::Stopped, O::NotStarted, O::NotStarted}));
        QCOMPARE(first[1].next_block, 3u);
        const QString mag_file = first[1].result.native_path;
        QCOMPARE(contents(mag_file), expected_file(SensorMag, 1, 2));

        stop = false;
        const QList<SensorPlan> plan = visit->plan(counts);
        QCOMPARE(plan[0].kind, SensorPlanKind::Complete);
        QCOMPARE(plan[1].kind, SensorPlanKind::Continue);
        QCOMPARE(plan[1].from, 3u);
        QCOMPARE(plan[2].kind, SensorPlanKind::Fresh);
        QCOMPARE(plan[3].kind, SensorPlanKind::Fresh);
        const QList<ops::SensorRun> rest = visit->download(line, plan, setup(), ops::VisitHooks());
        QCOMPARE(outcomes(rest),
                 (QList<O>{O::AlreadyComplete, O::Complete, O::Complete, O::Complete}));
        QCOMPARE(contents(mag_file), expected_file(SensorMag, 1, 4));
        QCOMPARE(files("*_MAG_Data_*").size(), 1);
        QCOMPARE(contents(rest[3].result.native_path), expected_file(SensorTemp, 1, 4));
        QVERIFY(visit->record().downloads[2].continued);
        for (const SensorPlan &p : visit->plan(counts)) {
            QVERIFY(!p.to_fetch());
        }
    }

    // A count the read-out did not give is never "no data": the sensor is not judged.
    void a_count_not_read_is_not_judged() {
        sim::Options o = logger({2, 3, 0, 1, 0});
        o.omitted_chunks = {QByteArray::fromHex("0F0601")}; // the magnetometer's count
        ModelLine line(o);
        auto visit = begin(line);
        QVERIFY(visit);
        QVERIFY(!counts[SensorMag].has_value());
        const QList<ops::SensorRun> runs =
            visit->download(line, visit->plan(counts), setup(), ops::VisitHooks());
        QCOMPARE(outcomes(runs), (QList<O>{O::Complete, O::CountUnknown, O::Complete, O::NoData}));
        const ops::EraseJudgement j = visit->judge_erase(line, now_utc);
        QCOMPARE(j.block, ops::EraseBlock::None);
        QCOMPARE(j.check(SensorMag)->verdict, EraseVerdict::CountUnknown);
        QCOMPARE(j.safe, (QList<int>{SensorAcc, SensorLight}));
    }

    // What Continue goes on with: every sensor not whole, a count not read too (it is not
    // zero). Acc 2, mag 3, light 2, temp 2 blocks.
    void sensors_left_after_a_download_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<O>>("ended");
        QTest::addColumn<QList<int>>("left");
        QTest::newRow("every sensor whole")
            << "" << QList<O>{O::Complete, O::Complete, O::Complete, O::Complete} << QList<int>{};
        QTest::newRow("the magnetometer's count not read")
            << "no mag count" << QList<O>{O::Complete, O::CountUnknown, O::Complete, O::Complete}
            << QList<int>{SensorMag};
        QTest::newRow("stopped during light")
            << "stop at light" << QList<O>{O::Complete, O::Complete, O::Stopped, O::NotStarted}
            << QList<int>{SensorLight, SensorTemp};
        QTest::newRow("a count not read and a stop")
            << "no mag count, stop at light"
            << QList<O>{O::Complete, O::CountUnknown, O::Stopped, O::NotStarted}
            << QList<int>{SensorMag, SensorLight, SensorTemp};
    }
    void sensors_left_after_a_download() {
        QFETCH(QString, change);
        QFETCH(QList<O>, ended);
        QFETCH(QList<int>, left);
        sim::Options o = logger({2, 3, 0, 2, 2});
        if (change.contains(QLatin1String("no mag count"))) {
            o.omitted_chunks = {QByteArray::fromHex("0F0601")};
        }
        ModelLine line(o);
        auto visit = begin(line);
        QVERIFY(visit);
        std::atomic<bool> stop{false};
        ops::VisitHooks hooks;
        hooks.stop = &stop;
        if (change.contains(QLatin1String("stop at light"))) {
            hooks.event = [&stop](const ops::DownloadEvent &e, const ops::DownloadRequest &q) {
                if (q.sensor == SensorLight && e.kind == ops::DownloadEvent::Kind::Block) {
                    stop = true;
                }
            };
        }
        const QList<ops::SensorRun> runs =
            visit->download(line, visit->plan(counts), setup(), hooks);
        QCOMPARE(outcomes(runs), ended);
        QCOMPARE(ops::sensors_left(runs), left);
    }

    // What stays on the logger and why, under the safe rule and under the one the window
    // uses after a warning: only blocks recorded since a complete download may go anyway.
    // Acc 2, light 3, temp 3 blocks, each downloaded whole but where the change says.
    void what_stays_and_why_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<ops::EraseRule>("rule");
        QTest::addColumn<QList<int>>("safe");
        QTest::addColumn<QList<int>>("anyway");
        QTest::addColumn<QList<int>>("staying");
        QTest::addColumn<QList<EraseVerdict>>("why");
        using R = ops::EraseRule;
        using V = EraseVerdict;
        const QList<int> all = {SensorAcc, SensorLight, SensorTemp};
        const QList<int> none;
        QTest::newRow("nothing changed") << "" << R::Safe << all << none << none << QList<V>{};
        QTest::newRow("light grew, safe")
            << "grow" << R::Safe << QList<int>{SensorAcc, SensorTemp} << none
            << QList<int>{SensorLight} << QList<V>{V::CountGrown};
        QTest::newRow("light grew, anyway")
            << "grow" << R::AnywayAfterWarning << QList<int>{SensorAcc, SensorTemp}
            << QList<int>{SensorLight} << none << QList<V>{};
        QTest::newRow("recording, safe") << "record" << R::Safe << none << none << all
                                         << QList<V>{V::Recording, V::Recording, V::Recording};
        QTest::newRow("recording, anyway")
            << "record" << R::AnywayAfterWarning << none << all << none << QList<V>{};
        // Blocks of another recording, or never fetched, never go anyway.
        QTest::newRow("light fell, anyway")
            << "fall" << R::AnywayAfterWarning << QList<int>{SensorAcc, SensorTemp} << none
            << QList<int>{SensorLight} << QList<V>{V::CountFell};
        QTest::newRow("light not downloaded, anyway")
            << "skip light" << R::AnywayAfterWarning << QList<int>{SensorAcc, SensorTemp} << none
            << QList<int>{SensorLight} << QList<V>{V::NotDownloaded};
        // A count not read stays, though the logger may hold nothing of the sensor.
        QTest::newRow("temp count not read, anyway")
            << "no temp count" << R::AnywayAfterWarning << QList<int>{SensorAcc, SensorLight}
            << none << QList<int>{SensorTemp} << QList<V>{V::CountUnknown};
    }
    void what_stays_and_why() {
        QFETCH(QString, change);
        QFETCH(ops::EraseRule, rule);
        QFETCH(QList<int>, safe);
        QFETCH(QList<int>, anyway);
        QFETCH(QList<int>, staying);
        QFETCH(QList<EraseVerdict>, why);
        ModelLine line(logger({2, 0, 0, 3, 3}));
        auto visit = begin(line);
        QVERIFY(visit);
        QList<SensorPlan> plan = visit->plan(counts);
        if (change == QLatin1String("skip light")) {
            plan.removeAt(2); // acc, mag, light, temp
        }
        visit->download(line, plan, setup(), ops::VisitHooks());
        sim::LoggerState s = line.state();
        if (change == QLatin1String("grow")) {
            s.block_counts[3] = 5;
        } else if (change == QLatin1String("fall")) {
            s.block_counts[3] = 2;
        } else if (change == QLatin1String("record")) {
            s.recording_state = 1;
        } else if (change == QLatin1String("no temp count")) {
            line.model().set_omitted_chunks({QByteArray::fromHex("0F0901")});
        }
        line.set_state(s);
        const ops::EraseJudgement read = visit->judge_erase(line, now_utc);
        QCOMPARE(read.block, ops::EraseBlock::None);
        const ops::EraseJudgement j =
            visit->judge_erase_on(read.now, ops::counts_of(read.readout), read.recording, rule);
        QCOMPARE(j.safe, safe);
        QCOMPARE(j.anyway, anyway);
        QList<int> going = safe + anyway;
        std::sort(going.begin(), going.end());
        QCOMPARE(j.let_go(), going);
        QList<int> stays;
        QList<EraseVerdict> verdicts;
        for (const EraseCheck &c : ops::staying_on_logger(j)) {
            stays << c.sensor;
            verdicts << c.verdict;
        }
        QCOMPARE(stays, staying);
        QCOMPARE(verdicts, why);
        // The judgement on the line itself is always the safe one.
        QVERIFY(read.anyway.isEmpty());
    }

    // The check before an erase: the logger read again, each sensor judged on what it holds
    // now against what the visit's files hold.
    void erase_judgement_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<ops::EraseBlock>("block");
        QTest::addColumn<QList<int>>("safe");
        QTest::addColumn<int>("sensor"); // the one whose verdict is checked
        QTest::addColumn<EraseVerdict>("verdict");
        const QList<int> all = {SensorAcc, SensorLight, SensorTemp};
        using B = ops::EraseBlock;
        using V = EraseVerdict;
        QTest::newRow("nothing changed") << "" << B::None << all << 4 << V::Safe;
        QTest::newRow("another logger") << "id" << B::OtherLogger << QList<int>{} << 4 << V::Safe;
        QTest::newRow("light grew")
            << "grow" << B::None << QList<int>{SensorAcc, SensorTemp} << 4 << V::CountGrown;
        QTest::newRow("light fell")
            << "fall" << B::None << QList<int>{SensorAcc, SensorTemp} << 4 << V::CountFell;
        QTest::newRow("recording") << "record" << B::None << QList<int>{} << 1 << V::Recording;
        QTest::newRow("recording not reported")
            << "no state" << B::None << QList<int>{} << 5 << V::Recording;
        QTest::newRow("light count not reported")
            << "no count" << B::None << QList<int>{SensorAcc, SensorTemp} << 4 << V::CountUnknown;
        QTest::newRow("stopped") << "stop" << B::Stopped << QList<int>{} << 4 << V::Safe;
    }
    void erase_judgement() {
        QFETCH(QString, change);
        QFETCH(ops::EraseBlock, block);
        QFETCH(QList<int>, safe);
        QFETCH(int, sensor);
        QFETCH(EraseVerdict, verdict);
        ModelLine line(logger({2, 0, 0, 3, 3}));
        auto visit = begin(line);
        QVERIFY(visit);
        visit->download(line, visit->plan(counts), setup(), ops::VisitHooks());
        sim::LoggerState s = line.state();
        std::atomic<bool> stop{change == QLatin1String("stop")};
        if (change == QLatin1String("id")) {
            s.serial_number = 4712; // swapped for another logger with the same counts
        } else if (change == QLatin1String("grow")) {
            s.block_counts[3] = 5;
        } else if (change == QLatin1String("fall")) {
            s.block_counts[3] = 2;
        } else if (change == QLatin1String("record")) {
            s.recording_state = 1;
        } else if (change == QLatin1String("no state")) {
            line.model().set_omitted_chunks({QByteArray::fromHex("011301")});
        } else if (change == QLatin1String("no count")) {
            line.model().set_omitted_chunks({QByteArray::fromHex("0F0801")});
        }
        line.set_state(s);
        line.model().clear_received_frames();
        const ops::EraseJudgement j = visit->judge_erase(line, now_utc, &stop);
        QCOMPARE(j.block, block);
        QCOMPARE(j.safe, safe);
        if (block == ops::EraseBlock::None) {
            QCOMPARE(j.check(sensor)->verdict, verdict);
        }
        if (block == ops::EraseBlock::Stopped) {
            QVERIFY(line.received_frames().isEmpty()); // not even read again
        }
    }

    // The logger of the field report: acc 2 blocks, light 3, temp 3 with block 2 damaged on
    // every try. Acc. and light are erased (mask 09); temp stays, with its reason.
    void a_damaged_block_keeps_its_sensor() {
        ModelLine line(logger({2, 0, 0, 3, 3}));
        auto visit = begin(line);
        QVERIFY(visit);
        ops::VisitHooks hooks;
        hooks.begins = [&line](const ops::SensorRun &run, int, int) {
            if (run.plan.sensor == SensorTemp) {
                line.model().set_fault(Fault::BadBlockCrc, 2);
            }
        };
        const QList<ops::SensorRun> runs =
            visit->download(line, visit->plan(counts), setup(3), hooks);
        QCOMPARE(outcomes(runs), (QList<O>{O::Complete, O::NoData, O::Complete, O::Incomplete}));
        QCOMPARE(runs[3].next_block, 2u);
        line.model().set_fault(Fault::None, 0);
        const ops::EraseJudgement j = visit->judge_erase(line, now_utc);
        QCOMPARE(j.block, ops::EraseBlock::None); // the read-out after the failed block is whole
        QCOMPARE(j.safe, (QList<int>{SensorAcc, SensorLight}));
        const EraseCheck *temp = j.check(SensorTemp);
        QCOMPARE(temp->verdict, EraseVerdict::NotDownloaded);
        QCOMPARE(temp->first_missing, 2u);
        QCOMPARE(temp->last_missing, 3u);
        const ops::Step s = visit->erase(line, erase_mask_of(j.safe), now_utc);
        QCOMPARE(s.outcome, ops::StepOutcome::Confirmed);
        QCOMPARE(erase_masks(line), QList<int>{0x09});
        QCOMPARE(line.state().block_counts, (std::array<quint32, 5>{0, 0, 0, 0, 3}));
        // What was erased is offered to nobody: nothing of acc. or light to fetch or continue.
        BlockCounts after;
        after[SensorAcc] = 0;
        after[SensorMag] = 0;
        after[SensorLight] = 0;
        after[SensorTemp] = 3;
        const QList<SensorPlan> plan = visit->plan(after);
        QCOMPARE(plan[0].kind, SensorPlanKind::NoData);
        QCOMPARE(plan[2].kind, SensorPlanKind::NoData);
        QCOMPARE(plan[3].kind, SensorPlanKind::Continue);
        QCOMPARE(plan[3].from, 2u);
    }

    // A step that changes the logger is saved as sent before it goes out, and with its
    // answer after; a record that cannot be saved stops every such step.
    void steps_are_recorded_before_they_are_sent() {
        ModelLine line(logger({0, 0, 0, 2, 0}));
        auto visit = begin(line);
        QVERIFY(visit);
        visit->download(line, visit->plan(counts), setup(), ops::VisitHooks());
        struct Saved {
            int erases;
            std::optional<bool> confirmed;
            int erase_frames;
        };
        QList<Saved> saves;
        QVERIFY(visit->set_saver([&](const VisitRecord &r) {
            saves << Saved{static_cast<int>(r.erases.size()),
                           r.erases.isEmpty() ? std::nullopt : r.erases.last().confirmed,
                           static_cast<int>(erase_masks(line).size())};
            return true;
        }));
        saves.clear();
        const ops::Step s = visit->erase(line, 0x08, now_utc);
        QCOMPARE(s.outcome, ops::StepOutcome::Confirmed);
        QCOMPARE(saves.size(), 2);
        QCOMPARE(saves[0].erases, 1);
        QVERIFY(!saves[0].confirmed.has_value()); // sent, not yet answered
        QCOMPARE(saves[0].erase_frames, 0);       // and saved before it went out
        QCOMPARE(saves[1].confirmed, std::optional<bool>(true));

        // The disk fills: nothing more is sent, and the record says nothing was.
        QVERIFY(!visit->set_saver([](const VisitRecord &) { return false; }));
        QVERIFY(visit->record_failed());
        const int frames = line.received_frames().size();
        QCOMPARE(visit->set_recording(line, true, now_utc).outcome, ops::StepOutcome::RecordFailed);
        QCOMPARE(visit->set_clock(line, now_utc).outcome, ops::StepOutcome::RecordFailed);
        QCOMPARE(visit->erase(line, 0x01, now_utc).outcome, ops::StepOutcome::RecordFailed);
        QCOMPARE(visit->judge_erase(line, now_utc).block, ops::EraseBlock::RecordFailed);
        QCOMPARE(line.received_frames().size(), frames);
        QVERIFY(visit->record().activations.isEmpty());
        QCOMPARE(visit->record().erases.size(), 1);
    }

    // The logger read once more at the end: its state, counts, voltage and clock as it
    // leaves. The clock is judged over the PC's time since the last confirmed setting (or
    // the first read-out): one that did not move is a stopped clock, whether or not it was
    // set; too short a time tells nothing.
    void departure_tells_how_the_logger_left_data() {
        QTest::addColumn<bool>("clock_runs");
        QTest::addColumn<bool>("set_clock");
        QTest::addColumn<int>("wait_ms"); // the PC's time from the setting or first read-out
        QTest::addColumn<int>("running"); // -1: not told
        QTest::newRow("running") << true << false << 10000 << 1;
        QTest::newRow("stopped") << false << false << 10000 << 0;
        QTest::newRow("set, running") << true << true << 10000 << 1;
        QTest::newRow("set, stopped") << false << true << 10000 << 0;
        QTest::newRow("too soon to tell") << false << false << 1000 << -1;
    }
    void departure_tells_how_the_logger_left() {
        QFETCH(bool, clock_runs);
        QFETCH(bool, set_clock);
        QFETCH(int, wait_ms);
        QFETCH(int, running);
        sim::Options o = logger({2, 0, 0, 3, 0});
        o.clock_runs = clock_runs;
        // 1000 s behind the PC at the start (device time of 09:13:20 at 09:30:00).
        o.state.clock = static_cast<quint32>(kNow.toSecsSinceEpoch() - 946684800 - 1000);
        o.state.voltage = 181; // 3.62 V
        ModelLine line(o);
        const auto pc = [&line] { return kNow.addMSecs(line.now_ms()); };
        DeviceRecord rec;
        const ops::ReadoutResult first = ops::read_parameters(line, rec, pc);
        QVERIFY(first.ok());
        ops::LoggerVisit visit(rec, first.effects.device_time, first.requested_utc,
                               QStringLiteral("test"));
        QCOMPARE(visit.record().block_counts, (VisitBlockCounts{2u, 0u, 3u, 0u}));
        QCOMPARE(voltage_volts(visit.record().voltage), std::optional<double>(3.62));
        QVERIFY(!visit.record().last_readout);
        if (set_clock) {
            QCOMPARE(visit.set_clock(line, pc).outcome, ops::StepOutcome::Confirmed);
        }
        line.sleep_until_ms(line.now_ms() + wait_ms);
        sim::LoggerState s = line.state();
        s.block_counts = {0, 4, 0, 3, 1};
        s.voltage = 175; // 3.50 V
        s.recording_state = 1;
        line.set_state(s);
        DeviceRecord last;
        const ops::ReadoutResult again = ops::read_parameters(line, last, pc);
        QVERIFY(again.ok());
        visit.readout(last, again.effects.device_time, again.requested_utc);

        const VisitRecord &v = visit.record();
        QVERIFY(v.last_readout);
        QCOMPARE(v.departure->recording, std::optional<QString>(QStringLiteral("[1] Active")));
        QCOMPARE(v.last_readout->block_counts, (VisitBlockCounts{0u, 4u, 3u, 1u}));
        QCOMPARE(voltage_volts(v.last_readout->voltage), std::optional<double>(3.5));
        QCOMPARE(v.last_readout->clock_running,
                 running < 0 ? std::nullopt : std::optional<bool>(running == 1));
        // Logger minus PC when it leaves: -1000 s as it came (a running clock keeps its
        // offset, give or take the second of the read-out), 0 after a setting; a stopped
        // clock falls behind by the time waited.
        const qint64 start = set_clock ? 0 : -1000;
        const qint64 expected = clock_runs ? start : start - wait_ms / 1000;
        const qint64 drift = *v.last_readout->drift_seconds();
        QVERIFY2(drift <= expected + 1 && drift >= expected - 1,
                 qPrintable(QString::number(drift)));
        // The record writes them.
        const QByteArray json = visit_record_json(v);
        QVERIFY(json.contains("\"voltage_v\": 3.62,"));
        QVERIFY(json.contains("\"voltage_v\": 3.5,"));
        QVERIFY(json.contains(running < 0   ? "\"clock_running\": null"
                              : running > 0 ? "\"clock_running\": true"
                                            : "\"clock_running\": false"));
    }

    // A stop asked for before a step: nothing is sent.
    void a_stop_sends_nothing() {
        ModelLine line(logger({0, 0, 0, 2, 0}));
        auto visit = begin(line);
        QVERIFY(visit);
        line.model().clear_received_frames();
        const std::atomic<bool> stop{true};
        QCOMPARE(visit->erase(line, 0x08, now_utc, &stop).outcome, ops::StepOutcome::Stopped);
        QCOMPARE(visit->set_clock(line, now_utc, &stop).outcome, ops::StepOutcome::Stopped);
        QCOMPARE(visit->set_recording(line, true, now_utc, &stop).outcome,
                 ops::StepOutcome::Stopped);
        ops::VisitHooks hooks;
        hooks.stop = &stop;
        QCOMPARE(outcomes(visit->download(line, visit->plan(counts), setup(), hooks)),
                 (QList<O>{O::NoData, O::NoData, O::NotStarted, O::NoData}));
        QVERIFY(line.received_frames().isEmpty());
        QVERIFY(visit->record().erases.isEmpty());
        QVERIFY(visit->record().clock_settings.isEmpty());
    }
};

KALVOR_PLAIN_TEST_MAIN(TestVisitEngine)
#include "test_visit_engine.moc"
