/*
 * Simulates the logger's side of the serial protocol. Bytes arrive through receive() or feed() and
 * collect in a buffer. answer_next() cuts that buffer into 7-byte handshakes and into command
 * frames of the announced length plus a CRC, records each frame and turns it into LineActions
 * (notes, timed replies, a dropped line) for the line code to carry out. The state, the fault and
 * its argument sit in opt_ and are shared by every handler, so a fault set between frames changes
 * the very next reply. The parameter set and the block contents are built from the state alone, so
 * tests can compute the expected bytes with the static helpers.
 */
#include "sim/logger_model.h"

#include "bytes/crc16.h"
#include "proto/frames.h"

#include <algorithm>

namespace kalvor::sim {

namespace {

// Largest command payload a read or write handshake may announce. A larger length, or zero, gets a
// Malformed first acknowledge and no command is expected.
constexpr int kMaxPayload = 1024;

// Status byte carried in the last byte of every 8-byte acknowledge.
enum Status : quint8 {
    StatusOk = 0x00,
    StatusRefused = 0x01,
    StatusMalformed = 0x02,
    StatusBadCrc = 0x03,
    StatusBadPayload = 0x04,
    StatusNoSuchBlock = 0x05,
};

const MemoryArea kAreas[5] = {
    {1, 0x01, 2560, 0x0101, 16384, 32, 0x05},   {2, 0x02, 7031296, 0x0201, 16384, 32, 0x06},
    {3, 0x04, 14060032, 0x0401, 1536, 3, 0x07}, {4, 0x08, 14766592, 0x0801, 1024, 2, 0x08},
    {5, 0x10, 15237632, 0x1001, 1024, 2, 0x09},
};

// What the StreamingText fault sends over and over: a receiver that talks on its own.
const char kStreamedText[] =
    "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
// Pace of the streamed text in bytes per second, used by stream_due().
constexpr int kStreamBytesPerSecond = 960;
// Used when TrickleReadout or OversizedReplyHeader has no positive argument: the first-ack delay
// and the gap between trickled bytes.
constexpr int kTrickleDefaultMs = 1500;

// Three-byte chunk id: group, index, then a constant 0x01.
QByteArray id3(quint8 group, quint8 index) {
    QByteArray id;
    id.append(static_cast<char>(group));
    id.append(static_cast<char>(index));
    id.append(static_cast<char>(0x01));
    return id;
}

// A chunk on the wire is the 3-byte id, a one-byte length and the value. The length byte wraps
// above 255, which is why parameter_set_of trims values to 255 bytes first.
QByteArray chunk(const QByteArray &id, const QByteArray &value) {
    QByteArray c = id;
    c.append(static_cast<char>(value.size()));
    c.append(value);
    return c;
}

QByteArray u8v(quint8 v) {
    return QByteArray(1, static_cast<char>(v));
}

QByteArray u16v(quint16 v) {
    QByteArray b;
    append_u16_le(b, v);
    return b;
}

QByteArray u32v(quint32 v) {
    QByteArray b;
    append_u32_le(b, v);
    return b;
}

// Copies a fixed byte array from the state as a chunk value, byte for byte.
template <std::size_t N> QByteArray bytesv(const std::array<quint8, N> &a) {
    return QByteArray(reinterpret_cast<const char *>(a.data()), static_cast<int>(N));
}

// Fixes a description to exactly 8 bytes. "ABC" becomes ABC plus five zero bytes, and a 10-byte
// text keeps only its first 8.
QByteArray text8(const QByteArray &text) {
    QByteArray t = text.left(8);
    t.append(QByteArray(8 - t.size(), '\0'));
    return t;
}

// The counters in the order of their ids.
struct CounterField {
    // Chunk index within group 0x01.
    quint8 index;
    // Member pointer, so known_chunks() and counter_chunk_ids() share this one table of indices.
    quint8 LoggerState::*field;
};
const CounterField kCounters[14] = {
    {0x16, &LoggerState::iwrc}, {0x18, &LoggerState::porc},  {0x19, &LoggerState::wwrc},
    {0x1A, &LoggerState::brrc}, {0x1C, &LoggerState::srrc},  {0x1D, &LoggerState::ewrc},
    {0x1E, &LoggerState::eprc}, {0x26, &LoggerState::nmic},  {0x27, &LoggerState::hfic},
    {0x28, &LoggerState::mfic}, {0x29, &LoggerState::bfic},  {0x2A, &LoggerState::ufic},
    {0x2B, &LoggerState::svcc}, {0x2C, &LoggerState::psvic},
};

// Every known chunk of a state, in the logger's order.
QList<QPair<QByteArray, QByteArray>> known_chunks(const LoggerState &s) {
    // The order of these appends is the order of the chunks in the parameter set. Group 0x0F has
    // no entry for block_counts[2].
    QList<QPair<QByteArray, QByteArray>> c;
    c.append({id3(0x01, 0x01), u32v(s.production_number)});
    c.append({id3(0x01, 0x02), bytesv(s.production_date)});
    c.append({id3(0x01, 0x03), bytesv(s.pcb)});
    c.append({id3(0x01, 0x04), u32v(s.serial_number)});
    c.append({id3(0x01, 0x05), u32v(s.clock)});
    c.append({id3(0x01, 0x07), bytesv(s.bootloader)});
    c.append({id3(0x01, 0x08), bytesv(s.firmware)});
    c.append({id3(0x01, 0x09), u8v(s.voltage)});
    c.append({id3(0x01, 0x0A), u16v(s.temperature_raw)});
    c.append({id3(0x01, 0x0B), text8(s.firmware_description)});
    c.append({id3(0x01, 0x0C), text8(s.bootloader_description)});
    c.append({id3(0x01, 0x13), u8v(s.recording_state)});
    c.append({id3(0x01, 0x14), u32v(s.mem_sector_nr)});
    for (const CounterField &counter : kCounters) {
        c.append({id3(0x01, counter.index), u8v(s.*(counter.field))});
    }
    c.append({id3(0x01, 0x30), u16v(s.mem_sector_size)});
    c.append({id3(0x0F, 0x01), u8v(s.factory.device_mode)});
    c.append({id3(0x0F, 0x02), u8v(s.factory.acc_rate)});
    c.append({id3(0x0F, 0x03), u8v(s.factory.acc_range)});
    c.append({id3(0x0F, 0x04), u8v(s.factory.mag_rate)});
    c.append({id3(0x0F, 0x05), u32v(s.block_counts[0])});
    c.append({id3(0x0F, 0x06), u32v(s.block_counts[1])});
    c.append({id3(0x0F, 0x08), u32v(s.block_counts[3])});
    c.append({id3(0x0F, 0x09), u32v(s.block_counts[4])});
    c.append({id3(0x0F, 0x0A), u32v(s.factory_start_time)});
    c.append({id3(0x0F, 0x0B), u8v(s.factory.mag_resolution)});
    c.append({id3(0x8F, 0x01), u8v(s.user.device_mode)});
    c.append({id3(0x8F, 0x02), u8v(s.user.acc_rate)});
    c.append({id3(0x8F, 0x03), u8v(s.user.acc_range)});
    c.append({id3(0x8F, 0x04), u8v(s.user.mag_rate)});
    c.append({id3(0x8F, 0x0B), u8v(s.user.mag_resolution)});
    return c;
}

// Sort key for inserting extra chunks: group 0x01, then 0x0F, then 0x8F, and any other group last.
// An empty id also ranks last.
int group_rank(const QByteArray &id) {
    switch (id.isEmpty() ? 0 : static_cast<quint8>(id.at(0))) {
    case 0x01:
        return 0;
    case 0x0F:
        return 1;
    case 0x8F:
        return 2;
    default:
        return 3;
    }
}

// Any setting accepts 0xFF. Otherwise device_mode takes any value, acc_rate and mag_rate take
// 1..3, acc_range takes 0..3, and mag_resolution takes only 0x55 or 0xAA.
bool valid_user_value(quint8 index, quint8 v) {
    if (v == 0xFF) {
        return true;
    }
    switch (index) {
    case 0x01:
        return true;
    case 0x02:
    case 0x04:
        return v >= 1 && v <= 3;
    case 0x03:
        return v <= 3;
    case 0x0B:
        return v == 0x55 || v == 0xAA;
    default:
        return false;
    }
}

// Maps a user-settings index to its field, or null, which on_write treats as an unknown chunk.
quint8 *user_field(SensorSettings &s, quint8 index) {
    switch (index) {
    case 0x01:
        return &s.device_mode;
    case 0x02:
        return &s.acc_rate;
    case 0x03:
        return &s.acc_range;
    case 0x04:
        return &s.mag_rate;
    case 0x0B:
        return &s.mag_resolution;
    default:
        return nullptr;
    }
}

// 8-byte acknowledge: 0xAC, the opcode, the stage (1 or 2), three zero bytes, then the status in
// the last byte.
QByteArray ack(quint8 opcode, quint8 stage, quint8 status) {
    QByteArray a(8, '\0');
    a[0] = static_cast<char>(0xAC);
    a[1] = static_cast<char>(opcode);
    a[2] = static_cast<char>(stage);
    a[7] = static_cast<char>(status);
    return a;
}

// Header that comes before a read reply. The length goes little-endian into bytes 3..4, masked to
// 16 bits, so 300 gives 2C 01. It counts the data only, not the CRC that follows the data.
QByteArray reply_header(int length) {
    QByteArray h(8, '\0');
    h[0] = static_cast<char>(0xD1);
    h[1] = static_cast<char>(OpReadHandshake);
    h[2] = 0x02;
    h[3] = static_cast<char>(length & 0xFF);
    h[4] = static_cast<char>((length >> 8) & 0xFF);
    return h;
}

// Appends the CRC of the data, low byte first.
QByteArray with_crc(const QByteArray &data) {
    QByteArray b = data;
    append_u16_le(b, crc16(data));
    return b;
}

LineAction note(const QString &text) {
    LineAction a;
    a.kind = LineAction::Note;
    a.note = text;
    return a;
}

// Bytes as spaced upper-case hex for log notes: 0xab,0x01 gives "AB 01".
QString hex_upper(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

// Sensors are numbered 1..5 and map onto kAreas in that order. Any other number gives null.
const MemoryArea *memory_area(int sensor) {
    if (sensor < 1 || sensor > 5) {
        return nullptr;
    }
    return &kAreas[sensor - 1];
}

// Blocks are 1-based. Block n starts (n-1) blocks of sectors_per_block past the area's start. With
// 4 sectors per block, block 3 starts 8 sectors in. Returns 0 for an unknown sensor or block 0.
quint32 block_sector(int sensor, quint32 block) {
    const MemoryArea *a = memory_area(sensor);
    if (a == nullptr || block < 1) {
        return 0;
    }
    return a->start_sector + (block - 1) * static_cast<quint32>(a->sectors_per_block);
}

// Built from a default state only to get the ids, so it lists the same ids in the same order as
// every parameter set before extras and omissions.
QList<QByteArray> known_chunk_ids() {
    QList<QByteArray> ids;
    for (const auto &c : known_chunks(LoggerState())) {
        ids.append(c.first);
    }
    return ids;
}

QList<QByteArray> counter_chunk_ids() {
    QList<QByteArray> ids;
    for (const CounterField &counter : kCounters) {
        ids.append(id3(0x01, counter.index));
    }
    return ids;
}

// ---------------------------------------------------------------------------------

LoggerModel::LoggerModel(const Options &options, TimePoint now)
    : opt_(options), clock_set_at_(now), last_byte_(now), stream_start_(now) {}

// Bytes are refused once the line is dropped. The frame timeout counts from the last non-empty
// receive.
void LoggerModel::receive(const QByteArray &bytes, TimePoint now) {
    if (bytes.isEmpty() || dropped_) {
        return;
    }
    in_.append(bytes);
    last_byte_ = now;
}

// Handles at most one whole frame per call and returns false when no whole frame is buffered yet.
bool LoggerModel::answer_next(TimePoint now, QList<LineAction> *actions) {
    if (dropped_) {
        return false;
    }
    // A command frame is its payload plus a 2-byte CRC. Anything else is read as a handshake.
    const int need = expect_command_ ? cmd_length_ + 2 : kHandshakeSize;
    if (in_.size() < need) {
        return false;
    }
    const QByteArray f = in_.left(need);
    in_.remove(0, need);
    frames_.append(f);
    actions->append(note(QStringLiteral("<- %1").arg(hex_upper(f))));
    // Under these faults frames are still consumed and recorded, but nothing is answered.
    const bool silent = opt_.fault == Fault::Silent || opt_.fault == Fault::StreamingText;
    if (expect_command_) {
        expect_command_ = false;
        if (!silent) {
            on_command(f, now, actions);
        }
    } else if (silent) {
        // Keep the framing, so that the recorded frames still split right.
        const quint8 op = static_cast<quint8>(f.at(0));
        // Same checks as on_handshake, so a valid read or write handshake makes the next bytes
        // count as its command frame.
        const quint16 len = read_u16_le(f, 5);
        if ((op == OpReadHandshake || op == OpWriteHandshake) && len > 0 && len <= kMaxPayload) {
            expect_command_ = true;
            cmd_opcode_ = op;
            cmd_length_ = len;
        }
    } else {
        on_handshake(f, actions);
    }
    return true;
}

// Answers every whole frame in the buffer at once. A trailing partial frame stays in the buffer
// for later bytes or for expire().
QList<LineAction> LoggerModel::feed(const QByteArray &bytes, TimePoint now) {
    receive(bytes, now);
    QList<LineAction> actions;
    while (answer_next(now, &actions)) {
    }
    return actions;
}

// Milliseconds until expire() would discard the partial frame, or -1 when nothing is buffered. The
// +1 covers the truncation of duration_cast, so a caller that waits this long finds the timeout
// fully past.
int LoggerModel::ms_to_expiry(TimePoint now) const {
    if (in_.isEmpty()) {
        return -1;
    }
    const auto left = last_byte_ + std::chrono::milliseconds(opt_.frame_timeout_ms) - now;
    return static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1));
}

// The partial bytes are still recorded as a frame. expect_command_ is cleared so that the next
// bytes start a fresh handshake.
QList<LineAction> LoggerModel::expire(TimePoint now) {
    QList<LineAction> actions;
    if (in_.isEmpty() || now - last_byte_ < std::chrono::milliseconds(opt_.frame_timeout_ms)) {
        return actions;
    }
    frames_.append(in_);
    actions.append(note(QStringLiteral("<- %1 (incomplete frame dropped)").arg(hex_upper(in_))));
    in_.clear();
    expect_command_ = false;
    return actions;
}

// Returns the streamed text owed since streaming began, wrapping around the text. At 0 ms one byte
// is due, and at 1000 ms 961 bytes are due in total. Any other fault resets the count, so the next
// StreamingText starts its clock afresh.
QByteArray LoggerModel::stream_due(TimePoint now) {
    if (opt_.fault != Fault::StreamingText) {
        stream_sent_ = 0;
        return QByteArray();
    }
    if (stream_sent_ == 0) {
        stream_start_ = now;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - stream_start_).count();
    const qint64 due = 1 + elapsed * kStreamBytesPerSecond / 1000;
    const int text_size = static_cast<int>(sizeof kStreamedText - 1);
    QByteArray out;
    while (stream_sent_ < due) {
        const int at = static_cast<int>(stream_sent_ % text_size);
        // Each piece stops at the end of the text, so the loop wraps back to its start.
        const int piece = static_cast<int>(std::min<qint64>(due - stream_sent_, text_size - at));
        out.append(kStreamedText + at, piece);
        stream_sent_ += piece;
    }
    return out;
}

// Clears the line-level state for a new session. Recorded frames and the per-block spoiled-send
// counts stay as they are.
void LoggerModel::restart() {
    in_.clear();
    expect_command_ = false;
    dropped_ = false;
    blocks_sent_ = 0;
    fault_blocks_ = 0;
}

// Resets the DropLineAfterBlocks count and the Flaky send counts, so a new fault starts from zero.
void LoggerModel::set_fault(Fault f, int fault_arg) {
    opt_.fault = f;
    opt_.fault_arg = fault_arg;
    fault_blocks_ = 0;
    spoiled_sends_.clear();
}

void LoggerModel::set_fault_sends(int sends) {
    opt_.fault_sends = sends;
    spoiled_sends_.clear();
}

void LoggerModel::set_byte_rate(int bytes_per_second) {
    // Negative rates are stored as 0.
    opt_.byte_rate = std::max(0, bytes_per_second);
}

void LoggerModel::set_log(std::function<void(const QString &)> log) {
    opt_.log = std::move(log);
}

void LoggerModel::set_omitted_chunks(QList<QByteArray> ids) {
    opt_.omitted_chunks = std::move(ids);
}

// The clock advances by whole elapsed seconds since the last set_state() or written clock, and
// only when clock_runs is set.
LoggerState LoggerModel::state(TimePoint now) const {
    LoggerState s = opt_.state;
    if (opt_.clock_runs) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(now - clock_set_at_).count();
        s.clock = opt_.state.clock + static_cast<quint32>(elapsed);
    }
    return s;
}

