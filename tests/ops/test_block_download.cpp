// The download of one sensor, without a window: run_block_download on a port owned by the
// test thread, against the logger emulator. The hooks record every log item and every
// fixed wait, and can stop the download at a chosen block boundary.
#include "app/words/download_messages.h"
#include "bytes/crc16.h"
#include "device/data_file.h"
#include "device/memory_map.h"
#include "link/line.h"
#include "ops/block_download.h"
#include "proto/diagnostics.h"
#include "proto/frames.h"
#include "sim/logger_emulator.h"
#include "support/app_fixture.h"
#include "support/file_fixtures.h"
#include "support/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QThread>
#include <algorithm>

using kalvor::sim::Fault;
using kalvor::sim::LoggerEmulator;

namespace {

const QDateTime kCreated(QDate(2024, 1, 31), QTime(23, 59, 59), Qt::UTC);

QString light_path() {
    return QDir::toNativeSeparators(
        kalvor::documents_path(kalvor::data_file_name("1234", 4, kCreated)));
}

} // namespace

class TestBlockDownload : public QObject {
    Q_OBJECT

    std::unique_ptr<LoggerEmulator> logger;
    std::unique_ptr<QSerialPort> port;
    std::unique_ptr<DiagCapture> diag; // keeps the byte dumps off the test output
    QStringList items;
    QList<int> waits;
    std::atomic<bool> stop{false};
    int attempts = 1;                             // tries per block
    QList<kalvor::ops::DownloadProgress> reports; // every progress report
    QDateTime created = kCreated;
    // Called with the wait about to happen; may request the stop.
    std::function<void(int)> on_wait;

    kalvor::ops::DownloadResult download(int sensor, quint32 start_block) {
        kalvor::ops::DownloadRequest request;
        request.sensor = sensor;
        request.start_block = start_block;
        request.device_id = QStringLiteral("1234");
        request.created_utc = created;
        request.block_attempts = attempts;
        kalvor::ops::DownloadHooks hooks;
        hooks.progress = [this](const kalvor::ops::DownloadProgress &p) { reports << p; };
        // The items the window's log terminal shows for each step.
        hooks.event = [this, &request](const kalvor::ops::DownloadEvent &e) {
            items << kalvor::download_log_items(e, request);
        };
        hooks.stop = &stop;
        // The waits are recorded, not slept: every read still waits for its bytes.
        hooks.sleep = [this](int ms) {
            waits << ms;
            if (on_wait) {
                on_wait(ms);
            }
        };
        kalvor::SerialLine line(*port);
        return kalvor::ops::run_block_download(line, request, hooks);
    }

private slots:
    void init() {
        QFile::remove(kalvor::documents_folder()); // a file left where the folder belongs
        QDir(kalvor::documents_folder()).removeRecursively();
        diag = std::make_unique<DiagCapture>();
        logger = std::make_unique<LoggerEmulator>();
        QVERIFY(logger->start());
        port = std::make_unique<QSerialPort>(logger->port_name());
        port->setBaudRate(QSerialPort::Baud9600);
        QVERIFY2(port->open(QIODevice::ReadWrite), qPrintable(port->errorString()));
        items.clear();
        waits.clear();
        stop = false;
        on_wait = nullptr;
        attempts = 1;
        reports.clear();
        created = kCreated;
    }
    void cleanup() {
        port.reset();
        logger.reset();
        diag.reset();
    }

    // Every item of the log terminal and every fixed wait, in order.
    void items_and_waits_of_a_full_download() {
        logger->set_block_count(4, 2);
        const kalvor::ops::DownloadResult r = download(4, 1);
        const QString clear = QStringLiteral("!!CLEAR!!");
        QCOMPARE(
            items,
            (QStringList{clear, "Read Light data starting from block 01! \n",
                         "Fetching number of Light data block saved \n",
                         "2 Light Data Block saved \n", clear, "Loading Light block 1/2 \n", clear,
                         "Loading Light block 2/2 \n", "End Read Light Data without errors\n",
                         "Binary Path:\n" + light_path() + "\n"}));
        QCOMPARE(waits, (QList<int>{10, 10, 10, 10, 10, 100, 10, 10, 10, 100}));
        QCOMPARE(read_file(light_path()), expected_data_file(4, 1, 2));
        QVERIFY(r.file_created);
        QVERIFY(!r.failed);
        QVERIFY(!r.stopped);
        QVERIFY(!r.port_lost);
        QCOMPARE(r.block_count, 2u);
        QCOMPARE(r.blocks_saved, 2);
        QCOMPARE(r.native_path, light_path());
        // The block-count request, then the blocks in ascending order, nothing else.
        const QList<QByteArray> frames = logger->received_frames();
        QCOMPARE(frames.size(), 4);
        QCOMPARE(frames[0], QByteArray::fromHex("65000000000200"));
        QCOMPARE(frames[1], QByteArray::fromHex("0F083691"));
        QCOMPARE(frames[2], QByteArray::fromHex("6A0052E1000108"));
        QCOMPARE(frames[3], QByteArray::fromHex("6A0252E1000108"));
    }

