#pragma once

#include <QString>
#include <QStringList>

// Something that already has the name a file is about to be written under, and the check
// that writing left it exactly as it was:
//   "file"          a file with contents of its own
//   "folder"        a folder with one file in it
//   "link to file"  a symbolic link to a file of someone else, beside it in the folder
//   "dangling link" a symbolic link to a name where nothing is
// Returns false when the fixture itself could not be made.
bool take_name(const QString &path, const QString &kind);

// Empty when what take_name(path, kind) put there is as it was; else what changed.
QString taken_name_changes(const QString &path, const QString &kind);

// The four kinds as QTest data rows (column "kind").
QStringList taken_name_kinds();
