// The read-out, the commands, the information file and the download on a scripted line: the
// exact frames the tool writes, the moments it writes them (on the line's own clock, so no
// test waits) and the outcome each exchange reports.
#include "bytes/byte_order.h"
#include "bytes/crc16.h"
#include "device/data_file.h"
#include "device/info_file.h"
#include "device/memory_map.h"
#include "ops/block_download.h"
#include "ops/commands.h"
#include "ops/readout.h"
#include "proto/diagnostics.h"
#include "support/scripted_line.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <set>

using namespace kalvor;

namespace {

QByteArray hex(const char *digits) {
    return QByteArray::fromHex(digits);
}

QByteArray ack(quint8 opcode, quint8 stage, quint8 status) {
    QByteArray a = hex("AC0000000000000000").left(8);
    a[1] = static_cast<char>(opcode);
    a[2] = static_cast<char>(stage);
    a[7] = static_cast<char>(status);
    return a;
}

QByteArray with_crc(const QByteArray &data) {
    QByteArray out = data;
    append_u16_le(out, crc16(data));
    return out;
}

// The light sensor's area: blocks of 1024 bytes, 2 sectors each, from sector 14766592.
constexpr quint32 kLightStart = 14766592;

QByteArray light_block(quint32 block) {
    QByteArray data(1024, '\0');
    for (int i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>((block * 7 + static_cast<quint32>(i)) & 0xFF);
    }
    return data;
}

// The logger at the far end, as its frames are documented: each handshake and command frame
// is answered at once unless the test spoils it.
struct FarEnd {
    // Device ID 1234, production number 5678.
    QByteArray set = hex("01040104D2040000"
                         "010101042E160000");
    bool bad_set_crc = false;
    int set_cut_by = 0; // bytes of the set left out (no CRC then)
    quint32 count = 2;  // the light sensor's block count
    bool silent_count = false;
    std::set<quint32> bad_crc;      // blocks sent with a wrong CRC
    std::set<quint32> bad_crc_once; // blocks sent with a wrong CRC the first time only
    std::set<quint32> cut;          // blocks of which only 100 bytes come
    // >= 0: the closing bytes of a block that failed (bad CRC or cut) come this long after
    // its reply instead of with it or not at all
    qint64 late_closing_ms = -1;
    quint8 first_status = 0;
    quint8 second_status = 0;
    int command_ack_bytes = 8;
    bool silent = false;
    int lose_at_write = -1; // the line is gone right after this write (counted from 1)

    int writes = 0;
    char pending = 0; // the handshake whose command frame comes next

    void answer(ScriptedLine &line, const QByteArray &w) {
        ++writes;
        if (writes == lose_at_write) {
            line.lose_at(line.now_ms(), QStringLiteral("the port stopped working"));
            return;
        }
        if (silent) {
            return;
        }
        if (pending == char(0x65)) {
            pending = 0;
            if (w == hex("00008000981B")) {
                QByteArray body = set;
                QByteArray header = hex("D165020000000000");
                header[3] = static_cast<char>(set.size() & 0xFF);
                header[4] = static_cast<char>(set.size() >> 8);
                QByteArray crc = with_crc(set).right(2);
                if (bad_set_crc) {
                    crc[0] = static_cast<char>(crc[0] ^ 0xFF);
                }
                line.send(header +
                          (set_cut_by > 0 ? set.left(set.size() - set_cut_by) : set + crc));
            } else if (!silent_count) {
                QByteArray chunk = w.left(2) + hex("0104");
                append_u32_le(chunk, count);
                line.send(hex("D165020800000000") + with_crc(chunk));
            }
            return;
        }
        if (pending == char(0x66)) {
            pending = 0;
            line.send(ack(0x66, 2, second_status).left(command_ack_bytes));
            return;
        }
        switch (static_cast<quint8>(w.at(0))) {
        case 0x65:
            pending = w.at(0);
            line.send(ack(0x65, 1, 0));
            break;
        case 0x66:
            pending = w.at(0);
            line.send(ack(0x66, 1, first_status));
            break;
        case 0x6C:
            line.send(ack(0x6C, 1, first_status) + ack(0x6C, 2, second_status));
            break;
        case 0x6A: {
            const quint32 sector = read_u32_le(w, 1);
            const quint32 block = (sector - kLightStart) / 2 + 1;
            QByteArray reply = ack(0x6A, 1, 0) + hex("B16A");
            append_u32_le(reply, sector);
            reply += hex("0108") + hex("0004");
            QByteArray data = with_crc(light_block(block));
            if (bad_crc.count(block) > 0 || bad_crc_once.erase(block) > 0) {
                data[1024] = static_cast<char>(data[1024] ^ 0xFF);
            }
            QByteArray closing = hex("E16A");
            append_u32_le(closing, block);
            closing += hex("0000");
            const bool failed = cut.count(block) > 0 || bad_crc.count(block) > 0;
            if (cut.count(block) > 0) {
                line.send(reply + data.left(100));
            } else if (failed && late_closing_ms >= 0) {
                line.send(reply + data);
            } else {
                line.send(reply + data + closing);
                break;
            }
            if (late_closing_ms >= 0) {
                line.send(closing, late_closing_ms);
            }
            break;
        }
        default:
            break;
        }
    }
};

ScriptedLine line_to(FarEnd &far) {
    return ScriptedLine([&far](ScriptedLine &line, const QByteArray &w) { far.answer(line, w); });
}

const QDateTime kNow(QDate(2024, 1, 31), QTime(23, 59, 59), Qt::UTC);

} // namespace