void LoggerModel::set_state(const LoggerState &s, TimePoint now) {
    opt_.state = s;
    clock_set_at_ = now;
}

void LoggerModel::set_block_count(int sensor, quint32 count) {
    if (sensor < 1 || sensor > 5) {
        return;
    }
    // Sensor n is stored at index n-1. Sensors outside 1..5 are ignored.
    opt_.state.block_counts[static_cast<size_t>(sensor - 1)] = count;
}

void LoggerModel::set_descriptions(const QByteArray &firmware, const QByteArray &bootloader) {
    opt_.state.firmware_description = firmware;
    opt_.state.bootloader_description = bootloader;
}

QByteArray LoggerModel::parameter_set(TimePoint now) const {
    return parameter_set_of(state(now), opt_.omitted_chunks);
}

// What the logger says goes through here; a silent logger says nothing.
void LoggerModel::reply(QList<LineAction> *actions, const QByteArray &bytes, int delay_ms,
                        int rate) const {
    // Every answer goes through here, so Silent suppresses all of them, and an empty reply adds no
    // action.
    if (opt_.fault == Fault::Silent || bytes.isEmpty()) {
        return;
    }
    LineAction a;
    a.bytes = bytes;
    a.delay_ms = delay_ms;
    a.rate = rate;
    actions->append(a);
}

