#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Files that are only ever seen whole: the content is written to a temporary file in the
// same folder, handed to the disk, and only then given its name. A new file never takes a
// name that already names anything (a file, a folder or a link, dangling or not); it takes
// the next free name instead.
namespace kalvor {

enum class WholeFileStatus {
    Written,      // the whole content is on the disk under `path`
    FolderFailed, // the folder was missing and could not be created
    CreateFailed, // no temporary file could be created in the folder
    WriteFailed,  // writing the content or handing it to the disk failed
    NameFailed,   // the finished content could not be given its name
    NoFreeName,   // the name and every suffixed name (numbered_path, up to -1000) were taken
};

struct WholeFileResult {
    WholeFileStatus status = WholeFileStatus::CreateFailed;
    QString path;   // '/' separated: the file written, or the one aimed at when it failed
    QString reason; // the system's reason for a failure; empty when written
    bool ok() const { return status == WholeFileStatus::Written; }
};

// A save keeps its temporary file (".<stem>.<random>.tmp", hidden) for a moment only; the
// next save in the same folder removes one of this tool's ("KalvorDrevis...") that is older
// than this, as a kill during a save leaves it.
constexpr qint64 kStaleTempSeconds = 60;

// Writes `content` as a new file in `folder` (created when missing), named
// stem + extension, or the first free numbered name beside it (numbered_path). Whatever stood
// under a taken name is left untouched.
WholeFileResult write_whole_new_file(const QString &folder, const QString &stem,
                                     const QString &extension, const QByteArray &content);

// Replaces the whole content of `path`, a file written by write_whole_new_file, in one step: a
// reader sees either the old or the new content, never a mixture or a part. The name
// itself is replaced, never followed when something put a link there.
WholeFileResult replace_whole_file(const QString &path, const QByteArray &content);

} // namespace kalvor
