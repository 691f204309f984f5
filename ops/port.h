#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QSerialPort;

// Opening the logger's port and listing the ports a technician can choose from.
namespace kalvor::ops {

// Sets the logger's line on an unopened port: `name` at 9600 baud, 8 data bits, no parity,
// 1 stop bit, no flow control.
void configure_port(QSerialPort &port, const QString &name);

// What failed and what to do when `name` could not be opened for `reason`; a refused
// permission adds how to get access.
QString open_failure_text(const QString &name, const QString &reason, bool permission_denied);

// Opens `name` at 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control. The port
// belongs to the calling thread. On failure returns nullptr and *error says what failed
// and what to do.
std::unique_ptr<QSerialPort> open_port(const QString &name, QString *error);

// One entry of the port list: the name as it is opened, and what the system knows of it.
struct PortEntry {
    QString name;  // as it is opened
    QString about; // description, manufacturer and USB identity where the system knows
                   // them; "Offered through KALVOR_PORTS" for a port named there
};

// The system's serial ports, then every name in KALVOR_PORTS (separated by the platform's
// path-list separator) not listed yet. Ports the system does not enumerate, such as
// pseudo-terminals, are offered this way.
QList<PortEntry> list_ports();

} // namespace kalvor::ops