// Bytes one at a time, `gap_ms` before each, as a line that only trickles.
void LoggerModel::trickle(QList<LineAction> *actions, const QByteArray &bytes, int gap_ms) const {
    // Unlike reply(), this does not check for Silent.
    LineAction a;
    a.bytes = bytes;
    a.gap_ms = gap_ms;
    actions->append(a);
}

// Handshake layout: the opcode in byte 0, a 32-bit field in bytes 1..4 and a 16-bit field in bytes
// 5..6, both little-endian.
void LoggerModel::on_handshake(const QByteArray &f, QList<LineAction> *actions) {
    const quint8 op = static_cast<quint8>(f.at(0));
    const quint32 a32 = read_u32_le(f, 1);
    const quint16 a16 = read_u16_le(f, 5);
    const Fault fault_now = opt_.fault;
    const int arg = opt_.fault_arg;
    // FirstAckFails turns every first acknowledge into Refused.
    const quint8 first_status = fault_now == Fault::FirstAckFails ? StatusRefused : StatusOk;

    switch (op) {
    case OpReadHandshake:
    case OpWriteHandshake: {
        if (a16 == 0 || a16 > kMaxPayload) {
            reply(actions, ack(op, 1, StatusMalformed));
            return;
        }
        expect_command_ = true;
        cmd_opcode_ = op;
        cmd_length_ = a16;
        // A nonzero 32-bit field still gets the command expected and read, but the command is then
        // answered Malformed.
        cmd_malformed_ = a32 != 0;
        // Remembered for on_write, which answers a refused write with Refused at its second stage.
        // Reads do not look at this flag.
        cmd_refused_ = first_status != StatusOk;
        // TrickleReadout delays only the first acknowledge of a read, by the fault argument or the
        // default.
        const int delay = fault_now == Fault::TrickleReadout && op == OpReadHandshake
                              ? (arg > 0 ? arg : kTrickleDefaultMs)
                              : 0;
        reply(actions, ack(op, 1, cmd_malformed_ ? quint8(StatusMalformed) : first_status), delay);
        return;
    }
    case OpBlockReadHandshake:
        on_block_read(a32, a16, first_status, actions);
        return;
    case OpEraseHandshake:
        on_erase(f, first_status, actions);
        return;
    default:
        reply(actions, ack(op, 1, StatusMalformed));
        return;
    }
}

