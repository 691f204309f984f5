// The operations against the emulator's logger model on a line in memory (ModelLine): the
// read-out, the download and the erase see the logger's real answers, faults included, and
// take their waits on the line's virtual clock, so nothing here waits and no
// pseudo-terminal is needed.
#include "device/data_file.h"
#include "device/device_record.h"
#include "ops/block_download.h"
#include "ops/commands.h"
#include "ops/quiet_line.h"
#include "ops/readout.h"
#include "proto/diagnostics.h"
#include "sim/logger_model.h"
#include "support/model_line.h"
#include "support/test_main.h"

#include <QFile>
#include <QTemporaryDir>

using namespace kalvor;
using kalvor::sim::Fault;

namespace {

const QDateTime kNow(QDate(2026, 12, 17), QTime(8, 47, 28), Qt::UTC);

QByteArray hex(const char *digits) {
    return QByteArray::fromHex(digits);
}

sim::Options logger(std::array<quint32, 5> counts, int byte_rate = 0) {
    sim::Options o;
    o.state.serial_number = 4711;
    o.state.block_counts = counts;
    o.byte_rate = byte_rate;
    return o;
}

// The file a download of blocks first..last of `sensor` must leave: the header of logger
// 4711 and the logger's blocks, as the model defines their contents.
QByteArray expected_file(int sensor, quint8 sensor_bit, quint32 first, quint32 last) {
    QByteArray file = data_file_header(4711, sensor_bit);
    for (quint32 b = first; b <= last; ++b) {
        file += sim::LoggerModel::block_data(sensor, b);
    }
    return file;
}

QByteArray contents(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int block_reads(const ModelLine &line) {
    int n = 0;
    for (const QByteArray &f : line.received_frames()) {
        n += f.size() == 7 && static_cast<quint8>(f.at(0)) == 0x6A ? 1 : 0;
    }
    return n;
}

} // namespace

Q_DECLARE_METATYPE(kalvor::ops::DownloadOutcome)
Q_DECLARE_METATYPE(kalvor::ops::BlockFault)
Q_DECLARE_METATYPE(kalvor::ops::CommandOutcome)
Q_DECLARE_METATYPE(kalvor::ops::ReadoutOutcome)
Q_DECLARE_METATYPE(kalvor::sim::Fault)

class TestModelLine : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    ops::DownloadResult download(ModelLine &line, int sensor, int attempts = 1) {
        ops::DownloadRequest request;
        request.sensor = sensor;
        request.device_id = QStringLiteral("4711");
        request.created_utc = kNow;
        request.folder = dir.path();
        request.block_attempts = attempts;
        return ops::run_block_download(line, request, {});
    }

private slots:
    // The diagnostics (every block in hexadecimal) stay off the test output.
    void init() {
        set_diag_sink([](const QString &) {});
    }
    void cleanup() {
        set_diag_sink(nullptr);
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files)) {
            QFile::remove(dir.filePath(name));
        }
    }

    // ---- the read-out ----

    void readout_decodes_the_loggers_state() {
        ModelLine line(logger({7, 1, 0, 3, 12}));
        DeviceRecord record;
        const ops::ReadoutResult r = ops::read_parameters(line, record, [] { return kNow; });
        QCOMPARE(r.outcome, ops::ReadoutOutcome::Ok);
        QVERIFY(r.warnings.isEmpty());
        QCOMPARE(record.qv_device_vl_id.value_or(QString()), QStringLiteral("4711"));
        QCOMPARE(r.effects.block_count[1].value_or(99), 7u);
        QCOMPARE(r.effects.block_count[2].value_or(99), 1u);
        QCOMPARE(r.effects.block_count[4].value_or(99), 3u);
        QCOMPARE(r.effects.block_count[5].value_or(99), 12u);
        // The read handshake announcing 4 bytes and the parameter read, as the logger got them.
        QCOMPARE(line.received_frames(),
                 (QList<QByteArray>{hex("65000000000400"), hex("00008000981B")}));
        QCOMPARE(line.notes().first(), QStringLiteral("<- 65 00 00 00 00 04 00"));
        // Only the quiet wait of a new line: the answers come at once.
        QCOMPARE(line.now_ms(), qint64(ops::kDrainQuietMs));
    }

    // The logger's read-out faults, each ending on the virtual clock where the read rules
    // say: after the quiet wait of 200 ms the handshake goes out; a read gives up 2 s after
    // its last byte or 2 s plus its bytes' time at 9600 baud after it began, and the whole
    // read-out kReadoutLimitMs (5086 ms) after the handshake.
    void readout_faults_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("arg");
        QTest::addColumn<ops::ReadoutOutcome>("outcome");
        QTest::addColumn<qint64>("ends_at");
        QTest::addColumn<int>("arrived"); // bytes of the set; -1: not compared
        using O = ops::ReadoutOutcome;
        // The acknowledge and the reply header wait 2 s each.
        QTest::newRow("silent") << Fault::Silent << 0 << O::NoAnswer << qint64(4200) << -1;
        QTest::newRow("3 bytes of header")
            << Fault::ShortReplyHeader << 3 << O::NoAnswer << qint64(2200) << -1;
        QTest::newRow("announces 65535 bytes")
            << Fault::OversizedReplyHeader << 0 << O::NotALogger << qint64(200) << 0;
        // Acknowledge at 300, header at 400, then a byte every 100 ms from 500 on. The set
        // (44 chunks: 176 bytes of ids and lengths, 105 of values) is read until 2 s plus its
        // 281 bytes' time at 9600 baud (293 ms) after the header: 22 bytes by then.
        QTest::newRow("a byte every 0.1 s")
            << Fault::TrickleReadout << 100 << O::Ok << qint64(2693) << 22;
        // Acknowledge at 1700, header at 3200, one byte at 4700 and no more by 5286.
        QTest::newRow("a byte every 1.5 s")
            << Fault::TrickleReadout << 1500 << O::NotALogger << qint64(5286) << 1;
    }
    void readout_faults() {
        QFETCH(Fault, fault);
        QFETCH(int, arg);
        QFETCH(ops::ReadoutOutcome, outcome);
        QFETCH(qint64, ends_at);
        QFETCH(int, arrived);
        ModelLine line(logger({0, 0, 0, 0, 0}));
        line.model().set_fault(fault, arg);
        DeviceRecord record;
        const ops::ReadoutResult r = ops::read_parameters(line, record, [] { return kNow; });
        QCOMPARE(r.outcome, outcome);
        QCOMPARE(line.now_ms(), ends_at);
        if (arrived >= 0) {
            QCOMPARE(r.arrived, arrived);
        }
    }

    // A logger whose clock runs reads as the virtual clock says: the frames go out 5 s + the
    // quiet wait after the start, so the clock reads 5 s later than it was set.
    void running_clock_follows_the_virtual_clock() {
        sim::Options o = logger({0, 0, 0, 0, 0});
        o.clock_runs = true;
        o.state.clock = 800000000;
        ModelLine line(o);
        line.sleep_until_ms(5000);
        DeviceRecord record;
        const ops::ReadoutResult r = ops::read_parameters(line, record, [] { return kNow; });
        QCOMPARE(r.outcome, ops::ReadoutOutcome::Ok);
        QCOMPARE(r.effects.device_time.value_or(0), 800000005u);
        line.sleep_until_ms(62000);
        QCOMPARE(line.state().clock, 800000062u);
    }

    // Not a logger: text at 960 bytes a second, whatever arrives. The read-out's quiet wait
    // gives up after kSettleMaxMs; the text's bytes in the header's length field announce
    // more than any logger sends.
    void streaming_text_is_not_a_logger() {
        ModelLine line(logger({0, 0, 0, 0, 0}));
        line.model().set_fault(Fault::StreamingText, 0);
        DeviceRecord record;
        const ops::ReadoutResult r = ops::read_parameters(line, record, [] { return kNow; });
        QCOMPARE(r.outcome, ops::ReadoutOutcome::NotALogger);
        QCOMPARE(r.not_a_logger, ops::NotALogger::AnnouncedTooMuch);
        // The text answers nothing, but the frames were still received.
        QCOMPARE(line.received_frames(),
                 (QList<QByteArray>{hex("65000000000400"), hex("00008000981B")}));
        QCOMPARE(line.writes().first().at_ms, qint64(ops::kSettleMaxMs));
    }

    // Half a handshake, then silence: the logger drops it once its frame time-out (3 s) has
    // passed on the virtual clock, and answers the next exchange as usual.
    void an_incomplete_frame_expires() {
        ModelLine line(logger({0, 0, 0, 2, 0}));
        QVERIFY(line.write(hex("650000")));
        line.sleep_until_ms(2999);
        QVERIFY(line.received_frames().isEmpty());
        line.sleep_until_ms(3100);
        QCOMPARE(line.received_frames(), (QList<QByteArray>{hex("650000")}));
        QCOMPARE(line.notes().last(), QStringLiteral("<- 65 00 00 (incomplete frame dropped)"));
        DeviceRecord record;
        QVERIFY(ops::read_parameters(line, record, [] { return kNow; }).ok());
    }

    // ---- the download ----

    // The file holds the header and the logger's blocks, and the download takes exactly the
    // protocol's waits plus the bytes' time at the line's rate: 10 ms, 200 ms of quiet on a
    // new line, the count (acknowledge 8 bytes, reply 8 + 8 + 2), 10 ms, then per block
    // 10 ms, its reply up to the CRC (8 + 10 + data + 2 bytes) and 10 + 10 + 100 ms; its
    // 8 closing bytes have come by then. At 1000 bytes a second each byte takes 1 ms.
    void download_is_whole_and_takes_the_protocols_time_data() {
        QTest::addColumn<int>("sensor");
        QTest::addColumn<int>("bit");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("ms");
        // 10 + 200 + 10 + 3 * 130
        QTest::newRow("3 light blocks, no rate limit") << 4 << 0x08 << 3 << 0 << qint64(610);
        // 10 + 200 + 26 + 10 + 3 * (10 + 1044 + 120)
        QTest::newRow("3 light blocks, 1000 B/s") << 4 << 0x08 << 3 << 1000 << qint64(3768);
        // 10 + 200 + 26 + 10 + 2 * (10 + 16404 + 120)
        QTest::newRow("2 acc blocks, 1000 B/s") << 1 << 0x01 << 2 << 1000 << qint64(33314);
        QTest::newRow("2 temp blocks, no rate limit") << 5 << 0x10 << 2 << 0 << qint64(480);
    }
    void download_is_whole_and_takes_the_protocols_time() {
        QFETCH(int, sensor);
        QFETCH(int, bit);
        QFETCH(int, blocks);
        QFETCH(int, rate);
        QFETCH(qint64, ms);
        std::array<quint32, 5> counts = {0, 0, 0, 0, 0};
        counts[static_cast<size_t>(sensor - 1)] = static_cast<quint32>(blocks);
        ModelLine line(logger(counts, rate));
        const ops::DownloadResult r = download(line, sensor);
        QCOMPARE(r.outcome, ops::DownloadOutcome::Completed);
        QCOMPARE(r.blocks_saved, blocks);
        QCOMPARE(contents(r.native_path),
                 expected_file(sensor, static_cast<quint8>(bit), 1, static_cast<quint32>(blocks)));
        QCOMPARE(line.now_ms(), ms);
        QCOMPARE(block_reads(line), blocks);
        QCOMPARE(line.bytes_pending(), qint64(0));
    }

    // Five light blocks at no rate limit, with one fault each. The waits as above: blocks
    // are asked for at 230 + 130 (k - 1) ms; a failed block ends the download at once, a
    // cut one 2 s after its last byte; a retry waits for 100 ms of quiet, then 10 ms.
    void download_faults_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("arg");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<ops::DownloadOutcome>("outcome");
        QTest::addColumn<ops::BlockFault>("block_fault");
        QTest::addColumn<quint32>("failed_block");
        QTest::addColumn<int>("saved");
        QTest::addColumn<int>("reply_bytes"); // of the failed block's 1024 + 2
        QTest::addColumn<qint64>("ends_at");
        using O = ops::DownloadOutcome;
        using F = ops::BlockFault;
        QTest::newRow("bad CRC on block 2") << Fault::BadBlockCrc << 2 << 1 << O::BlockFailed
                                            << F::Crc << 2u << 1 << 1026 << qint64(360);
        QTest::newRow("bad CRC on block 4") << Fault::BadBlockCrc << 4 << 1 << O::BlockFailed
                                            << F::Crc << 4u << 3 << 1026 << qint64(620);
        // Half its data, then nothing.
        QTest::newRow("block 3 cut") << Fault::CutBlock << 3 << 1 << O::BlockFailed << F::Incomplete
                                     << 3u << 2 << 512 << qint64(2490);
        // The line goes as block 2's closing bytes are taken (at 380): block 3's handshake
        // (at 490) finds it gone, whatever the attempts.
        QTest::newRow("line dropped after 2 blocks")
            << Fault::DropLineAfterBlocks << 2 << 3 << O::PortLost << F::PortLost << 3u << 2 << 0
            << qint64(490);
        QTest::newRow("line dropped at the first block")
            << Fault::DropLineAfterBlocks << 0 << 1 << O::PortLost << F::PortLost << 1u << 0 << 0
            << qint64(230);
        // Blocks 2 and 4 (the multiples of 2) fail their CRC once and come whole when asked
        // again: 220 + 5 * 130 + 2 * 110.
        QTest::newRow("bad CRC once, retried") << Fault::FlakyBlockCrc << 2 << 3 << O::Completed
                                               << F::None << 0u << 5 << 0 << qint64(1090);
        // The acknowledge at 210, then two reads of 2 s that get nothing.
        QTest::newRow("no block count") << Fault::SilentBlockCount << 0 << 1 << O::CountMissing
                                        << F::None << 0u << 0 << 0 << qint64(4210);
    }
    void download_faults() {
        QFETCH(Fault, fault);
        QFETCH(int, arg);
        QFETCH(int, attempts);
        QFETCH(ops::DownloadOutcome, outcome);
        QFETCH(ops::BlockFault, block_fault);
        QFETCH(quint32, failed_block);
        QFETCH(int, saved);
        QFETCH(int, reply_bytes);
        QFETCH(qint64, ends_at);
        ModelLine line(logger({0, 0, 0, 5, 0}));
        line.model().set_fault(fault, arg);
        const ops::DownloadResult r = download(line, 4, attempts);
        QCOMPARE(r.outcome, outcome);
        QCOMPARE(line.now_ms(), ends_at);
        QCOMPARE(r.fault, block_fault);
        QCOMPARE(r.failed_block, failed_block);
        QCOMPARE(r.blocks_saved, saved);
        QCOMPARE(contents(r.native_path), expected_file(4, 0x08, 1, static_cast<quint32>(saved)));
        if (failed_block > 0) {
            QCOMPARE(r.reply_bytes, reply_bytes);
            QCOMPARE(r.next_block, failed_block);
        }
        QCOMPARE(r.port_lost, outcome == ops::DownloadOutcome::PortLost);
        QCOMPARE(line.lost(), r.port_lost);
        if (r.port_lost) {
            QCOMPARE(r.port_lost_reason, ModelLine::kDroppedReason);
        }
        if (fault == Fault::FlakyBlockCrc) {
            QCOMPARE(r.retries, 2);
            QCOMPARE(block_reads(line), 7);
        }
    }

    // Faults and counts changed between two downloads on the same line: the second download
    // fetches what the logger holds then.
    void changes_between_exchanges() {
        ModelLine line(logger({0, 0, 0, 2, 0}));
        line.model().set_fault(Fault::BadBlockCrc, 2);
        QCOMPARE(download(line, 4).outcome, ops::DownloadOutcome::BlockFailed);
        line.model().set_fault(Fault::None, 0);
        line.model().set_block_count(4, 4);
        const ops::DownloadResult r = download(line, 4);
        QCOMPARE(r.outcome, ops::DownloadOutcome::Completed);
        QCOMPARE(contents(r.native_path), expected_file(4, 0x08, 1, 4));
    }

    // ---- the erase ----

    void erase_changes_the_counts_data() {
        QTest::addColumn<int>("mask");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<ops::CommandOutcome>("outcome");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QList<quint32>>("counts"); // acc, mag, pressure, light, temp after
        QTest::newRow("acc and light") << 0x09 << Fault::None << ops::CommandOutcome::Confirmed
                                       << hex("6C010009000000") << QList<quint32>{0, 2, 6, 0, 4};
        QTest::newRow("all data") << 0xFF << Fault::None << ops::CommandOutcome::Confirmed
                                  << hex("6C0100FF000000") << QList<quint32>{0, 0, 0, 0, 0};
        QTest::newRow("refused") << 0x09 << Fault::SecondAckFails << ops::CommandOutcome::Refused
                                 << hex("6C010009000000") << QList<quint32>{3, 2, 6, 5, 4};
    }
    void erase_changes_the_counts() {
        QFETCH(int, mask);
        QFETCH(Fault, fault);
        QFETCH(ops::CommandOutcome, outcome);
        QFETCH(QByteArray, frame);
        QFETCH(QList<quint32>, counts);
        ModelLine line(logger({3, 2, 6, 5, 4}));
        line.model().set_fault(fault, 0);
        QCOMPARE(ops::erase(line, static_cast<quint8>(mask)).outcome, outcome);
        QCOMPARE(line.received_frames(), QList<QByteArray>{frame});
        const sim::LoggerState s = line.state();
        QCOMPARE((QList<quint32>{s.block_counts[0], s.block_counts[1], s.block_counts[2],
                                 s.block_counts[3], s.block_counts[4]}),
                 counts);
        // A read-out on the same line reports the new counts.
        line.model().set_fault(Fault::None, 0);
        DeviceRecord record;
        const ops::ReadoutResult r = ops::read_parameters(line, record, [] { return kNow; });
        QVERIFY(r.ok());
        QCOMPARE(r.effects.block_count[1].value_or(99), counts.at(0));
        QCOMPARE(r.effects.block_count[4].value_or(99), counts.at(3));
    }
};

KALVOR_PLAIN_TEST_MAIN(TestModelLine)
#include "test_model_line.moc"
