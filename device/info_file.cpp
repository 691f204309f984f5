/*
 * Builds a logger's information text from a DeviceRecord and writes it as a new Windows-1252 file
 * with CR LF line ends. info_rows is the one list of rows: info_file_text joins them with control
 * characters replaced in each value, info_file_missing_rows reports rows whose value came out
 * empty, and info_file_bytes converts the text. write_info_file checks the folder and
 * completeness, then write_new_file creates the file under a free name, writes it whole, flushes
 * it to disk and removes it again on any failure.
 */
#include "device/info_file.h"

#include "device/control_characters.h"
#include "device/data_file.h"
#include "device/disk_flush.h"
#include "device/overview_math.h"

#include <QDir>
#include <QLocale>
#include <vector>

namespace kalvor {

namespace {

// Windows-1252 bytes 0x80..0x9F and the characters they stand for (0 where undefined).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Characters below 0x100 map to the byte of the same value; others are looked up in the table,
// where index i stands for byte 0x80 + i, and anything not found becomes '?'.
char encode_char(char16_t c) {
    if (c < 0x100) {
        // ASCII and Latin-1 share their codes with Windows-1252; U+0080..U+009F, which have
        // none there, are written as the bytes of the same value.
        return static_cast<char>(c);
    }
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == c) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

QString value(const DeviceRecord::Text &text) {
    return text.value_or(QString());
}

} // namespace

QString readout_time_text(const QDateTime &utc) {
    // The C locale: ASCII digits whatever the user's locale.
    return QLocale::c().toString(utc.toUTC(), QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// Each UTF-16 unit becomes one byte and each LF two, so the reserve adds a sixteenth of the length
// as room for line ends.
QByteArray windows1252_crlf(const QString &text) {
    QByteArray out;
    out.reserve(text.size() + text.size() / 16);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            out.append("\r\n");
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append('?'); // one character beyond the 16-bit range
            ++i;
        } else {
            out.append(encode_char(c.unicode()));
        }
    }
    return out;
}

QString mode_text(std::optional<quint8> mode_byte, quint8 sensor_bit) {
    if (!mode_byte) {
        return QString();
    }
    // 0xFF is read as undefined before the bit is tested, so a byte with every bit set never reads
    // as ON; byte 0x09 gives "[1] ON" for bit 0x08 and "[0] OFF" for bit 0x02. An absent byte
    // gives an empty value, which counts as a missing row.
    const char *state = *mode_byte == 0xFF          ? "undefined"
                        : (*mode_byte & sensor_bit) ? "[1] ON"
                                                    : "[0] OFF";
    return QLatin1String(state) + QLatin1String("    (0:OFF, 1:ON)");
}

namespace {

// One row of the file: its text before the value, the value, its text after the value.
// Rows without a value have only the text before it.
struct Row {
    const char *before;
    bool has_value;
    QString value;
    const char *after;
};

// The order here is the file's order and also the numbering of missing rows; the mode and the
// sensor settings come from effective_value of the user and factory parameters.
std::vector<Row> info_rows(const DeviceRecord &rec, const QDateTime &utc_now) {
    const auto mode =
        effective_value(rec.qv_user_parameter_device_mode, rec.qv_factory_parameter_device_mode);
    const auto byte = mode_byte(mode);
    QString memory_mb;
    // Shown only when both are known: sectors times sector size in bytes, divided by 1048576 and
    // rounded down, so 4096 sectors of 4096 bytes give 16 and anything under 1 MB gives 0.
    if (rec.mem_sector_nr && rec.mem_sector_size) {
        const quint64 bytes = quint64(*rec.mem_sector_nr) * quint64(*rec.mem_sector_size);
        memory_mb = QString::number(bytes / 1048576u);
    }
    // text rows carry no value and never count as missing; row and field rows do, field adding
    // just a line end after the value.
    const auto text = [](const char *line) { return Row{line, false, QString(), ""}; };
    const auto row = [](const char *before, const QString &v, const char *after) {
        return Row{before, true, v, after};
    };
    const auto field = [&row](const char *before, const DeviceRecord::Text &v) {
        return row(before, value(v), "\n");
    };

    return {
        field("Information File of KALVOR Drevis No.", rec.qv_device_vl_id),
        row("Date of Readout:", readout_time_text(utc_now), " UTC\n"),
        text("Tool Version: XXXXXXXX\n"),
        text("----------------------------------------"),
        text("\n\n"),
        text("SYSTEM:\n"),
        field("  Device State:\t\t\t\t", rec.qv_logger_stateactive_standby),
        text("  Device:\n"),
        field("    Serial Number:\t\t\t", rec.qv_device_vl_id),
        field("    Production Number:\t\t\t", rec.qv_device_prodution_number),
        field("    Production Date:\t\t\t", rec.ef_production_date),
        field("    PCB Type:\t\t\t\t", rec.qv_device_pcb_type),
        text("  Time:\n"),
        field("    Device Time (UTC):\t\t\t", rec.qv_time_vl_time_utc),
        text("  Firmware:\n"),
        field("    Bootloader Version:\t\t\t", rec.qv_bootloader_version),
        field("    Bootloader Description:\t\t", rec.qv_bootloader_firmware_desctiption),
        field("    Bootloader Date:\t\t\t", rec.qv_bootloader_date),
        field("    Firmware Version:\t\t\t", rec.qv_firmware_version),
        field("    Firmware Description:\t\t", rec.qv_firmware_desctiption),
        field("    Firmware Date:\t\t\t", rec.qv_firmware_date),
        text("  Internal Sensors:\n"),
        field("    Main Voltage:\t\t\t", rec.qv_logger_state_main_voltage),
        field("    Temperature::\t\t\t", rec.qv_logger_statetemperature),
        text("  Memory:\n"),
        row("    Data Memory Size:\t\t\t", memory_mb, " MB\n"),
        text("  Reset Counter:\n"),
        field("    Independent Watchdog Reset Count:\t", rec.iwrc),
        field("    Power On Reset Count:\t\t", rec.porc),
        field("    Window Watchdog Reset Count:\t", rec.wwrc),
        field("    Brownout Regulated Reset Count:\t", rec.brrc),
        field("    System Request Reset Count:\t\t", rec.srrc),
        field("    EM4 Wakeup Reset Count:\t\t", rec.ewrc),
        field("    EM4 Pin Reset Count:\t\t", rec.eprc),
        text("  IRQ Counter:\n"),
        field("    NMI Count:\t\t\t\t", rec.nmic),
        field("    Hard Fault IRQ Count:\t\t", rec.hfic),
        field("    Memory Fault IRQ Count:\t\t", rec.mfic),
        field("    Bus Fault IRQ Count:\t\t", rec.bfic),
        field("    Usage Fault IRQ Count:\t\t", rec.ufic),
        field("    SVC Count:\t\t\t\t", rec.svcc),
        field("    PendSV IRQ counter:\t\t\t", rec.psvic),
        text("\n"),
        text("SENSORS:\n"),
        field("  Drevis Mode:\t\t\t\t", mode),
        text("  Accelerometer:\n"),
        row("    Accelerometer Mode:\t\t\t", mode_text(byte, 0x01), "\n"),
        row("    Acc. Sensor Range:\t\t\t",
            value(effective_value(rec.qv_user_parameter_acc_range_select,
                                  rec.qv_factory_parameter_acc_range_select)),
            "  (0:\u00B12 g, 1:\u00B14 g, 2:\u00B18 g, 3:\u00B116 g)\n"),
        row("    Acc. Recording Sample Rate:\t\t",
            value(effective_value(rec.qv_user_parameter_acc_sample_rate,
                                  rec.qv_factory_parameter_acc_sample_rate)),
            " (1:10 Hz, 2:25 Hz, 3:50 Hz)\n"),
        field("    Written Acc. Data Block Nr.\t\t", rec.sensor1),
        text("  Magnetometer:\n"),
        row("    Magnetometer Mode:\t\t\t", mode_text(byte, 0x02), "\n"),
        row("    Mag. Resolution::\t\t\t",
            value(effective_value(rec.qv_user_parameter_mag_resolution,
                                  rec.qv_factory_parameter_mag_resolution)),
            "    (0xAA:Half Resolution (8 bit), 0x55:Full Resolution (16 bit))\n"),
        row("    Mag. Recording Sample Rate:\t\t",
            value(effective_value(rec.qv_user_parameter_mag_sample_rate,
                                  rec.qv_factory_parameter_mag_sample_rate)),
            " (1:10 Hz, 2:20 Hz, 3:50 Hz)\n"),
        field("    Written Mag. Data Block Nr.\t\t", rec.sensor2),
        text("  Light Sensor:\n"),
        row("    Light Sensor Mode:\t\t\t", mode_text(byte, 0x08), "\n"),
        field("    Written Light Data Block Nr.\t", rec.sensor4),
        text("  Temperature Sensor:\n"),
        row("    Temperature Sensor  Mode:\t\t", mode_text(byte, 0x10), "\n"),
        field("    Written Temp. Data Block Nr.\t", rec.sensor5),
    };
}

// A row's label: its text before the value without the blanks, tabs and colons around it.
QString row_label(const char *before) {
    // "    Serial Number:\t\t\t" becomes "Serial Number"; every trailing colon is removed, not
    // just one.
    QString label = QString::fromUtf8(before).trimmed();
    while (label.endsWith(QLatin1Char(':'))) {
        label.chop(1);
    }
    return label;
}

} // namespace

QString info_file_text(const DeviceRecord &rec, const QDateTime &utc_now) {
    QString t;
    t.reserve(2048);
    for (const Row &r : info_rows(rec, utc_now)) {
        t += QString::fromUtf8(r.before);
        // A value never adds a line or steers a reader's terminal: the file keeps its rows.
        t += replace_control_characters(r.value);
        t += QString::fromUtf8(r.after);
    }
    return t;
}

QList<InfoRow> info_file_missing_rows(const DeviceRecord &rec) {
    QList<InfoRow> missing;
    // The time only fills the read-out date row, which is never empty, so a fixed time gives the
    // same missing rows as the real one.
    const std::vector<Row> rows = info_rows(rec, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    for (int i = 0; i < int(rows.size()); ++i) {
        if (rows[i].has_value && rows[i].value.isEmpty()) {
            // Numbers are 1-based positions in the row list, text rows included, not line numbers
            // of the file.
            missing.append(InfoRow{i + 1, row_label(rows[i].before)});
        }
    }
    return missing;
}

QByteArray info_file_bytes(const DeviceRecord &rec, const QDateTime &utc_now) {
    return windows1252_crlf(info_file_text(rec, utc_now));
}

namespace {

// The folder that should hold `path`, made when missing; else false with what went wrong.
bool ensure_parent_folder(const QString &path, QString *reason) {
    const ParentFolder p = make_parent_folder(path);
    const QString folder = QDir::toNativeSeparators(p.folder);
    // Ready passes; NotAFolder names the blocking path; Failed falls through to a message with the
    // system's reason, or a default when none was given.
    switch (p.outcome) {
    case ParentFolder::Outcome::Ready:
        return true;
    case ParentFolder::Outcome::NotAFolder:
        *reason = QStringLiteral("%1 is a file, not a folder").arg(folder);
        return false;
    case ParentFolder::Outcome::Failed:
        break;
    }
    *reason = QStringLiteral("the folder %1 could not be created (%2)")
                  .arg(folder, p.reason.isEmpty() ? QStringLiteral("unknown error") : p.reason);
    return false;
}

// Writes `bytes` into a new file at `path` or the first free numbered name beside it.
InfoFileWrite write_new_file(const QString &path, const QByteArray &bytes) {
    // path and requested_path start equal; create_file_with_free_name may move path to a numbered
    // name, and every later step, removal included, uses that name.
    InfoFileWrite w;
    w.path = path;
    w.requested_path = path;
    if (!ensure_parent_folder(path, &w.reason)) {
        w.outcome = InfoFileWrite::Outcome::FolderFailed;
        return w;
    }
    QFile file;
    // NameTaken here means no free name was found; any other outcome but Opened counts as
    // CreateFailed, with the reason already set by the call.
    switch (create_file_with_free_name(file, path, &w.path, &w.reason)) {
    case OpenOutcome::Opened:
        break;
    case OpenOutcome::NameTaken:
        w.outcome = InfoFileWrite::Outcome::NoFreeName;
        return w;
    default:
        w.outcome = InfoFileWrite::Outcome::CreateFailed;
        return w;
    }
    // Unbuffered (create_new_file), so that a refused write is seen here and not lost
    // inside a later flush.
    qint64 done = 0;
    bool written = true;
    while (written && done < bytes.size()) {
        // A partial write leaves no error behind; the next attempt reports the reason.
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        // A return of 0, or a negative one without error text, gets the generic reason, so a
        // refused write always reports something.
        if (n <= 0) {
            const QString why = file.errorString();
            w.reason = n < 0 && !why.isEmpty() ? why : QStringLiteral("the disk refused the data");
            written = false;
        } else {
            done += n;
        }
    }
    // Flushing before reporting Written means the bytes have reached the disk by then; the file is
    // closed either way before any removal.
    if (written) {
        written = flush_to_disk(file, &w.reason);
    }
    file.close();
    if (!written) {
        // The file appears complete or not at all; the one removed is the one made here.
        QFile::remove(w.path);
        w.outcome = InfoFileWrite::Outcome::WriteFailed;
        return w;
    }
    w.outcome = InfoFileWrite::Outcome::Written;
    return w;
}

} // namespace

// Writes prepared bytes as they are, with no completeness check and no missing rows.
InfoFileWrite write_info_file(const QString &path, const QByteArray &bytes) {
    return write_new_file(path, bytes);
}

InfoFileWrite write_info_file(const DeviceRecord &rec, const QDateTime &utc_now,
                              const QString &folder, IncompleteRecord if_incomplete) {
    const QString name = info_file_name(rec.qv_device_vl_id.value_or(QString()), utc_now);
    // Missing rows are worked out before any check, so every outcome, Written included, carries
    // them.
    const QList<InfoRow> missing = info_file_missing_rows(rec);
    InfoFileWrite w;
    // Without a folder nothing is written and path stays empty.
    if (folder.isEmpty()) {
        w.outcome = InfoFileWrite::Outcome::NoFolder;
        w.missing_rows = missing;
        return w;
    }
    const QString path = folder + QLatin1Char('/') + name;
    // Refuse stops before touching the disk; path is still filled with the name the file would
    // have had.
    if (!missing.isEmpty() && if_incomplete == IncompleteRecord::Refuse) {
        w.outcome = InfoFileWrite::Outcome::Incomplete;
        w.path = path;
        w.requested_path = path;
        w.missing_rows = missing;
        return w;
    }
    // The assignment replaces the whole result, so missing_rows has to be set again after it.
    w = write_new_file(path, info_file_bytes(rec, utc_now));
    w.missing_rows = missing;
    return w;
}

} // namespace kalvor