void LoggerModel::on_command(const QByteArray &f, TimePoint now, QList<LineAction> *actions) {
    // The payload is the first cmd_length_ bytes, followed by its CRC, low byte first.
    const QByteArray payload = f.left(cmd_length_);
    const quint16 crc = read_u16_le(f, cmd_length_);
    // The CRC is checked before the malformed flag, so a bad CRC is reported first.
    if (crc != crc16(payload)) {
        reply(actions, ack(cmd_opcode_, 2, StatusBadCrc));
        return;
    }
    if (cmd_malformed_) {
        reply(actions, ack(cmd_opcode_, 2, StatusMalformed));
        return;
    }
    if (cmd_opcode_ == OpReadHandshake) {
        on_read_request(payload, now, actions);
    } else {
        on_write(payload, now, actions);
    }
}

// Factory indices 0x05..0x09 return block_counts[0..4], so 0x07 gives block_counts[2]. Any index
// not listed gives false.
bool LoggerModel::factory_value(quint8 index, quint32 *value) const {
    const LoggerState &s = opt_.state;
    switch (index) {
    case 0x01:
        *value = s.factory.device_mode;
        return true;
    case 0x02:
        *value = s.factory.acc_rate;
        return true;
    case 0x03:
        *value = s.factory.acc_range;
        return true;
    case 0x04:
        *value = s.factory.mag_rate;
        return true;
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
        *value = s.block_counts[static_cast<size_t>(index - 0x05)];
        return true;
    case 0x0A:
        *value = s.factory_start_time;
        return true;
    case 0x0B:
        *value = s.factory.mag_resolution;
        return true;
    default:
        return false;
    }
}

