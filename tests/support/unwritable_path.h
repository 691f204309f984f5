#pragma once

#include <QString>
#include <QTemporaryDir>

// A path inside `dir` where a file named `file_name` cannot be created:
//   "file-as-folder"  a plain file Documents stands where the folder should be
//   "folder-as-file"  a folder already has the file's name
//   "read-only"       the folder refuses writes (meaningless for root: *skip is set)
// Empty with *failed set when the fixture itself could not be made.
QString unwritable_path(const QTemporaryDir &dir, const QString &kind, const QString &file_name,
                        bool *skip, bool *failed);

// The three kinds as QTest data rows (column "kind").
void add_unwritable_rows();
