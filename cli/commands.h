#pragma once

#include "cli/arguments.h"
#include "ops/port.h"

#include <QStringList>

// kalvor-cli's commands besides the download, each on every port given.
namespace kalvor::cli {

int cmd_info(const Parsed &p, const QStringList &ports);
int cmd_config(const Parsed &p, const QStringList &ports);
int cmd_recording(bool activate, const QStringList &ports);
int cmd_set_time(const Parsed &p, const QStringList &ports);
int cmd_erase(const Parsed &p, const QStringList &ports);
int cmd_ports();

// What the system knows of a port, for its line in `kalvor-cli ports`: description,
// manufacturer, USB identity and serial number, separated by ", ".
QString port_about(const ops::PortEntry &port);

} // namespace kalvor::cli
