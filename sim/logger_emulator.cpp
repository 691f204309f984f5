/*
 * Emulates the logger on a pseudo-terminal so the tool can be driven against it. start opens a pty
 * pair, sets the slave side raw at 9600 baud and runs a thread that reads the master side. The
 * thread cuts incoming bytes into 7-byte handshakes and, after a read or write handshake, into a
 * command frame of the announced length plus CRC. It answers each frame as the logger would:
 * parameter set, block counts, block replies, writes of user settings, recording and clock, and
 * erases. The caller's thread changes state, fault and byte rate under the Impl mutex, and the
 * emulator thread reads them at each frame. stop wakes the thread through a pipe and joins it.
 */
#include "sim/logger_emulator.h"

#include "bytes/crc16.h"
#include "link/frames.h"

#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace kalvor::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Largest payload a read or write handshake may announce. Zero or anything above this gets a
// StatusMalformed acknowledge, and no command is then expected.
constexpr int kMaxPayload = 1024;

// Status byte carried in the last byte of an acknowledge (see ack).
enum Status : quint8 {
    StatusOk = 0x00,
    StatusRefused = 0x01,
    StatusMalformed = 0x02,
    StatusBadCrc = 0x03,
    StatusBadPayload = 0x04,
    StatusNoSuchBlock = 0x05,
};

// One memory area per sensor, indexed by sensor number minus one in memory_area. on_block_read
// finds an area by its data type instead and turns a sector back into a block number.
const MemoryArea kAreas[5] = {
    {1, 0x01, 2560, 0x0101, 16384, 32, 0x05},   {2, 0x02, 7031296, 0x0201, 16384, 32, 0x06},
    {3, 0x04, 14060032, 0x0401, 1536, 3, 0x07}, {4, 0x08, 14766592, 0x0801, 1024, 2, 0x08},
    {5, 0x10, 15237632, 0x1001, 1024, 2, 0x09},
};

// Fault names as fault_name, fault_from_name and all_faults below take them; all_faults returns
// them in this order.
const struct {
    Fault fault;
    const char *name;
} kFaultNames[] = {
    {Fault::None, "none"},
    {Fault::Silent, "silent"},
    {Fault::NoReplyHeader, "no-reply-header"},
    {Fault::ShortReplyHeader, "short-reply-header"},
    {Fault::ShortParameterSet, "short-parameter-set"},
    {Fault::FirstAckFails, "first-ack-fails"},
    {Fault::SecondAckFails, "second-ack-fails"},
    {Fault::BadBlockCrc, "bad-block-crc"},
    {Fault::CutBlock, "cut-block"},
    {Fault::SilentBlockCount, "silent-block-count"},
    {Fault::DropLineAfterBlocks, "drop-line-after-blocks"},
    {Fault::BadParameterSetCrc, "bad-parameter-set-crc"},
    {Fault::TrickleReadout, "trickle-readout"},
    {Fault::OversizedReplyHeader, "oversized-reply-header"},
    {Fault::StreamingText, "streaming-text"},
    {Fault::ShortCommandAck, "short-command-ack"},
    {Fault::FlakyBlockCrc, "flaky-block-crc"},
    {Fault::FlakyCutBlock, "flaky-cut-block"},
    {Fault::RepeatedBlockReply, "repeated-block-reply"},
    {Fault::SlowBlock, "slow-block"},
};

// What the StreamingText fault sends over and over: a receiver that talks on its own.
const char kStreamedText[] =
    "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
// StreamingText's pace: stream_text keeps the bytes sent at 1 + elapsed ms × 960 / 1000.
constexpr int kStreamBytesPerSecond = 960;
// Gap used by TrickleReadout when fault_arg is 0, and the fixed gap of OversizedReplyHeader's
// trickle.
constexpr int kTrickleDefaultMs = 1500;

// Three-byte chunk ID made of group, index and a constant third byte; every chunk this emulator
// builds uses one.
QByteArray id3(quint8 group, quint8 index) {
    QByteArray id;
    id.append(static_cast<char>(group));
    id.append(static_cast<char>(index));
    id.append(static_cast<char>(0x01));
    return id;
}

// A chunk is its ID, a one-byte length and the value. The value must stay within 255 bytes, which
// parameter_set_of enforces by cutting it.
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

template <std::size_t N> QByteArray bytesv(const std::array<quint8, N> &a) {
    return QByteArray(reinterpret_cast<const char *>(a.data()), static_cast<int>(N));
}

// Fixed 8-byte text field: cut to 8 bytes or padded with zero bytes, so "abc" becomes abc followed
// by five zeros.
QByteArray text8(const QByteArray &text) {
    QByteArray t = text.left(8);
    t.append(QByteArray(8 - t.size(), '\0'));
    return t;
}

// The counters in the order of their ids.
struct CounterField {
    quint8 index;
    quint8 LoggerState::*field;
};
// Member pointers let known_chunks emit all 14 counters in one loop, and let counter_chunk_ids
// list their IDs in the same order.
const CounterField kCounters[14] = {
    {0x16, &LoggerState::iwrc}, {0x18, &LoggerState::porc},  {0x19, &LoggerState::wwrc},
    {0x1A, &LoggerState::brrc}, {0x1C, &LoggerState::srrc},  {0x1D, &LoggerState::ewrc},
    {0x1E, &LoggerState::eprc}, {0x26, &LoggerState::nmic},  {0x27, &LoggerState::hfic},
    {0x28, &LoggerState::mfic}, {0x29, &LoggerState::bfic},  {0x2A, &LoggerState::ufic},
    {0x2B, &LoggerState::svcc}, {0x2C, &LoggerState::psvic},
};

