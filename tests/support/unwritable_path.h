#pragma once

#include <QString>
#include <QTemporaryDir>

// A path inside `dir` where a file named `file_name` cannot be created:
//   "file-as-folder"  a plain file Documents stands where the folder should be
//   "read-only"       the folder refuses writes (meaningless for root: *skip is set)
// Empty with *failed set when the fixture itself could not be made.
QString unwritable_path(const QTemporaryDir &dir, const QString &kind, const QString &file_name,
                        bool *skip, bool *failed);

// The two kinds as QTest data rows (column "kind"). A folder that already has the file's
// name does not stop the write: the file takes a numbered name (support/taken_name.h).
void add_unwritable_rows();
