/*
 * Dispatches kalvor-cli's command line: the first argument picks an entry from a static table of
 * commands, each holding its synopsis, its help, its extra options and a handler. Run builds that
 * command's option specs and parses the rest of the arguments. It answers --help, refuses stray
 * positional arguments and an empty --out, and sets the diagnostic sink. It then gathers ports
 * from --port and --all-ports and calls the handler with the parsed options and the distinct
 * ports. The exit status comes from the handler, or from the usage and port checks made before it.
 */
#include "cli/cli.h"

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/download.h"
#include "cli/download_all.h"
#include "cli/output.h"
#include "cli/ports.h"
#include "cli/report.h"
#include "cli/visit.h"
#include "kalvor_version.h"
#include "ops/port.h"
#include "proto/diagnostics.h"

#include <QStringList>
#include <algorithm>
#include <functional>

namespace kalvor::cli {

namespace {

// One table row per command: the name is matched exactly against the first argument, and the
// synopsis and help are printed as written. The options list only what the command adds, since run
// appends help and diagnostics, and port and all-ports for commands that talk to a logger.
struct Command {
    const char *name;
    const char *synopsis;
    const char *help;
    QList<OptionSpec> options; // besides --port and --help
    // When false, run refuses any positional argument with a usage error before the handler is
    // called.
    bool takes_sensor;         // positional arguments: the sensor (or "all"); report's folders
    // Receives the parsed options and the ports with duplicates removed; what it returns is what
    // run returns.
    std::function<int(const Parsed &, const QStringList &ports)> run;
};

// The function-local static builds the table once, on the first call; the order of its entries is
// the order of the synopsis lines in the general help.
const QList<Command> &commands() {
    static const QList<Command> list = {
        {"ports",
         "ports",
         "Lists the serial ports, with what the system knows of each, then the "
         "ports named in KALVOR_PORTS.",
         {},
         false,
         [](const Parsed &, const QStringList &) { return cmd_ports(); }},
        {"info",
         "info --port P [--json]",
         "Reads the logger's parameters and prints the overview: identity, clock, firmware, "
         "state, settings, written sectors, free share and days of recording left, counters.\n"
         "  --json   one JSON object per logger; absent values are null",
         {{QStringLiteral("json"), false}},
         false,
         cmd_info},
        {"set-time",
         "set-time --port P [--info-file] [--out DIR] [--by-logger]",
         "Sets the logger's clock to the PC's UTC time and reads the parameters back.\n"
         "  --info-file   then writes the device information file\n"
         "  --out DIR     folder of the information file (default: Documents)\n"
         "  --by-logger   the file goes to DIR/ID/YYYY-MM-DD/: the logger's device ID and the "
         "UTC date of its read-out (folders are made as needed)",
         {{QStringLiteral("info-file"), false},
          {QStringLiteral("out"), true},
          {QStringLiteral("by-logger"), false}},
         false,
         cmd_set_time},
        {"config",
         "config --port P [--acc on|off] [--acc-rate 10|25|50] [--acc-range 2|4|8|16] "
         "[--mag on|off] [--mag-rate 10|20|50] [--mag-res half|full] [--light on|off] "
         "[--temp on|off]",
         "Writes the sensor settings. Settings not given keep what the logger uses now; at "
         "least one must be given. Everything is checked before anything is sent; the settings "
         "are read back and shown.",
         {{QStringLiteral("acc"), true},
          {QStringLiteral("acc-rate"), true},
          {QStringLiteral("acc-range"), true},
          {QStringLiteral("mag"), true},
          {QStringLiteral("mag-rate"), true},
          {QStringLiteral("mag-res"), true},
          {QStringLiteral("light"), true},
          {QStringLiteral("temp"), true}},
         false,
         cmd_config},
        {"start",
         "start --port P",
         "Switches recording on.",
         {},
         false,
         [](const Parsed &, const QStringList &ports) { return cmd_recording(true, ports); }},
        {"stop",
         "stop --port P",
         "Switches recording off.",
         {},
         false,
         [](const Parsed &, const QStringList &ports) { return cmd_recording(false, ports); }},
        {"download",
         "download --port P SENSOR [--start-block N] [--out DIR] [--by-logger] [--retries K]\n"
         "       kalvor-cli download all --port P [--out DIR] [--by-logger] [--retries K]\n"
         "       kalvor-cli download --resume FILE --first-block N --port P [--retries K]",
         "Downloads the recorded blocks of SENSOR (acc, mag, light or temp) into a new sensor "
         "data file, the same name, header and bytes as the window writes. On a terminal a "
         "progress line shows blocks, rate and time left. When the download fails or ends early "
         "its cause goes to standard error, with the command that fetches the rest where "
         "asking the logger again can help. Ctrl-C ends the download at the end of the block "
         "under way; a second Ctrl-C ends it at once.\n"
         "  --start-block N   first block to fetch (default 1)\n"
         "  --out DIR         folder of the file (default: Documents)\n"
         "  --by-logger       the file goes to DIR/ID/YYYY-MM-DD/: the logger's device ID and "
         "the UTC date of its first read-out (folders are made as needed; a continued file "
         "stays where it is)\n"
         "  --retries K       ask for a failed block again up to K times, once the line is "
         "quiet (default 2; 0 ends at the first failed block)\n"
         "  --resume FILE     continue FILE in place: its header must be the connected "
         "logger's and sensor's and it must hold whole blocks\n"
         "  --first-block N   the block FILE begins with (its download's start block)\n"
         "With SENSOR \"all\" every sensor whose block count in the read-out is above zero "
         "is downloaded, one after another in the order acc, mag, light, temp, each from block 1 "
         "into its own new file, with one line per sensor and one per logger.",
         {{QStringLiteral("start-block"), true},
          {QStringLiteral("out"), true},
          {QStringLiteral("by-logger"), false},
          {QStringLiteral("retries"), true},
          {QStringLiteral("resume"), true},
          {QStringLiteral("first-block"), true}},
         true,
         [](const Parsed &p, const QStringList &ports) {
             // "all" counts only as the single positional argument, in any letter case; "download
             // all acc" goes to cmd_download.
             const bool all =
                 p.positional.size() == 1 &&
                 p.positional.first().compare(QLatin1String("all"), Qt::CaseInsensitive) == 0;
             return all ? cmd_download_all(p, ports) : cmd_download(p, ports);
         }},
        {"visit",
         "visit --port P [--set-time] [--info-file] [--erase] [--start] [--stop] [--out DIR] "
         "[--by-logger] [--retries K]",
         "A whole service visit: reads the logger, optionally sets its clock, downloads every "
         "sensor with data (as download all), optionally erases the sensors downloaded "
         "completely and starts recording, then reads the logger once more: how it leaves "
         "(recording or not, its clock running and against the PC's, its voltage and block "
         "counts). Each step is saved at once in the visit record "
         "KalvorDrevis<ID>_Visit_<time>.json next to the data files, so a visit cut short "
         "leaves a true record. One line per sensor and one per logger, all on standard "
         "output (the causes of failures on standard error); with several --port options "
         "every logger is served at once. A fleet summary KalvorDrevis_Fleet_<time>.csv, one "
         "row per logger with how it left and what needs attention, is written into the "
         "folder too (its path is printed). Ctrl-C ends the download under way at the end of "
         "its block and begins no other; the visit then erases nothing and starts nothing.\n"
         "  --set-time    set the logger's clock to the PC's UTC time before the downloads\n"
         "  --info-file   write the device information file\n"
         "  --stop        stop a logger that records before its downloads, so that --erase "
         "can go on (start it again with --start)\n"
         "  --erase       erase the sensors whose download was complete, after reading the "
         "counts again; never a sensor downloaded in part, never the pressure area, and "
         "nothing while recording is active or of a sensor that recorded blocks since its "
         "download (the reason goes to standard error, exit status 1)\n"
         "  --start       switch recording on at the end\n"
         "  --out DIR     folder of the data files and the records (default: Documents)\n"
         "  --by-logger   each logger's data files, information file and visit record go to "
         "DIR/ID/YYYY-MM-DD/: its device ID and the UTC date of the visit's start (folders are "
         "made as needed); the fleet summary stays in DIR\n"
         "  --retries K   ask for a failed block again up to K times (default 2)",
         {{QStringLiteral("set-time"), false},
          {QStringLiteral("info-file"), false},
          {QStringLiteral("stop"), false},
          {QStringLiteral("erase"), false},
          {QStringLiteral("start"), false},
          {QStringLiteral("out"), true},
          {QStringLiteral("by-logger"), false},
          {QStringLiteral("retries"), true}},
         false,
         cmd_visit},
        {"erase",
         "erase --port P SENSOR|all --yes",
         "Erases the recorded data of one sensor (acc, mag, light, temp) or of all sensors. "
         "Refuses without --yes.",
         {{QStringLiteral("yes"), false}},
         true,
         cmd_erase},
        {"report",
         "report [--json] [--csv FILE] [--battery-low V] [--drift-max S] DIR...",
         "Reads every visit record under the folders DIR (and their subfolders; records of "
         "earlier versions too) and prints one entry per logger, the one visited last at the "
         "end: its visits, the last one's time, its battery voltage then and its change per 30 "
         "days (least squares over the visits), its clock's drift in seconds per day since it "
         "was last set, the blocks each sensor recorded per day between the last two visits and "
         "the days until its area is full, whether it was left recording, and what needs "
         "attention: battery_low, clock_drift, clock_stopped, not_recording, "
         "incomplete_download (with the command that fetches the rest), no_new_data, "
         "visit_cut_short. A figure the records do not tell is \"-\" (null in JSON). A file "
         "that is not a visit record, or a broken one, is named on standard error and "
         "skipped. Exit status 0, or 1 when a logger needs attention.\n"
         "  --json            one JSON object: {\"loggers\": [...]}\n"
         "  --csv FILE        also write the attention list as CSV to FILE, a new file (when "
         "the name is taken, the next free one: FILE-2, -3, ...; the path goes to standard "
         "error)\n"
         "  --battery-low V   battery_low below V volts (default 3.40)\n"
         "  --drift-max S     clock_drift above S seconds per day either way (default 2)",
         {{QStringLiteral("json"), false},
          {QStringLiteral("csv"), true},
          {QStringLiteral("battery-low"), true},
          {QStringLiteral("drift-max"), true}},
         true,
         [](const Parsed &p, const QStringList &) { return cmd_report(p); }},
    };
    // Every call returns a reference to the same static list, which is what lets run compare
    // iterators taken from separate calls to commands().
    return list;
}

// The general help is a fixed introduction, then one synopsis line per table entry in table order,
// then the exit statuses.
QString general_help() {
    QString text =
        QStringLiteral("Usage: kalvor-cli COMMAND [options]\n\n"
                       "The Kalvor Drevis logger's operations from the command line. "
                       "--port may be given several times: the command then runs on "
                       "every logger at once, one summary line each. --all-ports serves every "
                       "serial port whose read-out shows a logger (kalvor-cli ports lists "
                       "them); the others are named on standard error and skipped. "
                       "--diagnostics writes every exchange's bytes to standard error.\n\n"
                       "Commands:\n");
    // A synopsis that contains newlines, as download's does, prints its continuation lines with
    // the indentation written into the string.
    for (const Command &c : commands()) {
        text += QStringLiteral("  kalvor-cli %1\n").arg(QLatin1String(c.synopsis));
    }
    // These numbers are plain text, not taken from the Exit constants used in run, so the two have
    // to be kept in step by hand.
    text += QStringLiteral("\n'kalvor-cli COMMAND --help' describes a command.\n"
                           "Exit status: 0 done, 1 refused by the logger, a file failed or an "
                           "erase refused as unsafe (visit --erase), 2 usage error, 3 port "
                           "cannot be opened, 4 no answer from the logger (or the port went "
                           "away), 5 download failed or incomplete, 6 the logger confirmed the "
                           "command but reading it back failed. With several loggers, or "
                           "several steps of a visit, the highest of these. report: 0, or 1 when a "
                           "logger needs attention.\n");
    return text;
}

} // namespace

// Takes the arguments without the program name. An empty list or a help word prints the general
// help, and --version prints the version; otherwise the named command's handler runs once the
// checks below pass. Each refusal here writes a message through err and returns ExitUsage or
// ExitPort.
int run(const QStringList &args) {
    if (args.isEmpty() || args.first() == QLatin1String("--help") ||
        args.first() == QLatin1String("-h") || args.first() == QLatin1String("help")) {
        out(general_help());
        // No arguments at all print the help but count as a usage error, while an explicit request
        // for help succeeds.
        return args.isEmpty() ? ExitUsage : ExitOk;
    }
    // --version is recognised only as the first argument; after a command name, parse rejects it
    // as an unknown option.
    if (args.first() == QLatin1String("--version")) {
        out(QStringLiteral("kalvor-cli %1\n").arg(QLatin1String(KALVOR_VERSION)));
        return ExitOk;
    }
    const QString name = args.first();
    // Command names are matched case-sensitively, unlike "all" in download.
    const auto command = std::find_if(commands().begin(), commands().end(), [&](const Command &c) {
        return name == QLatin1String(c.name);
    });
    if (command == commands().end()) {
        err(QStringLiteral("kalvor-cli: unknown command \"%1\"; see kalvor-cli --help\n")
                .arg(name));
        return ExitUsage;
    }
    // Copies the command's own options and extends them, so that every command accepts --help and
    // --diagnostics.
    QList<OptionSpec> specs = command->options;
    specs.append({QStringLiteral("help"), false});
    specs.append({QStringLiteral("diagnostics"), false});
    // ports lists them and report reads files: neither talks to a logger.
    const bool needs_port = QLatin1String(command->name) != QLatin1String("ports") &&
                            QLatin1String(command->name) != QLatin1String("report");
    // For ports and report, --port and --all-ports are missing from the specs, so giving either
    // one is an unknown-option usage error.
    if (needs_port) {
        specs.append({QStringLiteral("port"), true});
        specs.append({QStringLiteral("all-ports"), false});
    }
    Parsed parsed;
    QString error;
    // mid(1) drops the command name; the first parse error stops everything, and none of the later
    // checks run.
    if (!parse(args.mid(1), specs, &parsed, &error)) {
        err(QStringLiteral("kalvor-cli %1: %2; see kalvor-cli %1 --help\n").arg(name, error));
        return ExitUsage;
    }
    // After a successful parse, --help takes precedence over stray positional arguments, an empty
    // --out and a missing port.
    if (parsed.has(QStringLiteral("help"))) {
        out(QStringLiteral("Usage: kalvor-cli %1\n\n%2\n")
                .arg(QLatin1String(command->synopsis), QLatin1String(command->help)));
        return ExitOk;
    }
    // Only download, erase and report take positional arguments; for any other command, the first
    // stray argument is named in the error.
    if (!command->takes_sensor && !parsed.positional.isEmpty()) {
        err(QStringLiteral("kalvor-cli %1: unexpected argument \"%2\"; see kalvor-cli %1 --help\n")
                .arg(name, parsed.positional.first()));
        return ExitUsage;
    }
    // The exchanges' diagnostic lines would mix with the results: they go to standard error
    // when asked for, else nowhere.
    if (parsed.has(QStringLiteral("diagnostics"))) {
        // The sink is chosen before the handler runs; each diagnostic line goes to standard error
        // with a newline added.
        set_diag_sink([](const QString &line) { print_to(stderr, line + QLatin1Char('\n')); });
    } else {
        // Without --diagnostics, an empty sink replaces whatever sink was set before, and the
        // lines are dropped.
        set_diag_sink([](const QString &) {});
    }
    // Checked only when the command accepts --out. An empty value would otherwise resolve, through
    // folder_option, to the current directory's absolute path.
    if (parsed.has(QStringLiteral("out")) && parsed.value(QStringLiteral("out")).isEmpty()) {
        err(QStringLiteral("kalvor-cli %1: --out names a folder; it was given empty (nothing was "
                           "sent)\n")
                .arg(name));
        return ExitUsage;
    }
    // Ports named with --port come before the scanned ones, so when the scan also finds one of
    // them, distinct_ports keeps the name as typed.
    QStringList named = parsed.all(QStringLiteral("port"));
    const bool all_ports = parsed.has(QStringLiteral("all-ports"));
    if (all_ports) {
        for (const ops::PortEntry &e : ops::list_ports()) {
            named << e.name;
        }
        // Empty only when --port was not given and the scan found nothing; a scan that finds
        // nothing beside an explicit --port is no error.
        if (named.isEmpty()) {
            err(QStringLiteral("kalvor-cli %1: --all-ports found no serial port (kalvor-cli "
                               "ports lists them)\n")
                    .arg(name));
            return ExitPort;
        }
    }
    // Set on every run, false when --all-ports is absent.
    set_only_loggers(all_ports);
    const QStringList ports = distinct_ports(named);
    // Reached with an empty list only when neither --port nor --all-ports was given; ports and
    // report are let through, since they need no logger.
    if (needs_port && ports.isEmpty()) {
        err(QStringLiteral("kalvor-cli %1: name the logger's port with --port (kalvor-cli ports "
                           "lists them)\n")
                .arg(name));
        return ExitUsage;
    }
    // The handler's return value is passed on unchanged as the exit status.
    return command->run(parsed, ports);
}

} // namespace kalvor::cli
