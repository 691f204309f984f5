/*
 * Opens and lists serial ports for the logger. Ports are set to 9600 baud, 8 data bits, no parity,
 * one stop bit and no flow control. A failed open is described by its location and reason; a
 * permission error also gets the device group and whether another program holds the port, with its
 * process id. The list merges the ports the system enumerates with extra names from KALVOR_PORTS.
 */
#include "ops/port.h"

#include "ops/port_access.h"

#include <QDir>
#include <QSerialPort>
#include <QSerialPortInfo>

namespace kalvor::ops {

void configure_port(QSerialPort &port, const QString &name) {
    port.setPortName(name);
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
}

OpenFailure open_failure(const QString &name, QSerialPort::SerialPortError error,
                         const QString &reason) {
    OpenFailure f;
    f.permission_denied = error == QSerialPort::PermissionError;
    f.reason = reason;
    f.location = port_location(name);
    // The group and holder are looked up only for a permission error; other failures leave them at
    // their defaults.
    if (f.permission_denied) {
        f.group = device_group(f.location);
        f.in_use = port_held_by_another_program(f.location, &f.holder_pid);
    }
    return f;
}

std::unique_ptr<QSerialPort> open_port(const QString &name, OpenFailure *failure) {
    auto port = std::make_unique<QSerialPort>();
    configure_port(*port, name);
    // `failure` may be null; the caller then gets only the null port.
    if (!port->open(QIODevice::ReadWrite)) {
        if (failure) {
            *failure = open_failure(name, port->error(), port->errorString());
        }
        return nullptr;
    }
    return port;
}

QList<PortEntry> list_ports() {
    QList<PortEntry> ports;
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        names.append(info.portName());
        PortEntry e;
        e.name = info.portName();
        e.description = info.description();
        e.manufacturer = info.manufacturer();
        e.has_usb_ids = info.hasVendorIdentifier() && info.hasProductIdentifier();
        e.vendor_id = info.vendorIdentifier();
        e.product_id = info.productIdentifier();
        e.serial_number = info.serialNumber();
        ports.append(e);
    }
    // Ports the system does not enumerate (pseudo-terminals, virtual ports) are offered
    // through KALVOR_PORTS, separated by the platform's path-list separator.
    const QString extra = QString::fromLocal8Bit(qgetenv("KALVOR_PORTS"));
    // Empty parts are skipped, and a name already enumerated or listed earlier is not added twice;
    // on a system with ':' as separator, "/dev/pts/3:/dev/pts/4" adds two entries.
    for (const QString &name : extra.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        if (!names.contains(name)) {
            names.append(name);
            PortEntry e;
            e.name = name;
            // Environment entries carry only a name; their description, manufacturer and USB
            // fields stay empty.
            e.from_environment = true;
            ports.append(e);
        }
    }
    return ports;
}

} // namespace kalvor::ops