Q_DECLARE_METATYPE(kalvor::ops::ReadoutOutcome)
Q_DECLARE_METATYPE(kalvor::ops::CommandOutcome)
Q_DECLARE_METATYPE(kalvor::ops::CommandFrame)
Q_DECLARE_METATYPE(kalvor::ops::DownloadOutcome)
Q_DECLARE_METATYPE(kalvor::ops::BlockFault)

class TestExchanges : public QObject {
    Q_OBJECT

    QStringList diag; // the diagnostic lines, kept off the test output

private slots:
    void init() {
        diag.clear();
        set_diag_sink([this](const QString &line) { diag << line; });
    }
    void cleanup() { set_diag_sink(nullptr); }

    // ---- the read-out ----

    void readout_frames_and_record() {
        FarEnd far;
        ScriptedLine line = line_to(far);
        DeviceRecord record;
        const ops::ReadoutResult r = ops::read_parameters(line, record, [] { return kNow; });
        QCOMPARE(line.written(), (QList<QByteArray>{hex("65000000000400"), hex("00008000981B")}));
        QCOMPARE(r.outcome, ops::ReadoutOutcome::Ok);
        QVERIFY(r.warnings.isEmpty());
        QCOMPARE(record.qv_device_vl_id.value_or(QString()), QStringLiteral("1234"));
        QCOMPARE(r.requested_utc, kNow);
        // The quiet wait before the handshake, then every byte was there when it was read.
        QCOMPARE(line.now_ms(), qint64(ops::kDrainQuietMs));
        // The discard before the handshake, then every diagnostic in order.
        QCOMPARE(diag.value(0), QStringLiteral("discarded 0 byte(s): "));
    }

    void readout_outcomes_data() {
        QTest::addColumn<int>("spoil");
        QTest::addColumn<ops::ReadoutOutcome>("outcome");
        QTest::addColumn<int>("warning"); // -1 none, else a ReadoutWarning::Kind
        QTest::addColumn<int>("arrived");
        QTest::addColumn<qint64>("ends_at");
        // A silent logger: the acknowledge and the header each wait their 2 seconds.
        QTest::newRow("silent") << 0 << ops::ReadoutOutcome::NoAnswer << -1 << 0 << qint64(4000);
        // 11 of 16 bytes: the set read waits 2 s after the last byte that came, no CRC read.
        QTest::newRow("set cut short")
            << 1 << ops::ReadoutOutcome::Ok << int(ops::ReadoutWarning::Kind::SetCutShort) << 11
            << qint64(2000);
        QTest::newRow("bad CRC") << 2 << ops::ReadoutOutcome::Ok
                                 << int(ops::ReadoutWarning::Kind::CrcMismatch) << 16 << qint64(0);
        QTest::newRow("lost after the handshake")
            << 3 << ops::ReadoutOutcome::PortLost << -1 << 0 << qint64(0);
        // 2000 bytes announced: no logger sends that many; not waited for.
        QTest::newRow("announces too much")
            << 4 << ops::ReadoutOutcome::NotALogger << -1 << 0 << qint64(0);
    }