    // Standard output: the discarded bytes, every reply, and per block the CRC check.
    void diagnostics_of_one_block() {
        logger->set_block_count(5, 1);
        download(5, 1);
        const QStringList lines = diag->lines();
        const QByteArray data = LoggerEmulator::block_data(5, 1);
        QByteArray crc;
        kalvor::append_u16_le(crc, kalvor::crc16(data));
        QByteArray count_chunk = QByteArray::fromHex("0F09010401000000");
        QByteArray count_reply = count_chunk;
        kalvor::append_u16_le(count_reply, kalvor::crc16(count_chunk));
        const QStringList expected = {
            "discarded 0 byte(s): ",
            "AC 65 01 00 00 00 00 00",       // ack of the read handshake
            "D1 65 02 08 00 00 00 00",       // reply header
            kalvor::hex_bytes(count_reply),  // the count chunk and its CRC
            "AC 6A 01 00 00 00 00 00",       // ack of the block-read handshake
            "B1 6A 00 82 E8 00 01 10 00 04", // the 10 bytes before the block
            kalvor::hex_bytes(data + crc),   // the block reply
            "crc check:",
            kalvor::hex_bytes(crc),    // computed
            kalvor::hex_bytes(crc),    // received
            "E1 6A 01 00 00 00 00 00", // closing bytes
        };
        QCOMPARE(lines, expected);
    }

    void start_block_3_of_light() {
        logger->set_block_count(4, 4);
        const kalvor::ops::DownloadResult r = download(4, 3);
        QCOMPARE(block_reads(*logger), (QList<quint32>{14766592u + 4, 14766592u + 6}));
        QCOMPARE(items.value(1), QStringLiteral("Read Light data starting from block 03! \n"));
        QCOMPARE(items.value(5), QStringLiteral("Loading Light block 3/4 \n"));
        QCOMPARE(read_file(light_path()), expected_data_file(4, 3, 4));
        QCOMPARE(r.blocks_saved, 2);
    }

    void start_block_0_is_taken_as_1() {
        logger->set_block_count(4, 1);
        download(4, 0);
        QCOMPARE(items.value(1), QStringLiteral("Read Light data starting from block 01! \n"));
        QCOMPARE(block_reads(*logger), (QList<quint32>{14766592u}));
        QCOMPARE(read_file(light_path()), expected_data_file(4, 1, 1));
    }

    // A cut reply that happens to end in 00 00, the CRC computed over a range the reply
    // does not hold, must still fail: block 62777 of the light sensor has 00 00 at bytes
    // 510 and 511, where CutBlock stops.
    void cut_block_ending_like_its_crc() {
        const quint32 block = 62777;
        QCOMPARE(LoggerEmulator::block_data(4, block).mid(510, 2), QByteArray(2, '\0'));
        logger->set_block_count(4, block);
        logger->set_fault(Fault::CutBlock, static_cast<int>(block));
        const kalvor::ops::DownloadResult r = download(4, block);
        QVERIFY(r.failed);
        QCOMPARE(r.blocks_saved, 0);
        QVERIFY(items.contains(QStringLiteral("CRC ERROR of block 62777/62777!!\n")));
        QCOMPARE(read_file(light_path()), kalvor::data_file_header(1234, 0x08));
    }

