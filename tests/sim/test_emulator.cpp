// The logger emulator, driven over its pseudo-terminal with plain POSIX I/O (and once
// with QSerialPort, to see how the tool's port reports a dropped line).

#include "bytes/crc16.h"
#include "proto/frames.h"
#include "sim/logger_emulator.h"
#include "support/test_main.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSerialPort>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace kalvor;
using namespace kalvor::sim;

// Lets Fault values sit in QTest data columns and be fetched with QFETCH.
Q_DECLARE_METATYPE(kalvor::sim::Fault)

namespace {

QByteArray hex(const char *h) {
    return QByteArray::fromHex(h);
}

// Reads the byte as unsigned, so bytes from 0x80 up give 128 to 255 rather than negative values;
// the header lengths and counters below rely on that.
quint8 byte_at(const QByteArray &b, int i) {
    return static_cast<quint8>(b.at(i));
}

// The tool's side of the line: the pseudo-terminal slave, raw, non-blocking.
class Line {
public:
    // Opens the slave non-blocking and without making it the controlling terminal, then switches
    // it to raw mode so the terminal layer passes every byte through unchanged; when open fails,
    // fd_ stays negative and is_open reports it.
    explicit Line(const QString &path) {
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0) {
            termios t;
            ::tcgetattr(fd_, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~Line() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;

    bool is_open() const { return fd_ >= 0; }

    // Loops until every byte is written; when the pseudo-terminal buffer is full (EAGAIN) it waits
    // up to 100 ms for room and tries again, and any other failure or a zero return ends the write
    // there.
    void write(const QByteArray &bytes) {
        int done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.constData() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<int>(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p = {fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else {
                return;
            }
        }
    }

    // Up to n bytes; ends when n have arrived or `ms` pass without a new byte.
    QByteArray read(int n, int ms = 2000) {
        QByteArray got;
        while (got.size() < n) {
            pollfd p = {fd_, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0) {
                break;
            }
            char buf[4096];
            const ssize_t r = ::read(fd_, buf, std::min<int>(sizeof buf, n - got.size()));
            if (r <= 0) {
                break;
            }
            got.append(buf, static_cast<int>(r));
        }
        return got;
    }

    // Whatever arrives within `ms`.
    QByteArray drain(int ms) { return read(1 << 20, ms); }

private:
    int fd_ = -1;
};

// Builds an acknowledge as the tests compare it: 0xAC, the opcode, the stage (1 after a handshake,
// 2 after the command frame or second step), four zero bytes and the status in byte 7, 0 in every
// successful case below.
QByteArray ack_bytes(quint8 opcode, quint8 stage, quint8 status) {
    QByteArray a(8, '\0');
    a[0] = static_cast<char>(0xAC);
    a[1] = static_cast<char>(opcode);
    a[2] = static_cast<char>(stage);
    a[7] = static_cast<char>(status);
    return a;
}

// One entry of a parameter set: its three-byte id and its value bytes.
struct Chunk {
    QByteArray id;
    QByteArray value;
};

// Splits a parameter set the way the tool does; false when it does not split cleanly.
bool split_chunks(const QByteArray &set, QList<Chunk> *chunks) {
    int pos = 0;
    while (pos < set.size()) {
        if (set.size() - pos < 4) {
            return false;
        }
        const int len = byte_at(set, pos + 3);
        if (pos + 4 + len > set.size()) {
            return false;
        }
        chunks->append({set.mid(pos, 3), set.mid(pos + 4, len)});
        pos += 4 + len;
    }
    return true;
}

// Takes the id as hex text and returns the first chunk whose id matches; the "<missing>" marker
// lets a test expect a chunk to be absent.
QByteArray value_of(const QList<Chunk> &chunks, const char *id) {
    for (const Chunk &c : chunks) {
        if (c.id == hex(id)) {
            return c.value;
        }
    }
    return QByteArray("<missing>");
}

} // namespace

class TestEmulator : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LoggerEmulator> emu;
    // Reset before emu in open_emulator and cleanup, so the slave descriptor is closed before the
    // emulator that serves it goes away.
    std::unique_ptr<Line> line;

    // Closes the old line first, then starts a fresh emulator with the given options and opens its
    // slave path; start fills error with the reason it failed, which is shown in the failure
    // message.
    void open_emulator(const Options &options = Options()) {
        line.reset();
        emu = std::make_unique<LoggerEmulator>(options);
        QString error;
        QVERIFY2(emu->start(&error), qPrintable(error));
        // The emulator serves a pseudo-terminal, whose slave paths start with /dev/pts/.
        QVERIFY(emu->port_name().startsWith(QLatin1String("/dev/pts/")));
        line = std::make_unique<Line>(emu->port_name());
        QVERIFY(line->is_open());
    }

    // Read handshake + command frame; returns everything after the acknowledge.
    QByteArray read_request(const QByteArray &payload, QByteArray *ack = nullptr) {
        line->write(read_handshake(static_cast<quint16>(payload.size())));
        const QByteArray a = line->read(8);
        if (ack != nullptr) {
            *ack = a;
        }
        line->write(command_frame(payload));
        const QByteArray header = line->read(8);
        if (header.size() < 8) {
            return header;
        }
        // Little-endian 16-bit length: bytes 3 and 4 of 0x34 and 0x12 give 0x1234 = 4660.
        const int len = byte_at(header, 3) + 256 * byte_at(header, 4);
        return header + line->read(len + 2);
    }

    // The parameter set of a full read-out (checked: acknowledge, header, CRC).
    QByteArray read_out() {
        QByteArray ack;
        const QByteArray reply = read_request(parameter_read_payload(), &ack);
        if (ack != ack_bytes(0x65, 1, 0) || reply.size() < 10) {
            return QByteArray("<no read-out>");
        }
        // The set is everything between the 8-byte header and the 2-byte CRC.
        const QByteArray set = reply.mid(8, reply.size() - 10);
        if (read_u16_le(reply, reply.size() - 2) != crc16(set)) {
            return QByteArray("<bad crc>");
        }
        return set;
    }

    // Write handshake + command frame; the two acknowledges.
    QPair<QByteArray, QByteArray> write_request(const QByteArray &payload) {
        line->write(write_handshake(static_cast<quint16>(payload.size())));
        const QByteArray first = line->read(8);
        line->write(command_frame(payload));
        return {first, line->read(8)};
    }

    // An erase has no command frame; both acknowledges follow the handshake alone.
    QPair<QByteArray, QByteArray> erase_request(quint8 mask) {
        line->write(erase_handshake(mask));
        const QByteArray first = line->read(8);
        return {first, line->read(8)};
    }

    // Block read: the whole reply (ack, preamble, data, CRC, closing bytes).
    QByteArray read_block(int sensor, quint32 block) {
        const MemoryArea *a = memory_area(sensor);
        line->write(block_read_handshake(block_sector(sensor, block), a->data_type));
        return line->read(8 + 10 + a->block_length + 2 + 8);
    }

private slots:
    // Each test function, and each row of a data-driven one, starts from a fresh emulator in its
    // default state.
    void init() { open_emulator(); }
    void cleanup() {
        line.reset();
        emu.reset();
    }

    // The read-out must equal what the emulator says it serves and must split into chunks with no
    // bytes left over.
    void parameter_set_holds_every_chunk_and_decodes() {
        const QByteArray set = read_out();
        QCOMPARE(set, emu->parameter_set());
        QList<Chunk> chunks;
        QVERIFY(split_chunks(set, &chunks));

        QList<QByteArray> ids;
        for (const Chunk &c : chunks) {
            ids.append(c.id);
        }
        QList<QByteArray> expected = known_chunk_ids();
        // The known list has 43 ids from 010101 to 8F0B01; the default set adds one more, the
        // unknown chunk 014001.
        QCOMPARE(expected.size(), 43);
        QCOMPARE(expected.first(), hex("010101"));
        QCOMPARE(expected.last(), hex("8F0B01"));
        // The unknown chunk sits between two known ones, among its own group.
        expected.insert(expected.indexOf(hex("0F0101")), hex("014001"));
        QCOMPARE(ids, expected);

        QCOMPARE(value_of(chunks, "010401"), hex("D2040000")); // device ID 1234
        QCOMPARE(value_of(chunks, "010301"), hex("02010106")); // board V1.2
        QCOMPARE(value_of(chunks, "010201"), hex("150A1F"));   // 31.10.2021
        QCOMPARE(value_of(chunks, "010801"), hex("150307010203"));
        // The clock chunk is read as a 32-bit little-endian number.
        QCOMPARE(read_u32_le(value_of(chunks, "010501"), 0), 700000000u);
        QCOMPARE(value_of(chunks, "010901"), hex("B4"));
        QCOMPARE(value_of(chunks, "010A01"), hex("6666"));
        QCOMPARE(value_of(chunks, "010B01").size(), 8);
        QCOMPARE(value_of(chunks, "010C01").size(), 8);
        QCOMPARE(value_of(chunks, "011301"), hex("00"));
        QCOMPARE(value_of(chunks, "013001"), hex("0002"));
        QCOMPARE(value_of(chunks, "0F0101"), hex("1F"));
        QCOMPARE(value_of(chunks, "0F0A01"), hex("FFFFFFFF"));
        QCOMPARE(value_of(chunks, "8F0101"), hex("FF"));
        QCOMPARE(value_of(chunks, "8F0B01"), hex("AA"));
        // The four block-count chunks hold the defaults 3, 2, 5 and 4, the same counts the
        // block-count request reports in block_count_request_data.
        QCOMPARE(value_of(chunks, "0F0501"), hex("03000000"));
        QCOMPARE(value_of(chunks, "0F0601"), hex("02000000"));
        QCOMPARE(value_of(chunks, "0F0801"), hex("05000000"));
        QCOMPARE(value_of(chunks, "0F0901"), hex("04000000"));

        // The 14 counters are one byte each and all different.
        QSet<quint8> counters;
        for (const QByteArray &id : counter_chunk_ids()) {
            // value_of takes the id as hex text, so each id from counter_chunk_ids is turned back
            // into text.
            const QByteArray v = value_of(chunks, id.toHex().constData());
            QCOMPARE(v.size(), 1);
            counters.insert(byte_at(v, 0));
        }
        // Fourteen distinct values across the fourteen counters means no two share a value.
        QCOMPARE(counters.size(), 14);

        // Only the read-out's two frames reach the emulator, each recorded as it arrived.
        QCOMPARE(emu->received_frames(),
                 (QList<QByteArray>{hex("65000000000400"), hex("00008000981B")}));
    }

    void state_changes_show_in_the_next_read_out() {
        LoggerState s = emu->state();
        s.serial_number = 987654;
        s.recording_state = 1;
        // Clearing extra_chunks removes the unknown chunk 014001, so with the 14 counters omitted
        // the set holds 43 − 14 = 29 chunks.
        s.extra_chunks.clear();
        emu->set_state(s);
        // set_block_count takes the sensor number: 4 is light, whose count lands in chunk 0F0801
        // as 300 = 0x012C, sent as 2C 01 00 00.
        emu->set_block_count(4, 300);
        emu->set_omitted_chunks(counter_chunk_ids());

        QList<Chunk> chunks;
        QVERIFY(split_chunks(read_out(), &chunks));
        QCOMPARE(chunks.size(), 43 - 14);
        // 987654 = 0x000F1206, sent little-endian.
        QCOMPARE(value_of(chunks, "010401"), hex("06120F00"));
        QCOMPARE(value_of(chunks, "011301"), hex("01"));
        QCOMPARE(value_of(chunks, "0F0801"), hex("2C010000"));
        QCOMPARE(value_of(chunks, "011601"), QByteArray("<missing>"));
    }

    // Each row pairs a factory index with the exact command frame it must produce and that area's
    // default count; pressure, index 0x07, starts at 0 blocks.
    void block_count_request_data() {
        QTest::addColumn<quint8>("index");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<quint32>("count");
        QTest::newRow("acc") << quint8(0x05) << hex("0F059B40") << 3u;
        QTest::newRow("mag") << quint8(0x06) << hex("0F06F870") << 2u;
        QTest::newRow("pressure") << quint8(0x07) << hex("0F07D960") << 0u;
        QTest::newRow("light") << quint8(0x08) << hex("0F083691") << 5u;
        QTest::newRow("temperature") << quint8(0x09) << hex("0F091781") << 4u;
    }
    void block_count_request() {
        QFETCH(quint8, index);
        QFETCH(QByteArray, frame);
        QFETCH(quint32, count);
        QByteArray ack;
        const QByteArray reply = read_request(factory_parameter_payload(index), &ack);
        QCOMPARE(ack, ack_bytes(0x65, 1, 0));
        // The reply is the 8-byte header, then one chunk of id 0F<index>01 with length byte 4 and
        // a 32-bit count, then a CRC over those 8 chunk bytes: 8 + 10 bytes in all.
        QCOMPARE(reply.size(), 8 + 10);
        QCOMPARE(reply.left(8), hex("D165020800000000"));
        // replace puts the row's index into byte 1 of the template, giving 0F 05 01 04 for acc.
        QCOMPARE(reply.mid(8, 4), hex("0F000104").replace(1, 1, QByteArray(1, char(index))));
        QCOMPARE(read_u32_le(reply, 12), count);
        QCOMPARE(read_u16_le(reply, 16), crc16(reply.mid(8, 8)));
        QCOMPARE(emu->received_frames(), (QList<QByteArray>{hex("65000000000200"), frame}));
    }

    // Blocks are numbered from 1; each row's handshake bytes are a fixed expectation that
    // block_sector and block_read_handshake must reproduce, acc 1 carrying sector 2560.
    void block_read_data() {
        QTest::addColumn<int>("sensor");
        QTest::addColumn<quint32>("block");
        QTest::addColumn<QByteArray>("handshake");
        QTest::newRow("acc 1") << 1 << 1u << hex("6A000A00000101");
        QTest::newRow("acc 3 (last)") << 1 << 3u << hex("6A400A00000101");
        QTest::newRow("mag 2") << 2 << 2u << hex("6A204A6B000102");
        QTest::newRow("pressure 1") << 3 << 1u << hex("6A008AD6000104");
        QTest::newRow("light 2") << 4 << 2u << hex("6A0252E1000108");
        QTest::newRow("temperature 4") << 5 << 4u << hex("6A0682E8000110");
    }
    void block_read() {
        QFETCH(int, sensor);
        QFETCH(quint32, block);
        QFETCH(QByteArray, handshake);
        // Pressure's default count is 0, so it is raised to 1 here; otherwise the "pressure 1" row
        // would be refused.
        emu->set_block_count(3, 1);
        const MemoryArea *a = memory_area(sensor);
        QCOMPARE(block_read_handshake(block_sector(sensor, block), a->data_type), handshake);

        const QByteArray reply = read_block(sensor, block);
        QCOMPARE(reply.size(), 8 + 10 + a->block_length + 2 + 8);
        QCOMPARE(reply.left(8), ack_bytes(0x6A, 1, 0));
        QByteArray preamble = hex("B16A");
        // The preamble echoes handshake bytes 1 to 6, then the block length as 16-bit
        // little-endian: 1024 for light gives 00 04.
        preamble += handshake.mid(1, 6);
        append_u16_le(preamble, static_cast<quint16>(a->block_length));
        QCOMPARE(reply.mid(8, 10), preamble);
        const QByteArray data = reply.mid(18, a->block_length);
        QCOMPARE(data, LoggerEmulator::block_data(sensor, block));
        QCOMPARE(read_u16_le(reply, 18 + a->block_length), crc16(data));
        QByteArray closing = hex("E16A");
        // The closing bytes carry the block number as 32-bit little-endian and two zero bytes.
        append_u32_le(closing, block);
        closing += hex("0000");
        QCOMPARE(reply.right(8), closing);
        // blocks_sent counts completed block replies; the cut-block case in block_faults leaves it
        // at 0.
        QCOMPARE(emu->blocks_sent(), 1);
        QCOMPARE(emu->received_frames(), QList<QByteArray>{handshake});
    }

    // block_data puts the sensor in byte 0 and the block number in bytes 1 to 4, and the rest must
    // differ between blocks and between sensors; a second call with the same arguments must give
    // the same bytes, so replies can be checked without a copy of the emulator's memory. Sensor 6
    // has no area and gives nothing.
    void block_data_is_a_function_of_sensor_and_block() {
        // Block lengths of sensors 1 to 5, in the order acc, mag, pressure, light, temperature.
        const int lengths[5] = {16384, 16384, 1536, 1024, 1024};
        for (int sensor = 1; sensor <= 5; ++sensor) {
            const QByteArray b = LoggerEmulator::block_data(sensor, 7);
            QCOMPARE(b.size(), lengths[sensor - 1]);
            QCOMPARE(b, LoggerEmulator::block_data(sensor, 7));
            QCOMPARE(byte_at(b, 0), quint8(sensor));
            QCOMPARE(read_u32_le(b, 1), 7u);
            QVERIFY(b.mid(5) != LoggerEmulator::block_data(sensor, 8).mid(5));
        }
        QVERIFY(LoggerEmulator::block_data(4, 1).mid(5) != LoggerEmulator::block_data(5, 1).mid(5));
        QVERIFY(LoggerEmulator::block_data(6, 1).isEmpty());
    }

    // Each handshake is well formed but names a block the emulator must not serve: past acc's
    // default count of 3, pressure with count 0, a data type that is not acc's, light's data type
    // on acc's sector, a sector one past a block start, and sector 2528, below acc's first block
    // at 2560.
    void block_read_refused_data() {
        QTest::addColumn<QByteArray>("handshake");
        QTest::newRow("beyond the count") << block_read_handshake(block_sector(1, 4), 0x0101);
        QTest::newRow("count 0 (pressure)") << block_read_handshake(block_sector(3, 1), 0x0401);
        QTest::newRow("unknown data type") << block_read_handshake(block_sector(1, 1), 0x0102);
        QTest::newRow("another sensor's area") << block_read_handshake(block_sector(1, 1), 0x0801);
        QTest::newRow("not on a block boundary")
            << block_read_handshake(block_sector(1, 1) + 1, 0x0101);
        QTest::newRow("before the area") << block_read_handshake(2528, 0x0101);
    }
    void block_read_refused() {
        QFETCH(QByteArray, handshake);
        line->write(handshake);
        // A refused block read gets only a stage-1 acknowledge with status 0x05; drain also shows
        // that no data follows it.
        QCOMPARE(line->drain(500), ack_bytes(0x6A, 1, 0x05));
        QCOMPARE(emu->blocks_sent(), 0);
    }

    // The exact frame is checked first, then both acknowledges, then the user chunks in the next
    // read-out.
    void config_write_changes_the_user_parameters() {
        const QByteArray payload = config_payload(0x1B, 2, 2, 2, 0x55);
        QCOMPARE(command_frame(payload), hex("8F01011B8F0201028F0301028F0401028F0B01552D58"));
        const auto acks = write_request(payload);
        QCOMPARE(acks.first, ack_bytes(0x66, 1, 0));
        QCOMPARE(acks.second, ack_bytes(0x66, 2, 0));

        QList<Chunk> chunks;
        QVERIFY(split_chunks(read_out(), &chunks));
        QCOMPARE(value_of(chunks, "8F0101"), hex("1B"));
        QCOMPARE(value_of(chunks, "8F0201"), hex("02"));
        QCOMPARE(value_of(chunks, "8F0301"), hex("02"));
        QCOMPARE(value_of(chunks, "8F0401"), hex("02"));
        QCOMPARE(value_of(chunks, "8F0B01"), hex("55"));
        QCOMPARE(value_of(chunks, "0F0101"), hex("1F")); // factory untouched
        // The read-out's two frames follow the write's two.
        QCOMPARE(emu->received_frames(),
                 (QList<QByteArray>{hex("66000000001400"),
                                    hex("8F01011B8F0201028F0301028F0401028F0B01552D58"),
                                    hex("65000000000400"), hex("00008000981B")}));
    }

    // Each row starts from the opposite recording state, so a pass shows the write changed it.
    void activation_data() {
        QTest::addColumn<quint8>("before");
        QTest::addColumn<bool>("activate");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("activate") << quint8(0) << true << hex("01130101974F");
        QTest::newRow("deactivate") << quint8(1) << false << hex("01130100B65F");
    }
    void activation() {
        QFETCH(quint8, before);
        QFETCH(bool, activate);
        QFETCH(QByteArray, frame);
        LoggerState s = emu->state();
        s.recording_state = before;
        emu->set_state(s);
        const auto acks = write_request(activation_payload(activate));
        QCOMPARE(acks.second, ack_bytes(0x66, 2, 0));
        QCOMPARE(emu->state().recording_state, quint8(activate ? 1 : 0));
        QList<Chunk> chunks;
        QVERIFY(split_chunks(read_out(), &chunks));
        QCOMPARE(value_of(chunks, "011301"), QByteArray(1, char(activate ? 1 : 0)));
        // Index 1 is the command frame, after the write handshake.
        QCOMPARE(emu->received_frames().at(1), frame);
    }

    void clock_setting() {
        const QByteArray payload = clock_payload(device_time_from_unix(1700000000));
        QCOMPARE(command_frame(payload), hex("01050480ADE62C690F"));
        const auto acks = write_request(payload);
        QCOMPARE(acks.first, ack_bytes(0x66, 1, 0));
        QCOMPARE(acks.second, ack_bytes(0x66, 2, 0));
        // 1700000000 − 946684800 = 753315200, the device time the payload carried.
        QCOMPARE(emu->state().clock, 753315200u);
        QList<Chunk> chunks;
        QVERIFY(split_chunks(read_out(), &chunks));
        // 753315200 = 0x2CE6AD80, sent little-endian.
        QCOMPARE(value_of(chunks, "010501"), hex("80ADE62C"));
    }

    // With clock_runs the clock advances by itself; the 1.3 s wait leaves room for at least one
    // whole second after the start value is taken.
    void running_clock_advances() {
        Options o;
        o.clock_runs = true;
        open_emulator(o);
        const quint32 start = emu->state().clock;
        QTest::qWait(1300);
        QVERIFY(emu->state().clock >= start + 1);
    }

    // The mask bits pick the areas, as the rows show: 0x01 acc, 0x02 mag, 0x08 light, 0x10
    // temperature and 0xFF all. counts lists the five block counts afterwards, against the
    // defaults 3, 2, 0, 5 and 4.
    void erase_data() {
        QTest::addColumn<quint8>("mask");
        QTest::addColumn<QList<quint32>>("counts");
        QTest::newRow("acc") << quint8(0x01) << QList<quint32>{0, 2, 0, 5, 4};
        QTest::newRow("mag") << quint8(0x02) << QList<quint32>{3, 0, 0, 5, 4};
        QTest::newRow("light") << quint8(0x08) << QList<quint32>{3, 2, 0, 0, 4};
        QTest::newRow("temperature") << quint8(0x10) << QList<quint32>{3, 2, 0, 5, 0};
        QTest::newRow("all") << quint8(0xFF) << QList<quint32>{0, 0, 0, 0, 0};
    }
    void erase() {
        QFETCH(quint8, mask);
        QFETCH(QList<quint32>, counts);
        const auto acks = erase_request(mask);
        QCOMPARE(acks.first, ack_bytes(0x6C, 1, 0));
        QCOMPARE(acks.second, ack_bytes(0x6C, 2, 0));
        const LoggerState s = emu->state();
        QCOMPARE((QList<quint32>{s.block_counts[0], s.block_counts[1], s.block_counts[2],
                                 s.block_counts[3], s.block_counts[4]}),
                 counts);
        QByteArray expected = hex("6C010000000000");
        expected[3] = static_cast<char>(mask);
        // Only the handshake is recorded, since an erase sends no command frame.
        QCOMPARE(emu->received_frames(), QList<QByteArray>{expected});
        // The erased counts are what the block-count request reports from now on.
        const QByteArray reply = read_request(factory_parameter_payload(0x05));
        // The count starts at byte 12 of the reply, after the 8-byte header and the 4-byte chunk
        // header.
        QCOMPARE(read_u32_le(reply, 12), counts.at(0));
    }

    // Statuses in the expected replies: 2 for a malformed handshake, 3 for a command frame whose
    // CRC fails, 4 for a well-formed command the emulator cannot carry out.
    void malformed_frame_gets_a_failure_status_data() {
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<QByteArray>("reply");
        const QByteArray read_cmd = command_frame(parameter_read_payload());
        QByteArray bad_read_crc = read_cmd;
        // Flipping a bit in byte 5, the last of the 6-byte read frame, breaks its CRC; byte 20 of
        // the 22-byte write frame is the first of its two CRC bytes.
        bad_read_crc[5] = static_cast<char>(bad_read_crc[5] ^ 0x01);
        QByteArray bad_write_crc = command_frame(config_payload(0, 1, 0, 1, 0xAA));
        bad_write_crc[20] = static_cast<char>(bad_write_crc[20] ^ 0x80);
        const QByteArray ack65 = ack_bytes(0x65, 1, 0);
        const QByteArray ack66 = ack_bytes(0x66, 1, 0);

        QTest::newRow("read command CRC")
            << QList<QByteArray>{read_handshake(4), bad_read_crc} << ack65 + ack_bytes(0x65, 2, 3);
        QTest::newRow("write command CRC") << QList<QByteArray>{write_handshake(20), bad_write_crc}
                                           << ack66 + ack_bytes(0x66, 2, 3);
        // An unknown opcode still gets a stage-1 acknowledge carrying that opcode, with status 2.
        QTest::newRow("unknown opcode")
            << QList<QByteArray>{hex("70000000000400")} << ack_bytes(0x70, 1, 2);
        // The handshake is refused at stage 1, yet the command frame sent after it is still taken
        // as a frame and answered at stage 2, which keeps the emulator in step with the line.
        QTest::newRow("read handshake, 32-bit argument not 0")
            << QList<QByteArray>{hex("65010000000400"), read_cmd}
            << ack_bytes(0x65, 1, 2) + ack_bytes(0x65, 2, 2);
        // A handshake announcing no payload is refused at stage 1 and nothing further is sent.
        QTest::newRow("read handshake announcing 0 bytes")
            << QList<QByteArray>{hex("65000000000000")} << ack_bytes(0x65, 1, 2);
        QTest::newRow("unknown read request")
            << QList<QByteArray>{read_handshake(4), command_frame(hex("00008100"))}
            << ack65 + ack_bytes(0x65, 2, 4);
        QTest::newRow("unknown factory index")
            << QList<QByteArray>{read_handshake(2), command_frame(hex("0F0C"))}
            << ack65 + ack_bytes(0x65, 2, 4);
        QTest::newRow("unknown write item")
            << QList<QByteArray>{write_handshake(4), command_frame(hex("01990100"))}
            << ack66 + ack_bytes(0x66, 2, 4);
        QTest::newRow("user value out of range")
            << QList<QByteArray>{write_handshake(4), command_frame(hex("8F020107"))}
            << ack66 + ack_bytes(0x66, 2, 4);
        QTest::newRow("recording state 2")
            << QList<QByteArray>{write_handshake(4), command_frame(hex("01130102"))}
            << ack66 + ack_bytes(0x66, 2, 4);
        // The item announces 4 value bytes but the payload ends after the length byte.
        QTest::newRow("item longer than the payload")
            << QList<QByteArray>{write_handshake(4), command_frame(hex("01050401"))}
            << ack66 + ack_bytes(0x66, 2, 4);
        // Byte 1 of an erase handshake must be 01, as in every erase_handshake frame.
        QTest::newRow("erase, fixed byte wrong")
            << QList<QByteArray>{hex("6C020001000000")} << ack_bytes(0x6C, 1, 2);
    }
    // Each frame gets up to 1 s for its acknowledge, and a final 300 ms drain catches any extra
    // byte, which would fail the comparison. The closing read-out shows the emulator was not left
    // partway through a frame.
    void malformed_frame_gets_a_failure_status() {
        QFETCH(QList<QByteArray>, frames);
        QFETCH(QByteArray, reply);
        const LoggerState before = emu->state();
        QByteArray got;
        for (const QByteArray &f : frames) {
            line->write(f);
            got += line->read(8, 1000);
        }
        got += line->drain(300);
        QCOMPARE(got.toHex(' '), reply.toHex(' '));
        QCOMPARE(emu->received_frames(), frames);
        // Nothing changed, and the emulator is still in step with the line.
        const LoggerState after = emu->state();
        QCOMPARE(after.user.acc_rate, before.user.acc_rate);
        QCOMPARE(after.recording_state, before.recording_state);
        QCOMPARE(after.clock, before.clock);
        QCOMPARE(read_out(), emu->parameter_set());
    }

    void write_items_apply_all_or_nothing() {
        // A valid user item followed by an invalid one: neither is applied.
        const auto acks = write_request(hex("8F0201038F030109"));
        // Status 4 at stage 2 refuses the whole payload, the valid first item included.
        QCOMPARE(acks.second, ack_bytes(0x66, 2, 4));
        QCOMPARE(emu->state().user.acc_rate, quint8(3));
        QCOMPARE(emu->state().user.acc_range, quint8(0xFF));
    }

    // A 3-byte fragment is left unfinished; after frame_timeout_ms of silence (200 ms, with 600 ms
    // waited) the emulator drops it, records it as a frame of its own and parses the next bytes
    // from a fresh start.
    void incomplete_frame_is_dropped_after_silence() {
        Options o;
        o.frame_timeout_ms = 200;
        open_emulator(o);
        line->write(hex("650000"));
        QTest::qWait(600);
        QCOMPARE(read_out(), emu->parameter_set());
        QCOMPARE(emu->received_frames(),
                 (QList<QByteArray>{hex("650000"), hex("65000000000400"), hex("00008000981B")}));
    }

    // reply_bytes is the exact count after the command frame, −1 means a complete reply, and any
    // other negative number is added to header plus set: −7 means the set stops 7 bytes short and
    // no CRC follows, 8 + set_size − 7 bytes. arg 0 takes a fault's default, 3 bytes for
    // ShortReplyHeader.
    void read_out_faults_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("arg");
        QTest::addColumn<int>("ack_bytes");   // bytes of the handshake's acknowledge
        QTest::addColumn<int>("reply_bytes"); // bytes after the command frame, -1 = all
        QTest::addColumn<bool>("full_length_announced");
        QTest::newRow("none") << Fault::None << 0 << 8 << -1 << true;
        QTest::newRow("silent") << Fault::Silent << 0 << 0 << 0 << false;
        QTest::newRow("no reply header") << Fault::NoReplyHeader << 0 << 8 << 0 << false;
        QTest::newRow("short reply header, default 3")
            << Fault::ShortReplyHeader << 0 << 8 << 3 << false;
        QTest::newRow("short reply header, 5") << Fault::ShortReplyHeader << 5 << 8 << 5 << false;
        QTest::newRow("short parameter set, 7 missing")
            << Fault::ShortParameterSet << 7 << 8 << -7 << true;
    }
    void read_out_faults() {
        QFETCH(Fault, fault);
        QFETCH(int, arg);
        QFETCH(int, ack_bytes);
        QFETCH(int, reply_bytes);
        QFETCH(bool, full_length_announced);
        emu->set_fault(fault, arg);
        const int set_size = emu->parameter_set().size();

        line->write(read_handshake(4));
        QCOMPARE(line->read(8, 500).size(), ack_bytes);
        line->write(command_frame(parameter_read_payload()));
        // drain ends after 500 ms of silence, so a truncated reply ends the read instead of
        // waiting for bytes that never come.
        const QByteArray reply = line->drain(500);
        if (reply_bytes == -1) {
            QCOMPARE(reply.size(), 8 + set_size + 2);
        } else if (reply_bytes < 0) {
            QCOMPARE(reply.size(), 8 + set_size + reply_bytes);
        } else {
            QCOMPARE(reply.size(), reply_bytes);
        }
        if (full_length_announced) {
            // A short set still announces its full length in the header.
            QCOMPARE(byte_at(reply, 3) + 256 * byte_at(reply, 4), set_size);
        }
        if (!reply.isEmpty()) {
            // Any non-empty reply, however short, starts with the same three header bytes.
            QCOMPARE(reply.left(3), hex("D16502"));
        }
        // Every fault still records the frames exactly.
        QCOMPARE(emu->received_frames(),
                 (QList<QByteArray>{hex("65000000000400"), hex("00008000981B")}));
    }