// Every known chunk of a state, in the logger's order.
QList<QPair<QByteArray, QByteArray>> known_chunks(const LoggerState &s) {
    // Built fresh from the state on each call, so values such as the running clock are current.
    // The set carries no chunk for block_counts[2]; only a single factory read of index 0x07
    // answers it.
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

// Order of chunk groups in the set: 0x01, then 0x0F, then 0x8F, then any other group last.
// parameter_set_of uses this to place extra chunks.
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

// Decides whether a written user value is accepted for its index. 0xFF passes for any index, but
// user_field still rejects unknown indexes. Mode 0x01 takes any value, rates 0x02 and 0x04 take 1
// to 3, range 0x03 takes 0 to 3, and 0x0B takes only 0x55 or 0xAA.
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

// Maps a user-parameter index to its byte in the settings, or returns nullptr for an index
// on_write does not accept.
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

// Acknowledge of 8 bytes: 0xAC, the handshake's opcode, then the stage (1 for the handshake, 2 for
// the command or the erase's second answer), then zeros, with the status in the last byte.
QByteArray ack(quint8 opcode, quint8 stage, quint8 status) {
    QByteArray a(8, '\0');
    a[0] = static_cast<char>(0xAC);
    a[1] = static_cast<char>(opcode);
    a[2] = static_cast<char>(stage);
    a[7] = static_cast<char>(status);
    return a;
}

// Reply header of 8 bytes that announces `length` payload bytes, low byte first; bits above 0xFFFF
// are lost.
QByteArray reply_header(int length) {
    QByteArray h(8, '\0');
    h[0] = static_cast<char>(0xD1);
    h[1] = static_cast<char>(OpReadHandshake);
    h[2] = 0x02;
    h[3] = static_cast<char>(length & 0xFF);
    h[4] = static_cast<char>((length >> 8) & 0xFF);
    return h;
}

// Appends the CRC-16 of the data, low byte first, as after a parameter set, a chunk reply or a
// block.
QByteArray with_crc(const QByteArray &data) {
    QByteArray b = data;
    append_u16_le(b, crc16(data));
    return b;
}

} // namespace

// Linear search of kFaultNames; a fault that is not in the table gives an empty string.
QString fault_name(Fault fault) {
    for (const auto &f : kFaultNames) {
        if (f.fault == fault) {
            return QString::fromLatin1(f.name);
        }
    }
    return QString();
}

// Sets *fault only on a match and leaves it untouched otherwise; names compare case-sensitively.
bool fault_from_name(const QString &name, Fault *fault) {
    for (const auto &f : kFaultNames) {
        if (name == QLatin1String(f.name)) {
            *fault = f.fault;
            return true;
        }
    }
    return false;
}

QList<Fault> all_faults() {
    QList<Fault> list;
    for (const auto &f : kFaultNames) {
        list.append(f.fault);
    }
    return list;
}

// Takes sensors 1 to 5 only. Any other number gives nullptr, which block_sector turns into sector
// 0 and block_data into an empty block.
const MemoryArea *memory_area(int sensor) {
    if (sensor < 1 || sensor > 5) {
        return nullptr;
    }
    return &kAreas[sensor - 1];
}

// Block numbers start at 1, so block 3 lies at start_sector + 2 × sectors_per_block. Block 0 or an
// unknown sensor gives sector 0. on_block_read does the reverse mapping.
quint32 block_sector(int sensor, quint32 block) {
    const MemoryArea *a = memory_area(sensor);
    if (a == nullptr || block < 1) {
        return 0;
    }
    return a->start_sector + (block - 1) * static_cast<quint32>(a->sectors_per_block);
}

// IDs of every chunk a default state produces, in set order; the IDs do not depend on the state's
// values.
QList<QByteArray> known_chunk_ids() {
    QList<QByteArray> ids;
    for (const auto &c : known_chunks(LoggerState())) {
        ids.append(c.first);
    }
    return ids;
}

// The 14 counter IDs, in kCounters order.
QList<QByteArray> counter_chunk_ids() {
    QList<QByteArray> ids;
    for (const CounterField &counter : kCounters) {
        ids.append(id3(0x01, counter.index));
    }
    return ids;
}

// ---------------------------------------------------------------------------------

struct LoggerEmulator::Impl {
    // Shared with the caller's thread, guarded by `m`.
    mutable std::mutex m;
    // Everything the caller can set: state, fault, byte rate, omitted chunks and log sink. The
    // emulator thread reads it under `m` at each frame, so a change takes effect at the next frame
    // or send piece.
    Options opt;
    // Steady-clock moment when the logger clock was last set; clock_now_locked adds the whole
    // seconds since then.
    Clock::time_point clock_set_at = Clock::now();
    // Every frame received, including incomplete frames dropped after the frame timeout, kept
    // until clear_received_frames.
    QList<QByteArray> frames;
    int blocks_sent = 0;
    int fault_blocks = 0;              // complete blocks since the fault was set
    QHash<quint64, int> spoiled_sends; // (sensor, block) -> sends spoiled by a flaky fault
    // Set once drop_line has closed the pty; running() then reports false.
    bool dropped = false;
    QString port;

    // The emulator reads and writes `master`. `slave` stays open so the master side sees no
    // hang-up, and drop_line closes both.
    int master = -1;
    int slave = -1;
    // Pipe whose read end every poll watches; stop writes one byte to it, which ends every wait
    // and the run loop.
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    std::thread thread;

