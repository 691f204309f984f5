// Parameter read-out: ask the logger for its whole parameter set and decode it.
#include "app/Kalvor_Logger_com_Tool.h"

#include "device/chunk_decoder.h"
#include "link/diagnostics.h"
#include "link/frames.h"

#include <QSerialPort>
#include <QSpinBox>
#include <QStringList>

namespace {

// However slowly the bytes come, a read-out ends this long after its handshake: a silent
// logger's two 2-second reads (acknowledge and reply header) plus the time the largest
// reply (acknowledge, header, the longest set, CRC: 1042 bytes) needs at 9600 baud.
// 4000 + 1086 ms, about 5.1 seconds. Each read keeps its own 2-second rule within it.
constexpr qint64 kReadoutLimitMs =
    2 * kalvor::kReadIdleMs +
    ((kalvor::kAckSize + kalvor::kReplyHeaderSize + kalvor::kMaxParameterSetSize + 2) * 1000 +
     kalvor::kLineBytesPerSecond - 1) /
        kalvor::kLineBytesPerSecond;

QString readout_warning(const QString &what) {
    return QStringLiteral("Warning: %1; the values shown may be incomplete. Press Reload to read "
                          "them again.\n")
        .arg(what);
}

} // namespace

bool GUI_C::Read_config() {
    if (Serial == nullptr) {
        return false;
    }
    discard_pending_input();
    const QDeadlineTimer limit(kReadoutLimitMs);
    const auto read = [&](int nbytes) {
        return kalvor::serial_read_within(*Serial, nbytes, limit, &link_status);
    };
    serial_write(kalvor::read_handshake(4), Serial);
    read(kalvor::kAckSize);
    serial_write(kalvor::command_frame(kalvor::parameter_read_payload()), Serial);
    const QByteArray header = read(kalvor::kReplyHeaderSize);

    // Without the two length bytes the reply cannot be read: treated like no reply.
    if (header.size() < 5) {
        kalvor::diag_line(QStringLiteral("comm error"));
        if (handle_port_lost()) {
            return false;
        }
        show_box(QMessageBox::Critical, QStringLiteral("Something went Wrong :("),
                 QStringLiteral("Communication error!!!\nPlease make sure you choose the right "
                                "Comport"));
        connect_disconnect();
        return false;
    }

    const int announced =
        static_cast<quint8>(header.at(3)) + 256 * static_cast<quint8>(header.at(4));
    // A device that announces more than a logger ever sends is not waited for.
    if (announced > kalvor::kMaxParameterSetSize) {
        kalvor::diag_line(QStringLiteral("reply header announces %1 bytes: %2")
                              .arg(announced)
                              .arg(kalvor::hex_bytes(header)));
        not_a_logger(QStringLiteral("its reply announced %1 bytes of parameters; a logger sends "
                                    "at most %2")
                         .arg(announced)
                         .arg(kalvor::kMaxParameterSetSize));
        return false;
    }
    const QByteArray set = read(announced);
    // After a set cut short the CRC cannot come any more.
    const QByteArray crc_bytes = set.size() == announced ? read(2) : QByteArray();
    if (handle_port_lost()) {
        return false;
    }
    QStringList warnings;
    if (set.size() < announced) {
        kalvor::diag_line(QStringLiteral("parameter set short: %1 of %2 bytes missing")
                              .arg(announced - set.size())
                              .arg(announced));
        warnings << readout_warning(QStringLiteral("the parameter set was cut short (%1 of %2 "
                                                   "bytes arrived)")
                                        .arg(set.size())
                                        .arg(announced));
    } else if (!kalvor::parameter_set_crc_ok(set, crc_bytes)) {
        kalvor::diag_line(QStringLiteral("parameter set CRC mismatch: received %1")
                              .arg(kalvor::hex_bytes(crc_bytes)));
        warnings << QStringLiteral("Warning: the parameter set failed its CRC check; the values "
                                   "shown may be corrupted. Press Reload to read them again.\n");
    }
    const kalvor::ChunkEffects effects = chop_input(set);
    // Whatever answered sent something, but not one parameter a logger reports.
    if (announced > 0 && effects.decoded == 0) {
        not_a_logger(
            set.isEmpty()
                ? QStringLiteral("it announced %1 bytes of parameters and sent none").arg(announced)
                : QStringLiteral("none of the %1 bytes it sent holds a parameter a "
                                 "logger reports")
                      .arg(set.size()));
        return false;
    }
    if (set.size() == announced && effects.cut > 0) {
        warnings << readout_warning(QStringLiteral("%1 parameter(s) of the set arrived cut short "
                                                   "and could not be read")
                                        .arg(effects.cut));
    }
    for (const QString &warning : warnings) {
        println_log(warning);
    }
    update_overview();
    config_changed = false;
    ui->update_config->setEnabled(false);
    update_port_controls();
    if (handle_port_lost()) {
        return false;
    }
    return true;
}

// The communication-error path for a device that answers, but not as a logger does.
void GUI_C::not_a_logger(const QString &reason) {
    kalvor::diag_line(QStringLiteral("comm error"));
    show_box(QMessageBox::Critical, QStringLiteral("Something went Wrong :("),
             QStringLiteral("The device on %1 did not answer like a Kalvor Drevis logger (%2).\n"
                            "Please make sure you choose the right Comport.")
                 .arg(connected_port, reason));
    connect_disconnect();
}

kalvor::ChunkEffects GUI_C::chop_input(const QByteArray &input) {
    kalvor::ChunkEffects effects;
    kalvor::chop_input(record, input, effects);
    apply_chunk_effects(effects);
    return effects;
}

void GUI_C::process_chunk(const QByteArray &entry) {
    kalvor::ChunkEffects effects;
    kalvor::process_chunk(record, entry, effects);
    apply_chunk_effects(effects);
}

// A block count becomes the maximum of the sensor's start-block spin box.
void GUI_C::apply_chunk_effects(const kalvor::ChunkEffects &effects) {
    QSpinBox *const boxes[6] = {nullptr, ui->spinBox,   ui->spinBox_2,
                                nullptr, ui->spinBox_4, ui->spinBox_5};
    for (int sensor = 1; sensor <= 5; ++sensor) {
        if (boxes[sensor] != nullptr && effects.block_count[sensor].has_value()) {
            const quint32 c = *effects.block_count[sensor];
            boxes[sensor]->setMaximum(c > static_cast<quint32>(INT_MAX) ? INT_MAX
                                                                        : static_cast<int>(c));
        }
    }
}
