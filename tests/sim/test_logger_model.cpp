// The logger model without a line: bytes in at a given time, the logger's actions out, exact
// to the byte and without a single wait.
#include "sim/logger_model.h"
#include "support/test_main.h"

using kalvor::sim::Fault;
using kalvor::sim::LineAction;
using kalvor::sim::LoggerModel;
using kalvor::sim::Options;
using kalvor::sim::TimePoint;
using std::chrono::milliseconds;

Q_DECLARE_METATYPE(kalvor::sim::Fault)

namespace {

QByteArray hex(const char *text) {
    return QByteArray::fromHex(text);
}

// CRC-16 with polynomial 0x1021 and start value 0, bit by bit, low byte first: the check
// value of "123456789" is 0x31C3.
QByteArray crc_of(const QByteArray &data) {
    quint16 crc = 0;
    for (const char c : data) {
        crc ^= static_cast<quint16>(static_cast<quint8>(c) << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? static_cast<quint16>((crc << 1) ^ 0x1021)
                                      : static_cast<quint16>(crc << 1);
        }
    }
    QByteArray b;
    b.append(static_cast<char>(crc & 0xFF));
    b.append(static_cast<char>(crc >> 8));
    return b;
}

// Every byte the actions send, in order.
QByteArray sent(const QList<LineAction> &actions) {
    QByteArray all;
    for (const LineAction &a : actions) {
        if (a.kind == LineAction::Send) {
            all += a.bytes;
        }
    }
    return all;
}

QList<LineAction> sends(const QList<LineAction> &actions) {
    QList<LineAction> only;
    for (const LineAction &a : actions) {
        if (a.kind == LineAction::Send) {
            only.append(a);
        }
    }
    return only;
}

const TimePoint t0{};

const char kActivate[] = "66000000000400"
                         "011301 01974F";

} // namespace