    // Emulator thread only.
    QByteArray in;
    // True after a read or write handshake was accepted. The next frame is then its command:
    // cmd_length payload bytes plus a 2-byte CRC.
    bool expect_command = false;
    quint8 cmd_opcode = 0;
    int cmd_length = 0;
    // Marks a handshake whose 32-bit argument was not zero. Its command is still read, then
    // answered StatusMalformed.
    bool cmd_malformed = false;
    // FirstAckFails was on at the handshake, so the command's write is refused even if the fault
    // changes in between.
    bool cmd_refused = false;
    // Arrival time of the last byte; run drops an incomplete frame once frame_timeout_ms passes
    // without more bytes.
    Clock::time_point last_byte;
    // StreamingText: bytes of the text sent since the stream began, and when it began.
    qint64 stream_sent = 0;
    Clock::time_point stream_start;
    // Time when the line is next free for a piece. It is kept across sends, so consecutive replies
    // queue one after another at the byte rate.
    Clock::time_point line_free;

    explicit Impl(const Options &o) : opt(o) {}

    // With clock_runs, a clock set to 1000 reads 1090 ninety seconds later; without it, the clock
    // stays at 1000. Callers hold `m`.
    quint32 clock_now_locked() const {
        if (!opt.clock_runs) {
            return opt.state.clock;
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - clock_set_at).count();
        return opt.state.clock + static_cast<quint32>(elapsed);
    }

    // A copy of the state, with the clock as it runs now.
    LoggerState state_locked() const {
        LoggerState s = opt.state;
        s.clock = clock_now_locked();
        return s;
    }

    // Copies the sink under the lock and calls it without the lock, so a sink that calls back into
    // the emulator does not block on the non-recursive `m`.
    void log(const QString &line) {
        std::function<void(const QString &)> sink;
        {
            std::lock_guard<std::mutex> lock(m);
            sink = opt.log;
        }
        if (sink) {
            sink(line);
        }
    }

    // Takes one snapshot, so the fault and its argument come from the same setting.
    std::pair<Fault, int> fault() const {
        std::lock_guard<std::mutex> lock(m);
        return {opt.fault, opt.fault_arg};
    }

    void record(const QByteArray &frame) {
        std::lock_guard<std::mutex> lock(m);
        frames.append(frame);
    }

