// CRC-16, frame building and the blocking serial reads, against a real pseudo-terminal.
#include "bytes/crc16.h"
#include "link/diagnostics.h"
#include "link/frames.h"
#include "link/serial_link.h"
#include "support/app_fixture.h"
#include "support/test_main.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <atomic>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// A pseudo-terminal whose slave the test opens with QSerialPort; the test writes the
// logger's side on the master.
struct Pty {
    int master = -1;
    int slave = -1;
    QString name;
    Pty() {
        char buf[256];
        if (openpty(&master, &slave, buf, nullptr, nullptr) == 0) {
            name = QString::fromLocal8Bit(buf);
            termios t{};
            tcgetattr(slave, &t);
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
        }
    }
    ~Pty() {
        if (master >= 0) {
            ::close(master);
        }
        if (slave >= 0) {
            ::close(slave);
        }
    }
    void send(const QByteArray &bytes) const {
        qint64 done = 0;
        while (done < bytes.size()) {
            const auto n = ::write(master, bytes.constData() + done, bytes.size() - done);
            if (n <= 0) {
                return;
            }
            done += n;
        }
    }
};

QByteArray hex(const char *text) {
    return QByteArray::fromHex(text);
}

} // namespace

class TestLink : public QObject {
    Q_OBJECT
private slots:
    void crc_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("absent");
        QTest::addColumn<int>("expected");
        const QByteArray digits("123456789");
        QTest::newRow("check value") << digits << qint64(0) << qint64(9) << false << 0x31C3;
        QTest::newRow("empty range") << digits << qint64(3) << qint64(0) << false << 0;
        QTest::newRow("negative length") << digits << qint64(0) << qint64(-4) << false << 0;
        QTest::newRow("absent data") << QByteArray() << qint64(0) << qint64(9) << true << 0;
        QTest::newRow("negative offset") << digits << qint64(-1) << qint64(3) << false << 0;
        QTest::newRow("past the end") << digits << qint64(5) << qint64(5) << false << 0;
        QTest::newRow("huge length")
            << digits << qint64(1) << qint64(0x7FFFFFFFFFFFFFFF) << false << 0;
        QTest::newRow("inner range")
            << QByteArray("xx123456789yy") << qint64(2) << qint64(9) << false << 0x31C3;
    }
    void crc() {
        QFETCH(QByteArray, data);
        QFETCH(qint64, offset);
        QFETCH(qint64, length);
        QFETCH(bool, absent);
        QFETCH(int, expected);
        QCOMPARE(int(kalvor::crc16(absent ? nullptr : &data, offset, length)), expected);
    }

    // Every example frame of the protocol, byte for byte.
    void frames_data() {
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("expected");
        using namespace kalvor;
        QTest::newRow("parameter read handshake") << read_handshake(4) << hex("65000000000400");
        QTest::newRow("parameter read command")
            << command_frame(parameter_read_payload()) << hex("000080009 81B");
        QTest::newRow("block-count handshake") << read_handshake(2) << hex("65000000000200");
        QTest::newRow("block count acc")
            << command_frame(factory_parameter_payload(0x05)) << hex("0F059B40");
        QTest::newRow("block count mag")
            << command_frame(factory_parameter_payload(0x06)) << hex("0F06F870");
        QTest::newRow("block count light")
            << command_frame(factory_parameter_payload(0x08)) << hex("0F083691");
        QTest::newRow("block count temp")
            << command_frame(factory_parameter_payload(0x09)) << hex("0F091781");
        QTest::newRow("block read acc 1")
            << block_read_handshake(2560, 0x0101) << hex("6A000A00000101");
        QTest::newRow("block read light 2")
            << block_read_handshake(14766592 + 2, 0x0801) << hex("6A0252E1000108");
        QTest::newRow("erase all") << erase_handshake(0xFF) << hex("6C0100FF000000");
        QTest::newRow("erase acc") << erase_handshake(0x01) << hex("6C010001000000");
        QTest::newRow("config write handshake") << write_handshake(20) << hex("66000000001400");
        QTest::newRow("config all on") << command_frame(config_payload(0x1B, 2, 2, 2, 0x55))
                                       << hex("8F01011B8F0201028F0301028F0401028F0B01552D58");
        QTest::newRow("config all off") << command_frame(config_payload(0x00, 1, 0, 1, 0xAA))
                                        << hex("8F0101008F0201018F0301008F0401018F0B01AAFA09");
        QTest::newRow("activation handshake") << write_handshake(4) << hex("66000000000400");
        QTest::newRow("activate") << command_frame(activation_payload(true))
                                  << hex("011301 01974F");
        QTest::newRow("deactivate")
            << command_frame(activation_payload(false)) << hex("011301 00B65F");
        QTest::newRow("clock handshake") << write_handshake(7) << hex("66000000000700");
        QTest::newRow("clock 2023-11-14 22:13:20")
            << command_frame(clock_payload(device_time_from_unix(1700000000)))
            << hex("01050480ADE62C690F");
    }
    void frames() {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, expected);
        QCOMPARE(built.toHex(' '), expected.toHex(' '));
    }

    void device_time_data() {
        QTest::addColumn<qint64>("unix_seconds");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("epoch of the logger") << qint64(946684800) << quint32(0);
        QTest::newRow("2023-11-14") << qint64(1700000000) << quint32(753315200);
        // Before 2000 the low 32 bits of the negative count are sent.
        QTest::newRow("one second before 2000") << qint64(946684799) << quint32(0xFFFFFFFF);
        QTest::newRow("1970") << qint64(0) << quint32(3348282496u);
    }
    void device_time() {
        QFETCH(qint64, unix_seconds);
        QFETCH(quint32, expected);
        QCOMPARE(kalvor::device_time_from_unix(unix_seconds), expected);
    }

    void read_silent_line_gives_nothing_after_two_seconds() {
        Pty pty;
        QSerialPort port(pty.name);
        QVERIFY(port.open(QIODevice::ReadWrite));
        QElapsedTimer t;
        t.start();
        const QByteArray got = kalvor::serial_read(port, 8);
        QVERIFY(got.isEmpty());
        QVERIFY2(t.elapsed() >= 1900, qPrintable(QString::number(t.elapsed())));
        // Tells the 2-second rule from a read that waits twice as long.
        QVERIFY2(t.elapsed() < 3500, qPrintable(QString::number(t.elapsed())));
    }

    void read_returns_what_arrived() {
        Pty pty;
        QSerialPort port(pty.name);
        QVERIFY(port.open(QIODevice::ReadWrite));
        pty.send(hex("0102030405"));
        QElapsedTimer t;
        t.start();
        QCOMPARE(kalvor::serial_read(port, 8), hex("0102030405"));
        QVERIFY(t.elapsed() >= 1900);
    }

    void read_never_goes_past_the_request() {
        Pty pty;
        QSerialPort port(pty.name);
        QVERIFY(port.open(QIODevice::ReadWrite));
        pty.send(hex("0102030405060708090A"));
        QCOMPARE(kalvor::serial_read(port, 8), hex("0102030405060708"));
        QCOMPARE(kalvor::serial_read(port, 2), hex("090A"));
    }

    void read_of_nothing_returns_at_once() {
        Pty pty;
        QSerialPort port(pty.name);
        QVERIFY(port.open(QIODevice::ReadWrite));
        QElapsedTimer t;
        t.start();
        QVERIFY(kalvor::serial_read(port, 0).isEmpty());
        QVERIFY(t.elapsed() < 1900);
    }

    // A whole 16,386-byte block on a true 9600-baud line (960 bytes a second) takes
    // about 17 seconds; the read keeps going while bytes keep coming.
    void slow_block_arrives_whole() {
        Pty pty;
        QSerialPort port(pty.name);
        QVERIFY(port.open(QIODevice::ReadWrite));
        QByteArray block(16386, '\0');
        for (int i = 0; i < block.size(); ++i) {
            block[i] = static_cast<char>(i * 7);
        }
        std::thread sender([&] {
            for (int i = 0; i < block.size(); i += 96) {
                pty.send(block.mid(i, 96));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        const QByteArray got = kalvor::serial_read(port, block.size());
        sender.join();
        QCOMPARE(got.size(), block.size());
        QVERIFY(got == block);
    }

    // A whole exchange's limit ends a read that its own rules would keep going: here a
    // byte every 0.3 s, which never lets the 2 seconds without a byte pass.
    void read_ends_at_the_exchange_limit() {
        Pty pty;
        QSerialPort port(pty.name);
        QVERIFY(port.open(QIODevice::ReadWrite));
        std::atomic<bool> done{false};
        std::thread sender([&] {
            for (int i = 0; i < 20 && !done; ++i) {
                pty.send(QByteArray(1, static_cast<char>(i)));
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        });
        QElapsedTimer t;
        t.start();
        const QByteArray got = kalvor::serial_read_within(port, 100, QDeadlineTimer(1000));
        const qint64 elapsed = t.elapsed();
        done = true;
        sender.join();
        QVERIFY2(elapsed >= 950, qPrintable(QString::number(elapsed)));
        QVERIFY2(elapsed < 1900, qPrintable(QString::number(elapsed)));
        QVERIFY2(!got.isEmpty() && got.size() <= 4, qPrintable(got.toHex(' ')));
        QCOMPARE(got, QByteArray::fromHex("00010203").left(got.size()));
    }

    void discard_with_nothing_waiting_still_writes_its_line() {
        Pty pty;
        QSerialPort port(pty.name);
        QVERIFY(port.open(QIODevice::ReadWrite));
        DiagCapture diag;
        QElapsedTimer t;
        t.start();
        QVERIFY(kalvor::discard_pending_input(port).isEmpty());
        QVERIFY(t.elapsed() < 1900);
        QCOMPARE(diag.lines().size(), 1);
        QVERIFY(diag.lines().first().startsWith(QStringLiteral("discarded 0 byte(s)")));
    }

    void discard_takes_what_is_waiting() {
        Pty pty;
        QSerialPort port(pty.name);
        QVERIFY(port.open(QIODevice::ReadWrite));
        pty.send(hex("AABBCC"));
        QThread::msleep(100);
        DiagCapture diag;
        QCOMPARE(kalvor::discard_pending_input(port), hex("AABBCC"));
        QCOMPARE(diag.lines(), QStringList{QStringLiteral("discarded 3 byte(s): AA BB CC")});
        QVERIFY(kalvor::serial_read(port, 1).isEmpty());
    }

    // The logger unplugged: the read ends at once and says so.
    void lost_port_ends_the_read_at_once() {
        auto pty = std::make_unique<Pty>();
        QSerialPort port(pty->name);
        QVERIFY(port.open(QIODevice::ReadWrite));
        pty.reset();
        kalvor::LinkStatus status;
        QElapsedTimer t;
        t.start();
        QVERIFY(kalvor::serial_read(port, 8, &status).isEmpty());
        QVERIFY2(status.port_lost, qPrintable(QString::number(port.error()) + port.errorString()));
        QVERIFY(!status.reason.isEmpty());
        QVERIFY(t.elapsed() < 1900);
        QVERIFY(!kalvor::serial_write(port, hex("65"), &status));
    }
};

KALVOR_PLAIN_TEST_MAIN(TestLink)
#include "test_link.moc"
