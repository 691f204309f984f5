// Finding loggers on ports: a port shows a logger when its read-out gives a device ID; the
// probe sends the read-out and nothing else; several ports are probed at once, each by a
// line of its own; the loggers come first.
#include "device/device_record.h"
#include "ops/port_probe.h"
#include "sim/logger_model.h"
#include "support/model_line.h"
#include "support/test_main.h"

#include <QMutex>

using namespace kalvor;
using kalvor::sim::Fault;

namespace {

// A fixed instant handed to the probe through now(), so every run sees the same time.
const QDateTime kNow(QDate(2026, 12, 17), QTime(8, 47, 28), Qt::UTC);

QDateTime now() {
    return kNow;
}

// Builds the simulated logger: the serial number is what the probe reports as the device ID (4711
// gives "4711"). The block counts are checked again after a probe to show that no blocks were
// touched.
sim::Options logger(quint32 id, Fault fault = Fault::None) {
    sim::Options o;
    o.state.serial_number = id;
    o.state.block_counts = {3, 0, 0, 2, 0};
    o.fault = fault;
    return o;
}

// Builds a ready-made probe result for the loggers_first rows; the ID defaults to empty, as for
// ports that show no logger.
ops::ProbeResult result(const char *port, ops::ProbeOutcome outcome, const char *id = "") {
    ops::ProbeResult r;
    r.port = QLatin1String(port);
    r.outcome = outcome;
    r.device_id = QLatin1String(id);
    return r;
}

} // namespace

// Registers the types with Qt's meta-type system so that QTest columns and QFETCH can carry them.
Q_DECLARE_METATYPE(kalvor::sim::Fault)
Q_DECLARE_METATYPE(kalvor::ops::ProbeOutcome)
Q_DECLARE_METATYPE(QList<kalvor::ops::ProbeResult>)