    // Stopping takes effect before the next block is requested; the file keeps the blocks
    // that were verified.
    void stop_at_a_block_boundary_data() {
        QTest::addColumn<int>("after_blocks");
        QTest::newRow("before the first block") << 0;
        QTest::newRow("after two blocks") << 2;
    }
    void stop_at_a_block_boundary() {
        QFETCH(int, after_blocks);
        logger->set_block_count(4, 5);
        int done = 0;
        on_wait = [&](int ms) {
            if (ms == 100) {
                ++done;
            }
            if (done == after_blocks) {
                stop = true;
            }
        };
        const kalvor::ops::DownloadResult r = download(4, 1);
        QVERIFY(r.stopped);
        QVERIFY(r.failed);
        QCOMPARE(r.blocks_saved, after_blocks);
        QCOMPARE(block_reads(*logger).size(), after_blocks);
        QCOMPARE(read_file(light_path()),
                 expected_data_file(4, 1, static_cast<quint32>(after_blocks)));
        QCOMPARE(items.mid(items.size() - 3),
                 (QStringList{QString("Download stopped by the user after %1 saved block(s).\n")
                                  .arg(after_blocks),
                              "End Read Ligth Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\n",
                              "Binary Path:\n" + light_path() + "\n"}));
    }

    void line_dropped_after_blocks() {
        logger->set_block_count(4, 5);
        logger->set_fault(Fault::DropLineAfterBlocks, 2);
        const kalvor::ops::DownloadResult r = download(4, 1);
        QVERIFY(r.failed);
        QVERIFY(r.port_lost);
        QVERIFY(!r.port_lost_reason.isEmpty());
        QCOMPARE(r.blocks_saved, 2);
        QCOMPARE(read_file(light_path()), expected_data_file(4, 1, 2));
        QCOMPARE(items.mid(items.size() - 4),
                 (QStringList{"Loading Light block 3/5 \n",
                              "The connection to the logger was lost during block 3/5.\n",
                              "End Read Ligth Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\n",
                              "Binary Path:\n" + light_path() + "\n"}));
    }

    // A reply the logger sends twice must not become the next block: what is waiting is
    // thrown away before each block-read handshake, with a diagnostic line.
    void repeated_block_reply() {
        logger->set_block_count(4, 3);
        logger->set_fault(Fault::RepeatedBlockReply, 1);
        // The designed 100 ms after a block, in which the repeated reply arrives (given up
        // to 2 s here, so that a loaded machine cannot hold it back past the wait).
        on_wait = [this](int ms) {
            if (ms == 100 && block_reads(*logger).size() == 1) {
                QElapsedTimer t;
                t.start();
                while (port->bytesAvailable() < 1052 && t.elapsed() < 2000) {
                    port->waitForReadyRead(50);
                }
            }
        };
        const kalvor::ops::DownloadResult r = download(4, 1);
        QVERIFY(!r.failed);
        QCOMPARE(read_file(light_path()), expected_data_file(4, 1, 3));
        QCOMPARE(block_reads(*logger).size(), 3);
        QCOMPARE(items.value(items.size() - 2),
                 QStringLiteral("End Read Light Data without errors\n"));
        // The whole repeated reply: ack 8, the 10 bytes before the block, 1024 + 2, closing 8.
        QStringList dropped;
        for (const QString &line : diag->lines()) {
            if (line.startsWith("discarded ") && !line.startsWith("discarded 0 ")) {
                dropped << line.section(':', 0, 0);
            }
        }
        QCOMPARE(dropped, QStringList{"discarded 1052 byte(s)"});
    }

    // A block on a line slower than the read allows for fails; its rest keeps arriving
    // while the next download starts at once, and must not be taken for the count.
    void failed_slow_block_then_a_new_download() {
        logger->set_block_count(4, 2);
        logger->set_fault(Fault::SlowBlock, 1);
        const kalvor::ops::DownloadResult first = download(4, 1);
        QVERIFY(first.failed);
        QCOMPARE(first.blocks_saved, 0);
        const QString incomplete = items.value(items.size() - 4);
        QVERIFY2(incomplete.startsWith("Block 1/2 arrived incomplete (") &&
                     incomplete.endsWith(" of 1026 bytes)\n"),
                 qPrintable(incomplete));
        QCOMPARE(items.value(items.size() - 3), QStringLiteral("CRC ERROR of block 1/2!!\n"));

        logger->set_fault(Fault::None);
        items.clear();
        created = kCreated.addSecs(1);
        const kalvor::ops::DownloadResult second = download(4, 1);
        QCOMPARE(second.block_count, 2u);
        QVERIFY(!second.failed);
        QCOMPARE(items.value(3), QStringLiteral("2 Light Data Block saved \n"));
        QCOMPARE(read_file(second.native_path), expected_data_file(4, 1, 2));
    }

