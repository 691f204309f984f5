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

QString open_failure_text(const QString &name, const QString &reason, bool permission_denied) {
    QString text = QStringLiteral("Could not open the port %1: %2\nCheck that the logger is "
                                  "plugged in and that no other program uses the port, then "
                                  "press R and try again.")
                       .arg(name, reason);
    if (permission_denied) {
        text += QLatin1Char('\n') + permission_hint(name);
    }
    return text;
}

std::unique_ptr<QSerialPort> open_port(const QString &name, QString *error) {
    auto port = std::make_unique<QSerialPort>();
    configure_port(*port, name);
    if (!port->open(QIODevice::ReadWrite)) {
        if (error) {
            *error = open_failure_text(name, port->errorString(),
                                       port->error() == QSerialPort::PermissionError);
        }
        return nullptr;
    }
    return port;
}

QList<PortEntry> list_ports() {
    QList<PortEntry> ports;
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        PortEntry e;
        e.name = info.portName();
        e.description = info.description();
        e.manufacturer = info.manufacturer();
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            e.usb_id = QStringLiteral("%1:%2")
                           .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                           .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
        }
        names.append(e.name);
        ports.append(e);
    }
    const QString extra = QString::fromLocal8Bit(qgetenv("KALVOR_PORTS"));
    for (const QString &name : extra.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        if (!names.contains(name)) {
            names.append(name);
            PortEntry e;
            e.name = name;
            ports.append(e);
        }
    }
    return ports;
}

} // namespace kalvor::ops
