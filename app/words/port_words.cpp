/*
 * Builds the port texts the window shows: port-list tooltips, the list entry and status offer for
 * a logger found on a port, and the message for a port that could not be opened. open_failure_text
 * starts from the box_message text and adds either the in-use advice or the permission advice,
 * never both. in_use is checked first. permission_hint picks its wording when the program is
 * compiled, by platform.
 */
#include "app/words/port_words.h"

#include "app/words/box_texts.h"

#include <QStringList>
#include <QtGlobal>

QString permission_hint(const kalvor::ops::OpenFailure &f) {
#ifdef Q_OS_WIN
    // On Windows the failure's details are not used; the advice is the same for every refusal.
    Q_UNUSED(f)
    return QStringLiteral("Windows refuses a port that another program has open: close that "
                          "program, then press Connect again.");
#else
    // With no group known, or when the owner is root, no group is named to join, so the text
    // points at the owning group with dialout as the usual one.
    if (f.group.isEmpty() || f.group == QLatin1String("root")) {
        return QStringLiteral("Your user may not use %1. Add it to the group that owns the "
                              "port (usually dialout), then log out and log in again.")
            .arg(f.location);
    }
    // %2 appears twice, and both are filled with the group, so the command shown names the same
    // group as the sentence.
    return QStringLiteral("Your user may not use %1: the port belongs to the group %2. Add "
                          "your user to it (sudo usermod -aG %2 $USER), then log out and log "
                          "in again.")
        .arg(f.location, f.group);
#endif
}

QString open_failure_text(const QString &name, const kalvor::ops::OpenFailure &f) {
    QString text = box_message("open_failed", {name, f.reason});
    if (f.in_use) {
        // The group advice would send the technician the wrong way: access is not missing,
        // the port is taken.
        const QString who =
            f.holder_pid > 0 ? QStringLiteral(" (process %1)").arg(f.holder_pid) : QString();
        text += QStringLiteral("\nAnother program%1 has %2 open: close it, then press R and "
                               "Connect again.")
                    .arg(who, f.location);
    } else if (f.permission_denied) {
        text += QLatin1Char('\n') + permission_hint(f);
    }
    return text;
}

QString port_tooltip(const kalvor::ops::PortEntry &p) {
    // A port from KALVOR_PORTS gets only this line; the system's details are not looked at.
    if (p.from_environment) {
        return QStringLiteral("Offered through KALVOR_PORTS");
    }
    QStringList lines;
    if (!p.description.isEmpty()) {
        lines << p.description;
    }
    if (!p.manufacturer.isEmpty()) {
        lines << QStringLiteral("Manufacturer: %1").arg(p.manufacturer);
    }
    if (p.has_usb_ids) {
        // The USB identifiers are shown as four-digit lowercase hex with leading zeros, so 0x403
        // reads "0403".
        QString usb = QStringLiteral("USB %1:%2")
                          .arg(p.vendor_id, 4, 16, QLatin1Char('0'))
                          .arg(p.product_id, 4, 16, QLatin1Char('0'));
        if (!p.serial_number.isEmpty()) {
            usb += QStringLiteral(", serial number %1").arg(p.serial_number);
        }
        lines << usb;
    } else if (!p.serial_number.isEmpty()) {
        lines << QStringLiteral("Serial number %1").arg(p.serial_number);
    }
    if (lines.isEmpty()) {
        return QStringLiteral("The system knows nothing more about this port");
    }
    return lines.join(QLatin1Char('\n'));
}

QString logger_port_entry(const QString &name, const QString &device_id) {
    return QStringLiteral("%1 (logger %2)").arg(name, device_id);
}

QString logger_offer_text(const QString &name, const QString &device_id) {
    return QStringLiteral("Logger %1 found on %2").arg(device_id, name);
}