    // A count above what the area can hold (235520 light blocks) is not a count: the
    // download ends as when no count arrived, without requesting a block.
    void count_above_the_area() {
        logger->set_block_count(4, 235521);
        const kalvor::ops::DownloadResult r = download(4, 1);
        QVERIFY(r.failed);
        QCOMPARE(r.block_count, 0u);
        QCOMPARE(items.mid(3),
                 (QStringList{"The logger reported 235521 saved blocks, more than this sensor's "
                              "area can hold (235520): that reply is not a block count. Start "
                              "the download again.\n",
                              "End Read Ligth Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\n",
                              "Binary Path:\n" + light_path() + "\n"}));
        QCOMPARE(read_file(light_path()), kalvor::data_file_header(1234, 0x08));
        QVERIFY(block_reads(*logger).isEmpty());
    }

    // Retry on: a block that fails its first n sends is asked for again, up to 3 attempts
    // in all; it is appended once, after it passed.
    void retry_a_failed_block_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("sends");                   // spoiled sends of block 2
        QTest::addColumn<int>("tries");                   // attempts per block
        QTest::addColumn<QStringList>("after_loading_2"); // log items after "Loading ... 2/3"
        QTest::addColumn<int>("saved");
        const QString crc = "Block 2/3 failed (CRC error); asking for it again, attempt %1 of 3.\n";
        const QString cut = "Block 2/3 failed (arrived incomplete, 512 of 1026 bytes); asking "
                            "for it again, attempt %1 of 3.\n";
        const QString errors = "End Read Ligth Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\n";
        QTest::newRow("bad CRC once")
            << int(Fault::FlakyBlockCrc) << 1 << 3 << QStringList{crc.arg(2)} << 3;
        QTest::newRow("bad CRC twice")
            << int(Fault::FlakyBlockCrc) << 2 << 3 << QStringList{crc.arg(2), crc.arg(3)} << 3;
        QTest::newRow("bad CRC three times")
            << int(Fault::FlakyBlockCrc) << 3 << 3
            << QStringList{crc.arg(2), crc.arg(3), "CRC ERROR of block 2/3!!\n", errors} << 1;
        QTest::newRow("cut once") << int(Fault::FlakyCutBlock) << 1 << 3 << QStringList{cut.arg(2)}
                                  << 3;
        QTest::newRow("retry off, bad CRC once")
            << int(Fault::FlakyBlockCrc) << 1 << 1
            << QStringList{"CRC ERROR of block 2/3!!\n", errors} << 1;
    }
    void retry_a_failed_block() {
        QFETCH(int, fault);
        QFETCH(int, sends);
        QFETCH(int, tries);
        QFETCH(QStringList, after_loading_2);
        QFETCH(int, saved);
        logger->set_block_count(4, 3);
        logger->set_fault(static_cast<Fault>(fault), 2);
        logger->set_fault_sends(sends);
        attempts = tries;
        const kalvor::ops::DownloadResult r = download(4, 1);
        QCOMPARE(r.blocks_saved, saved);
        QCOMPARE(read_file(light_path()), expected_data_file(4, 1, static_cast<quint32>(saved)));
        const int at = items.indexOf("Loading Light block 2/3 \n");
        QVERIFY(at > 0);
        QCOMPARE(items.mid(at + 1, after_loading_2.size()), after_loading_2);
        const bool passed = saved == 3;
        QCOMPARE(r.failed, !passed);
        const int asked_for_2 = std::min(sends + 1, tries);
        QCOMPARE(block_reads(*logger).size(), 1 + asked_for_2 + (passed ? 1 : 0));
        QCOMPARE(r.retries, asked_for_2 - 1);
        if (passed) {
            QCOMPARE(items.mid(items.size() - 2, 1),
                     QStringList{"End Read Light Data without errors\n"});
        } else {
            QCOMPARE(r.next_block, 2u);
        }
    }

    // The port lost is never retried.
    void lost_port_is_not_retried() {
        logger->set_block_count(4, 5);
        logger->set_fault(Fault::DropLineAfterBlocks, 2);
        attempts = kalvor::ops::kRetryAttempts;
        const kalvor::ops::DownloadResult r = download(4, 1);
        QVERIFY(r.port_lost);
        QCOMPARE(r.retries, 0);
        QCOMPARE(r.blocks_saved, 2);
        QCOMPARE(items.mid(items.size() - 4),
                 (QStringList{"Loading Light block 3/5 \n",
                              "The connection to the logger was lost during block 3/5.\n",
                              "End Read Ligth Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\n",
                              "Binary Path:\n" + light_path() + "\n"}));
    }

    // Progress: a report after the count and a last one at the end with the totals.
    void progress_reports() {
        logger->set_block_count(4, 4);
        const kalvor::ops::DownloadResult r = download(4, 2);
        QVERIFY(reports.size() >= 2);
        const kalvor::ops::DownloadProgress &first = reports.first();
        QCOMPARE(first.start_block, 2u);
        QCOMPARE(first.count, 4u);
        QCOMPARE(first.blocks_total, 3u);
        QCOMPARE(first.blocks_done, 0u);
        QCOMPARE(first.bytes_saved, qint64(512));
        QVERIFY(!first.finished);
        const kalvor::ops::DownloadProgress &last = reports.last();
        QVERIFY(last.finished);
        QCOMPARE(last.blocks_done, 3u);
        QCOMPARE(last.bytes_saved, qint64(512 + 3 * 1024));
        QCOMPARE(last.remaining_ms, qint64(0));
        QCOMPARE(r.file_bytes, qint64(512 + 3 * 1024));
        QCOMPARE(r.next_block, 0u);
    }

    // On a true 9600-baud line a light block (1026 bytes with its CRC) takes about 1.1 s: the
    // reports in between count its bytes as they arrive, never more than its 1024 data
    // bytes, with a time left from the first of them; the block saved is the same.
    void progress_within_a_block() {
        logger->set_block_count(4, 1);
        logger->set_byte_rate(960);
        const kalvor::ops::DownloadResult r = download(4, 1);
        QCOMPARE(r.outcome, kalvor::ops::DownloadOutcome::Completed);
        QList<qint64> arrived;
        for (const kalvor::ops::DownloadProgress &p : reports) {
            if (p.finished || p.blocks_done > 0 || p.block_bytes == 0) {
                continue;
            }
            arrived << p.block_bytes;
            QCOMPARE(p.block_length, 1024u);
            QVERIFY(p.remaining_ms > 0);
        }
        QVERIFY2(arrived.size() >= 2, qPrintable(QString::number(arrived.size())));
        QVERIFY(std::is_sorted(arrived.begin(), arrived.end()));
        QVERIFY(arrived.last() <= 1024);
        QCOMPARE(reports.last().block_bytes, qint64(0));
        QCOMPARE(read_file(light_path()), expected_data_file(4, 1, 1));
    }

    // Requests that cannot be served send nothing to the logger and leave no file.
    void refused_before_any_exchange_data() {
        QTest::addColumn<int>("sensor");
        QTest::addColumn<QString>("message");
        QTest::newRow("pressure") << 3 << "Sensor 3 cannot be downloaded.\n";
        QTest::newRow("sensor 0") << 0 << "Sensor 0 cannot be downloaded.\n";
        QTest::newRow("Documents is a file") << 4 << "";
    }
    void refused_before_any_exchange() {
        QFETCH(int, sensor);
        QFETCH(QString, message);
        const QString documents = kalvor::documents_folder();
        if (message.isEmpty()) {
            QFile blocker(documents);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const kalvor::ops::DownloadResult r = download(sensor, 1);
        QVERIFY(r.failed);
        QVERIFY(!r.file_created);
        QCOMPARE(items.size(), 1);
        if (message.isEmpty()) {
            // Which path failed, and why.
            QVERIFY2(items[0].contains(light_path()), qPrintable(items[0]));
            QVERIFY2(items[0].contains(QDir::toNativeSeparators(documents) + " is a file"),
                     qPrintable(items[0]));
            QFile::remove(documents);
        } else {
            QCOMPARE(items[0], message);
            QVERIFY(!QDir(documents).exists());
        }
        QTest::qWait(50);
        QVERIFY(logger->received_frames().isEmpty());
    }
};

KALVOR_PLAIN_TEST_MAIN(TestBlockDownload)
#include "test_block_download.moc"