    // Waits until `until` or a stop request; false on stop.
    bool wait_until(Clock::time_point until) {
        // Sleeps in poll slices of at most 1 s on the wake pipe, and any readiness there counts as
        // a stop. The extra 1 ms keeps it from waking just before `until` and spinning.
        for (;;) {
            if (stopping) {
                return false;
            }
            const auto now = Clock::now();
            if (now >= until) {
                return true;
            }
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
            pollfd p = {wake[0], POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::min<long long>(ms, 1000))) > 0) {
                return false;
            }
        }
    }

    // Writes to the non-blocking master until every byte is out. When the buffer is full it waits
    // for room or for the wake pipe. Any other error is logged and ends the send.
    bool write_all(const char *data, int size) {
        int done = 0;
        while (done < size) {
            if (stopping) {
                return false;
            }
            const ssize_t n = ::write(master, data + done, static_cast<size_t>(size - done));
            if (n > 0) {
                done += static_cast<int>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p[2] = {{master, POLLOUT, 0}, {wake[0], POLLIN, 0}};
                ::poll(p, 2, -1);
                if (p[1].revents != 0) {
                    return false;
                }
                continue;
            }
            log(QStringLiteral("write failed: %1").arg(QString::fromLocal8Bit(strerror(errno))));
            return false;
        }
        return true;
    }

    // Sends bytes at the configured byte rate (or at `fixed_rate` when it is not negative),
    // as a serial line would.
    bool send(const QByteArray &bytes, int fixed_rate = -1) {
        // Sends in pieces of rate/100 bytes (at least 1), each one after line_free, which then
        // advances by the piece's duration. At 960 bytes/s a piece is 9 bytes and holds the line
        // for 9375 µs. A rate of 0 writes everything at once. The rate is read again for each
        // piece.
        int pos = 0;
        while (pos < bytes.size()) {
            int rate = fixed_rate;
            if (rate < 0) {
                std::lock_guard<std::mutex> lock(m);
                rate = opt.byte_rate;
            }
            int piece = bytes.size() - pos;
            if (rate > 0) {
                piece = std::min(piece, std::max(1, rate / 100));
                const auto now = Clock::now();
                if (line_free < now) {
                    line_free = now;
                }
                if (!wait_until(line_free)) {
                    return false;
                }
                line_free += std::chrono::microseconds(1000000LL * piece / rate);
            }
            if (!write_all(bytes.constData() + pos, piece)) {
                return false;
            }
            pos += piece;
        }
        return true;
    }

    // Everything the logger says goes through here; a silent logger says nothing.
    void reply(const QByteArray &bytes, int fixed_rate = -1) {
        // Under Silent nothing goes out, including whatever a fault path would have sent.
        if (fault().first == Fault::Silent || bytes.isEmpty()) {
            return;
        }
        // Logs at most the first 24 bytes in hex, plus the total length when the reply is longer.
        log(QStringLiteral("-> %1%2")
                .arg(QString::fromLatin1(bytes.left(24).toHex(' ').toUpper()))
                .arg(bytes.size() > 24 ? QStringLiteral(" ... (%1 bytes)").arg(bytes.size())
                                       : QString()));
        send(bytes, fixed_rate);
    }

    // Sends bytes one at a time, `gap_ms` before each, as a line that only trickles.
    void trickle(const QByteArray &bytes, int gap_ms) {
        // Each byte waits its gap first, so the first byte arrives gap_ms after the call. A stop
        // or a failed write ends it part-way.
        log(QStringLiteral("-> %1 byte(s), one every %2 ms").arg(bytes.size()).arg(gap_ms));
        for (int i = 0; i < bytes.size(); ++i) {
            if (!wait_until(Clock::now() + std::chrono::milliseconds(gap_ms)) ||
                !write_all(bytes.constData() + i, 1)) {
                return;
            }
        }
    }

    // StreamingText: the text due by now at its byte rate since the stream began.
    void stream_text() {
        // stream_sent == 0 marks a new stream; run resets it whenever StreamingText is off.
        const auto now = Clock::now();
        if (stream_sent == 0) {
            stream_start = now;
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - stream_start).count();
        // At 500 ms the due count is 1 + 500 × 960 / 1000 = 481. The text repeats, and each write
        // runs at most to the text's end before wrapping to its start.
        const qint64 due = 1 + elapsed * kStreamBytesPerSecond / 1000;
        const int text_size = static_cast<int>(sizeof kStreamedText - 1);
        while (stream_sent < due) {
            const int at = static_cast<int>(stream_sent % text_size);
            const int piece = static_cast<int>(std::min<qint64>(due - stream_sent, text_size - at));
            if (!write_all(kStreamedText + at, piece)) {
                return;
            }
            stream_sent += piece;
        }
    }

    void drop_line() {
        // Let the tool take what is still waiting on its side before the line goes.
        const auto until = Clock::now() + std::chrono::seconds(2);
        // Pauses briefly so the tool's side can start reading. It then waits in 10 ms steps while
        // the slave side still holds unread bytes, for at most 2 s.
        wait_until(Clock::now() + std::chrono::milliseconds(20));
        while (Clock::now() < until) {
            int waiting = 0;
            if (::ioctl(slave, FIONREAD, &waiting) != 0 || waiting == 0) {
                break;
            }
            if (!wait_until(Clock::now() + std::chrono::milliseconds(10))) {
                break;
            }
        }
        log(QStringLiteral("line dropped"));
        // Descriptors are closed under the lock, so port_name, running and stop see a consistent
        // state. The run loop then ends, because master is now -1.
        std::lock_guard<std::mutex> lock(m);
        ::close(master);
        ::close(slave);
        master = -1;
        slave = -1;
        dropped = true;
    }

    // Handshake layout: opcode, then the 32-bit argument at byte 1 and the 16-bit argument at byte
    // 5.
    void on_handshake(const QByteArray &f) {
        const quint8 op = static_cast<quint8>(f.at(0));
        const quint32 a32 = read_u32_le(f, 1);
        const quint16 a16 = read_u16_le(f, 5);
        const auto [fault_now, arg] = fault();
        // FirstAckFails puts StatusRefused in every handshake's first acknowledge.
        const quint8 first_status = fault_now == Fault::FirstAckFails ? StatusRefused : StatusOk;

        switch (op) {
        case OpReadHandshake:
        case OpWriteHandshake:
            // The 16-bit argument is the command length. Zero or a length above kMaxPayload is
            // refused and no command is expected, so the next 7 bytes are read as a handshake.
            if (a16 == 0 || a16 > kMaxPayload) {
                reply(ack(op, 1, StatusMalformed));
                return;
            }
            expect_command = true;
            cmd_opcode = op;
            cmd_length = a16;
            cmd_malformed = a32 != 0;
            cmd_refused = first_status != StatusOk;
            // TrickleReadout delays only the read handshake's acknowledge.
            if (fault_now == Fault::TrickleReadout && op == OpReadHandshake) {
                wait_until(Clock::now() +
                           std::chrono::milliseconds(arg > 0 ? arg : kTrickleDefaultMs));
            }
            reply(ack(op, 1, cmd_malformed ? quint8(StatusMalformed) : first_status));
            return;
        case OpBlockReadHandshake:
            on_block_read(a32, a16, fault_now, arg, first_status);
            return;
        case OpEraseHandshake:
            on_erase(f, fault_now, first_status);
            return;
        default:
            reply(ack(op, 1, StatusMalformed));
            return;
        }
    }

    void on_command(const QByteArray &f) {
        // The frame is cmd_length payload bytes followed by the CRC, low byte first. The CRC is
        // checked before the malformed mark, so a bad CRC takes precedence.
        const QByteArray payload = f.left(cmd_length);
        const quint16 crc = read_u16_le(f, cmd_length);
        if (crc != crc16(payload)) {
            reply(ack(cmd_opcode, 2, StatusBadCrc));
            return;
        }
        if (cmd_malformed) {
            reply(ack(cmd_opcode, 2, StatusMalformed));
            return;
        }
        if (cmd_opcode == OpReadHandshake) {
            on_read_request(payload);
        } else {
            on_write(payload);
        }
    }

    // Answers single factory reads. Indexes 0x05 to 0x09 are the block counts of sensors 1 to 5
    // (index minus 0x05). An unknown index gives false, which leads to a StatusBadPayload
    // acknowledge.
    bool factory_value(quint8 index, quint32 *value) {
        std::lock_guard<std::mutex> lock(m);
        const LoggerState &s = opt.state;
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
            *value = s.block_counts[index - 0x05];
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

    // Built under the lock from the running state, leaving out the chunks the caller asked to
    // omit.
    QByteArray current_parameter_set() {
        std::lock_guard<std::mutex> lock(m);
        return LoggerEmulator::parameter_set_of(state_locked(), opt.omitted_chunks);
    }

    void on_read_request(const QByteArray &payload) {
        const auto [fault_now, arg] = fault();
        // Full parameter read: each fault below changes only this reply, checked in this order.
        // Without a fault, the header, the set and its CRC go out together.
        if (payload == parameter_read_payload()) {
            if (fault_now == Fault::NoReplyHeader) {
                return;
            }
            const QByteArray set = current_parameter_set();
            const QByteArray header = reply_header(set.size());
            if (fault_now == Fault::ShortReplyHeader) {
                // Sends only the first arg bytes of the header, clamped to 1..7; an arg of 0 means
                // 3.
                reply(header.left(std::clamp(arg > 0 ? arg : 3, 1, 7)));
                return;
            }
            if (fault_now == Fault::ShortParameterSet) {
                const int cut = arg > 0 ? arg : 10;
                // A 300-byte set with arg 0 sends 290 bytes after the header and no CRC, while the
                // header still announces 300.
                reply(header + set.left(std::max(0, int(set.size()) - cut)));
                return;
            }
            if (fault_now == Fault::TrickleReadout) {
                wait_until(Clock::now() +
                           std::chrono::milliseconds(arg > 0 ? arg : kTrickleDefaultMs));
                reply(header);
                trickle(with_crc(set), arg > 0 ? arg : kTrickleDefaultMs);
                return;
            }
            if (fault_now == Fault::OversizedReplyHeader) {
                // Announces arg bytes (capped at 0xFFFF, with 0 meaning 0xFFFF), but trickles only
                // the real set and its CRC, one byte every 1.5 s.
                reply(reply_header(static_cast<quint16>(arg > 0 ? std::min(arg, 0xFFFF) : 0xFFFF)));
                trickle(with_crc(set), kTrickleDefaultMs);
                return;
            }
            if (fault_now == Fault::BadParameterSetCrc) {
                QByteArray bad = with_crc(set);
                // XOR with 0x5A on the last byte, which is the CRC's high byte.
                bad[bad.size() - 1] = static_cast<char>(bad.at(bad.size() - 1) ^ 0x5A);
                reply(header + bad);
                return;
            }
            reply(header + with_crc(set));
            return;
        }
        quint32 value = 0;
        // Single factory read: exactly two bytes, 0x0F and a known index. The answer is a header
        // plus one chunk with a 4-byte value and its CRC.
        if (payload.size() == 2 && static_cast<quint8>(payload.at(0)) == 0x0F &&
            factory_value(static_cast<quint8>(payload.at(1)), &value)) {
            if (fault_now == Fault::SilentBlockCount) {
                return;
            }
            const QByteArray c = chunk(id3(0x0F, static_cast<quint8>(payload.at(1))), u32v(value));
            reply(reply_header(c.size()) + with_crc(c));
            return;
        }
        // Any other read payload is refused in the second acknowledge.
        reply(ack(OpReadHandshake, 2, StatusBadPayload));
    }

    void on_write(const QByteArray &payload) {
        // Items are applied to a copy first, so a payload with any bad item changes nothing.
        LoggerState next;
        {
            std::lock_guard<std::mutex> lock(m);
            next = state_locked();
        }
        bool clock_written = false;
        bool ok = true;
        int pos = 0;
        while (ok && pos < payload.size()) {
            // Each item is group, index, length and value. A payload that ends inside an item is
            // refused as a whole.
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
            // Accepted items are one byte of a known user parameter with a valid value, a
            // recording state of 0 or 1, or a 4-byte clock. config_payload's 20 bytes, for
            // example, are five user items of 4 bytes each.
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
            reply(ack(OpWriteHandshake, 2, StatusBadPayload));
            return;
        }
        // A refusal leaves the state as it was. The check comes after parsing, so a bad payload is
        // answered StatusBadPayload first.
        if (cmd_refused || fault().first == Fault::SecondAckFails) {
            reply(ack(OpWriteHandshake, 2, StatusRefused));
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m);
            // Keep what the caller may have changed meanwhile except the written items.
            LoggerState &s = opt.state;
            s.user = next.user;
            s.recording_state = next.recording_state;
            if (clock_written) {
                s.clock = next.clock;
                // Restarts the running clock from the written value.
                clock_set_at = Clock::now();
            }
        }
        // ShortCommandAck: the write is applied, but only arg bytes of the acknowledge go out
        // (clamped to 1..7, with 0 meaning 5).
        if (fault().first == Fault::ShortCommandAck) {
            const int arg = fault().second;
            reply(ack(OpWriteHandshake, 2, StatusOk).left(std::clamp(arg > 0 ? arg : 5, 1, 7)));
            return;
        }
        reply(ack(OpWriteHandshake, 2, StatusOk));
    }

    void on_block_read(quint32 sector, quint16 data_type, Fault fault_now, int arg,
                       quint8 first_status) {
        // Finds the area by data type; with no break in the loop, the last area with that type
        // wins.
        const MemoryArea *area = nullptr;
        for (const MemoryArea &a : kAreas) {
            if (a.data_type == data_type) {
                area = &a;
            }
        }
        quint32 block = 0;
        quint32 count = 0;
        // The sector must be the area's start or a whole number of blocks past it. With
        // sectors_per_block 32, start + 64 is block 3, and start + 40 is no block at all.
        if (area != nullptr && sector >= area->start_sector &&
            (sector - area->start_sector) % static_cast<quint32>(area->sectors_per_block) == 0) {
            block =
                (sector - area->start_sector) / static_cast<quint32>(area->sectors_per_block) + 1;
            std::lock_guard<std::mutex> lock(m);
            count = opt.state.block_counts[area->sensor - 1];
        }
        // Block 0 stands for no valid block. A block past the current count, such as any block
        // after an erase set the count to 0, is answered StatusNoSuchBlock.
        if (block == 0 || block > count) {
            reply(ack(OpBlockReadHandshake, 1, StatusNoSuchBlock));
            return;
        }
        // fault_blocks counts blocks sent since the fault was set, so with arg 0 the line drops at
        // this handshake, before any reply.
        if (fault_now == Fault::DropLineAfterBlocks) {
            bool drop;
            {
                std::lock_guard<std::mutex> lock(m);
                drop = fault_blocks >= arg;
            }
            if (drop) {
                drop_line();
                return;
            }
        }
        // Target block for the single-block faults and divisor for the flaky faults; an arg of 0
        // means 1.
        const int target = arg > 0 ? arg : 1;
        bool spoiled = false;
        if ((fault_now == Fault::FlakyBlockCrc || fault_now == Fault::FlakyCutBlock) &&
            block % static_cast<quint32>(target) == 0) {
            std::lock_guard<std::mutex> lock(m);
            // The key joins sensor and block, so each sensor's block is spoiled fault_sends times
            // on its own. set_fault and set_fault_sends clear these counts.
            int &sends = spoiled_sends[(quint64(area->sensor) << 32) | block];
            if (sends < opt.fault_sends) {
                ++sends;
                spoiled = true;
            }
        }
        const bool this_block = block == static_cast<quint32>(target);
        const int rate = fault_now == Fault::SlowBlock && this_block ? kSlowBlockRate : -1;
        const QByteArray data = LoggerEmulator::block_data(area->sensor, block);
        quint16 crc = crc16(data);
        if ((fault_now == Fault::BadBlockCrc && this_block) ||
            (fault_now == Fault::FlakyBlockCrc && spoiled)) {
            crc ^= 0xFFFF;
        }
        // Block reply: the handshake's acknowledge, then a preamble of 0xB1, the opcode, sector,
        // data type and block length, then the data, the CRC and the closing bytes.
        QByteArray out = ack(OpBlockReadHandshake, 1, first_status);
        out.append(static_cast<char>(0xB1));
        out.append(static_cast<char>(OpBlockReadHandshake));
        append_u32_le(out, sector);
        append_u16_le(out, data_type);
        append_u16_le(out, static_cast<quint16>(area->block_length));
        if ((fault_now == Fault::CutBlock && this_block) ||
            (fault_now == Fault::FlakyCutBlock && spoiled)) {
            // A cut block ends after half its data, with no CRC or closing bytes, and does not
            // count as sent.
            reply(out + data.left(data.size() / 2));
            return;
        }
        out.append(data);
        append_u16_le(out, crc);
        // Closing bytes: 0xE1, the opcode, the block number and two zero bytes, 8 bytes in all.
        out.append(static_cast<char>(0xE1));
        out.append(static_cast<char>(OpBlockReadHandshake));
        append_u32_le(out, block);
        out.append(2, '\0');
        bool drop = false;
        {
            // Counted before sending, so that a caller that has the whole reply sees it.
            std::lock_guard<std::mutex> lock(m);
            ++blocks_sent;
            ++fault_blocks;
            // Uses the fault as set now, not as at the handshake. With arg 2, the line drops right
            // after the second block's reply.
            drop = opt.fault == Fault::DropLineAfterBlocks && fault_blocks >= opt.fault_arg;
        }
        reply(out, rate);
        if (fault_now == Fault::RepeatedBlockReply && this_block) {
            // The same bytes are sent again, right after the first copy.
            reply(out);
        }
        if (drop) {
            drop_line();
        }
    }

    void on_erase(const QByteArray &f, Fault fault_now, quint8 first_status) {
        // Expects 6C 01 00 mask 00 00 00; any other byte refuses the erase at once.
        if (f.at(1) != 0x01 || f.at(2) != 0x00 || f.at(4) != 0x00 || f.at(5) != 0x00 ||
            f.at(6) != 0x00) {
            reply(ack(OpEraseHandshake, 1, StatusMalformed));
            return;
        }
        const quint8 mask = static_cast<quint8>(f.at(3));
        reply(ack(OpEraseHandshake, 1, first_status));
        int delay;
        {
            std::lock_guard<std::mutex> lock(m);
            delay = opt.erase_delay_ms;
        }
        // A stop during erase_delay_ms ends the erase here: the first acknowledge went out, the
        // second never does, and nothing is erased.
        if (delay > 0 && !wait_until(Clock::now() + std::chrono::milliseconds(delay))) {
            return;
        }
        // When the first acknowledge refused the erase, or under SecondAckFails, the counts stay
        // and the second acknowledge carries StatusRefused.
        const quint8 second_status = first_status != StatusOk || fault_now == Fault::SecondAckFails
                                         ? StatusRefused
                                         : StatusOk;
        if (second_status == StatusOk) {
            std::lock_guard<std::mutex> lock(m);
            for (const MemoryArea &a : kAreas) {
                // Each set bit of the mask sets that sensor's block count to 0. A mask with no
                // known bit erases nothing, yet is still confirmed.
                if (mask & a.sensor_bit) {
                    opt.state.block_counts[a.sensor - 1] = 0;
                }
            }
        }
        reply(ack(OpEraseHandshake, 2, second_status));
    }

    void process() {
        for (;;) {
            if (stopping || master < 0) {
                return;
            }
            // Frame length depends on the state: 7 bytes for a handshake, or cmd_length plus the
            // 2-byte CRC after an accepted read or write handshake. Several frames from one read
            // are handled in turn.
            const int need = expect_command ? cmd_length + 2 : kHandshakeSize;
            if (in.size() < need) {
                return;
            }
            const QByteArray f = in.left(need);
            in.remove(0, need);
            record(f);
            log(QStringLiteral("<- %1").arg(QString::fromLatin1(f.toHex(' ').toUpper())));
            const Fault now = fault().first;
            // Silent and StreamingText answer nothing, but every frame is still recorded.
            const bool silent = now == Fault::Silent || now == Fault::StreamingText;
            if (expect_command) {
                expect_command = false;
                if (!silent) {
                    on_command(f);
                }
            } else if (silent) {
                // Keep the framing, so that the recorded frames still split right.
                const quint8 op = static_cast<quint8>(f.at(0));
                // Under the silent faults the handshake is parsed only for its length, so the
                // command that follows is still taken as one frame.
                const quint16 len = read_u16_le(f, 5);
                if ((op == OpReadHandshake || op == OpWriteHandshake) && len > 0 &&
                    len <= kMaxPayload) {
                    expect_command = true;
                    cmd_opcode = op;
                    cmd_length = len;
                }
            } else {
                on_handshake(f);
            }
        }
    }

    void run() {
        char buf[4096];
        while (!stopping && master >= 0) {
            int timeout = -1;
            int frame_timeout;
            {
                std::lock_guard<std::mutex> lock(m);
                frame_timeout = opt.frame_timeout_ms;
            }
            // With bytes waiting, poll wakes when the frame timeout would end, plus 1 ms so the
            // timeout has surely passed; otherwise poll waits without a limit.
            if (!in.isEmpty()) {
                const auto left =
                    last_byte + std::chrono::milliseconds(frame_timeout) - Clock::now();
                timeout = static_cast<int>(std::max<long long>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1));
            }
            // StreamingText sends what is due and polls at least every 10 ms to keep the pace;
            // turning the fault off resets the stream.
            if (fault().first == Fault::StreamingText) {
                stream_text();
                timeout = timeout < 0 ? 10 : std::min(timeout, 10);
            } else {
                stream_sent = 0;
            }
            pollfd p[2] = {{master, POLLIN, 0}, {wake[0], POLLIN, 0}};
            const int r = ::poll(p, 2, timeout);
            if (r < 0 && errno != EINTR) {
                log(QStringLiteral("poll failed: %1").arg(QString::fromLocal8Bit(strerror(errno))));
                return;
            }
            // A byte on the wake pipe ends the loop; stop sets stopping before writing that byte.
            if (p[1].revents != 0) {
                return;
            }
            if (p[0].revents & POLLIN) {
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0) {
                    in.append(buf, static_cast<int>(n));
                    last_byte = Clock::now();
                    process();
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                    continue;
                }
                log(QStringLiteral("read failed: %1").arg(QString::fromLocal8Bit(strerror(errno))));
                return;
            }
            if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                // Cannot happen while our own slave descriptor is open; avoid spinning.
                if (!wait_until(Clock::now() + std::chrono::milliseconds(50))) {
                    return;
                }
                continue;
            }
            // With a frame unfinished and no byte for frame_timeout_ms, the partial frame is
            // recorded and dropped, and the next byte starts a new handshake.
            if (!in.isEmpty() &&
                Clock::now() - last_byte >= std::chrono::milliseconds(frame_timeout)) {
                record(in);
                log(QStringLiteral("<- %1 (incomplete frame dropped)")
                        .arg(QString::fromLatin1(in.toHex(' ').toUpper())));
                in.clear();
                expect_command = false;
            }
        }
    }
};

