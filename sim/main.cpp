// kalvor-sim: plays a Kalvor Drevis logger on a pseudo-terminal. Prints the port's path
// as the first line on standard output and serves until SIGINT/SIGTERM, or until
// standard input closes with --until-stdin-eof.

#include "proto/frames.h"
#include "sim/faults.h"
#include "sim/logger_emulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

using kalvor::sim::Fault;
using kalvor::sim::LoggerEmulator;
using kalvor::sim::Options;

namespace {

// Returns 2 so that main can hand it straight back as the exit status; the setup and runtime
// failures further down return 1 instead.
int usage_error(const QString &message) {
    std::fprintf(stderr, "kalvor-sim: %s\nTry kalvor-sim --help.\n", qPrintable(message));
    return 2;
}

// Base 0 lets the text pick its radix: "0x10" gives 16, "010" gives 8 and "10" gives 10. Anything
// above 4294967295 is refused. On any failure `*value` is left untouched, so the caller's default
// stays.
bool parse_u32(const QString &text, quint32 *value) {
    bool ok = false;
    const qulonglong v = text.trimmed().toULongLong(&ok, 0);
    if (!ok || v > 0xFFFFFFFFull) {
        return false;
    }
    *value = static_cast<quint32>(v);
    return true;
}

// The escapes of a description text: the letter after the backslash, and its byte.
const struct {
    char letter;
    char byte;
} kEscapes[] = {{'n', '\n'}, {'r', '\r'}, {'t', '\t'}, {'\\', '\\'}};

// A description text as given on the command line: \n, \r, \t, \\ and \xHH stand for
// their bytes, every other character for its UTF-8 bytes. At most 8 bytes (the logger's
// field); false for a broken escape or a longer text.
bool parse_description(const QString &text, QByteArray *bytes) {
    // The text is turned into UTF-8 first, so the 8-byte limit counts bytes, not characters: "é"
    // takes two of the eight.
    const QByteArray in = text.toUtf8();
    QByteArray out;
    for (int i = 0; i < in.size(); ++i) {
        if (in.at(i) != '\\') {
            out.append(in.at(i));
            continue;
        }
        // A backslash as the last byte has nothing to escape and counts as broken.
        if (++i >= in.size()) {
            return false;
        }
        if (in.at(i) == 'x') {
            // `\x` needs exactly two hex digits: "\x4" or "\x4g" fails, while "\x41" gives the
            // byte 0x41. Skipping the two digits here leaves the loop's `++i` on the byte after
            // them.
            const QByteArray digits = in.mid(i + 1, 2);
            if (digits.size() != 2 || !std::isxdigit(static_cast<unsigned char>(digits.at(0))) ||
                !std::isxdigit(static_cast<unsigned char>(digits.at(1)))) {
                return false;
            }
            out.append(static_cast<char>(digits.toInt(nullptr, 16)));
            i += 2;
            continue;
        }
        const char *byte = nullptr;
        // The whole table is scanned. Its letters are distinct, so at most one entry matches, and
        // an unknown letter such as "\q" leaves `byte` null.
        for (const auto &e : kEscapes) {
            if (e.letter == in.at(i)) {
                byte = &e.byte;
            }
        }
        if (byte == nullptr) {
            return false;
        }
        out.append(*byte);
    }
    // The limit applies to the decoded bytes, so "\x00\x00" counts as two. A shorter text is kept
    // as it is.
    if (out.size() > 8) {
        return false;
    }
    *bytes = out;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kalvor-sim"));

    // The fault names and the descriptions of their arguments come from `fault_table`. They feed
    // both the help text and the "Unknown fault" message, so the two stay in step with the table.
    // Only faults whose `argument` is not null get an argument entry.
    QStringList fault_names;
    QStringList fault_arguments;
    int fault_count = 0;
    const kalvor::sim::FaultInfo *faults = kalvor::sim::fault_table(&fault_count);
    for (int i = 0; i < fault_count; ++i) {
        fault_names << QString::fromLatin1(faults[i].name);
        if (faults[i].argument != nullptr) {
            fault_arguments << QStringLiteral("%1: %2").arg(QLatin1String(faults[i].name),
                                                            QLatin1String(faults[i].argument));
        }
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays a Kalvor Drevis logger on a pseudo-terminal. The first line on "
                       "standard output is the port to open (9600 baud).\n\nFaults: ") +
        fault_names.join(QStringLiteral(", ")) + QStringLiteral(".\nThe fault argument: ") +
        fault_arguments.join(QStringLiteral("; ")) + QLatin1Char('.'));
    parser.addHelpOption();
    const QCommandLineOption id_opt(
        QStringLiteral("id"), QStringLiteral("Device ID (default 1234)."), QStringLiteral("n"));
    const QCommandLineOption blocks_opt(
        QStringLiteral("blocks"),
        QStringLiteral("Saved blocks of sensors 1..5: acc,mag,pressure,light,temp (default "
                       "3,2,0,5,4)."),
        QStringLiteral("a,m,p,l,t"));
    const QCommandLineOption fault_opt(QStringLiteral("fault"),
                                       QStringLiteral("Fault mode, optionally with its argument."),
                                       QStringLiteral("name[:arg]"));
    const QCommandLineOption rate_opt(
        QStringLiteral("rate"),
        QStringLiteral("Bytes per second the logger sends, 0 = unlimited (960 = a true 9600-baud "
                       "line)."),
        QStringLiteral("bytes"));
    const QCommandLineOption state_opt(
        QStringLiteral("state"), QStringLiteral("Recording state: standby (default) or active."),
        QStringLiteral("state"));
    const QCommandLineOption clock_opt(
        QStringLiteral("clock"),
        QStringLiteral("Device time to start from, seconds since 2000-01-01 UTC (default: now)."),
        QStringLiteral("seconds"));
    const QCommandLineOption frozen_opt(QStringLiteral("frozen-clock"),
                                        QStringLiteral("The logger's clock stands still."));
    const QCommandLineOption omit_counters_opt(
        QStringLiteral("omit-counters"),
        QStringLiteral("Leave the 14 reset and fault counters out of the parameter set."));
    const QCommandLineOption omit_opt(QStringLiteral("omit"),
                                      QStringLiteral("Leave a chunk out, by its id (e.g. 010501); "
                                                     "may be repeated."),
                                      QStringLiteral("id"));
    const QCommandLineOption erase_delay_opt(
        QStringLiteral("erase-delay"),
        QStringLiteral("Milliseconds between the two erase acknowledges (default 300)."),
        QStringLiteral("ms"));
    const QCommandLineOption firmware_text_opt(
        QStringLiteral("firmware-description"),
        QStringLiteral("The firmware's description, at most 8 bytes; \\n, \\r, \\t, \\\\ "
                       "and \\xHH stand for their bytes (default \"KD-APP  \")."),
        QStringLiteral("text"));
    const QCommandLineOption bootloader_text_opt(
        QStringLiteral("bootloader-description"),
        QStringLiteral("The bootloader's description, written as --firmware-description's "
                       "(default \"KD-BOOT\")."),
        QStringLiteral("text"));
    const QCommandLineOption stdin_opt(QStringLiteral("until-stdin-eof"),
                                       QStringLiteral("Also stop when standard input closes."));
    const QCommandLineOption verbose_opt(
        QStringLiteral("verbose"), QStringLiteral("Every frame and reply as a line on stderr."));
    parser.addOptions({id_opt, blocks_opt, fault_opt, rate_opt, state_opt, clock_opt, frozen_opt,
                       omit_counters_opt, omit_opt, erase_delay_opt, firmware_text_opt,
                       bootloader_text_opt, stdin_opt, verbose_opt});
    // Here the parser handles --help and unknown options itself and ends the process.
    parser.process(app);