    // Under Silent the write and the erase get no answer and neither is applied, yet all three
    // frames are recorded.
    void silent_logger_applies_nothing() {
        emu->set_fault(Fault::Silent);
        line->write(write_handshake(4));
        line->write(command_frame(activation_payload(true)));
        line->write(erase_handshake(0xFF));
        QCOMPARE(line->drain(500), QByteArray());
        QCOMPARE(emu->state().recording_state, quint8(0));
        // 3 is acc's default count, so the erase was not carried out.
        QCOMPARE(emu->state().block_counts[0], 3u);
        QCOMPARE(
            emu->received_frames(),
            (QList<QByteArray>{hex("66000000000400"), hex("01130101974F"), hex("6C0100FF000000")}));
    }

    // FirstAckFails puts status 1 in both acknowledges, SecondAckFails only in the second; each is
    // tried on the three write commands and on erase.
    void acknowledge_faults_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("command");
        QTest::addColumn<quint8>("first");
        QTest::addColumn<quint8>("second");
        for (const char *command : {"clock", "config", "activation", "erase"}) {
            QTest::addRow("first ack, %s", command)
                << Fault::FirstAckFails << QString::fromLatin1(command) << quint8(1) << quint8(1);
            QTest::addRow("second ack, %s", command)
                << Fault::SecondAckFails << QString::fromLatin1(command) << quint8(0) << quint8(1);
        }
    }
    void acknowledge_faults() {
        QFETCH(Fault, fault);
        QFETCH(QString, command);
        QFETCH(quint8, first);
        QFETCH(quint8, second);
        emu->set_fault(fault);
        const LoggerState before = emu->state();
        QPair<QByteArray, QByteArray> acks;
        quint8 op = 0x66;
        if (command == QLatin1String("clock")) {
            // Applied, this would set the clock to 5; the check below shows it was not.
            acks = write_request(clock_payload(5));
        } else if (command == QLatin1String("config")) {
            acks = write_request(config_payload(0x01, 1, 1, 1, 0x55));
        } else if (command == QLatin1String("activation")) {
            acks = write_request(activation_payload(true));
        } else {
            acks = erase_request(0xFF);
            op = 0x6C;
        }
        // Even after a failed first acknowledge, write_request still sends the command frame and
        // receives a stage-2 acknowledge.
        QCOMPARE(acks.first, ack_bytes(op, 1, first));
        QCOMPARE(acks.second, ack_bytes(op, 2, second));
        // A refused command changes nothing.
        const LoggerState after = emu->state();
        QCOMPARE(after.clock, before.clock);
        QCOMPARE(after.user.device_mode, before.user.device_mode);
        QCOMPARE(after.recording_state, before.recording_state);
        QCOMPARE(after.block_counts, before.block_counts);
    }