void LoggerModel::on_read_request(const QByteArray &payload, TimePoint now,
                                  QList<LineAction> *actions) {
    const Fault fault_now = opt_.fault;
    const int arg = opt_.fault_arg;
    // The parameter-set read. Each fault below changes this one reply and returns.
    if (payload == parameter_read_payload()) {
        if (fault_now == Fault::NoReplyHeader) {
            return;
        }
        const QByteArray set = parameter_set(now);
        const QByteArray header = reply_header(set.size());
        if (fault_now == Fault::ShortReplyHeader) {
            // Only the first arg bytes of the header are sent, clamped to 1..7, with 3 by default.
            // An argument of 10 sends 7 bytes.
            reply(actions, header.left(std::clamp(arg > 0 ? arg : 3, 1, 7)));
            return;
        }
        if (fault_now == Fault::ShortParameterSet) {
            const int cut = arg > 0 ? arg : 10;
            // The header still announces the full size, but the last arg bytes (10 by default) are
            // missing, and so is the CRC.
            reply(actions, header + set.left(std::max(0, int(set.size()) - cut)));
            return;
        }
        if (fault_now == Fault::TrickleReadout) {
            const int gap = arg > 0 ? arg : kTrickleDefaultMs;
            reply(actions, header, gap);
            // After the header, the set and its CRC go one byte at a time, with the gap before
            // each byte.
            trickle(actions, with_crc(set), gap);
            return;
        }
        if (fault_now == Fault::OversizedReplyHeader) {
            // The header claims arg bytes, or 0xFFFF without an argument, no matter how large the
            // set is. The real set then trickles.
            reply(actions,
                  reply_header(static_cast<quint16>(arg > 0 ? std::min(arg, 0xFFFF) : 0xFFFF)));
            trickle(actions, with_crc(set), kTrickleDefaultMs);
            return;
        }
        if (fault_now == Fault::BadParameterSetCrc) {
            QByteArray bad = with_crc(set);
            // The last byte is the high byte of the CRC. XOR with 0x5A changes it while the set
            // stays intact.
            bad[bad.size() - 1] = static_cast<char>(bad.at(bad.size() - 1) ^ 0x5A);
            reply(actions, header + bad);
            return;
        }
        reply(actions, header + with_crc(set));
        return;
    }
    quint32 value = 0;
    // A factory read is exactly two bytes, 0x0F and the index. The value always comes back as a
    // 4-byte chunk, even for one-byte settings.
    if (payload.size() == 2 && static_cast<quint8>(payload.at(0)) == 0x0F &&
        factory_value(static_cast<quint8>(payload.at(1)), &value)) {
        if (fault_now == Fault::SilentBlockCount) {
            return;
        }
        const QByteArray c = chunk(id3(0x0F, static_cast<quint8>(payload.at(1))), u32v(value));
        reply(actions, reply_header(c.size()) + with_crc(c));
        return;
    }
    reply(actions, ack(OpReadHandshake, 2, StatusBadPayload));
}