    // The defaults are set before any option is read, so every option given below overrides them.
    // The erase delay defaults to 300 ms here, not to the 0 in Options. The clock starts from the
    // present UTC time, converted with `device_time_from_unix`.
    Options options;
    options.clock_runs = !parser.isSet(frozen_opt);
    options.erase_delay_ms = 300;
    options.state.clock =
        kalvor::device_time_from_unix(QDateTime::currentDateTimeUtc().toSecsSinceEpoch());

    // The number is parsed straight into `serial_number`. A bad value ends the program before the
    // partly written state is used.
    if (parser.isSet(id_opt) && !parse_u32(parser.value(id_opt), &options.state.serial_number)) {
        return usage_error(
            QStringLiteral("--id needs a number, got \"%1\".").arg(parser.value(id_opt)));
    }
    // Exactly five comma-separated counts are required, in sensor order: "3,2,0,5,4" sets acc 3,
    // mag 2, pressure 0, light 5 and temperature 4. Each is checked like --id.
    if (parser.isSet(blocks_opt)) {
        const QStringList parts = parser.value(blocks_opt).split(QLatin1Char(','));
        if (parts.size() != 5) {
            return usage_error(QStringLiteral("--blocks needs five counts (acc,mag,pressure,light,"
                                              "temp), got \"%1\".")
                                   .arg(parser.value(blocks_opt)));
        }
        for (int i = 0; i < 5; ++i) {
            if (!parse_u32(parts.at(i), &options.state.block_counts[static_cast<size_t>(i)])) {
                return usage_error(
                    QStringLiteral("--blocks: \"%1\" is not a block count.").arg(parts.at(i)));
            }
        }
    }
    if (parser.isSet(fault_opt)) {
        const QString given = parser.value(fault_opt);
        // The part before the first colon is the fault name. A given without a colon leaves
        // `fault_arg` at 0.
        const QString name = given.section(QLatin1Char(':'), 0, 0);
        if (!kalvor::sim::fault_from_name(name, &options.fault)) {
            return usage_error(QStringLiteral("Unknown fault \"%1\"; known: %2.")
                                   .arg(name, fault_names.join(QStringLiteral(", "))));
        }
        if (given.contains(QLatin1Char(':'))) {
            bool ok = false;
            // `section(':', 1)` keeps everything after the first colon, so "name:3:4" yields
            // "3:4", and "name:" yields an empty text. `toInt` rejects both.
            options.fault_arg = given.section(QLatin1Char(':'), 1).toInt(&ok);
            if (!ok || options.fault_arg < 0) {
                return usage_error(QStringLiteral("The fault argument in \"%1\" must be a number "
                                                  "of 0 or more.")
                                       .arg(given));
            }
        }
    }
    if (parser.isSet(rate_opt)) {
        bool ok = false;
        // The value is in bytes per second. At ten bits per byte on the line (start bit, 8 data
        // bits, stop bit), 960 matches 9600 baud.
        options.byte_rate = parser.value(rate_opt).toInt(&ok);
        if (!ok || options.byte_rate < 0) {
            return usage_error(QStringLiteral("--rate needs bytes per second (0 or more)."));
        }
    }
    if (parser.isSet(state_opt)) {
        const QString s = parser.value(state_opt);
        if (s == QLatin1String("active")) {
            options.state.recording_state = 1;
        } else if (s == QLatin1String("standby")) {
            options.state.recording_state = 0;
        } else {
            return usage_error(QStringLiteral("--state is active or standby, got \"%1\".").arg(s));
        }
    }
    // A given --clock replaces the present time set above. It takes the same radixes as --id.
    if (parser.isSet(clock_opt) && !parse_u32(parser.value(clock_opt), &options.state.clock)) {
        return usage_error(QStringLiteral("--clock needs seconds since 2000-01-01."));
    }
    if (parser.isSet(omit_counters_opt)) {
        // The chunk ids from --omit-counters and from each --omit are appended to one list.
        options.omitted_chunks.append(kalvor::sim::counter_chunk_ids());
    }
    for (const QString &id : parser.values(omit_opt)) {
        const QByteArray bytes = QByteArray::fromHex(id.toLatin1());
        // The check is on the decoded bytes: "010501" gives 01 05 01 and passes, while "0105"
        // gives only two bytes and fails.
        if (bytes.size() != 3) {
            return usage_error(
                QStringLiteral("--omit needs a 3-byte chunk id such as 010501, got \"%1\".")
                    .arg(id));
        }
        options.omitted_chunks.append(bytes);
    }
    if (parser.isSet(erase_delay_opt)) {
        bool ok = false;
        options.erase_delay_ms = parser.value(erase_delay_opt).toInt(&ok);
        if (!ok || options.erase_delay_ms < 0) {
            return usage_error(QStringLiteral("--erase-delay needs milliseconds (0 or more)."));
        }
    }
    // Each option is bound by reference to the state field it fills, so a single loop parses both
    // descriptions. A failed parse leaves that field at its default. `names().first()` puts the
    // option's long name into the message.
    const struct {
        const QCommandLineOption &option;
        QByteArray &text;
    } descriptions[] = {{firmware_text_opt, options.state.firmware_description},
                        {bootloader_text_opt, options.state.bootloader_description}};
    for (const auto &d : descriptions) {
        if (parser.isSet(d.option) && !parse_description(parser.value(d.option), &d.text)) {
            return usage_error(QStringLiteral("--%1 needs at most 8 bytes, with \\n, \\r, "
                                              "\\t, \\\\ or \\xHH as escapes; got \"%2\".")
                                   .arg(d.option.names().first(), parser.value(d.option)));
        }
    }
    if (parser.isSet(verbose_opt)) {
        // Without --verbose, `log` stays empty and the emulator's lines go nowhere.
        options.log = [](const QString &line) { std::fprintf(stderr, "%s\n", qPrintable(line)); };
    }