    void first_ack_fault_still_answers_reads() {
        emu->set_fault(Fault::FirstAckFails);
        QByteArray ack;
        const QByteArray reply = read_request(parameter_read_payload(), &ack);
        // The read's acknowledge carries status 1, yet the full reply still follows it.
        QCOMPARE(ack, ack_bytes(0x65, 1, 1));
        QCOMPARE(reply.mid(8, reply.size() - 10), emu->parameter_set());
    }

    // arg is the block the fault hits, and 0 falls back to block 1 for BadBlockCrc; expect names
    // the reply that block must get.
    void block_faults_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("arg");
        QTest::addColumn<quint32>("block");
        QTest::addColumn<QString>("expect"); // good, bad crc, cut
        QTest::newRow("bad crc on block 2, block 1") << Fault::BadBlockCrc << 2 << 1u << "good";
        QTest::newRow("bad crc on block 2, block 2") << Fault::BadBlockCrc << 2 << 2u << "bad crc";
        QTest::newRow("bad crc, default block 1") << Fault::BadBlockCrc << 0 << 1u << "bad crc";
        QTest::newRow("cut block 3, block 2") << Fault::CutBlock << 3 << 2u << "good";
        QTest::newRow("cut block 3, block 3") << Fault::CutBlock << 3 << 3u << "cut";
        QTest::newRow("silent block count") << Fault::SilentBlockCount << 0 << 1u << "good";
    }
    void block_faults() {
        QFETCH(Fault, fault);
        QFETCH(int, arg);
        QFETCH(quint32, block);
        QFETCH(QString, expect);
        emu->set_fault(fault, arg);
        // Light's default count of 5 covers every block number used in the rows.
        const int sensor = 4; // light: 1024-byte blocks
        const QByteArray data = LoggerEmulator::block_data(sensor, block);
        const MemoryArea *a = memory_area(sensor);
        line->write(block_read_handshake(block_sector(sensor, block), a->data_type));
        const QByteArray reply = line->drain(500);
        QCOMPARE(reply.left(8), ack_bytes(0x6A, 1, 0));
        if (expect == QLatin1String("cut")) {
            // A cut block stops after the preamble and the first 512 data bytes: no CRC, no
            // closing bytes, and it does not count as sent.
            QCOMPARE(reply.size(), 18 + 512);
            QCOMPARE(reply.mid(18), data.left(512));
            QCOMPARE(emu->blocks_sent(), 0);
            return;
        }
        QCOMPARE(reply.size(), 18 + 1024 + 2 + 8);
        QCOMPARE(reply.mid(18, 1024), data);
        const quint16 sent_crc = read_u16_le(reply, 18 + 1024);
        if (expect == QLatin1String("bad crc")) {
            // A block with a bad CRC still carries all its data and counts as sent.
            QVERIFY(sent_crc != crc16(data));
        } else {
            QCOMPARE(sent_crc, crc16(data));
        }
        QCOMPARE(emu->blocks_sent(), 1);
    }

    // SilentBlockCount acknowledges the handshake but never answers the command frame, while block
    // reads are still served normally, as its block_faults row shows.
    void silent_block_count() {
        emu->set_fault(Fault::SilentBlockCount);
        line->write(read_handshake(2));
        QCOMPARE(line->read(8), ack_bytes(0x65, 1, 0));
        line->write(command_frame(factory_parameter_payload(0x05)));
        QCOMPARE(line->drain(500), QByteArray());
        // The rest of the logger still answers.
        QCOMPARE(read_out(), emu->parameter_set());
    }

    // Each reply of the read-out within its 2 seconds, but only just: the acknowledge and
    // the header after a pause, the set a byte at a time.
    void trickled_read_out() {
        // arg is the pause in milliseconds; each timing check allows 50 ms less than that.
        emu->set_fault(Fault::TrickleReadout, 300);
        const QByteArray set = emu->parameter_set();
        QElapsedTimer timer;
        timer.start();
        line->write(read_handshake(4));
        QCOMPARE(line->read(8), ack_bytes(0x65, 1, 0));
        QVERIFY2(timer.elapsed() >= 250, qPrintable(QString::number(timer.elapsed())));
        line->write(command_frame(parameter_read_payload()));
        timer.restart();
        const QByteArray header = line->read(8);
        QVERIFY2(timer.elapsed() >= 250, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(header.left(3), hex("D16502"));
        QCOMPARE(byte_at(header, 3) + 256 * byte_at(header, 4), set.size());
        timer.restart();
        // Three bytes, each after a pause, take at least 750 ms, while every single gap stays
        // below read's 2 s limit.
        QCOMPARE(line->read(3), set.left(3));
        QVERIFY2(timer.elapsed() >= 3 * 250, qPrintable(QString::number(timer.elapsed())));
    }

    void oversized_reply_header_data() {
        QTest::addColumn<int>("arg");
        QTest::addColumn<int>("announced");
        // arg 0 announces 65535 bytes, the largest value the two length bytes hold; any other arg
        // is announced as given.
        QTest::newRow("default") << 0 << 65535;
        QTest::newRow("8192") << 8192 << 8192;
    }
    void oversized_reply_header() {
        QFETCH(int, arg);
        QFETCH(int, announced);
        emu->set_fault(Fault::OversizedReplyHeader, arg);
        const QByteArray set = emu->parameter_set();
        line->write(read_handshake(4));
        QCOMPARE(line->read(8), ack_bytes(0x65, 1, 0));
        line->write(command_frame(parameter_read_payload()));
        const QByteArray header = line->read(8);
        QCOMPARE(header.left(3), hex("D16502"));
        QCOMPARE(byte_at(header, 3) + 256 * byte_at(header, 4), announced);
        // Then the real set, a byte every 1.5 s.
        QCOMPARE(line->read(1, 1000), QByteArray());
        QCOMPARE(line->read(1, 2000), set.left(1));
    }

    // Not a logger: text whatever arrives, no acknowledge; the frames are still recorded.
    void streaming_text() {
        emu->set_fault(Fault::StreamingText);
        line->write(read_handshake(4));
        // Three hundred bytes arrive although nothing beyond the handshake was sent.
        const QByteArray text = line->read(300);
        QCOMPARE(text.size(), 300);
        QVERIFY2(text.contains("$GPRMC,123519,A,"), text.constData());
        // Every acknowledge starts with 0xAC, so its absence shows none was sent.
        QVERIFY(!text.contains(char(0xAC)));
        QCOMPARE(emu->received_frames(), (QList<QByteArray>{hex("65000000000400")}));
    }

    // arg is how many bytes of the stage-2 acknowledge are sent, 5 when 0; the first acknowledge
    // stays whole.
    void short_command_ack_data() {
        QTest::addColumn<int>("arg");
        QTest::addColumn<int>("size");
        QTest::newRow("default") << 0 << 5;
        QTest::newRow("3 bytes") << 3 << 3;
    }
    void short_command_ack() {
        QFETCH(int, arg);
        QFETCH(int, size);
        emu->set_fault(Fault::ShortCommandAck, arg);
        const auto acks = write_request(activation_payload(true));
        QCOMPARE(acks.first, ack_bytes(0x66, 1, 0));
        QCOMPARE(acks.second, ack_bytes(0x66, 2, 0).left(size));
        // The write itself is applied.
        QCOMPARE(emu->state().recording_state, quint8(1));
    }

    void byte_rate_is_respected() {
        // The rate is in bytes per second; the lower bound shows it is applied, and the upper
        // bound leaves wide room for a slow machine.
        emu->set_byte_rate(960);
        QElapsedTimer timer;
        timer.start();
        // Two light blocks: 2 × (8 + 10 + 1024 + 2 + 8) = 2104 bytes, about 2.2 s at 960 B/s.
        const QByteArray first = read_block(4, 1);
        const QByteArray second = read_block(4, 2);
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(first.size() + second.size(), 2104);
        QCOMPARE(first.mid(18, 1024), LoggerEmulator::block_data(4, 1));
        QCOMPARE(second.mid(18, 1024), LoggerEmulator::block_data(4, 2));
        QVERIFY2(elapsed > 1000, qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
        QVERIFY2(elapsed < 30000, qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
    }

    void stop_interrupts_a_slow_reply() {
        emu->set_byte_rate(960);
        line->write(block_read_handshake(block_sector(1, 1), 0x0101)); // 16 KB: about 17 s
        // Reading 100 bytes first makes sure the slow reply is under way when stop is called.
        QVERIFY(!line->read(100).isEmpty());
        QElapsedTimer timer;
        timer.start();
        emu->stop();
        // The reply takes about 17 s; a bound well below it, with room for a busy machine.
        QVERIFY2(timer.elapsed() < 10000, "stop waited for the reply to finish");
        QVERIFY(!emu->running());
    }

    // The tool's port (QSerialPort, blocking use) when the line goes. Closing the master
    // hangs the slave up: the kernel then reports end of file to every read, and Qt 5.15
    // turns that into ReadError, with an errorString left over from an earlier call
    // (ResourceError only when that stale errno happens to be EIO, EAGAIN or EBADF).
    // The wait ends at once, the error stays, and the port's path is gone.
    void dropped_line_ends_the_port_at_once() {
        // Closing the test's own descriptor leaves the QSerialPort as the only user of the slave.
        line.reset();
        // The emulator drops the line once one block has been sent.
        emu->set_fault(Fault::DropLineAfterBlocks, 1);
        const QString path = emu->port_name();
        QSerialPort port(path);
        port.setBaudRate(9600);
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        const MemoryArea *a = memory_area(4);
        port.write(block_read_handshake(block_sector(4, 1), a->data_type));
        QVERIFY(port.waitForBytesWritten(1000));
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        // 1052 bytes is one light block reply, 8 + 10 + 1024 + 2 + 8. The loop ends on the full
        // count, after 5 s in all, or after 2 s without data; the readAll after it collects bytes
        // still buffered.
        while (got.size() < 1052 && timer.elapsed() < 5000 && port.waitForReadyRead(2000)) {
            got += port.readAll();
        }
        got += port.readAll();
        QCOMPARE(got.size(), 1052); // the whole first block arrived before the line went
        QCOMPARE(got.mid(18, 1024), LoggerEmulator::block_data(4, 1));

        QVERIFY(!port.waitForReadyRead(2000));
        QVERIFY2(port.error() != QSerialPort::TimeoutError,
                 "the read waited for its timeout on a dead line");
        QVERIFY2(
            port.error() == QSerialPort::ReadError || port.error() == QSerialPort::ResourceError,
            qPrintable(QStringLiteral("error %1: %2").arg(port.error()).arg(port.errorString())));
        // Also a write: waiting for it sees the hang-up first and fails the same way.
        port.clearError();
        port.write(read_handshake(4));
        QVERIFY(!port.waitForBytesWritten(1000));
        QVERIFY(port.error() == QSerialPort::ReadError ||
                port.error() == QSerialPort::ResourceError);
        // The emulator records the drop, has stopped running and counted exactly the one block.
        QVERIFY(emu->line_dropped());
        QVERIFY(!emu->running());
        QCOMPARE(emu->blocks_sent(), 1);
        port.close();

        QSerialPort again(path);
        // A new port on the same path must fail to open, reporting DeviceNotFoundError.
        QVERIFY(!again.open(QIODevice::ReadWrite));
        QCOMPARE(again.error(), QSerialPort::DeviceNotFoundError);
    }

    // kalvor-sim serves the state its options give until standard input closes: the device
    // ID, block counts and a frozen clock; description texts with a line feed and C1 bytes,
    // given as escapes, byte for byte.
    void program_serves_until_stdin_closes_data() {
        // args follow --until-stdin-eof; ids and values are parallel lists of chunk ids and
        // expected hex values. 4321 = 0x10E1 gives E1100000, 700000000 = 0x29B92700 gives
        // 0027B929, and --blocks lists the five counts with acc first.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("id, blocks, clock")
            << QStringList{QStringLiteral("--id"),           QStringLiteral("4321"),
                           QStringLiteral("--blocks"),       QStringLiteral("7,0,0,1,2"),
                           QStringLiteral("--frozen-clock"), QStringLiteral("--clock"),
                           QStringLiteral("700000000")}
            << QStringList{"010401", "0F0501", "010501"}
            << QStringList{"E1100000", "07000000", "0027B929"};
        // The C++ literal puts a backslash and a letter into the argument; each escape becomes one
        // byte and the text is padded with zero bytes to 8, so B\x9f gives 42 9F and six zeros.
        QTest::newRow("description texts")
            << QStringList{QStringLiteral("--firmware-description"),
                           QStringLiteral("KD\\nAPP\\x85"),
                           QStringLiteral("--bootloader-description"), QStringLiteral("B\\x9f")}
            << QStringList{"010B01", "010C01"}
            << QStringList{"4B440A4150508500", "429F000000000000"};
    }
    void program_serves_until_stdin_closes() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, values);
        // The program is looked for in the sim directory beside the test's build directory; the
        // test is skipped when it is not there.
        const QString program =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../sim/kalvor-sim");
        if (!QFileInfo(program).isExecutable()) {
            QSKIP("kalvor-sim is not built next to the tests");
        }
        // This test talks only to the separate process, so the emulator that init started is
        // closed.
        line.reset();
        emu.reset();
        QProcess sim;
        sim.start(program, QStringList{QStringLiteral("--until-stdin-eof")} + args);
        QVERIFY(sim.waitForStarted(5000));
        QVERIFY(sim.waitForReadyRead(5000));
        // The program's first line on standard output is its pseudo-terminal path.
        const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
        QVERIFY2(path.startsWith(QLatin1String("/dev/pts/")), qPrintable(path));
        line = std::make_unique<Line>(path);
        QVERIFY(line->is_open());

        QList<Chunk> chunks;
        QVERIFY(split_chunks(read_out(), &chunks));
        for (int i = 0; i < ids.size(); ++i) {
            QCOMPARE(value_of(chunks, ids.at(i).toLatin1().constData()),
                     QByteArray::fromHex(values.at(i).toLatin1()));
        }

        // Closing standard input is what ends a program started with --until-stdin-eof; it must
        // then exit normally with code 0.
        sim.closeWriteChannel();
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
    }

    // Each text is bad in its own way: nine bytes, a hex escape with one digit, an unknown escape;
    // all three must give the same message and exit code 2.
    void program_rejects_a_description_it_cannot_serve_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("nine bytes") << QStringLiteral("123456789");
        QTest::newRow("one hex digit") << QStringLiteral("KD\\x8");
        QTest::newRow("unknown escape") << QStringLiteral("KD\\q");
    }
    void program_rejects_a_description_it_cannot_serve() {
        QFETCH(QString, text);
        const QString program =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../sim/kalvor-sim");
        if (!QFileInfo(program).isExecutable()) {
            QSKIP("kalvor-sim is not built next to the tests");
        }
        QProcess sim;
        // Without --until-stdin-eof the process must exit on its own once it rejects the option.
        sim.start(program, {QStringLiteral("--firmware-description"), text});
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 2);
        QVERIFY(
            sim.readAllStandardError().contains("--firmware-description needs at most 8 bytes"));
    }

    void program_rejects_an_unknown_fault() {
        const QString program =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../sim/kalvor-sim");
        if (!QFileInfo(program).isExecutable()) {
            QSKIP("kalvor-sim is not built next to the tests");
        }
        QProcess sim;
        // The fault is given as name:argument, and only the name part appears in the error text.
        sim.start(program, {QStringLiteral("--fault"), QStringLiteral("bad-block:2")});
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 2);
        QVERIFY(sim.readAllStandardError().contains("Unknown fault \"bad-block\""));
    }
};

KALVOR_PLAIN_TEST_MAIN(TestEmulator)
#include "test_emulator.moc"
