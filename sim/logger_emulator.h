#pragma once

// The logger emulator: plays the Kalvor Drevis logger on the master side of a
// pseudo-terminal, so that the tool (or a test) talks to it through the slave path
// exactly as it would talk to the real logger's serial port.
//
// Exchanges served (all integers little-endian, every CRC low byte first):
//   read handshake   65 00000000 nnnn -> ack; command frame (n + 2) -> reply header,
//                    data, CRC-16 of the data. Payload 00 00 80 00 gives the parameter
//                    set; payload 0F ii gives the single chunk 0F ii 01 04 <u32> (block
//                    counts for ii = 05..09, factory parameters widened to 32 bits for
//                    01..04, 0A, 0B).
//   write handshake  66 00000000 nnnn -> ack; command frame (n + 2) -> ack. Writable
//                    items: 8F 01/02/03/04/0B (1 byte, user parameters), 01 13 (1 byte,
//                    recording state 0/1), 01 05 (4 bytes, clock). A frame is applied
//                    whole or not at all.
//   block read       6A <sector u32> <data type u16> -> ack, preamble (10), block data +
//                    CRC-16, closing bytes (8).
//   erase            6C 01 00 <mask> 00 00 00 -> ack, ack; block counts of the sensors
//                    whose bit is set in the mask become 0.
//
// Bytes the logger is free to choose, as this emulator sends them:
//   acknowledge (8)   AC <opcode> <stage> 00 00 00 00 <status>
//                     stage 01 answers a handshake, 02 a command frame or is the second
//                     erase acknowledge; <opcode> is the first byte of the handshake.
//   reply header (8)  D1 65 02 <length u16> 00 00 00
//   preamble (10)     B1 6A <sector u32> <data type u16> <block length u16>
//   closing (8)       E1 6A <block number u32> 00 00
// Status byte 7 of an acknowledge:
//   00 success
//   01 refused (the FirstAckFails / SecondAckFails faults)
//   02 malformed frame: unknown opcode, a fixed byte or the announced length wrong
//   03 CRC of a command frame wrong
//   04 payload not understood: unknown read request, unknown or invalid write item
//   05 no such block: data type unknown, sector not on a block boundary of that
//      area, or block number beyond the sensor's block count
// A malformed or refused frame is answered with one acknowledge carrying the status
// and nothing more; a refused write or erase changes nothing.
//
// Framing: the emulator takes 7 bytes as a handshake, and after a read or write
// handshake announcing n bytes (1..1024) the next n + 2 bytes as its command frame.
// A frame left incomplete for `frame_timeout_ms` is recorded as it stands and dropped,
// so the emulator falls back into step with a tool that gave up half way.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kalvor::sim {

enum class Fault {
    None,
    // Answers nothing at all (frames are still recorded, nothing is applied).
    Silent,
    // Acknowledges the read handshake, then sends nothing to the parameter read command.
    NoReplyHeader,
    // Sends only `fault_arg` (default 3, at most 7) bytes of the parameter read's reply header.
    ShortReplyHeader,
    // Announces the full length, sends `fault_arg` (default 10) bytes fewer and no CRC.
    ShortParameterSet,
    // Status 01 in the acknowledge of every handshake. A write or erase is then refused (its
    // second acknowledge carries 01 too) and not applied; reads carry on.
    FirstAckFails,
    // Status 01 in the acknowledge of a write command frame and in the second erase
    // acknowledge; the write or erase is not applied.
    SecondAckFails,
    // Block number `fault_arg` (default 1) of any sensor is sent with a wrong CRC.
    BadBlockCrc,
    // Block number `fault_arg` (default 1): only half its data, then nothing.
    CutBlock,
    // The block-count request (read payload 0F ii) gets its acknowledge and nothing more.
    SilentBlockCount,
    // After `fault_arg` complete block replies (0: at the next block-read handshake) the line
    // is closed, once the tool has taken what was sent (at most 2 s): the port is gone.
    DropLineAfterBlocks,
    // The parameter set is sent whole, followed by a wrong CRC.
    BadParameterSetCrc,
    // A line that trickles, each read kept within its 2 seconds: the acknowledge of every
    // read handshake and the parameter read's reply header go out `fault_arg` ms (default
    // 1500) after their frame, the parameter set and its CRC one byte every `fault_arg` ms.
    TrickleReadout,
    // The parameter read's reply header announces `fault_arg` bytes (default 65535); the
    // set and its CRC follow one byte every 1.5 s.
    OversizedReplyHeader,
    // Not a logger at all: a line of text over and over at 960 bytes a second, whatever
    // arrives; no frame is answered (frames are still recorded).
    StreamingText,
    // The acknowledge of a write command frame is cut to `fault_arg` bytes (default 5,
    // at most 7); the write itself is applied.
    ShortCommandAck,
    // Every block whose number is a multiple of `fault_arg` (default 1) is sent with a wrong
    // CRC on its first `fault_sends` sends (Options, default 1), then as it should be.
    FlakyBlockCrc,
    // As FlakyBlockCrc, but those sends carry only half the block's data, then nothing.
    FlakyCutBlock,
    // Block number `fault_arg` (default 1): its whole reply, closing bytes included, is sent
    // twice, one right after the other.
    RepeatedBlockReply,
    // Block number `fault_arg` (default 1): its reply goes at kSlowBlockRate bytes a second,
    // slower than the tool's read allows for, so it keeps arriving after the read gave up.
    SlowBlock,
};

