#pragma once

// The logger model: what the Kalvor Drevis logger answers to the bytes it receives, as pure
// code. Bytes go in with the time they arrive, and what the logger does on its line comes
// out as a list of actions (bytes with their pauses and pace, log notes, the line dropped);
// nothing here waits or touches a port. The pseudo-terminal transport (logger_emulator.h)
// carries these out on a real line, and a test can drive the model directly.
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
// so the model falls back into step with a tool that gave up half way.

#include "sim/faults.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <array>
#include <chrono>
#include <functional>

namespace kalvor::sim {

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
    // Called from the emulator thread with one line per frame received and per reply (the
    // transport calls it; the model hands its lines over as notes).
    std::function<void(const QString &)> log;
};

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// One thing the logger does on its line; a list of them is carried out in order.
struct LineAction {
    enum Kind {
        Send,     // `bytes` go out
        Note,     // `note` goes to the log
        DropLine, // the line is closed once the tool has taken what was sent
    };
    Kind kind = Send;
    QByteArray bytes;
    QString note;
    int delay_ms = 0; // Send: silence before the first byte
    int rate = -1;    // Send: bytes per second, -1 the line's rate (Options::byte_rate)
    int gap_ms = 0;   // Send: a trickle, one byte at a time with this pause before each
};

class LoggerModel {
public:
    LoggerModel(const Options &options, TimePoint now);

    // Bytes from the tool, arrived at `now`.
    void receive(const QByteArray &bytes, TimePoint now);
    // Takes the next complete frame that waits and appends what the logger does about it.
    // False when no complete frame waits, or after the line was dropped.
    bool answer_next(TimePoint now, QList<LineAction> *actions);
    // receive() and every answer that follows, at once.
    QList<LineAction> feed(const QByteArray &bytes, TimePoint now);

    // Milliseconds until an incomplete frame expires (at least 0); -1 when none waits.
    int ms_to_expiry(TimePoint now) const;
    // A frame left incomplete for frame_timeout_ms by `now` is recorded and dropped.
    QList<LineAction> expire(TimePoint now);
    // StreamingText: the text due by `now` and not yet handed out (nothing for any other fault).
    QByteArray stream_due(TimePoint now);

    // A new line: no input waits, the count of blocks sent and the dropped line start over.
    void restart();
    bool dropped() const { return dropped_; }

    const Options &options() const { return opt_; }
    void set_fault(Fault f, int fault_arg); // also restarts the count of DropLineAfterBlocks
    void set_fault_sends(int sends);        // also restarts the count of spoiled sends
    void set_byte_rate(int bytes_per_second);
    void set_log(std::function<void(const QString &)> log);
    void set_omitted_chunks(QList<QByteArray> ids);

    LoggerState state(TimePoint now) const; // the clock as it reads at `now`
    void set_state(const LoggerState &s, TimePoint now);
    void set_block_count(int sensor, quint32 count);
    // The firmware's and the bootloader's description texts (8 bytes each on the line,
    // filled with zero bytes): any bytes, a line feed or C1 controls included.
    void set_descriptions(const QByteArray &firmware, const QByteArray &bootloader);

    const QList<QByteArray> &received_frames() const { return frames_; }
    void clear_received_frames() { frames_.clear(); }
    QByteArray parameter_set(TimePoint now) const;
    int blocks_sent() const { return blocks_sent_; }

    static QByteArray parameter_set_of(const LoggerState &s, const QList<QByteArray> &omitted);
    // Deterministic contents of 1-based block `block` of `sensor`: block length bytes;
    // byte 0 is the sensor, bytes 1..4 the block number, the rest a pseudo-random
    // sequence seeded by both. Empty for an unknown sensor.
    static QByteArray block_data(int sensor, quint32 block);

private:
    void reply(QList<LineAction> *actions, const QByteArray &bytes, int delay_ms = 0,
               int rate = -1) const;
    void on_handshake(const QByteArray &f, QList<LineAction> *actions);
    void trickle(QList<LineAction> *actions, const QByteArray &bytes, int gap_ms) const;
    void drop_line(QList<LineAction> *actions);
    void on_command(const QByteArray &f, TimePoint now, QList<LineAction> *actions);
    void on_read_request(const QByteArray &payload, TimePoint now, QList<LineAction> *actions);
    void on_write(const QByteArray &payload, TimePoint now, QList<LineAction> *actions);
    void on_block_read(quint32 sector, quint16 data_type, quint8 first_status,
                       QList<LineAction> *actions);
    void on_erase(const QByteArray &f, quint8 first_status, QList<LineAction> *actions);
    bool factory_value(quint8 index, quint32 *value) const;

    Options opt_;
    TimePoint clock_set_at_;
    QList<QByteArray> frames_;
    int blocks_sent_ = 0;
    int fault_blocks_ = 0;              // complete blocks since the fault was set
    QHash<quint64, int> spoiled_sends_; // (sensor, block) -> sends spoiled by a flaky fault
    bool dropped_ = false;

    QByteArray in_;
    bool expect_command_ = false;
    quint8 cmd_opcode_ = 0;
    int cmd_length_ = 0;
    bool cmd_malformed_ = false;
    bool cmd_refused_ = false;
    TimePoint last_byte_;
    qint64 stream_sent_ = 0; // StreamingText: bytes handed out since the stream began
    TimePoint stream_start_;
};

} // namespace kalvor::sim
