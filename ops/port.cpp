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
    if (f.permission_denied) {
        f.group = device_group(f.location);
        f.in_use = port_held_by_another_program(f.location, &f.holder_pid);
    }
    return f;
}

std::unique_ptr<QSerialPort> open_port(const QString &name, OpenFailure *failure) {
    auto port = std::make_unique<QSerialPort>();
    configure_port(*port, name);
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
        ports.append(
            {info.portName(),
             port_tooltip(info.description(), info.manufacturer(),
                          info.hasVendorIdentifier() && info.hasProductIdentifier(),
                          info.vendorIdentifier(), info.productIdentifier(), info.serialNumber())});
    }
    // Ports the system does not enumerate (pseudo-terminals, virtual ports) are offered
    // through KALVOR_PORTS, separated by the platform's path-list separator.
    const QString extra = QString::fromLocal8Bit(qgetenv("KALVOR_PORTS"));
    for (const QString &name : extra.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        if (!names.contains(name)) {
            names.append(name);
            ports.append({name, QStringLiteral("Offered through KALVOR_PORTS")});
        }
    }
    return ports;
}

} // namespace kalvor::ops