LoggerEmulator::LoggerEmulator() : LoggerEmulator(Options()) {}

LoggerEmulator::LoggerEmulator(const Options &options) : d(std::make_unique<Impl>(options)) {}

// Stops the thread and closes the descriptors if the emulator is still running.
LoggerEmulator::~LoggerEmulator() {
    stop();
}

// Refuses a second start while the thread runs, and each failure after openpty closes what it
// opened. On success, port_name is the slave's path, the block counters start from zero, and the
// thread runs until stop or a dropped line.
bool LoggerEmulator::start(QString *error) {
    auto fail = [error](const QString &what) {
        if (error != nullptr) {
            *error = what;
        }
        return false;
    };
    if (d->thread.joinable()) {
        return fail(QStringLiteral("The logger emulator is already running; stop it first."));
    }
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        return fail(QStringLiteral("Could not open a pseudo-terminal (%1); check that /dev/ptmx "
                                   "is available.")
                        .arg(QString::fromLocal8Bit(strerror(errno))));
    }
    termios t;
    // Raw mode at 9600 baud on the slave side, so the tool's port sees bytes unchanged; if the
    // settings cannot be read, they are left as they are.
    if (::tcgetattr(slave, &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B9600);
        ::cfsetospeed(&t, B9600);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    char name[128] = {};
    if (::ptsname_r(master, name, sizeof name) != 0) {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        ::close(master);
        ::close(slave);
        return fail(QStringLiteral("Could not name the pseudo-terminal (%1).").arg(why));
    }
    if (::pipe2(d->wake, O_CLOEXEC) != 0) {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        ::close(master);
        ::close(slave);
        return fail(QStringLiteral("Could not create the emulator's wake-up pipe (%1).").arg(why));
    }
    {
        std::lock_guard<std::mutex> lock(d->m);
        d->master = master;
        d->slave = slave;
        d->port = QString::fromLocal8Bit(name);
        d->dropped = false;
        d->blocks_sent = 0;
        d->fault_blocks = 0;
    }
    d->stopping = false;
    d->in.clear();
    d->expect_command = false;
    d->line_free = Clock::now();
    // The thread captures `this`, so the emulator must outlive it; the destructor's stop joins the
    // thread.
    d->thread = std::thread([this] { d->run(); });
    return true;
}