    // The signals are taken through a descriptor; block them before any thread starts.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    // Once blocked, these signals no longer end the process. They stay pending, and `signalfd`
    // reports them. Threads inherit the mask, which is why this must come before `emulator.start`.
    // SIGHUP is taken as a stop signal as well.
    sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
    const int sigfd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
    if (sigfd < 0) {
        std::fprintf(stderr, "kalvor-sim: cannot watch for signals: %s\n", strerror(errno));
        return 1;
    }

    LoggerEmulator emulator(options);
    QString error;
    if (!emulator.start(&error)) {
        std::fprintf(stderr, "kalvor-sim: %s\n", qPrintable(error));
        return 1;
    }
    // The flush sends the port's path out at once. Without it, the line could sit in the buffer
    // while stdout is a pipe, and a program reading that first line would wait.
    std::printf("%s\n", qPrintable(emulator.port_name()));
    std::fflush(stdout);

    const bool watch_stdin = parser.isSet(stdin_opt);
    for (;;) {
        // `poll` ignores an entry whose descriptor is -1, so standard input is watched only with
        // --until-stdin-eof.
        pollfd p[2] = {{sigfd, POLLIN, 0}, {watch_stdin ? STDIN_FILENO : -1, POLLIN, 0}};
        // The 500 ms timeout makes the loop check `line_dropped` at least twice a second, even
        // when nothing arrives.
        const int r = poll(p, 2, 500);
        // An interrupted `poll` simply starts another round; any other failure ends serving.
        if (r < 0 && errno != EINTR) {
            break;
        }
        // A pending stop signal ends the loop. It is never read from the descriptor, because the
        // process is about to exit.
        if (p[0].revents & POLLIN) {
            break;
        }
        // POLLHUP and POLLERR are included because a closed pipe can report only those, without
        // POLLIN. Bytes read here are thrown away; only end of input (0) or a read error (-1)
        // stops serving.
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[256];
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
        }
        // The emulator reports the dropped line itself. This check ends the program after the next
        // `poll` round, with exit status 0.
        if (emulator.line_dropped()) {
            std::fprintf(stderr,
                         "kalvor-sim: the line was dropped (fault drop-line-after-blocks)\n");
            break;
        }
    }
    // The emulator is stopped before the signal descriptor is closed, and the program exits with 0
    // for every way out of the loop.
    emulator.stop();
    close(sigfd);
    return 0;
}
