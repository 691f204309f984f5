// The blocking serial reads, against a real pseudo-terminal.
#include "link/line.h"
#include "link/serial_link.h"
#include "proto/diagnostics.h"
#include "support/app_fixture.h"
#include "support/test_main.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QThread>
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
    void read_silent_line_gives_nothing_after_two_seconds() {
        Pty pty;
        QSerialPort port(pty.name);
        QVERIFY(port.open(QIODevice::ReadWrite));
        QElapsedTimer t;
        t.start();
        const kalvor::ReadEnds before = kalvor::serial_read_ends();
        const QByteArray got = kalvor::serial_read(port, 8);
        QVERIFY(got.isEmpty());
        QVERIFY2(t.elapsed() >= 1900, qPrintable(QString::number(t.elapsed())));
        // Ended by its own 2-second rule, once; and a read that hangs on is still told, by a
        // bound with room for a busy machine under the sanitizers.
        QCOMPARE(kalvor::serial_read_ends().timed_out - before.timed_out, qint64(1));
        QVERIFY2(t.elapsed() < 5 * kalvor::kReadIdleMs, qPrintable(QString::number(t.elapsed())));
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
        const kalvor::ReadEnds before = kalvor::serial_read_ends();
        QVERIFY(kalvor::serial_read(port, 0).isEmpty());
        // No wait at all: it ended neither by a timeout nor by a limit.
        QCOMPARE(kalvor::serial_read_ends().timed_out, before.timed_out);
        QCOMPARE(kalvor::serial_read_ends().at_limit, before.at_limit);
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
        const kalvor::ReadEnds before = kalvor::serial_read_ends();
        const QByteArray got = kalvor::serial_read_within(port, 100, QDeadlineTimer(1000));
        const qint64 elapsed = t.elapsed();
        const kalvor::ReadEnds after = kalvor::serial_read_ends();
        done = true;
        sender.join();
        QVERIFY2(elapsed >= 950, qPrintable(QString::number(elapsed)));
        // The limit ended it, not its own rules.
        QCOMPARE(after.at_limit - before.at_limit, qint64(1));
        QCOMPARE(after.timed_out, before.timed_out);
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
        // It waits for nothing: a bound far past a read's wait, for a busy machine.
        QVERIFY2(t.elapsed() < 5 * kalvor::kReadIdleMs, qPrintable(QString::number(t.elapsed())));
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
    // A read tells when its last byte had arrived. Bytes taken in from the system with an
    // earlier read (a block's closing bytes come with its reply) arrived by that read's end;
    // bytes the read had to wait for, or that something else took in meanwhile, no earlier
    // than the read's start.
    void line_tells_when_the_bytes_arrived() {
        Pty pty;
        QSerialPort port(pty.name);
        QVERIFY(port.open(QIODevice::ReadWrite));
        kalvor::SerialLine line(port);

        pty.send(hex("0102030405060708090A") + hex("E16A010000000000"));
        QThread::msleep(30); // all of it in the system before the read
        const qint64 before_reply = line.now_us();
        QCOMPARE(line.read(10), hex("0102030405060708090A"));
        const qint64 after_reply = line.now_us();
        QVERIFY(line.arrival_us() >= before_reply);
        QVERIFY(line.arrival_us() <= after_reply);
        QThread::msleep(30); // the file write and the waits
        QCOMPARE(line.read(8), hex("E16A010000000000"));
        QVERIFY2(line.arrival_us() <= after_reply,
                 qPrintable(QString::number(line.arrival_us() - after_reply)));

        // Sent while nothing read: the read finds them in the system, not yet taken in.
        pty.send(hex("AC6A010000000000"));
        QThread::msleep(30);
        const qint64 before_ack = line.now_us();
        QCOMPARE(line.read(8), hex("AC6A010000000000"));
        QVERIFY(line.arrival_us() >= before_ack);

        // Taken in by the port itself between two reads (an event loop does that): no
        // earlier than the read's start either.
        pty.send(hex("B16A"));
        QVERIFY(port.waitForReadyRead(2000));
        QThread::msleep(30);
        const qint64 before_preamble = line.now_us();
        QCOMPARE(line.read(2), hex("B16A"));
        QVERIFY(line.arrival_us() >= before_preamble);
    }

    void lost_port_ends_the_read_at_once() {
        auto pty = std::make_unique<Pty>();
        QSerialPort port(pty->name);
        QVERIFY(port.open(QIODevice::ReadWrite));
        pty.reset();
        kalvor::LinkStatus status;
        const kalvor::ReadEnds before = kalvor::serial_read_ends();
        QVERIFY(kalvor::serial_read(port, 8, &status).isEmpty());
        QVERIFY2(status.port_lost, qPrintable(QString::number(port.error()) + port.errorString()));
        QVERIFY(!status.reason.isEmpty());
        // At once: it did not wait for its timeout.
        QCOMPARE(kalvor::serial_read_ends().timed_out, before.timed_out);
        QVERIFY(!kalvor::serial_write(port, hex("65"), &status));
    }
};

KALVOR_PLAIN_TEST_MAIN(TestLink)
#include "test_link.moc"
