#pragma once

#include <QList>
#include <QSerialPort>
#include <QString>
#include <memory>

// Opening the logger's port and listing the ports a technician can choose from.
namespace kalvor::ops {

// Sets the logger's line on an unopened port: `name` at 9600 baud, 8 data bits, no parity,
// 1 stop bit, no flow control.
void configure_port(QSerialPort &port, const QString &name);

// Why a port could not be opened.
struct OpenFailure {
    // The system refused it: no permission, or another program holds it (the system does
    // not always tell the two apart).
    bool permission_denied = false;
    QString reason;   // the system's words
    QString location; // the device as the user knows it: /dev/ttyACM0, COM3
    QString group;    // permission_denied: the group that owns the device, where known
    // permission_denied: another program holds the port (its process when known, else 0).
    bool in_use = false;
    qint64 holder_pid = 0;
};

// The facts of a failed open of `name` with the port's `error` and the system's `reason`.
OpenFailure open_failure(const QString &name, QSerialPort::SerialPortError error,
                         const QString &reason);

// Opens `name` at 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control. The port
// belongs to the calling thread. On failure returns nullptr and *failure says why.
std::unique_ptr<QSerialPort> open_port(const QString &name, OpenFailure *failure);

// One entry of the port list: the name as it is opened, and what the system knows of it
// (each empty or unset where it knows nothing).
struct PortEntry {
    QString name; // as it is opened
    QString description;
    QString manufacturer;
    bool has_usb_ids = false; // vendor_id and product_id are known
    quint16 vendor_id = 0;
    quint16 product_id = 0;
    QString serial_number;
    bool from_environment = false; // named in KALVOR_PORTS, not listed by the system
};

// The system's serial ports, then every name in KALVOR_PORTS (separated by the platform's
// path-list separator) not listed yet. Ports the system does not enumerate, such as
// pseudo-terminals, are offered this way.
QList<PortEntry> list_ports();

} // namespace kalvor::ops