void LoggerModel::on_write(const QByteArray &payload, TimePoint now, QList<LineAction> *actions) {
    LoggerState next = state(now);
    bool clock_written = false;
    bool ok = true;
    int pos = 0;
    // Parses chunks (group, index, length, value) into a copy of the state. Any bad chunk rejects
    // the whole write, and nothing is applied. When an item is repeated, the later one wins.
    while (ok && pos < payload.size()) {
        // A trailing 1 or 2 bytes cannot hold a chunk id and length, so they make the payload bad.
        if (payload.size() - pos < 3) {
            ok = false;
            break;
        }
        const quint8 group = static_cast<quint8>(payload.at(pos));
        const quint8 index = static_cast<quint8>(payload.at(pos + 1));
        const int len = static_cast<quint8>(payload.at(pos + 2));
        if (pos + 3 + len > payload.size()) {
            ok = false;
            break;
        }
        const QByteArray value = payload.mid(pos + 3, len);
        pos += 3 + len;
        // Only three kinds of item are writable: one-byte user settings with valid values,
        // recording_state of 0 or 1, and the 4-byte clock.
        if (group == 0x8F && len == 1 && user_field(next.user, index) != nullptr &&
            valid_user_value(index, static_cast<quint8>(value.at(0)))) {
            *user_field(next.user, index) = static_cast<quint8>(value.at(0));
        } else if (group == 0x01 && index == 0x13 && len == 1 &&
                   static_cast<quint8>(value.at(0)) <= 1) {
            next.recording_state = static_cast<quint8>(value.at(0));
        } else if (group == 0x01 && index == 0x05 && len == 4) {
            next.clock = read_u32_le(value, 0);
            clock_written = true;
        } else {
            ok = false;
        }
    }
    if (!ok) {
        reply(actions, ack(OpWriteHandshake, 2, StatusBadPayload));
        return;
    }
    // Checked after parsing, so a bad payload is reported as BadPayload even when the write would
    // be refused.
    if (cmd_refused_ || opt_.fault == Fault::SecondAckFails) {
        reply(actions, ack(OpWriteHandshake, 2, StatusRefused));
        return;
    }
    // Only the written items change; the rest stays as the caller may have set it.
    LoggerState &s = opt_.state;
    s.user = next.user;
    s.recording_state = next.recording_state;
    if (clock_written) {
        s.clock = next.clock;
        // A written clock restarts the running clock from now.
        clock_set_at_ = now;
    }
    // The write has already been applied, and only the acknowledge is cut, to arg bytes clamped to
    // 1..7 (5 by default).
    if (opt_.fault == Fault::ShortCommandAck) {
        const int arg = opt_.fault_arg;
        reply(actions,
              ack(OpWriteHandshake, 2, StatusOk).left(std::clamp(arg > 0 ? arg : 5, 1, 7)));
        return;
    }
    reply(actions, ack(OpWriteHandshake, 2, StatusOk));
}

