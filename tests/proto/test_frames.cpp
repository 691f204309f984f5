// CRC-16, the frames the tool writes and the diagnostics' byte dumps: plain code, no port.
#include "bytes/crc16.h"
#include "proto/diagnostics.h"
#include "proto/frames.h"
#include "support/test_main.h"

namespace {

// Turns hex text into bytes; QByteArray::fromHex skips characters that are not hex digits, so the
// spaces inside some expected frames below do not change them.
QByteArray hex(const char *text) {
    return QByteArray::fromHex(text);
}

} // namespace

class TestFrames : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a buffer, a start offset and a length, and every range that is empty,
    // negative, absent or not wholly inside the buffer must give 0. "past the end" asks for bytes
    // 5 to 9 of a nine-byte buffer, one beyond the last, and "huge length" makes offset plus
    // length overflow a signed 64-bit sum.
    void crc_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("absent");
        QTest::addColumn<int>("expected");
        const QByteArray digits("123456789");
        // The nine ASCII digits must give 0x31C3; the "inner range" row expects the same value
        // from offset 2 of a padded buffer, so only the selected bytes enter the sum.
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
        // absent passes a null pointer rather than an empty buffer, which covers the null case of
        // crc16 apart from the empty one; the result is narrowed to int to match the int column.
        QCOMPARE(int(kalvor::crc16(absent ? nullptr : &data, offset, length)), expected);
    }

    // Every example frame of the protocol, byte for byte.
    void frames_data() {
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("expected");
        using namespace kalvor;
        // The handshake's argument is the byte count of the payload that follows: 4 for the
        // parameter-read payload, whose frame below is 6 bytes, and 2 for a factory-parameter
        // payload, whose frames are 4 bytes.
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
        // The sector is passed in directly here, not derived through block_sector, so this row
        // pins the encoding of a large sector value on its own.
        QTest::newRow("block read light 2")
            << block_read_handshake(14766592 + 2, 0x0801) << hex("6A0252E1000108");
        QTest::newRow("erase all") << erase_handshake(0xFF) << hex("6C0100FF000000");
        QTest::newRow("erase acc") << erase_handshake(0x01) << hex("6C010001000000");
        // write_handshake announces 20 for the config payload, 4 for activation and 7 for the
        // clock; each expected frame is that many bytes plus two more.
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
        // The clock payload carries device_time_from_unix(1700000000), which device_time_data
        // below expects to be 753315200.
        QTest::newRow("clock 2023-11-14 22:13:20")
            << command_frame(clock_payload(device_time_from_unix(1700000000)))
            << hex("01050480ADE62C690F");
    }
    void frames() {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, expected);
        // Comparing spaced hex text makes a mismatch show byte by byte in the failure message.
        QCOMPARE(built.toHex(' '), expected.toHex(' '));
    }

    void device_time_data() {
        QTest::addColumn<qint64>("unix_seconds");
        QTest::addColumn<quint32>("expected");
        // 946684800 Unix seconds map to device time 0, so every expected value is unix_seconds
        // minus 946684800, taken modulo 2^32: 1700000000 gives 753315200.
        QTest::newRow("epoch of the logger") << qint64(946684800) << quint32(0);
        QTest::newRow("2023-11-14") << qint64(1700000000) << quint32(753315200);
        // Before 2000 the low 32 bits of the negative count are sent.
        QTest::newRow("one second before 2000") << qint64(946684799) << quint32(0xFFFFFFFF);
        // 0 − 946684800 wraps to 2^32 − 946684800 = 3348282496.
        QTest::newRow("1970") << qint64(0) << quint32(3348282496u);
    }
    void device_time() {
        QFETCH(qint64, unix_seconds);
        QFETCH(quint32, expected);
        QCOMPARE(kalvor::device_time_from_unix(unix_seconds), expected);
    }

    void hex_bytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("handshake start") << hex("65000A") << QStringLiteral("65 00 0A");
        // The output uses upper-case digits and one space between bytes, with none at either end.
        QTest::newRow("high bytes upper case") << hex("acff01") << QStringLiteral("AC FF 01");
        QTest::newRow("one byte") << hex("00") << QStringLiteral("00");
        // An empty input must give an empty string.
        QTest::newRow("nothing") << QByteArray() << QString();
    }
    void hex_bytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(kalvor::hex_bytes(bytes), expected);
    }

    // Every line goes to the sink in the order written, and an empty sink restores stdout.
    void diag_lines_reach_the_sink() {
        QStringList lines;
        // The sink captures lines by reference, so it is cleared before lines leaves scope; a
        // later diag_line would otherwise write into a destroyed list.
        kalvor::set_diag_sink([&lines](const QString &line) { lines << line; });
        kalvor::diag_line(QStringLiteral("first"));
        kalvor::diag_line(kalvor::hex_bytes(hex("6C0100FF000000")));
        kalvor::set_diag_sink(nullptr);
        QCOMPARE(lines,
                 (QStringList{QStringLiteral("first"), QStringLiteral("6C 01 00 FF 00 00 00")}));
    }
};

KALVOR_PLAIN_TEST_MAIN(TestFrames)
#include "test_frames.moc"
