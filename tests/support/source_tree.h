#pragma once

#include <QString>
#include <QStringList>

// The repository's own sources, for tests that check the code as text.

// The repository's root folder.
QString source_root();

// The product's source files (C and C++ sources and headers), relative to the root: every
// top-level folder except the emulator, tests, benchmark, scripts, documents, resources,
// CMake helpers and build folders. A new layer folder is included without being named.
QStringList product_sources();

// A file of the repository, as text (empty when it cannot be read).
QString read_source(const QString &relative_path);