// Wakes the thread through the pipe and joins it before closing descriptors, so no write races a
// close. After a dropped line, master and slave are already -1 and are skipped. A second call does
// nothing.
void LoggerEmulator::stop() {
    if (!d->thread.joinable()) {
        return;
    }
    d->stopping = true;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(d->wake[1], &c, 1);
    d->thread.join();
    std::lock_guard<std::mutex> lock(d->m);
    if (d->master >= 0) {
        ::close(d->master);
    }
    if (d->slave >= 0) {
        ::close(d->slave);
    }
    d->master = -1;
    d->slave = -1;
    ::close(d->wake[0]);
    ::close(d->wake[1]);
    d->wake[0] = d->wake[1] = -1;
}

// False after stop, and also once DropLineAfterBlocks has closed the line.
bool LoggerEmulator::running() const {
    std::lock_guard<std::mutex> lock(d->m);
    return d->thread.joinable() && d->master >= 0 && !d->stopping;
}

QString LoggerEmulator::port_name() const {
    std::lock_guard<std::mutex> lock(d->m);
    return d->port;
}

// A new fault restarts the block count that DropLineAfterBlocks reads and forgets spoiled sends,
// so a flaky fault spoils afresh.
void LoggerEmulator::set_fault(Fault f, int fault_arg) {
    std::lock_guard<std::mutex> lock(d->m);
    d->opt.fault = f;
    d->opt.fault_arg = fault_arg;
    d->fault_blocks = 0;
    d->spoiled_sends.clear();
}

