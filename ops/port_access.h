#pragma once

#include <QString>

// What the system knows about a serial port beyond its name. The POSIX look-ups live in
// port_access.cpp with their Windows branch beside them.
namespace kalvor::ops {

// The port's device as the user knows it: /dev/ttyACM0 for "ttyACM0" on Linux, COM3 on
// Windows. A path stays as it is.
QString port_location(const QString &port_name);

// The group that owns the device file (usually dialout for a serial port on Debian); empty
// where the system has no such owner or the file cannot be looked at.
QString device_group(const QString &path);

// Whether another program holds the port at `location` (as port_location gives it): it
// has the port open exclusively, or a live process holds the port's lock file (serial
// programs on Linux, Qt's included, leave LCK..<name> in /var/lock while they use a port).
// *pid gets that process where it is known, else 0. False where the system cannot tell.
bool port_held_by_another_program(const QString &location, qint64 *pid);

} // namespace kalvor::ops
