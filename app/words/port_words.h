#pragma once

#include "ops/port.h"

#include <QString>

// The window's words for the ports: the port list's tooltips, and a port that could not be
// opened.

// The tooltip of a port list entry: description, manufacturer and USB identity, each on a
// line where the system knows it; a port named in KALVOR_PORTS says so.
QString port_tooltip(const kalvor::ops::PortEntry &port);

// What to do when the system refuses the port: on Linux, join the group that owns the device
// and log in again; on Windows, close the program that holds it.
QString permission_hint(const kalvor::ops::OpenFailure &failure);

// What failed and what to do when `name` could not be opened: a port another program holds
// adds that program; another refused permission adds how to get access.
QString open_failure_text(const QString &name, const kalvor::ops::OpenFailure &failure);

// A port list entry where a logger answered: "ttyUSB0 (logger 1234)".
QString logger_port_entry(const QString &name, const QString &device_id);

// The status bar's offer of a logger found on a port while none is connected.
QString logger_offer_text(const QString &name, const QString &device_id);