    void readout_outcomes() {
        QFETCH(int, spoil);
        QFETCH(ops::ReadoutOutcome, outcome);
        QFETCH(int, warning);
        QFETCH(int, arrived);
        QFETCH(qint64, ends_at);
        FarEnd far;
        far.silent = spoil == 0;
        far.set_cut_by = spoil == 1 ? 5 : 0;
        far.bad_set_crc = spoil == 2;
        far.lose_at_write = spoil == 3 ? 1 : -1;
        if (spoil == 4) {
            far.set = QByteArray(2000, '\x01');
        }
        ScriptedLine line = line_to(far);
        DeviceRecord record;
        const ops::ReadoutResult r = ops::read_parameters(line, record, [] { return kNow; });
        QCOMPARE(r.outcome, outcome);
        // The quiet wait before the handshake, then the reads' own waits.
        QCOMPARE(line.now_ms(), ops::kDrainQuietMs + ends_at);
        if (warning < 0) {
            QVERIFY(r.warnings.isEmpty());
        } else {
            QCOMPARE(r.warnings.size(), 1);
            QCOMPARE(int(r.warnings.first().kind), warning);
            QCOMPARE(r.warnings.first().arrived, arrived);
            QCOMPARE(r.warnings.first().announced, 16);
        }
        if (outcome == ops::ReadoutOutcome::PortLost) {
            QCOMPARE(r.lost_reason, QStringLiteral("the port stopped working"));
        }
        if (outcome == ops::ReadoutOutcome::NotALogger) {
            QCOMPARE(r.not_a_logger, ops::NotALogger::AnnouncedTooMuch);
            QCOMPARE(r.announced, 2000);
        }
    }

    // ---- the quiet line before each exchange ----

    // The rest of an earlier reply still arriving: 300 bytes, one every millisecond from
    // now, the last at 299 ms. Each exchange throws them away and sends its first frame
    // only after 200 ms without a byte: at 499 ms.
    void exchanges_wait_for_a_quiet_line_data() {
        QTest::addColumn<int>("exchange");
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::newRow("read-out") << 0
                                  << QList<QByteArray>{hex("65000000000400"), hex("00008000981B")};
        QTest::newRow("stop recording")
            << 1 << QList<QByteArray>{hex("66000000000400"), hex("01130100B65F")};
        QTest::newRow("erase light") << 2 << QList<QByteArray>{hex("6C010008000000")};
    }

    void exchanges_wait_for_a_quiet_line() {
        QFETCH(int, exchange);
        QFETCH(QList<QByteArray>, frames);
        FarEnd far;
        ScriptedLine line = line_to(far);
        line.send(QByteArray(300, '\xAB'), 0, 1.0);
        bool right = false;
        if (exchange == 0) {
            DeviceRecord record;
            const ops::ReadoutResult r = ops::read_parameters(line, record, [] { return kNow; });
            right = r.ok() && r.warnings.isEmpty() &&
                    record.qv_device_vl_id.value_or(QString()) == QStringLiteral("1234");
        } else {
            const ops::CommandResult c =
                exchange == 1 ? ops::set_recording(line, false) : ops::erase(line, 0x08);
            right = c.confirmed();
        }
        QVERIFY(right);
        QCOMPARE(line.written(), frames);
        QCOMPARE(line.writes().first().at_ms, qint64(499));
        QVERIFY(diag.contains(QStringLiteral("discarded 300 byte(s): ") +
                              QStringLiteral("AB ").repeated(299) + QStringLiteral("AB")));
    }

    // After an exchange whose every reply came whole, nothing of it can still be on its way:
    // the next exchange starts at once. After a reply cut short, or with bytes waiting, it
    // waits for 200 ms of quiet first.
    void next_exchange_after_a_whole_reply_data() {
        QTest::addColumn<int>("first"); // 0 read-out, 1 download
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QByteArray>("stray"); // waiting when the next exchange begins
        QTest::addColumn<qint64>("wait");
        QTest::newRow("read-out whole") << 0 << false << QByteArray() << qint64(0);
        QTest::newRow("read-out cut short") << 0 << true << QByteArray() << qint64(200);
        QTest::newRow("read-out whole, bytes waiting")
            << 0 << false << QByteArray("xyz") << qint64(200);
        QTest::newRow("download whole") << 1 << false << QByteArray() << qint64(0);
        QTest::newRow("download cut short") << 1 << true << QByteArray() << qint64(200);
    }

