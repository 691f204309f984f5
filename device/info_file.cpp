#include "device/info_file.h"

#include "device/data_file.h"
#include "device/overview_math.h"

#include <QDir>
#include <QLocale>
#include <QSaveFile>

namespace kalvor {

namespace {

// Windows-1252 bytes 0x80..0x9F and the characters they stand for (0 where undefined).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char encode_char(char16_t c) {
    if (c < 0x100) {
        // ASCII and Latin-1 share their codes with Windows-1252; U+0080..U+009F come from
        // device bytes and are written back as those bytes.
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
    const char *state = *mode_byte == 0xFF          ? "undefined"
                        : (*mode_byte & sensor_bit) ? "[1] ON"
                                                    : "[0] OFF";
    return QLatin1String(state) + QLatin1String("    (0:OFF, 1:ON)");
}

QString info_file_text(const DeviceRecord &rec, const QDateTime &utc_now) {
    const auto mode =
        effective_value(rec.qv_user_parameter_device_mode, rec.qv_factory_parameter_device_mode);
    const auto byte = mode_byte(mode);
    QString memory_mb;
    if (rec.mem_sector_nr && rec.mem_sector_size) {
        const quint64 bytes = quint64(*rec.mem_sector_nr) * quint64(*rec.mem_sector_size);
        memory_mb = QString::number(bytes / 1048576u);
    }

    QString t;
    t.reserve(2048);
    const auto row = [&t](const char *before, const QString &v, const char *after) {
        t += QLatin1String(before);
        t += v;
        t += QString::fromUtf8(after);
    };
    const auto text = [&t](const char *line) { t += QLatin1String(line); };

    row("Information File of KALVOR Drevis No.", value(rec.qv_device_vl_id), "\n");
    row("Date of Readout:", readout_time_text(utc_now), " UTC\n");
    text("Tool Version: XXXXXXXX\n");
    text("----------------------------------------");
    text("\n\n");
    text("SYSTEM:\n");
    row("  Device State:\t\t\t\t", value(rec.qv_logger_stateactive_standby), "\n");
    text("  Device:\n");
    row("    Serial Number:\t\t\t", value(rec.qv_device_vl_id), "\n");
    row("    Production Number:\t\t\t", value(rec.qv_device_prodution_number), "\n");
    row("    Production Date:\t\t\t", value(rec.ef_production_date), "\n");
    row("    PCB Type:\t\t\t\t", value(rec.qv_device_pcb_type), "\n");
    text("  Time:\n");
    row("    Device Time (UTC):\t\t\t", value(rec.qv_time_vl_time_utc), "\n");
    text("  Firmware:\n");
    row("    Bootloader Version:\t\t\t", value(rec.qv_bootloader_version), "\n");
    row("    Bootloader Description:\t\t", value(rec.qv_bootloader_firmware_desctiption), "\n");
    row("    Bootloader Date:\t\t\t", value(rec.qv_bootloader_date), "\n");
    row("    Firmware Version:\t\t\t", value(rec.qv_firmware_version), "\n");
    row("    Firmware Description:\t\t", value(rec.qv_firmware_desctiption), "\n");
    row("    Firmware Date:\t\t\t", value(rec.qv_firmware_date), "\n");
    text("  Internal Sensors:\n");
    row("    Main Voltage:\t\t\t", value(rec.qv_logger_state_main_voltage), "\n");
    row("    Temperature::\t\t\t", value(rec.qv_logger_statetemperature), "\n");
    text("  Memory:\n");
    row("    Data Memory Size:\t\t\t", memory_mb, " MB\n");
    text("  Reset Counter:\n");
    row("    Independent Watchdog Reset Count:\t", value(rec.iwrc), "\n");
    row("    Power On Reset Count:\t\t", value(rec.porc), "\n");
    row("    Window Watchdog Reset Count:\t", value(rec.wwrc), "\n");
    row("    Brownout Regulated Reset Count:\t", value(rec.brrc), "\n");
    row("    System Request Reset Count:\t\t", value(rec.srrc), "\n");
    row("    EM4 Wakeup Reset Count:\t\t", value(rec.ewrc), "\n");
    row("    EM4 Pin Reset Count:\t\t", value(rec.eprc), "\n");
    text("  IRQ Counter:\n");
    row("    NMI Count:\t\t\t\t", value(rec.nmic), "\n");
    row("    Hard Fault IRQ Count:\t\t", value(rec.hfic), "\n");
    row("    Memory Fault IRQ Count:\t\t", value(rec.mfic), "\n");
    row("    Bus Fault IRQ Count:\t\t", value(rec.bfic), "\n");
    row("    Usage Fault IRQ Count:\t\t", value(rec.ufic), "\n");
    row("    SVC Count:\t\t\t\t", value(rec.svcc), "\n");
    row("    PendSV IRQ counter:\t\t\t", value(rec.psvic), "\n");
    text("\n");
    text("SENSORS:\n");
    row("  Drevis Mode:\t\t\t\t", value(mode), "\n");
    text("  Accelerometer:\n");
    row("    Accelerometer Mode:\t\t\t", mode_text(byte, 0x01), "\n");
    row("    Acc. Sensor Range:\t\t\t",
        value(effective_value(rec.qv_user_parameter_acc_range_select,
                              rec.qv_factory_parameter_acc_range_select)),
        "  (0:\u00B12 g, 1:\u00B14 g, 2:\u00B18 g, 3:\u00B116 g)\n");
    row("    Acc. Recording Sample Rate:\t\t",
        value(effective_value(rec.qv_user_parameter_acc_sample_rate,
                              rec.qv_factory_parameter_acc_sample_rate)),
        " (1:10 Hz, 2:25 Hz, 3:50 Hz)\n");
    row("    Written Acc. Data Block Nr.\t\t", value(rec.sensor1), "\n");
    text("  Magnetometer:\n");
    row("    Magnetometer Mode:\t\t\t", mode_text(byte, 0x02), "\n");
    row("    Mag. Resolution::\t\t\t",
        value(effective_value(rec.qv_user_parameter_mag_resolution,
                              rec.qv_factory_parameter_mag_resolution)),
        "    (0xAA:Half Resolution (8 bit), 0x55:Full Resolution (16 bit))\n");
    row("    Mag. Recording Sample Rate:\t\t",
        value(effective_value(rec.qv_user_parameter_mag_sample_rate,
                              rec.qv_factory_parameter_mag_sample_rate)),
        " (1:10 Hz, 2:20 Hz, 3:50 Hz)\n");
    row("    Written Mag. Data Block Nr.\t\t", value(rec.sensor2), "\n");
    text("  Light Sensor:\n");
    row("    Light Sensor Mode:\t\t\t", mode_text(byte, 0x08), "\n");
    row("    Written Light Data Block Nr.\t", value(rec.sensor4), "\n");
    text("  Temperature Sensor:\n");
    row("    Temperature Sensor  Mode:\t\t", mode_text(byte, 0x10), "\n");
    row("    Written Temp. Data Block Nr.\t", value(rec.sensor5), "\n");
    return t;
}

QByteArray info_file_bytes(const DeviceRecord &rec, const QDateTime &utc_now) {
    return windows1252_crlf(info_file_text(rec, utc_now));
}

bool write_info_file(const QString &path, const QByteArray &bytes, QString *error) {
    const auto fail = [&](const QString &reason) {
        if (error) {
            *error = QStringLiteral("Cannot write the information file %1: %2.\nCheck "
                                    "that the folder exists, can be written to and has free "
                                    "space, then try again.")
                         .arg(QDir::toNativeSeparators(path), reason);
        }
        return false;
    };
    QString reason;
    if (!ensure_parent_folder(path, &reason)) {
        return fail(reason);
    }
    // Written beside the target and renamed into place when complete: a failure never
    // leaves a half-written report behind.
    QSaveFile file(path);
    // Unbuffered, so that a refused write is seen here and not lost inside a later flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return fail(file.errorString());
    }
    qint64 done = 0;
    while (done < bytes.size()) {
        // A partial write leaves no error behind; the next attempt reports the reason.
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            const QString why = file.errorString();
            file.cancelWriting();
            return fail(n < 0 && !why.isEmpty() ? why
                                                : QStringLiteral("the disk refused the data"));
        }
        done += n;
    }
    if (!file.commit()) {
        return fail(file.errorString());
    }
    return true;
}

} // namespace kalvor
