#pragma once

#include <QFileDevice>
#include <QString>

namespace kalvor {

// Hands what was written to `file` over to the disk and waits until the disk has it
// (fsync on POSIX, _commit on Windows). A device that cannot be flushed that way, such
// as a pipe or a terminal, counts as flushed. Returns false with the system's reason in
// *reason when the file is not open or the system refuses.
bool flush_to_disk(QFileDevice &file, QString *reason);

} // namespace kalvor