void LoggerModel::on_block_read(quint32 sector, quint16 data_type, quint8 first_status,
                                QList<LineAction> *actions) {
    const Fault fault_now = opt_.fault;
    const int arg = opt_.fault_arg;
    const MemoryArea *area = nullptr;
    // The area is found by data type. If several areas matched, the last one would be used.
    for (const MemoryArea &a : kAreas) {
        if (a.data_type == data_type) {
            area = &a;
        }
    }
    quint32 block = 0;
    quint32 count = 0;
    // The sector must lie on a block boundary of the area. Its 1-based block number must not
    // exceed that sensor's block count, otherwise the answer is NoSuchBlock.
    if (area != nullptr && sector >= area->start_sector &&
        (sector - area->start_sector) % static_cast<quint32>(area->sectors_per_block) == 0) {
        block = (sector - area->start_sector) / static_cast<quint32>(area->sectors_per_block) + 1;
        count = opt_.state.block_counts[static_cast<size_t>(area->sensor - 1)];
    }
    if (block == 0 || block > count) {
        reply(actions, ack(OpBlockReadHandshake, 1, StatusNoSuchBlock));
        return;
    }
    // A request made after the count has already been reached drops the line without any reply.
    // With an argument of 0 this happens on the first valid request.
    if (fault_now == Fault::DropLineAfterBlocks && fault_blocks_ >= arg) {
        drop_line(actions);
        return;
    }
    // The block that the fault hits. Without a positive argument it is block 1.
    const int target = arg > 0 ? arg : 1;
    bool spoiled = false;
    if ((fault_now == Fault::FlakyBlockCrc || fault_now == Fault::FlakyCutBlock) &&
        block % static_cast<quint32>(target) == 0) {
        // Counts per sensor and block, keyed as sensor << 32 | block. Every multiple of the target
        // block is spoiled on its first fault_sends sends, then sent correctly.
        int &sends = spoiled_sends_[(quint64(area->sensor) << 32) | block];
        if (sends < opt_.fault_sends) {
            ++sends;
            spoiled = true;
        }
    }
    const bool this_block = block == static_cast<quint32>(target);
    const int rate = fault_now == Fault::SlowBlock && this_block ? kSlowBlockRate : -1;
    const QByteArray data = block_data(area->sensor, block);
    quint16 crc = crc16(data);
    if ((fault_now == Fault::BadBlockCrc && this_block) ||
        (fault_now == Fault::FlakyBlockCrc && spoiled)) {
        // Inverting every bit makes the CRC sure to mismatch.
        crc ^= 0xFFFF;
    }
    // Reply layout: the first acknowledge, then 0xB1, the opcode, the sector, the data type and
    // the block length, then the data and its CRC, then a trailer of 0xE1, the opcode, the block
    // number and two zero bytes.
    QByteArray out = ack(OpBlockReadHandshake, 1, first_status);
    out.append(static_cast<char>(0xB1));
    out.append(static_cast<char>(OpBlockReadHandshake));
    append_u32_le(out, sector);
    append_u16_le(out, data_type);
    append_u16_le(out, static_cast<quint16>(area->block_length));
    if ((fault_now == Fault::CutBlock && this_block) ||
        (fault_now == Fault::FlakyCutBlock && spoiled)) {
        // A cut reply carries half the data, no CRC and no trailer, and it is not counted in
        // blocks_sent_ or the drop count.
        reply(actions, out + data.left(data.size() / 2));
        return;
    }
    out.append(data);
    append_u16_le(out, crc);
    out.append(static_cast<char>(0xE1));
    out.append(static_cast<char>(OpBlockReadHandshake));
    append_u32_le(out, block);
    out.append(2, '\0');
    // Counted before the reply goes out, so that a caller that has the whole reply sees it.
    ++blocks_sent_;
    ++fault_blocks_;
    // With an argument of 2, the second whole block reply is sent and then the line is dropped.
    const bool drop = fault_now == Fault::DropLineAfterBlocks && fault_blocks_ >= arg;
    reply(actions, out, 0, rate);
    if (fault_now == Fault::RepeatedBlockReply && this_block) {
        // The same whole reply is sent a second time, with no extra count.
        reply(actions, out);
    }
    if (drop) {
        drop_line(actions);
    }
}

