#pragma once

#include "cli/arguments.h"

#include <QStringList>

// kalvor-cli's commands besides the download, each on every port given.
namespace kalvor::cli {

int cmd_info(const Parsed &p, const QStringList &ports);
int cmd_config(const Parsed &p, const QStringList &ports);
int cmd_recording(bool activate, const QStringList &ports);
int cmd_set_time(const Parsed &p, const QStringList &ports);
int cmd_erase(const Parsed &p, const QStringList &ports);
int cmd_ports();

} // namespace kalvor::cli