    void next_exchange_after_a_whole_reply() {
        QFETCH(int, first);
        QFETCH(bool, cut);
        QFETCH(QByteArray, stray);
        QFETCH(qint64, wait);
        FarEnd far;
        ScriptedLine line = line_to(far);
        QTemporaryDir dir;
        if (first == 0) {
            far.set_cut_by = cut ? 5 : 0;
            DeviceRecord record;
            QCOMPARE(ops::read_parameters(line, record, [] { return kNow; }).outcome,
                     ops::ReadoutOutcome::Ok);
        } else {
            if (cut) {
                far.cut = {2};
            }
            ops::DownloadRequest request;
            request.sensor = SensorLight;
            request.device_id = QStringLiteral("1234");
            request.created_utc = kNow;
            request.folder = dir.path();
            QCOMPARE(ops::run_block_download(line, request, {}).outcome,
                     cut ? ops::DownloadOutcome::BlockFailed : ops::DownloadOutcome::Completed);
        }
        line.send(stray);
        const qint64 begins = line.now_ms();
        const int writes_before = line.writes().size();
        QVERIFY(ops::set_recording(line, false).confirmed());
        QCOMPARE(line.writes().at(writes_before).at_ms - begins, wait);
        if (!stray.isEmpty()) {
            QVERIFY(diag.contains(QStringLiteral("discarded 3 byte(s): 78 79 7A")));
        }
    }