void LoggerModel::drop_line(QList<LineAction> *actions) {
    LineAction a;
    a.kind = LineAction::DropLine;
    actions->append(a);
    // From here receive() and answer_next() ignore everything until restart().
    dropped_ = true;
    in_.clear();
    expect_command_ = false;
}

void LoggerModel::on_erase(const QByteArray &f, quint8 first_status, QList<LineAction> *actions) {
    // An erase handshake must hold 0x01 in byte 1 and zeros in bytes 2 and 4..6. Byte 3 is the
    // mask of areas to clear.
    if (f.at(1) != 0x01 || f.at(2) != 0x00 || f.at(4) != 0x00 || f.at(5) != 0x00 ||
        f.at(6) != 0x00) {
        reply(actions, ack(OpEraseHandshake, 1, StatusMalformed));
        return;
    }
    const quint8 mask = static_cast<quint8>(f.at(3));
    reply(actions, ack(OpEraseHandshake, 1, first_status));
    const quint8 second_status =
        first_status != StatusOk || opt_.fault == Fault::SecondAckFails ? StatusRefused : StatusOk;
    // The erase is done only when both acknowledges succeed. It zeroes the block count of each
    // area whose sensor bit is set in the mask.
    if (second_status == StatusOk) {
        for (const MemoryArea &a : kAreas) {
            if (mask & a.sensor_bit) {
                opt_.state.block_counts[static_cast<size_t>(a.sensor - 1)] = 0;
            }
        }
    }
    // The logger erases between its two acknowledges.
    reply(actions, ack(OpEraseHandshake, 2, second_status), opt_.erase_delay_ms);
}

// Static, so tests can build the expected set from any state without a model.
QByteArray LoggerModel::parameter_set_of(const LoggerState &s, const QList<QByteArray> &omitted) {
    QList<QPair<QByteArray, QByteArray>> chunks = known_chunks(s);
    // Unknown chunks go among the known ones of their group, by index.
    for (const auto &extra : s.extra_chunks) {
        // An extra chunk goes before the first chunk of a higher group rank, or of the same rank
        // with greater index bytes (compared as bytes). If no such chunk exists, it goes at the
        // end. Earlier extras take part in the comparison too.
        int at = chunks.size();
        for (int i = 0; i < chunks.size(); ++i) {
            const QByteArray &id = chunks.at(i).first;
            const int a = group_rank(extra.first);
            const int b = group_rank(id);
            if (a < b || (a == b && extra.first.mid(1) < id.mid(1))) {
                at = i;
                break;
            }
        }
        chunks.insert(at, extra);
    }
    QByteArray set;
    for (const auto &c : chunks) {
        // Omission is by exact 3-byte id and applies to extra chunks as well.
        if (!omitted.contains(c.first)) {
            set.append(chunk(c.first, c.second.left(255)));
        }
    }
    return set;
}

// The same sensor and block always give the same bytes, so a reader's output can be checked
// against this function. Byte 0 is the sensor, bytes 1..4 are the block number little-endian, and
// the rest come from the generator below. An unknown sensor gives empty data.
QByteArray LoggerModel::block_data(int sensor, quint32 block) {
    const MemoryArea *a = memory_area(sensor);
    if (a == nullptr) {
        return QByteArray();
    }
    QByteArray data(a->block_length, '\0');
    data[0] = static_cast<char>(sensor);
    for (int i = 0; i < 4; ++i) {
        data[1 + i] = static_cast<char>((block >> (8 * i)) & 0xFF);
    }
    // xorshift32, seeded by sensor and block number (never zero).
    quint32 x = (static_cast<quint32>(sensor) << 24) ^ (block * 2654435761u) ^ 0x5EED1234u;
    // An xorshift generator seeded with zero would stay at zero forever.
    if (x == 0) {
        x = 1;
    }
    for (int i = 5; i < data.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Each byte is the top 8 bits of the generator state.
        data[i] = static_cast<char>(x >> 24);
    }
    return data;
}

} // namespace kalvor::sim