// Bytes per second of the reply of the SlowBlock fault: a quarter of a 9600-baud line.
constexpr int kSlowBlockRate = 240;

// Fault names as the program takes them: "none", "silent", "no-reply-header",
// "short-reply-header", "short-parameter-set", "first-ack-fails", "second-ack-fails",
// "bad-block-crc", "cut-block", "silent-block-count", "drop-line-after-blocks",
// "bad-parameter-set-crc", "trickle-readout", "oversized-reply-header",
// "streaming-text", "short-command-ack", "flaky-block-crc", "flaky-cut-block",
// "repeated-block-reply", "slow-block".
QString fault_name(Fault fault);
bool fault_from_name(const QString &name, Fault *fault);
QList<Fault> all_faults();

// The five sensor settings of one parameter group (factory 0F or user 8F).
struct SensorSettings {
    quint8 device_mode;    // sensor bits: 01 acc, 02 mag, 04 pressure, 08 light, 10 temperature
    quint8 acc_rate;       // 1 10 Hz, 2 25 Hz, 3 50 Hz, FF unset
    quint8 acc_range;      // 0 2 g .. 3 16 g, FF unset
    quint8 mag_rate;       // 1 10 Hz, 2 20 Hz, 3 50 Hz, FF unset
    quint8 mag_resolution; // 55 full, AA half, FF unset
};

// Everything the logger reports in its parameter set.
struct LoggerState {
    quint32 serial_number = 1234;                         // 01 04 01
    quint32 production_number = 210042;                   // 01 01 01
    std::array<quint8, 4> pcb = {2, 1, 1, 6};             // 01 03 01: "Kalvor Drevis V1.2"
    std::array<quint8, 3> production_date = {21, 10, 31}; // 01 02 01: yy mm dd, 31.10.2021
    quint32 clock = 700000000; // 01 05 01: device time, 2022-03-07 20:26:40
    std::array<quint8, 6> firmware = {21, 3, 7, 1, 2, 3};               // 01 08 01: yy mm dd a b c
    std::array<quint8, 6> bootloader = {20, 11, 2, 1, 0, 4};            // 01 07 01
    QByteArray firmware_description = QByteArrayLiteral("KD-APP  ");    // 01 0B 01, 8 bytes
    QByteArray bootloader_description = QByteArrayLiteral("KD-BOOT\0"); // 01 0C 01, 8 bytes
    quint8 recording_state = 0;                        // 01 13 01: 0 standby, 1 active
    quint8 voltage = 180;                              // 01 09 01: 20 mV units, 3.60 V
    quint16 temperature_raw = 0x6666;                  // 01 0A 01: 23.49 °C
    quint32 mem_sector_nr = 15708672;                  // 01 14 01
    quint16 mem_sector_size = 512;                     // 01 30 01
    SensorSettings factory = {0x1F, 2, 1, 2, 0x55};    // 0F 01..04, 0F 0B
    quint32 factory_start_time = 0xFFFFFFFF;           // 0F 0A 01
    SensorSettings user = {0xFF, 3, 0xFF, 0xFF, 0xAA}; // 8F 01..04, 8F 0B
    // Reset and fault counters, one byte each.
    quint8 iwrc = 1, porc = 12, wwrc = 2, brrc = 3, srrc = 4, ewrc = 5, eprc = 6;
    quint8 nmic = 7, hfic = 8, mfic = 9, bfic = 10, ufic = 11, svcc = 13, psvic = 14;
    // Saved blocks of sensors 1..5 (acc, mag, pressure, light, temperature).
    std::array<quint32, 5> block_counts = {3, 2, 0, 5, 4};
    // Chunks the tool does not know, appended after the known ones: (3-byte id, value).
    QList<QPair<QByteArray, QByteArray>> extra_chunks = {
        {QByteArray::fromHex("014001"), QByteArray::fromHex("0000A5C3")}};
};

