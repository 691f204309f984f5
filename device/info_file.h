#pragma once

#include "device/device_record.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

// The device information file: a plain-text report of the last read-out.
namespace kalvor {

// Text as Windows-1252 with CR LF line ends. U+0080..U+009F become the bytes 0x80..0x9F
// (the information file's values have none: they are spaces by then); characters without
// a code become '?'.
QByteArray windows1252_crlf(const QString &text);

// The readout time of row 2, DD.MM.YYYY hh:mm:ss of the instant in UTC, in ASCII digits.
QString readout_time_text(const QDateTime &utc);

// A sensor's mode row: "[1] ON    (0:OFF, 1:ON)", "[0] OFF    (0:OFF, 1:ON)", or
// "undefined    (0:OFF, 1:ON)" for the mode byte 0xFF. Empty when the mode is unknown
// (mode_byte of overview_math.h gave no byte).
QString mode_text(std::optional<quint8> mode_byte, quint8 sensor_bit);

// The information file's text, 61 rows with "\n" line ends. Absent values are left empty;
// the control characters of a value (replace_control_characters) become spaces, so the
// rows stay 61 whatever the logger sent.
QString info_file_text(const DeviceRecord &rec, const QDateTime &utc_now);

// A row of the information file that shows a value.
struct InfoRow {
    int number;    // 1..61, as the rows are written
    QString label; // the text before the value without its blanks, tabs and closing colons,
                   // such as "Device State", "Temperature" or "Written Acc. Data Block Nr."
    bool operator==(const InfoRow &o) const { return number == o.number && label == o.label; }
};

// The rows whose value would be empty: values an incomplete read-out did not deliver (the
// device ID fills rows 1 and 9, the memory size needs both sector facts, the four sensor
// mode rows need a readable device mode). Empty for a complete read-out.
QList<InfoRow> info_file_missing_rows(const DeviceRecord &rec);

// The whole information file as bytes: Windows-1252, CR LF after every line.
QByteArray info_file_bytes(const DeviceRecord &rec, const QDateTime &utc_now);

// What to do with a record from which some rows would be empty.
enum class IncompleteRecord {
    Refuse, // write nothing and name the rows
    Write,  // write the file with those rows empty
};

// How writing the information file of a read-out went: facts for the caller to word.
struct InfoFileWrite {
    enum class Outcome {
        Written,
        Incomplete,   // rows would be empty (missing_rows); nothing was written
        NoFolder,     // no folder was given (no home folder, so no Documents folder)
        FolderFailed, // the folder could not be made (reason)
        NoFreeName,   // the name and every numbered name up to -1000 are taken
        CreateFailed, // the system refused to create the file (reason)
        WriteFailed,  // a write or its hand-over to the disk was refused (reason); no file left
    };
    Outcome outcome = Outcome::NoFolder;
    QString path;                // the file written, '/' separated: a numbered name when the
                                 // requested one was taken; else the requested path
    QString requested_path;      // folder + Info_Drevis<id>_<time stamp>.txt
    QList<InfoRow> missing_rows; // rows that are (Written) or would be (Incomplete) empty
    QString reason;              // the system's reason
    bool written() const { return outcome == Outcome::Written; }
    bool took_free_name() const { return written() && path != requested_path; }
};

// Writes Info_Drevis<id>_<time stamp>.txt of `rec` into `folder` (created when missing),
// as a new file. With IncompleteRecord::Refuse, a record from which any row would be empty
// writes nothing and comes back as Incomplete with those rows.
// Writes `bytes` as the file `path`, creating its folder when missing. The file is created
// new: when something already has the name (a file, a folder, a link), it is left alone and
// the file gets the first free numbered name (numbered_path), in `path` of the result. The
// file appears complete or not at all; a failure comes with the system's reason.
InfoFileWrite write_info_file(const QString &path, const QByteArray &bytes);

InfoFileWrite write_info_file(const DeviceRecord &rec, const QDateTime &utc_now,
                              const QString &folder,
                              IncompleteRecord if_incomplete = IncompleteRecord::Refuse);

} // namespace kalvor
