#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace kalvor {

// One diagnostic line on standard output (no levels, no log file). Safe from any thread.
void diag_line(const QString &line);

// Bytes as upper-case hexadecimal digit pairs separated by spaces, e.g. "65 00 0A".
QString hex_bytes(const QByteArray &bytes);

// Tests capture the diagnostic lines here; pass an empty function to restore stdout.
// The sink is called with the lock held: it must not write diagnostics itself.
void set_diag_sink(std::function<void(const QString &)> sink);

} // namespace kalvor