void LoggerEmulator::set_fault_sends(int sends) {
    std::lock_guard<std::mutex> lock(d->m);
    d->opt.fault_sends = sends;
    d->spoiled_sends.clear();
}

Fault LoggerEmulator::fault() const {
    std::lock_guard<std::mutex> lock(d->m);
    return d->opt.fault;
}

// A negative rate becomes 0, which sends every reply at once.
void LoggerEmulator::set_byte_rate(int bytes_per_second) {
    std::lock_guard<std::mutex> lock(d->m);
    d->opt.byte_rate = std::max(0, bytes_per_second);
}

LoggerState LoggerEmulator::state() const {
    std::lock_guard<std::mutex> lock(d->m);
    return d->state_locked();
}

// Also restarts the running clock from s.clock.
void LoggerEmulator::set_state(const LoggerState &s) {
    std::lock_guard<std::mutex> lock(d->m);
    d->opt.state = s;
    d->clock_set_at = Clock::now();
}

// Sensors outside 1..5 are ignored.
void LoggerEmulator::set_block_count(int sensor, quint32 count) {
    if (sensor < 1 || sensor > 5) {
        return;
    }
    std::lock_guard<std::mutex> lock(d->m);
    d->opt.state.block_counts[sensor - 1] = count;
}

void LoggerEmulator::set_omitted_chunks(QList<QByteArray> ids) {
    std::lock_guard<std::mutex> lock(d->m);
    d->opt.omitted_chunks = std::move(ids);
}