// One sensor's area of the data memory. Sector = 512 bytes.
struct MemoryArea {
    int sensor;        // 1..5
    quint8 sensor_bit; // 01, 02, 04, 08, 10
    quint32 start_sector;
    quint16 data_type; // sensor bit << 8 | 01
    int block_length;  // bytes
    int sectors_per_block;
    quint8 count_index; // 0F ii of the block count
};

// The area of sensor 1..5, or nullptr.
const MemoryArea *memory_area(int sensor);
// First sector of 1-based block `block` of `sensor` (0 for an unknown sensor).
quint32 block_sector(int sensor, quint32 block);

// Chunk ids of the 43 parameters the tool decodes, in the order the logger sends them.
QList<QByteArray> known_chunk_ids();
// Ids of the 14 reset and fault counters (to omit them, for instance).
QList<QByteArray> counter_chunk_ids();

struct Options {
    LoggerState state;
    Fault fault = Fault::None;
    int fault_arg = 0;
    int byte_rate = 0;                // bytes per second, 0 = unlimited
    QList<QByteArray> omitted_chunks; // ids left out of the parameter set
    bool clock_runs = false;          // the clock advances with real time (else it stands)
    int frame_timeout_ms = 3000;      // an incomplete frame is dropped after this much silence
    int erase_delay_ms = 0;           // pause between the two erase acknowledges
    int fault_sends = 1;              // spoiled sends of each block (FlakyBlockCrc, FlakyCutBlock)
    // Called from the emulator thread with one line per frame received and per reply.
    std::function<void(const QString &)> log;
};

class LoggerEmulator {
public:
    LoggerEmulator();
    explicit LoggerEmulator(const Options &options);
    ~LoggerEmulator(); // stops
    LoggerEmulator(const LoggerEmulator &) = delete;
    LoggerEmulator &operator=(const LoggerEmulator &) = delete;

    // Opens the pseudo-terminal and starts serving. False with a message on failure.
    bool start(QString *error = nullptr);
    void stop();
    bool running() const;
    QString port_name() const; // slave path, e.g. /dev/pts/7; empty before start()

    void set_fault(Fault f,
                   int fault_arg = 0); // also restarts the block count of DropLineAfterBlocks
    Fault fault() const;
    // Spoiled sends of each block for FlakyBlockCrc and FlakyCutBlock; also restarts the
    // count of sends.
    void set_fault_sends(int sends);
    void set_byte_rate(int bytes_per_second); // 0 = unlimited; 960 = a true 9600-baud line

    LoggerState state() const; // the clock as it reads now
    void set_state(const LoggerState &s);
    void set_block_count(int sensor, quint32 count);
    void set_omitted_chunks(QList<QByteArray> ids);

    QList<QByteArray> received_frames() const; // handshakes (7 bytes), command frames (n + 2)
    void clear_received_frames();

    QByteArray parameter_set() const; // the chunks the emulator would send now
    static QByteArray parameter_set_of(const LoggerState &s, const QList<QByteArray> &omitted);
    // Deterministic contents of 1-based block `block` of `sensor`: block length bytes;
    // byte 0 is the sensor, bytes 1..4 the block number, the rest a pseudo-random
    // sequence seeded by both. Empty for an unknown sensor.
    static QByteArray block_data(int sensor, quint32 block);

    int blocks_sent() const;   // complete block replies since start()
    bool line_dropped() const; // DropLineAfterBlocks has closed the line

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kalvor::sim