class TestLoggerModel : public QObject {
    Q_OBJECT
private slots:
    // Frames in, the logger's bytes out (acknowledge: AC opcode stage 00 00 00 00 status).
    void exchanges_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("arg");
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        const QByteArray count = hex("0F050104 03000000"); // acc: 3 blocks
        QTest::newRow("activate") << Fault::None << 0 << hex(kActivate)
                                  << hex("AC66010000000000 AC66020000000000");
        QTest::newRow("block count")
            << Fault::None << 0 << hex("65000000000200 0F059B40")
            << hex("AC65010000000000 D165020800000000") + count + crc_of(count);
        QTest::newRow("erase acc") << Fault::None << 0 << hex("6C010001000000")
                                   << hex("AC6C010000000000 AC6C020000000000");
        QTest::newRow("unknown opcode")
            << Fault::None << 0 << hex("70000000000000") << hex("AC70010000000002");
        QTest::newRow("read of no length")
            << Fault::None << 0 << hex("65000000000000") << hex("AC65010000000002");
        QTest::newRow("command with a bad CRC")
            << Fault::None << 0 << hex("66000000000400 01130101 0000")
            << hex("AC66010000000000 AC66020000000003");
        QTest::newRow("unknown read request")
            << Fault::None << 0 << hex("65000000000200 0F0C") + crc_of(hex("0F0C"))
            << hex("AC65010000000000 AC65020000000004");
        QTest::newRow("block beyond the count")
            << Fault::None << 0 << hex("6A600A00000101") // acc block 4 of 3
            << hex("AC6A010000000005");
        QTest::newRow("first-ack-fails") << Fault::FirstAckFails << 0 << hex(kActivate)
                                         << hex("AC66010000000001 AC66020000000001");
        QTest::newRow("second-ack-fails") << Fault::SecondAckFails << 0 << hex(kActivate)
                                          << hex("AC66010000000000 AC66020000000001");
        QTest::newRow("short-command-ack 3")
            << Fault::ShortCommandAck << 3 << hex(kActivate) << hex("AC66010000000000 AC6602");
        QTest::newRow("silent-block-count")
            << Fault::SilentBlockCount << 0 << hex("65000000000200 0F059B40")
            << hex("AC65010000000000");
        QTest::newRow("silent") << Fault::Silent << 0 << hex(kActivate) << QByteArray();
        QTest::newRow("streaming-text answers no frame")
            << Fault::StreamingText << 0 << hex(kActivate) << QByteArray();
    }
    void exchanges() {
        QFETCH(Fault, fault);
        QFETCH(int, arg);
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        LoggerModel model(Options(), t0);
        model.set_fault(fault, arg);
        QCOMPARE(sent(model.feed(in, t0)).toHex(' '), out.toHex(' '));
    }

    // What a refused or broken frame asks for changes nothing; an accepted one changes only
    // what it names.
    void writes_and_erases_apply_only_when_acknowledged() {
        LoggerModel model(Options(), t0);
        model.feed(hex(kActivate), t0);
        QCOMPARE(int(model.state(t0).recording_state), 1);
        model.set_fault(Fault::SecondAckFails, 0);
        model.feed(hex("66000000000400 011301 00B65F"), t0); // deactivate, refused
        QCOMPARE(int(model.state(t0).recording_state), 1);
        model.feed(hex("6C010001000000"), t0); // erase acc, refused
        QCOMPARE(model.state(t0).block_counts[0], 3u);
        model.set_fault(Fault::None, 0);
        model.feed(hex("6C010009000000"), t0); // erase acc and light
        const std::array<quint32, 5> counts = {0, 2, 0, 0, 4};
        QCOMPARE(model.state(t0).block_counts, counts);
    }

    // The pauses are part of the answer, not waits: the erase pause sits on the second
    // acknowledge, a trickling read-out on its acknowledge, header and bytes.
    void pauses_and_pace_come_with_the_bytes() {
        Options o;
        o.erase_delay_ms = 300;
        LoggerModel model(o, t0);
        QList<LineAction> erase = sends(model.feed(hex("6C0100FF000000"), t0));
        QCOMPARE(erase.size(), 2);
        QCOMPARE(erase.at(0).delay_ms, 0);
        QCOMPARE(erase.at(1).delay_ms, 300);

        model.set_fault(Fault::TrickleReadout, 200);
        const QList<LineAction> ack = sends(model.feed(hex("65000000000400"), t0));
        QCOMPARE(ack.size(), 1);
        QCOMPARE(ack.at(0).delay_ms, 200);
        const QList<LineAction> set = sends(model.feed(hex("00008000981B"), t0));
        QCOMPARE(set.size(), 2);
        QCOMPARE(set.at(0).bytes.left(3), hex("D16502"));
        QCOMPARE(set.at(0).delay_ms, 200);
        QCOMPARE(set.at(1).gap_ms, 200);
        const QByteArray whole = model.parameter_set(t0);
        QCOMPARE(set.at(1).bytes, whole + crc_of(whole));

        LoggerModel slow(Options(), t0);
        slow.set_fault(Fault::SlowBlock, 1);
        const QList<LineAction> block = sends(slow.feed(hex("6A000A00000101"), t0));
        QCOMPARE(block.size(), 1);
        QCOMPARE(block.at(0).rate, kalvor::sim::kSlowBlockRate);
    }

    // A block reply: acknowledge, preamble (B1 6A sector type length), data, CRC, closing
    // (E1 6A block 00 00); the data begins with the sensor and the block number.
    void block_reply_and_the_dropped_line() {
        LoggerModel model(Options(), t0);
        model.set_fault(Fault::DropLineAfterBlocks, 1);
        const QList<LineAction> actions = model.feed(hex("6A200A00000101"), t0); // acc block 2
        const QByteArray out = sent(actions);
        QCOMPARE(out.size(), 8 + 10 + 16384 + 2 + 8);
        QCOMPARE(out.left(18).toHex(' '),
                 hex("AC6A010000000000 B16A200A0000 0101 0040").toHex(' '));
        const QByteArray data = out.mid(18, 16384);
        QCOMPARE(data.left(5), hex("0102000000"));
        QCOMPARE(out.mid(18 + 16384, 2), crc_of(data));
        QCOMPARE(out.right(8), hex("E16A020000000000"));
        QCOMPARE(model.blocks_sent(), 1);

        // After the block the line goes, and nothing more is answered.
        QCOMPARE(actions.last().kind, LineAction::DropLine);
        QVERIFY(model.dropped());
        QVERIFY(model.feed(hex(kActivate), t0).isEmpty());
        model.restart();
        QVERIFY(!model.dropped());
        QCOMPARE(sent(model.feed(hex(kActivate), t0)), hex("AC66010000000000 AC66020000000000"));
    }

    // A frame left half-way is dropped after the frame timeout of silence, and the next
    // handshake is answered as usual.
    void incomplete_frame_expires() {
        LoggerModel model(Options(), t0);
        QVERIFY(model.feed(hex("650000"), t0).isEmpty());
        QCOMPARE(model.ms_to_expiry(t0 + milliseconds(1000)), 2001);
        QVERIFY(model.expire(t0 + milliseconds(2999)).isEmpty());
        const QList<LineAction> dropped = model.expire(t0 + milliseconds(3000));
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped.at(0).note, QStringLiteral("<- 65 00 00 (incomplete frame dropped)"));
        QCOMPARE(model.received_frames().last(), hex("650000"));
        QCOMPARE(model.ms_to_expiry(t0 + milliseconds(3000)), -1);
        QCOMPARE(sent(model.feed(hex("6C010002000000"), t0 + milliseconds(3100))),
                 hex("AC6C010000000000 AC6C020000000000"));
    }

    // The streaming receiver: one byte at once, then 960 bytes a second, whatever arrives.
    void streaming_text_runs_at_its_pace() {
        LoggerModel model(Options(), t0);
        QVERIFY(model.stream_due(t0).isEmpty());
        model.set_fault(Fault::StreamingText, 0);
        const QByteArray first = model.stream_due(t0);
        QCOMPARE(first, QByteArray("$"));
        const QByteArray second = model.stream_due(t0 + milliseconds(1000));
        QCOMPARE(second.size(), 960);
        QVERIFY(second.startsWith("GPRMC,"));
        QVERIFY(model.stream_due(t0 + milliseconds(1000)).isEmpty());
    }

    // The clock runs with the time given, from the last time it was set.
    void clock_runs_from_when_it_was_set() {
        Options o;
        o.clock_runs = true;
        LoggerModel model(o, t0);
        QCOMPARE(model.state(t0 + milliseconds(5000)).clock, 700000005u);
        // 01 05 04 <753315200>: 2023-11-14 22:13:20.
        const QByteArray clock = hex("01050480ADE62C");
        model.feed(hex("66000000000700") + clock + crc_of(clock), t0 + milliseconds(10000));
        QCOMPARE(model.state(t0 + milliseconds(12000)).clock, 753315202u);
    }

    // Description texts with a line feed and C1 bytes go out as they are, filled to 8 bytes.
    void descriptions_are_served_byte_for_byte() {
        LoggerModel model(Options(), t0);
        model.set_descriptions(QByteArray("KD\nAPP\x85", 7), QByteArray("B\x9F", 2));
        const QByteArray set = model.parameter_set(t0);
        QVERIFY(set.contains(hex("010B0108 4B440A4150508500")));
        QVERIFY(set.contains(hex("010C0108 429F000000000000")));
    }
};

KALVOR_PLAIN_TEST_MAIN(TestLoggerModel)
#include "test_logger_model.moc"
