#pragma once

#include <QFile>
#include <QString>

// Opening files by name without sharing or following: a file the tool writes is created
// new, never an existing one and never the target of a link; a file it continues is a
// regular file, never a link, a folder, a pipe or a device.
namespace kalvor {

enum class OpenOutcome {
    Opened,
    NameTaken,  // creating: something already has the name (a file, a folder, a link)
    Missing,    // opening: nothing has the name
    Link,       // opening: the name is a symbolic link, which is not followed
    NotRegular, // opening: a folder, a named pipe, a device or a socket
    Failed,     // the system refused; the reason says why
};

// Creates `path` as a new, empty file and opens `file` on it for unbuffered writing. When
// anything already has the name, even a link that leads nowhere, nothing is opened and the
// result is NameTaken. On Failed, *reason holds the system's reason.
OpenOutcome create_new_file(QFile &file, const QString &path, QString *reason);

// Opens the existing regular file `path` on `file` with `mode` (ReadOnly or ReadWrite, with
// Unbuffered when wanted). A link at the name is not followed, and anything but a regular
// file is refused before a byte is read, so a named pipe cannot keep the caller waiting.
// On Missing and Failed, *reason holds the system's reason.
OpenOutcome open_regular_file(QFile &file, const QString &path, QIODevice::OpenMode mode,
                              QString *reason);

// `path` with "-n" put before its extension: name.bin -> name-2.bin for n = 2. The name
// keeps its start, so files of one logger and sensor still sort together.
QString numbered_path(const QString &path, int n);

// The most numbered names tried after the requested one (-2 up to -1000).
constexpr int kMaxNumberedNames = 999;

} // namespace kalvor