QList<QByteArray> LoggerEmulator::received_frames() const {
    std::lock_guard<std::mutex> lock(d->m);
    // A list of its own: the emulator thread keeps appending to ours.
    QList<QByteArray> copy;
    copy.reserve(d->frames.size());
    for (const QByteArray &f : d->frames) {
        copy.append(f);
    }
    return copy;
}

void LoggerEmulator::clear_received_frames() {
    std::lock_guard<std::mutex> lock(d->m);
    d->frames.clear();
}

QByteArray LoggerEmulator::parameter_set() const {
    std::lock_guard<std::mutex> lock(d->m);
    return parameter_set_of(d->state_locked(), d->opt.omitted_chunks);
}

// Places each extra chunk before the first known chunk of a later group, or of the same group with
// a greater index. An extra 0F 07 01 therefore lands between 0F 06 01 and 0F 08 01, and a chunk of
// an unknown group goes last. Omitted IDs are dropped after placing, and each value is cut to 255
// bytes to fit the one-byte length.
QByteArray LoggerEmulator::parameter_set_of(const LoggerState &s,
                                            const QList<QByteArray> &omitted) {
    QList<QPair<QByteArray, QByteArray>> chunks = known_chunks(s);
    // Unknown chunks go among the known ones of their group, by index.
    for (const auto &extra : s.extra_chunks) {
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
        if (!omitted.contains(c.first)) {
            set.append(chunk(c.first, c.second.left(255)));
        }
    }
    return set;
}

// Produces deterministic content, so a test can compare a downloaded block with block_data. Byte 0
// is the sensor, bytes 1 to 4 are the block number low byte first, and every later byte is the
// high byte of one xorshift32 step.
QByteArray LoggerEmulator::block_data(int sensor, quint32 block) {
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
    if (x == 0) {
        x = 1;
    }
    for (int i = 5; i < data.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = static_cast<char>(x >> 24);
    }
    return data;
}

// Counts every complete block reply since start, across fault changes.
int LoggerEmulator::blocks_sent() const {
    std::lock_guard<std::mutex> lock(d->m);
    return d->blocks_sent;
}

bool LoggerEmulator::line_dropped() const {
    std::lock_guard<std::mutex> lock(d->m);
    return d->dropped;
}

} // namespace kalvor::sim