    // Replies that came whole but were judged wrong (a set failing its CRC, a refused
    // acknowledge, a count the area cannot hold): what the logger sends after them is
    // unknown, so the next exchange waits for 200 ms of quiet. A confirmed command does not.
    void next_exchange_after_a_reply_judged_wrong_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<qint64>("wait");
        QTest::newRow("read-out, set with a bad CRC") << 0 << qint64(200);
        QTest::newRow("command refused") << 1 << qint64(200);
        QTest::newRow("command confirmed") << 2 << qint64(0);
        QTest::newRow("download, count above the area") << 3 << qint64(200);
    }

    void next_exchange_after_a_reply_judged_wrong() {
        QFETCH(int, first);
        QFETCH(qint64, wait);
        FarEnd far;
        ScriptedLine line = line_to(far);
        QTemporaryDir dir;
        if (first == 0) {
            far.bad_set_crc = true;
            DeviceRecord record;
            const ops::ReadoutResult r = ops::read_parameters(line, record, [] { return kNow; });
            QCOMPARE(r.warnings.size(), 1);
            QCOMPARE(r.warnings.first().kind, ops::ReadoutWarning::Kind::CrcMismatch);
        } else if (first == 1 || first == 2) {
            far.first_status = first == 1 ? 1 : 0;
            QCOMPARE(ops::set_recording(line, true).outcome,
                     first == 1 ? ops::CommandOutcome::Refused : ops::CommandOutcome::Confirmed);
            far.first_status = 0;
        } else {
            far.count = 235521; // 471040 sectors of 2 per block hold 235520
            ops::DownloadRequest request;
            request.sensor = SensorLight;
            request.device_id = QStringLiteral("1234");
            request.created_utc = kNow;
            request.folder = dir.path();
            QCOMPARE(ops::run_block_download(line, request, {}).outcome,
                     ops::DownloadOutcome::CountAboveArea);
        }
        const qint64 begins = line.now_ms();
        const int writes_before = line.writes().size();
        QVERIFY(ops::set_recording(line, false).confirmed());
        QCOMPARE(line.writes().at(writes_before).at_ms - begins, wait);
    }

    // A logger may send the closing bytes of a block that failed after all, a moment after
    // its reply. The read-out that follows the download must not take them for its
    // acknowledge: after a block that failed on every attempt it waits for 200 ms of quiet
    // first, whichever way the block failed. After a download that ended as designed the
    // line is in step and the read-out begins at once.
    void readout_after_a_download_data() {
        QTest::addColumn<int>("spoil"); // 0 none, 1 bad CRC, 2 cut
        QTest::addColumn<int>("attempts");
        QTest::addColumn<qint64>("late");    // closing bytes after the failed reply, ms
        QTest::addColumn<QString>("thrown"); // the closing bytes the read-out throws away
        QTest::addColumn<qint64>("wait");
        const QString closing = QStringLiteral("E1 6A 02 00 00 00 00 00"); // block 2
        QTest::newRow("all blocks good") << 0 << 1 << qint64(-1) << QString() << qint64(0);
        // The download ends as the reply is read; the closing bytes come 1 ms later, and
        // 200 ms after them the line has been quiet long enough: 201 ms.
        QTest::newRow("last block failed its CRC") << 1 << 1 << qint64(1) << closing << qint64(201);
        QTest::newRow("last block failed its CRC on every attempt")
            << 1 << 3 << qint64(1) << closing << qint64(201);
        // The read of a cut block gives up 2000 ms after its last byte; the closing bytes
        // come 1 ms after that.
        QTest::newRow("last block cut") << 2 << 1 << qint64(2001) << closing << qint64(201);
    }

    void readout_after_a_download() {
        QFETCH(int, spoil);
        QFETCH(int, attempts);
        QFETCH(qint64, late);
        QFETCH(QString, thrown);
        QFETCH(qint64, wait);
        FarEnd far;
        if (spoil == 1) {
            far.bad_crc = {2};
        } else if (spoil == 2) {
            far.cut = {2};
        }
        far.late_closing_ms = late;
        ScriptedLine line = line_to(far);
        QTemporaryDir dir;
        ops::DownloadRequest request;
        request.sensor = SensorLight;
        request.device_id = QStringLiteral("1234");
        request.created_utc = kNow;
        request.folder = dir.path();
        request.block_attempts = attempts;
        const ops::DownloadResult d = ops::run_block_download(line, request, {});
        QCOMPARE(d.outcome,
                 spoil == 0 ? ops::DownloadOutcome::Completed : ops::DownloadOutcome::BlockFailed);
        QCOMPARE(d.retries, spoil == 0 ? 0 : attempts - 1);

        diag.clear();
        const qint64 begins = line.now_ms();
        const int writes_before = line.writes().size();
        DeviceRecord record;
        const ops::ReadoutResult r = ops::read_parameters(line, record, [] { return kNow; });
        QCOMPARE(r.outcome, ops::ReadoutOutcome::Ok);
        QVERIFY(r.warnings.isEmpty());
        QCOMPARE(record.qv_device_vl_id.value_or(QString()), QStringLiteral("1234"));
        QCOMPARE(line.written().mid(writes_before),
                 (QList<QByteArray>{hex("65000000000400"), hex("00008000981B")}));
        QCOMPARE(line.writes().at(writes_before).at_ms - begins, wait);
        if (!thrown.isEmpty()) {
            QVERIFY2(diag.contains(QStringLiteral("discarded 8 byte(s): ") + thrown),
                     qPrintable(diag.join(QLatin1Char('\n'))));
        } else {
            QVERIFY(!diag.join(QLatin1Char('\n')).contains(QStringLiteral("E1 6A")));
        }
        QCOMPARE(line.bytes_pending(), qint64(0));
    }

    // ---- the commands ----

    void command_frames_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QList<QByteArray>>("frames");
        // Each: write handshake announcing the payload's length, then the command frame.
        QTest::newRow("config") << 0
                                << QList<QByteArray>{hex("66000000001400"),
                                                     hex("8F01011B8F0201028F0301028F0401028F0B"
                                                         "01552D58")};
        QTest::newRow("start recording")
            << 1 << QList<QByteArray>{hex("66000000000400"), hex("01130101974F")};
        // 2023-11-14 22:13:20 UTC is 753315200 s after 2000-01-01.
        QTest::newRow("clock") << 2
                               << QList<QByteArray>{hex("66000000000700"),
                                                    hex("01050480ADE62C690F")};
        QTest::newRow("erase light") << 3 << QList<QByteArray>{hex("6C010008000000")};
    }

    void command_frames() {
        QFETCH(int, command);
        QFETCH(QList<QByteArray>, frames);
        FarEnd far;
        ScriptedLine line = line_to(far);
        const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        ops::CommandResult c;
        switch (command) {
        case 0: {
            ops::UserSettings s;
            s.device_mode = 0x1B;
            s.acc_rate = 2;
            s.acc_range = 2;
            s.mag_rate = 2;
            s.mag_resolution = 0x55;
            c = ops::write_config(line, s);
            break;
        }
        case 1:
            c = ops::set_recording(line, true);
            break;
        case 2:
            c = ops::set_clock(line, [&] { return when; });
            QCOMPARE(c.time_set, when);
            break;
        default:
            c = ops::erase(line, 0x08);
            break;
        }
        QCOMPARE(line.written(), frames);
        QCOMPARE(c.outcome, ops::CommandOutcome::Confirmed);
        QCOMPARE(line.now_ms(), qint64(ops::kDrainQuietMs)); // only the quiet wait
    }

    void command_outcomes_data() {
        QTest::addColumn<int>("spoil");
        QTest::addColumn<ops::CommandOutcome>("outcome");
        QTest::addColumn<ops::CommandFrame>("frame");
        QTest::addColumn<int>("detail"); // bytes of a cut acknowledge, status of a refusal
        QTest::addColumn<qint64>("ends_at");
        // Two acknowledges that never come: 2 s each.
        QTest::newRow("silent") << 0 << ops::CommandOutcome::NoAck << ops::CommandFrame::Handshake
                                << 0 << qint64(4000);
        QTest::newRow("refused") << 1 << ops::CommandOutcome::Refused
                                 << ops::CommandFrame::Handshake << 1 << qint64(0);
        QTest::newRow("refused command")
            << 2 << ops::CommandOutcome::Refused << ops::CommandFrame::Command << 1 << qint64(0);
        // 5 of 8 bytes: the read waits 2 s for the rest.
        QTest::newRow("cut acknowledge")
            << 3 << ops::CommandOutcome::CutAck << ops::CommandFrame::Command << 5 << qint64(2000);
        QTest::newRow("lost") << 4 << ops::CommandOutcome::PortLost << ops::CommandFrame::Handshake
                              << 0 << qint64(0);
    }

    void command_outcomes() {
        QFETCH(int, spoil);
        QFETCH(ops::CommandOutcome, outcome);
        QFETCH(ops::CommandFrame, frame);
        QFETCH(int, detail);
        QFETCH(qint64, ends_at);
        FarEnd far;
        far.silent = spoil == 0;
        far.first_status = spoil == 1 ? 1 : 0;
        far.second_status = spoil == 2 ? 1 : 0;
        far.command_ack_bytes = spoil == 3 ? 5 : 8;
        far.lose_at_write = spoil == 4 ? 1 : -1;
        ScriptedLine line = line_to(far);
        const ops::CommandResult c = ops::set_recording(line, false);
        QCOMPARE(c.outcome, outcome);
        QCOMPARE(line.now_ms(), ops::kDrainQuietMs + ends_at);
        if (outcome == ops::CommandOutcome::PortLost) {
            QCOMPARE(c.lost_reason, QStringLiteral("the port stopped working"));
            QCOMPARE(line.written().size(), 1); // nothing goes out on a lost line
            return;
        }
        QCOMPARE(c.frame, frame);
        if (outcome == ops::CommandOutcome::CutAck) {
            QCOMPARE(c.ack_bytes, detail);
        }
        if (outcome == ops::CommandOutcome::Refused) {
            QCOMPARE(int(c.status), detail);
        }
    }

    // ---- the information file of a read-out ----

    void information_file_of_a_readout() {
        FarEnd far;
        ScriptedLine line = line_to(far);
        DeviceRecord record;
        QVERIFY(ops::read_parameters(line, record, [] { return kNow; }).ok());
        QTemporaryDir dir;
        const InfoFileWrite f = write_info_file(record, kNow, dir.path(), IncompleteRecord::Write);
        QVERIFY2(f.written(), qPrintable(f.reason));
        QCOMPARE(f.path, dir.path() + QStringLiteral("/Info_Drevis1234_20240131235959.txt"));
        QFile file(f.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readLine(), QByteArray("Information File of KALVOR Drevis No.1234\r\n"));
        QCOMPARE(file.readLine(), QByteArray("Date of Readout:31.01.2024 23:59:59 UTC\r\n"));

        // A file where the folder should be: nothing written, the reason named.
        const QString blocked = dir.filePath(QStringLiteral("blocked"));
        QFile plain(blocked);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const InfoFileWrite refused =
            write_info_file(record, kNow, blocked, IncompleteRecord::Write);
        QCOMPARE(refused.outcome, InfoFileWrite::Outcome::FolderFailed);
        QVERIFY2(refused.reason.contains(QStringLiteral("not a folder")),
                 qPrintable(refused.reason));
    }

    // ---- the download ----

    // Every frame and the moment it is written: 10 ms before the drain, 200 ms of quiet,
    // the count; 10 ms, then per block 10 ms before its handshake and 10 + 10 + 100 ms after
    // its reply.
    void download_frames_and_waits() {
        FarEnd far;
        ScriptedLine line = line_to(far);
        QTemporaryDir dir;
        ops::DownloadRequest request;
        request.sensor = SensorLight;
        request.device_id = QStringLiteral("1234");
        request.created_utc = kNow;
        request.folder = dir.path();
        QList<ops::DownloadEvent::Kind> kinds;
        ops::DownloadHooks hooks;
        hooks.event = [&](const ops::DownloadEvent &e) { kinds << e.kind; };
        const ops::DownloadResult r = ops::run_block_download(line, request, hooks);
        QCOMPARE(r.outcome, ops::DownloadOutcome::Completed);
        QCOMPARE(line.written(), (QList<QByteArray>{hex("65000000000200"), hex("0F083691"),
                                                    hex("6A0052E1000108"), hex("6A0252E1000108")}));
        QList<qint64> at;
        for (const ScriptedLine::Write &w : line.writes()) {
            at << w.at_ms;
        }
        QCOMPARE(at, (QList<qint64>{210, 210, 230, 360}));
        QCOMPARE(line.sleeps(), (QList<qint64>{10, 10, 10, 10, 10, 100, 10, 10, 10, 100}));
        using K = ops::DownloadEvent::Kind;
        QCOMPARE(kinds, (QList<K>{K::Begin, K::Count, K::Block, K::Block, K::End}));
        QFile file(r.native_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), data_file_header(1234, 0x08) + light_block(1) + light_block(2));
        QCOMPARE(r.blocks_saved, 2);
        QCOMPARE(r.next_block, 0u);
    }

    // Each fixed wait ends its time after the later of the previous wait's end and the last
    // reply's arrival, so a thread that wakes up late loses only the wait before a frame: 3 ms
    // late each time, 10 ms become 13 before the drain, the drain ends at 213, then 223 + 3
    // and 233 + 3 before block 1's handshake at 236. Its closing bytes came with its reply
    // at 236, and read at 259 they move nothing: 246, 256, 356, 366 + 3. Block 2's handshake
    // follows block 1's reply by 130 ms and one late wake-up, never by less than 130 ms.
    void late_wakeups_do_not_add_up_data() {
        QTest::addColumn<qint64>("late");
        QTest::addColumn<QList<qint64>>("at");
        QTest::addColumn<QList<qint64>>("sleeps");
        QTest::newRow("on time") << qint64(0) << QList<qint64>{210, 210, 230, 360}
                                 << QList<qint64>{10, 10, 10, 10, 10, 100, 10, 10, 10, 100};
        QTest::newRow("3 ms late") << qint64(3) << QList<qint64>{213, 213, 236, 369}
                                   << QList<qint64>{10, 10, 7, 10, 7, 97, 7, 10, 7, 97};
    }

    void late_wakeups_do_not_add_up() {
        QFETCH(qint64, late);
        QFETCH(QList<qint64>, at);
        QFETCH(QList<qint64>, sleeps);
        FarEnd far;
        ScriptedLine line = line_to(far);
        line.set_late_wakeup_ms(late);
        QTemporaryDir dir;
        ops::DownloadRequest request;
        request.sensor = SensorLight;
        request.device_id = QStringLiteral("1234");
        request.created_utc = kNow;
        request.folder = dir.path();
        QCOMPARE(ops::run_block_download(line, request, {}).outcome,
                 ops::DownloadOutcome::Completed);
        QList<qint64> written_at;
        for (const ScriptedLine::Write &w : line.writes()) {
            written_at << w.at_ms;
        }
        QCOMPARE(written_at, at);
        QCOMPARE(line.sleeps(), sleeps);
    }

    void download_outcomes_data() {
        QTest::addColumn<int>("spoil");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<ops::DownloadOutcome>("outcome");
        QTest::addColumn<ops::BlockFault>("fault");
        QTest::addColumn<quint32>("failed_block");
        QTest::addColumn<int>("saved");
        QTest::addColumn<int>("retries");
        using O = ops::DownloadOutcome;
        using F = ops::BlockFault;
        QTest::newRow("bad CRC") << 0 << 1 << O::BlockFailed << F::Crc << 2u << 1 << 0;
        QTest::newRow("cut block") << 1 << 1 << O::BlockFailed << F::Incomplete << 2u << 1 << 0;
        // The line goes with the second block's handshake (write 4).
        QTest::newRow("lost") << 2 << 3 << O::PortLost << F::PortLost << 2u << 1 << 0;
        QTest::newRow("no count") << 3 << 1 << O::CountMissing << F::None << 0u << 0 << 0;
        QTest::newRow("count above the area")
            << 4 << 1 << O::CountAboveArea << F::None << 0u << 0 << 0;
        QTest::newRow("line talking") << 5 << 1 << O::LineTalking << F::None << 0u << 0 << 0;
        QTest::newRow("retried") << 6 << 3 << O::Completed << F::None << 0u << 2 << 1;
        QTest::newRow("stopped") << 7 << 1 << O::Stopped << F::None << 0u << 1 << 0;
        QTest::newRow("not downloadable")
            << 8 << 1 << O::NotDownloadable << F::None << 0u << 0 << 0;
        QTest::newRow("file failed") << 9 << 1 << O::FileFailed << F::None << 0u << 0 << 0;
    }

    void download_outcomes() {
        QFETCH(int, spoil);
        QFETCH(int, attempts);
        QFETCH(ops::DownloadOutcome, outcome);
        QFETCH(ops::BlockFault, fault);
        QFETCH(quint32, failed_block);
        QFETCH(int, saved);
        QFETCH(int, retries);
        FarEnd far;
        if (spoil == 0) {
            far.bad_crc = {2};
        } else if (spoil == 1) {
            far.cut = {2};
        } else if (spoil == 2) {
            far.lose_at_write = 4;
        } else if (spoil == 3) {
            far.silent_count = true;
        } else if (spoil == 4) {
            far.count = 235521; // 471040 sectors of 2 per block hold 235520
        } else if (spoil == 6) {
            far.bad_crc_once = {2};
        }
        ScriptedLine line = line_to(far);
        if (spoil == 5) {
            line.send(QByteArray(4000, 'x'), 0, 1.0); // a byte every millisecond for 4 s
        }
        QTemporaryDir dir;
        ops::DownloadRequest request;
        request.sensor = spoil == 8 ? 3 : SensorLight;
        request.device_id = QStringLiteral("1234");
        request.created_utc = kNow;
        request.folder = dir.path();
        request.block_attempts = attempts;
        if (spoil == 9) {
            QFile blocking(dir.filePath(QStringLiteral("x")));
            QVERIFY(blocking.open(QIODevice::WriteOnly));
            request.folder = blocking.fileName(); // a file, not a folder
        }
        std::atomic<bool> stop{false};
        ops::DownloadHooks hooks;
        hooks.stop = &stop;
        QList<ops::DownloadEvent> retried;
        hooks.event = [&](const ops::DownloadEvent &e) {
            if (spoil == 7 && e.kind == ops::DownloadEvent::Kind::Block && e.block == 1) {
                stop = true; // after this block, none more
            }
            if (e.kind == ops::DownloadEvent::Kind::Retry) {
                retried << e;
            }
        };
        const ops::DownloadResult r = ops::run_block_download(line, request, hooks);
        QCOMPARE(r.outcome, outcome);
        QCOMPARE(r.fault, fault);
        QCOMPARE(r.failed_block, failed_block);
        QCOMPARE(r.blocks_saved, saved);
        QCOMPARE(r.retries, retries);
        QCOMPARE(r.failed, outcome != ops::DownloadOutcome::Completed);
        if (r.failed && r.file_created) {
            QCOMPARE(r.next_block, static_cast<quint32>(1 + saved));
        }
        switch (spoil) {
        case 1: // 10 + 8 + 100 bytes of the 8 + 10 + 1026 came
            QCOMPARE(r.reply_bytes, 100);
            QCOMPARE(r.reply_expected, 1026);
            break;
        case 2:
            QCOMPARE(r.port_lost_reason, QStringLiteral("the port stopped working"));
            break;
        case 4:
            QCOMPARE(r.reported_count, 235521u);
            QCOMPARE(r.capacity, 235520u);
            QCOMPARE(line.written().size(), 2); // no block asked for
            break;
        case 5: // nothing written: the count is not asked for on a talking line
            QVERIFY(line.written().isEmpty());
            break;
        case 6:
            QCOMPARE(retried.size(), 1);
            QCOMPARE(retried.first().block, 2u);
            QCOMPARE(retried.first().fault, ops::BlockFault::Crc);
            QCOMPARE(retried.first().attempt, 2);
            QCOMPARE(retried.first().attempts, 3);
            break;
        case 8:
        case 9:
            QVERIFY(line.written().isEmpty());
            QVERIFY(!r.file_created);
            break;
        default:
            break;
        }
        if (spoil == 9) {
            // The folder given is a file: the data file's folder could not be made.
            QCOMPARE(r.file_failure.fault, DataFileFault::FolderFailed);
            QVERIFY(r.file_failure.folder_is_file);
            QCOMPARE(r.file_failure.folder, request.folder);
        }
    }
};

KALVOR_PLAIN_TEST_MAIN(TestExchanges)
#include "test_exchanges.moc"
