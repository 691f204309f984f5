// The service visit's sequence (ops/service_visit.h) against the emulator's logger model on a
// line in memory: which phases a plan takes and in what order, the frames the logger receives,
// decisions left to the caller, several loggers brought to their erase and confirmed at once,
// a stop during a download and a logger that refuses the start.
#include "device/data_file.h"
#include "device/logger_folder.h"
#include "device/memory_map.h"
#include "ops/service_visit.h"
#include "proto/frames.h"
#include "sim/logger_model.h"
#include "support/model_line.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kalvor;
using kalvor::sim::Fault;
using P = kalvor::ops::ServicePhase;
using C = kalvor::ops::Choice;

namespace {

const QDateTime kNow(QDate(2026, 12, 17), QTime(9, 30, 0), Qt::UTC);

QDateTime now_utc() {
    return kNow;
}

sim::Options logger(quint32 id, std::array<quint32, 5> counts, bool recording) {
    sim::Options o;
    o.state.serial_number = id;
    o.state.block_counts = counts;
    o.state.recording_state = recording ? 1 : 0;
    return o;
}

} // namespace

Q_DECLARE_METATYPE(kalvor::ops::ServicePhase)
Q_DECLARE_METATYPE(kalvor::ops::ServicePlan)
Q_DECLARE_METATYPE(kalvor::ops::LeftToDo::Item)
Q_DECLARE_METATYPE(kalvor::ops::VisitEndChoices)
Q_DECLARE_METATYPE(kalvor::ops::Choice)

class TestServiceVisit : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    struct Served {
        std::unique_ptr<ModelLine> line;
        ops::Arrival arrival;
        std::unique_ptr<ops::LoggerVisit> visit;
        std::unique_ptr<ops::ServiceVisit> service;
        QList<P> phases; // as they were taken
    };

    ops::ServicePlan plan_of(C stop, bool clock, bool read_back, C erase, C start) const {
        ops::ServicePlan p;
        p.stop_recording = stop;
        p.set_clock = clock;
        p.read_back = read_back;
        p.erase = erase;
        p.start = start;
        p.setup.folder = dir.path();
        p.setup.block_attempts = 1;
        p.setup.clock_utc = now_utc;
        return p;
    }

    // The arrival read-out and the visit of the logger on a new line.
    std::unique_ptr<Served> arrive(const sim::Options &o, const ops::ServicePlan &plan) {
        auto s = std::make_unique<Served>();
        s->line = std::make_unique<ModelLine>(o);
        s->arrival = ops::read_arrival(*s->line, now_utc);
        if (!s->arrival.ok()) {
            return nullptr;
        }
        const ops::ReadoutResult &r = s->arrival.readout;
        s->visit = std::make_unique<ops::LoggerVisit>(s->arrival.record, r.effects.device_time,
                                                      r.requested_utc, QStringLiteral("test"));
        s->service = std::make_unique<ops::ServiceVisit>(*s->visit, s->arrival.record,
                                                         ops::counts_of(r), plan);
        return s;
    }

    // Runs phases until `until` (or the end), noting each.
    static void run_until(Served &s, P until = P::Done) {
        while (!s.service->done() && s.service->phase() != until) {
            s.phases << s.service->phase();
            s.service->run(*s.line);
        }
    }