class TestPortProbe : public QObject {
    Q_OBJECT

private slots:
    // A bad CRC on the parameter set still counts as a logger, because the read-out gives an ID.
    // Silence and a missing reply header mean no answer, while streamed text or an oversized
    // header mean something other than a logger. Only Logger rows carry an ID.
    void what_answers_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<ops::ProbeOutcome>("outcome");
        QTest::addColumn<QString>("id");
        using O = ops::ProbeOutcome;
        QTest::newRow("a logger") << Fault::None << O::Logger << QStringLiteral("4711");
        QTest::newRow("a logger whose set fails its CRC")
            << Fault::BadParameterSetCrc << O::Logger << QStringLiteral("4711");
        QTest::newRow("nothing answers") << Fault::Silent << O::NoAnswer << QString();
        QTest::newRow("no reply header") << Fault::NoReplyHeader << O::NoAnswer << QString();
        QTest::newRow("a device that streams text")
            << Fault::StreamingText << O::NotALogger << QString();
        QTest::newRow("a reply header that announces too much")
            << Fault::OversizedReplyHeader << O::NotALogger << QString();
    }
    void what_answers() {
        QFETCH(Fault, fault);
        QFETCH(ops::ProbeOutcome, outcome);
        QFETCH(QString, id);
        // Each row gets a fresh logger on its own line and an empty record, so no row sees state
        // left by another.
        ModelLine line(logger(4711, fault));
        DeviceRecord record;
        const ops::ProbeResult r = ops::probe_line(line, record, now);
        QCOMPARE(r.outcome, outcome);
        QCOMPARE(r.device_id, id);
        // logger() must agree with the outcome, holding only for Logger.
        QCOMPARE(r.logger(), outcome == ops::ProbeOutcome::Logger);
    }

    // The probe asks for the parameter set and nothing else: the logger receives exactly the
    // frames of a read-out, and its blocks and state are as before.
    void only_the_readout_is_sent() {
        // Two identical loggers: one is probed and one is read with read_parameters. Equal
        // received frames show that the probe sends just a read-out.
        ModelLine probed(logger(4711));
        ModelLine read(logger(4711));
        DeviceRecord a;
        DeviceRecord b;
        ops::probe_line(probed, a, now);
        ops::read_parameters(read, b, now);
        QCOMPARE(probed.received_frames(), read.received_frames());
        QVERIFY(!probed.received_frames().isEmpty());
        for (const QByteArray &f : probed.received_frames()) {
            // The first byte of each frame is checked against two values that must never appear;
            // on failure the frame's hex dump is the message.
            QVERIFY2(static_cast<quint8>(f.at(0)) != 0x6A && static_cast<quint8>(f.at(0)) != 0x6C,
                     f.toHex(' ').constData());
        }
        // These are the counts given in logger(), so the probe removed nothing.
        const std::array<quint32, 5> counts{3, 0, 0, 2, 0};
        QCOMPARE(probed.state().block_counts, counts);
    }

    // Each port by a line of its own, all at once; the results in the order of the ports.
    void several_ports_at_once() {
        QMutex mutex;
        QStringList opened;
        // The opener may run on several threads at once, so the list of opened names is guarded by
        // the mutex. "gone" fails with a reason, "quiet" gets a line that never answers, and any
        // other name gets a logger whose serial is the name read as a number.
        const ops::Session::Opener opener = [&](const QString &name, ops::OpenFailure *failure) {
            {
                const QMutexLocker lock(&mutex);
                opened << name;
            }
            if (name == QLatin1String("gone")) {
                failure->reason = QStringLiteral("No such file or directory");
                return std::unique_ptr<Line>();
            }
            if (name == QLatin1String("quiet")) {
                return std::unique_ptr<Line>(std::make_unique<ScriptedLine>());
            }
            return std::unique_ptr<Line>(std::make_unique<ModelLine>(logger(name.toUInt())));
        };
        // Results come back in the order of the given ports, whatever order they were opened in.
        const QList<ops::ProbeResult> r =
            ops::probe_ports({"gone", "1234", "quiet", "5678"}, opener, now);
        QCOMPARE(r.size(), 4);
        QCOMPARE(r[0].port, QStringLiteral("gone"));
        QCOMPARE(r[0].outcome, ops::ProbeOutcome::OpenFailed);
        QCOMPARE(r[0].open_failure.reason, QStringLiteral("No such file or directory"));
        QCOMPARE(r[1].port, QStringLiteral("1234"));
        QCOMPARE(r[1].outcome, ops::ProbeOutcome::Logger);
        QCOMPARE(r[1].device_id, QStringLiteral("1234"));
        QCOMPARE(r[2].outcome, ops::ProbeOutcome::NoAnswer);
        QCOMPARE(r[3].device_id, QStringLiteral("5678"));
        // Sorted because the opening order across threads varies; the comparison shows each port
        // was opened exactly once.
        opened.sort();
        QCOMPARE(opened, QStringList({"1234", "5678", "gone", "quiet"}));
        // An empty port list gives an empty result.
        QVERIFY(ops::probe_ports({}, opener, now).isEmpty());
    }

    void loggers_first_data() {
        QTest::addColumn<QList<ops::ProbeResult>>("given");
        QTest::addColumn<QStringList>("order");
        using O = ops::ProbeOutcome;
        QTest::newRow("none") << QList<ops::ProbeResult>() << QStringList();
        // Loggers move to the front; inside each group the given order is kept (ttyUSB1 before
        // ttyUSB0).
        QTest::newRow("loggers after other ports keep their order")
            << QList<ops::ProbeResult>{result("ttyS0", O::NoAnswer),
                                       result("ttyUSB1", O::Logger, "2"),
                                       result("ttyS1", O::OpenFailed),
                                       result("ttyUSB0", O::Logger, "1")}
            << QStringList({"ttyUSB1", "ttyUSB0", "ttyS0", "ttyS1"});
        // NoId is not treated as a logger, and it stays ahead of NotALogger as it was given.
        QTest::newRow("a set without an ID is no logger")
            << QList<ops::ProbeResult>{result("a", O::NoId), result("b", O::NotALogger),
                                       result("c", O::Logger, "3")}
            << QStringList({"c", "a", "b"});
    }
    void loggers_first() {
        QFETCH(QList<ops::ProbeResult>, given);
        QFETCH(QStringList, order);
        QStringList got;
        for (const ops::ProbeResult &r : ops::loggers_first(given)) {
            got << r.port;
        }
        QCOMPARE(got, order);
    }
};

// Entry point that runs the TestPortProbe slots.
KALVOR_PLAIN_TEST_MAIN(TestPortProbe)
#include "test_port_probe.moc"