private slots:
    void init() {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    // Which phases a plan decided up front takes, and the frames they send, in order.
    void phases_in_order_data() {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<ops::ServicePlan>("plan");
        QTest::addColumn<QList<P>>("phases");
        QTest::addColumn<QStringList>("frames");
        const QList<P> all = {P::StopRecording, P::SetClock, P::ReadBack,       P::Downloads,
                              P::JudgeErase,    P::Erase,    P::StartRecording, P::Departure};
        QTest::newRow("everything, on a recording logger")
            << true << plan_of(C::Yes, true, true, C::Yes, C::Yes) << all
            << QStringList{"read", "stop",     "clock", "read", "download",
                           "read", "erase 09", "start", "read"};
        QTest::newRow("downloads only")
            << true << plan_of(C::No, false, false, C::No, C::No)
            << QList<P>{P::Downloads, P::Departure} << QStringList{"read", "download", "read"};
        // A logger in Standby is not stopped; without a clock setting nothing is read back.
        QTest::newRow("standby logger, no clock")
            << false << plan_of(C::Yes, false, true, C::Yes, C::No)
            << QList<P>{P::Downloads, P::JudgeErase, P::Erase, P::Departure}
            << QStringList{"read", "download", "read", "erase 09", "read"};
        // Still recording: the judgement lets nothing go, so no erase is sent at all.
        QTest::newRow("recording logger not stopped")
            << true << plan_of(C::No, true, false, C::Yes, C::No)
            << QList<P>{P::SetClock, P::Downloads, P::JudgeErase, P::Departure}
            << QStringList{"read", "clock", "download", "read", "read"};
    }
    void phases_in_order() {
        QFETCH(bool, recording);
        QFETCH(ops::ServicePlan, plan);
        QFETCH(QList<P>, phases);
        QFETCH(QStringList, frames);
        auto s = arrive(logger(4711, {2, 0, 0, 1, 0}, recording), plan);
        QVERIFY(s);
        run_until(*s);
        QCOMPARE(s->phases, phases);
        // A stop of recording planned and not taken says why.
        if (plan.stop_recording == C::Yes && !recording) {
            QCOMPARE(s->service->facts().stop_recording.skip, ops::PhaseSkip::NotRecording);
        }
        QCOMPARE(exchanges(*s->line), frames);
        const ops::ServiceFacts &f = s->service->facts();
        QVERIFY(!f.stopped);
        QVERIFY(!f.line_lost);
        QCOMPARE(f.downloads.size(), 4); // every sensor the logger can be downloaded from
        QCOMPARE(f.downloads[0].outcome, ops::SensorOutcome::Complete);
        QCOMPARE(f.downloads[2].outcome, ops::SensorOutcome::Complete);
        QVERIFY(f.departure.read());
        // The record ends with the logger as it left.
        QVERIFY(s->visit->record().ended_utc.isValid());
        QVERIFY(s->visit->record().departure.has_value());
        const bool erased = frames.contains(QStringLiteral("erase 09"));
        QCOMPARE(f.erased, erased ? (QList<int>{SensorAcc, SensorLight}) : QList<int>{});
        QCOMPARE(s->line->state().block_counts[0], erased ? 0u : 2u);
        QCOMPARE(s->visit->record().erases.size(), erased ? 1 : 0);
        QCOMPARE(s->line->state().recording_state,
                 quint8(plan.start == C::Yes || (recording && plan.stop_recording == C::No)));
    }

    // Decisions the plan leaves open wait for the caller; an erase goes no further than the
    // judgement, whatever the caller confirms.
    void decisions_wait_for_the_caller() {
        // Block 2 is damaged on every try: Light's is, so Light is not held whole.
        sim::Options o = logger(4711, {1, 0, 0, 3, 0}, true);
        auto s = arrive(o, plan_of(C::Ask, true, false, C::Ask, C::Ask));
        QVERIFY(s);
        QCOMPARE(s->service->phase(), P::StopRecording);
        QVERIFY(s->service->needs_decision());
        s->service->decide(true);
        QVERIFY(!s->service->needs_decision());
        s->line->model().set_fault(Fault::BadBlockCrc, 2);
        run_until(*s, P::Erase);
        QCOMPARE(s->service->phase(), P::Erase);
        QVERIFY(s->service->needs_decision());
        const ops::ServiceFacts &f = s->service->facts();
        QCOMPARE(f.stop_recording.step.outcome, ops::StepOutcome::Confirmed);
        QCOMPARE(f.downloads[2].outcome, ops::SensorOutcome::Incomplete);
        QCOMPARE(f.judgement.safe, QList<int>{SensorAcc});
        QCOMPARE(f.judgement.check(SensorLight)->verdict, EraseVerdict::NotDownloaded);
        s->line->model().set_fault(Fault::None, 0);
        s->service->confirm_erase(0xFF); // the caller asks for everything
        s->service->run(*s->line);
        QCOMPARE(f.erase_mask, quint8(0x01)); // only what was judged safe
        QCOMPARE(s->line->state().block_counts, (std::array<quint32, 5>{0, 0, 0, 3, 0}));
        QCOMPARE(f.downloads[2].next_block, 2u);
        QCOMPARE(s->service->phase(), P::StartRecording);
        QVERIFY(s->service->needs_decision());
        s->service->decide(false); // left in Standby
        run_until(*s);
        QVERIFY(!f.start.taken());
        QCOMPARE(f.start.skip, ops::PhaseSkip::NotPlanned);
        QCOMPARE(s->line->state().recording_state, quint8(0));
        QCOMPARE(ops::recording_of(f.departure.record), std::optional<bool>(false));
    }

    // A logger that did not say whether it records is never stopped by assumption: a plan
    // decided up front passes it by and says why; a plan that asks, asks.
    void recording_state_not_reported_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("asked");
        QTest::newRow("decided up front") << int(C::Yes) << false;
        QTest::newRow("left to the caller") << int(C::Ask) << true;
    }
    void recording_state_not_reported() {
        QFETCH(int, choice);
        QFETCH(bool, asked);
        sim::Options o = logger(4711, {0, 0, 0, 0, 0}, true);
        o.omitted_chunks = {QByteArray::fromHex("011301")};
        auto s = arrive(o, plan_of(C(choice), false, false, C::No, C::No));
        QVERIFY(s);
        QCOMPARE(s->service->facts().recording_at_arrival, std::optional<bool>());
        QCOMPARE(s->service->phase() == P::StopRecording, asked);
        QCOMPARE(s->service->needs_decision(), asked);
        if (asked) {
            s->service->decide(true);
        } else {
            QCOMPARE(s->service->facts().stop_recording.skip, ops::PhaseSkip::StateUnknown);
        }
        run_until(*s);
        QCOMPARE(exchanges(*s->line).contains(QStringLiteral("stop")), asked);
        QCOMPARE(s->line->state().recording_state, quint8(asked ? 0 : 1));
    }

    // Several loggers each brought to their erase, judged, then one answer for all of them.
    void several_loggers_one_confirmation() {
        std::vector<std::unique_ptr<Served>> served;
        for (quint32 id : {4711u, 4712u, 4713u}) {
            auto s = arrive(logger(id, {1, 0, 0, 2, 0}, false),
                            plan_of(C::No, true, false, C::Ask, C::Yes));
            QVERIFY(s);
            run_until(*s, P::Erase);
            QCOMPARE(s->service->phase(), P::Erase);
            QCOMPARE(s->service->facts().judgement.safe, (QList<int>{SensorAcc, SensorLight}));
            served.push_back(std::move(s));
        }
        for (auto &s : served) {
            QVERIFY(exchanges(*s->line).indexOf(QStringLiteral("erase 09")) < 0);
            s->service->confirm_erase(0x09);
            run_until(*s);
            QCOMPARE(exchanges(*s->line), (QStringList{"read", "clock", "download", "read",
                                                       "erase 09", "start", "read"}));
            QCOMPARE(s->service->facts().erased, (QList<int>{SensorAcc, SensorLight}));
        }
    }

    // A stop while a block is fetched: that block is finished, nothing more changes on the
    // logger, the logger is still read as it leaves and the record says exactly that.
    void stop_during_a_download() {
        std::atomic<bool> stop{false};
        ops::ServicePlan plan = plan_of(C::Yes, true, false, C::Yes, C::Yes);
        plan.hooks.stop = &stop;
        plan.hooks.event = [&stop](const ops::DownloadEvent &e, const ops::DownloadRequest &q) {
            if (q.sensor == SensorAcc && e.kind == ops::DownloadEvent::Kind::Block &&
                e.block == 2) {
                stop = true;
            }
        };
        auto s = arrive(logger(4711, {4, 0, 0, 2, 0}, true), plan);
        QVERIFY(s);
        run_until(*s);
        const ops::ServiceFacts &f = s->service->facts();
        QVERIFY(f.stopped);
        QCOMPARE(f.downloads[0].outcome, ops::SensorOutcome::Stopped);
        QCOMPARE(f.downloads[0].next_block, 3u);
        QCOMPARE(f.downloads[2].outcome, ops::SensorOutcome::NotStarted);
        QCOMPARE(f.judgement.block, ops::EraseBlock::Stopped);
        QCOMPARE(f.start.step.outcome, ops::StepOutcome::Stopped);
        QCOMPARE(exchanges(*s->line), (QStringList{"read", "stop", "clock", "download", "read"}));
        // The file holds blocks 1 and 2 whole, nothing of block 3.
        QFile file(f.downloads[0].result.native_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), data_file_header(4711, sensor_info(SensorAcc)->bit) +
                                     sim::LoggerModel::block_data(SensorAcc, 1) +
                                     sim::LoggerModel::block_data(SensorAcc, 2));
        const VisitRecord &r = s->visit->record();
        QCOMPARE(r.downloads.size(), 1);
        QCOMPARE(r.downloads[0].outcome, VisitOutcome::Stopped);
        QCOMPARE(r.downloads[0].blocks_saved, 2u);
        QCOMPARE(r.activations.size(), 1); // the stop of recording; the start was not sent
        QCOMPARE(r.activations[0].recording_on, false);
        QVERIFY(r.erases.isEmpty());
        QCOMPARE(s->line->state().recording_state, quint8(0));
        QVERIFY(r.departure.has_value());
    }

    // A logger that refuses the start: the step is not confirmed, and it leaves in Standby.
    void a_refused_start() {
        auto s = arrive(logger(4711, {1, 0, 0, 0, 0}, false),
                        plan_of(C::No, true, false, C::No, C::Yes));
        QVERIFY(s);
        run_until(*s, P::StartRecording);
        s->line->model().set_fault(Fault::SecondAckFails, 0);
        run_until(*s);
        const ops::ServiceFacts &f = s->service->facts();
        QVERIFY(f.start.taken());
        QCOMPARE(f.start.step.outcome, ops::StepOutcome::NotConfirmed);
        QCOMPARE(f.start.step.result.outcome, ops::CommandOutcome::Refused);
        QCOMPARE(s->visit->record().activations.last().confirmed, std::optional<bool>(false));
        QCOMPARE(ops::recording_of(f.departure.record), std::optional<bool>(false));
    }

    // A line that goes away during the downloads: no later step is tried and the visit is
    // not closed as if the logger had been read on leaving.
    void a_lost_line_ends_the_steps() {
        sim::Options o = logger(4711, {3, 0, 0, 2, 0}, false);
        o.fault = Fault::DropLineAfterBlocks;
        o.fault_arg = 2;
        auto s = arrive(o, plan_of(C::No, false, false, C::Yes, C::Yes));
        QVERIFY(s);
        run_until(*s);
        const ops::ServiceFacts &f = s->service->facts();
        QVERIFY(f.line_lost);
        QCOMPARE(f.judge_skip, ops::PhaseSkip::LineLost);
        QCOMPARE(f.start.skip, ops::PhaseSkip::LineLost);
        QCOMPARE(f.departure.skip, ops::PhaseSkip::LineLost);
        QVERIFY(!s->visit->record().ended_utc.isValid());
        QCOMPARE(f.downloads[2].outcome, ops::SensorOutcome::NotStarted);
    }

    // What a visit's end leaves to do, from its facts, its record and the caller's choices;
    // empty: ready to unplug. The logger holds acc 1 and mag 3 blocks; the visit downloads,
    // sets the clock when `clock`, starts recording on Yes and writes the information file
    // when `info`.
    void left_to_do_at_the_end_data() {
        using I = ops::LeftToDo::Item;
        QTest::addColumn<QString>("logger");
        QTest::addColumn<bool>("clock");
        QTest::addColumn<C>("start");
        QTest::addColumn<bool>("info");
        QTest::addColumn<ops::VisitEndChoices>("choices");
        QTest::addColumn<QList<I>>("items");
        QTest::addColumn<QList<int>>("download");
        ops::VisitEndChoices started;
        started.start_chosen = true;
        const ops::VisitEndChoices standby;
        QTest::newRow("ready to unplug")
            << "standby" << true << C::Yes << true << started << QList<I>{} << QList<int>{};
        QTest::newRow("the start refused")
            << "refuses the start" << true << C::Yes << false << started
            << QList<I>{I::StartRecording} << QList<int>{};
        QTest::newRow("recording, not to be started")
            << "recording" << true << C::No << false << standby << QList<I>{I::StopRecording}
            << QList<int>{};
        QTest::newRow("clock not set") << "standby" << false << C::No << false << standby
                                       << QList<I>{I::SetClock} << QList<int>{};
        QTest::newRow("a count not read") << "no mag count" << true << C::No << false << standby
                                          << QList<I>{I::Download} << QList<int>{SensorMag};
        QTest::newRow("the read-out leaves a value out of the information file")
            << "no counters" << true << C::No << true << standby << QList<I>{I::WriteInfoFile}
            << QList<int>{};
        // Recording and the start are not judged on a lost line: connecting comes first.
        QTest::newRow("the line lost during the downloads")
            << "drops" << true << C::Yes << false << started
            << QList<I>{I::Download, I::ConnectAgain} << QList<int>{SensorMag};
        // The arrival read without the mag count gives no information file either.
        ops::VisitEndChoices held;
        held.settings_held = true;
        held.record_failed = true;
        QTest::newRow("everything, in its order")
            << "recording, no mag count" << false << C::No << true << held
            << QList<I>{I::StopRecording, I::SetClock,      I::Download,
                        I::SaveRecord,    I::WriteInfoFile, I::SettingsHeld}
            << QList<int>{SensorMag};
    }
    void left_to_do_at_the_end() {
        QFETCH(QString, logger);
        QFETCH(bool, clock);
        QFETCH(C, start);
        QFETCH(bool, info);
        QFETCH(ops::VisitEndChoices, choices);
        QFETCH(QList<ops::LeftToDo::Item>, items);
        QFETCH(QList<int>, download);
        sim::Options o = ::logger(4711, {1, 3, 0, 0, 0}, logger.startsWith("recording"));
        if (logger.contains(QLatin1String("no mag count"))) {
            o.omitted_chunks = {QByteArray::fromHex("0F0601")};
        } else if (logger == QLatin1String("no counters")) {
            o.omitted_chunks = sim::counter_chunk_ids();
        } else if (logger == QLatin1String("drops")) {
            o.fault = Fault::DropLineAfterBlocks;
            o.fault_arg = 2; // the acc's block and the mag's first
        }
        ops::ServicePlan plan = plan_of(C::No, clock, info, C::No, start);
        plan.info_file = info;
        plan.read_back_alone = true;
        auto s = arrive(o, plan);
        QVERIFY(s);
        if (logger == QLatin1String("refuses the start")) {
            run_until(*s, P::StartRecording);
            s->line->model().set_fault(Fault::SecondAckFails, 0);
        }
        run_until(*s);
        const ops::LeftToDo left =
            ops::left_to_do(s->service->facts(), s->visit->record(), choices);
        QCOMPARE(left.items, items);
        QCOMPARE(left.download, download);
        QCOMPARE(left.ready(), items.isEmpty());
        if (logger == QLatin1String("no counters")) {
            // No information file with empty rows: none at all, and the facts say why.
            const std::optional<InfoFileWrite> &file = s->service->facts().info_file;
            QVERIFY(file.has_value());
            QCOMPARE(file->outcome, InfoFileWrite::Outcome::Incomplete);
            QVERIFY(!file->missing_rows.isEmpty());
            QVERIFY(QDir(dir.path()).entryList({QStringLiteral("Info_*")}, QDir::Files).isEmpty());
        }
    }

    // The information file goes where the visit's data files go: here the logger's folder of
    // the day, as with one folder per logger and day. With a clock setting it holds the
    // read-out after it; without one, the arrival's.
    void info_file_beside_the_data_files_data() {
        QTest::addColumn<bool>("clock");
        QTest::newRow("after the clock setting") << true;
        QTest::newRow("without a clock setting") << false;
    }
    void info_file_beside_the_data_files() {
        QFETCH(bool, clock);
        ops::ServicePlan plan = plan_of(C::No, clock, false, C::No, C::No);
        plan.info_file = true;
        plan.read_back_alone = true;
        const QString folder = logger_day_folder(dir.path(), QStringLiteral("4711"), kNow);
        QCOMPARE(folder, dir.path() + QStringLiteral("/4711/2026-12-17"));
        plan.setup.folder = folder;
        auto s = arrive(logger(4711, {2, 0, 0, 0, 0}, false), plan);
        QVERIFY(s);
        run_until(*s);
        const ops::ServiceFacts &f = s->service->facts();
        QVERIFY(f.info_file_asked);
        QVERIFY(f.info_file.has_value() && f.info_file->written());
        QCOMPARE(f.read_back.skip, clock ? ops::PhaseSkip::None : ops::PhaseSkip::NotPlanned);
        const QStringList infos =
            QDir(folder).entryList({QStringLiteral("Info_Drevis4711_*.txt")}, QDir::Files);
        QCOMPARE(infos.size(), 1);
        QCOMPARE(f.info_file->path, folder + QLatin1Char('/') + infos.first());
        QCOMPARE(QDir(folder).entryList({QStringLiteral("KalvorDrevis4711_*")}, QDir::Files).size(),
                 1);
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty()); // nothing in the base folder
    }
};

KALVOR_TEST_MAIN(TestServiceVisit)
#include "test_service_visit.moc"
