/*
 * Holds every message box the window shows in one constant table, each row found by its text key.
 * box_text does a linear lookup by key, and box_title and box_message turn the found row into
 * QStrings. box_message fills %n placeholders through fill_placeholders, which also works on any
 * other text. A row with a null title is only a fragment: callers fill it with box_message and
 * pass the result as an argument to another box's text. An example is download_kept, or the leave_
 * parts, which go into leave_question's %1.
 */
#include "app/words/box_texts.h"

#include <cstring>

namespace {

// A full box row: key, icon, title and text all given.
BoxText box_row(const char *key, QMessageBox::Icon icon, const char *title, const char *text) {
    return BoxText{key, icon, title, text};
}

// A fragment row. Its null title is what marks it as a piece of another box's text, so box_title
// returns a null QString for it. The icon is unused.
BoxText part(const char *key, const char *text) {
    return BoxText{key, QMessageBox::NoIcon, nullptr, text};
}

// Short aliases so the rows of the table below stay readable.
constexpr QMessageBox::Icon kCritical = QMessageBox::Critical;
constexpr QMessageBox::Icon kWarning = QMessageBox::Warning;
constexpr QMessageBox::Icon kQuestion = QMessageBox::Question;
constexpr QMessageBox::Icon kInformation = QMessageBox::Information;

// clang-format off
const std::vector<BoxText> kBoxes = {
    box_row("no_port", kCritical, "Something went Wrong :(", "Please select a Comport"),
    box_row("open_failed", kCritical, "Something went Wrong :(", "Could not open the port %1: %2\nCheck that the logger is plugged in and that no other program uses the port, then press R and try again."),
    box_row("no_answer", kCritical, "Something went Wrong :(", "Communication error!!!\nPlease make sure you choose the right Comport"),
    box_row("not_a_logger", kCritical, "Something went Wrong :(", "The device on %1 did not answer like a Kalvor Drevis logger (%2).\nPlease make sure you choose the right Comport."),
    box_row("port_lost", kCritical, "Something went Wrong :(", "The connection to %1 was lost (%2).\nCheck the cable, then press R and Connect again."),
    box_row("port_lost_detail", kCritical, "Something went Wrong :(", "The connection to %1 was lost (%2).\n%3\nCheck the cable, then press R and Connect again."),
    part("download_kept", "The download kept %1 verified block(s) in %2."),
    box_row("config_unconfirmed", kWarning, "Update Config", "The logger did not confirm the new configuration (%1).\nThe window shows the settings the logger reports now; check them and try again."),
    box_row("activate_unconfirmed", kWarning, "Activate Drevis", "The logger did not confirm the change of its recording state (%1).\nThe window shows the state the logger reports now; check it and try again."),
    box_row("deactivate_unconfirmed", kWarning, "Deactivate Drevis", "The logger did not confirm the change of its recording state (%1).\nThe window shows the state the logger reports now; check it and try again."),
    box_row("clock_not_set", kCritical, "Set Time and Generate Info File", "Something went Wrong"),
    box_row("info_file_failed", kCritical, "Set Time and Generate Info File", "Cannot write the information file %1: %2.\nCheck that the folder exists, can be written to and has free space, then try again."),
    box_row("info_file_incomplete", kWarning, "Set Time and Generate Info File", "The clock was set, but the information file was not written: the read-out after the clock setting did not deliver every value, and these rows would be empty:%1\nPress the button again to set the clock and read the logger again."),
    box_row("info_file_no_home", kCritical, "Set Time and Generate Info File", "The clock was set, but the information file was not written: the home folder is unknown, so there is no Documents folder to write it to."),
    box_row("erase_question_acc", kQuestion, "KalvorDrevis", "Do you want to erase Acc. data ?"),
    box_row("erase_question_mag", kQuestion, "KalvorDrevis", "Do you want to erase Mag. data ?"),
    box_row("erase_question_light", kQuestion, "KalvorDrevis", "Do you want to erase light data ?"),
    box_row("erase_question_temperature", kQuestion, "KalvorDrevis", "Do you want to erase temperature data ?"),
    box_row("erase_question_all", kQuestion, "KalvorDrevis", "Do you want to erase ALL data ?"),
    box_row("erase_done_acc", kInformation, "erase_acc_data", "Done "),
    box_row("erase_done_mag", kInformation, "erase_mag_data", "Done "),
    box_row("erase_done_light", kInformation, "erase_light_data", "Done "),
    box_row("erase_done_temperature", kInformation, "erase_temperature_data", " Done "),
    box_row("erase_done_all", kInformation, "erase_all_data", " Done "),
    box_row("erase_failed_acc", kCritical, "erase_acc_data", "Something went Wrong"),
    box_row("erase_failed_mag", kCritical, "erase_mag_data", "Something went Wrong"),
    box_row("erase_failed_light", kCritical, "erase_light_data", "Something went Wrong"),
    box_row("erase_failed_temperature", kCritical, "erase_temperature_data", "Something went Wrong"),
    box_row("erase_failed_all", kCritical, "erase_all_data", "Something went Wrong"),
    box_row("erase_anyway", kWarning, "KalvorDrevis", "%1\nErasing deletes them from the logger for good. Erase anyway?"),
    part("erase_anyway_not_downloaded", "%1: blocks %2 to %3 of %4 are in no file of this visit."),
    part("erase_anyway_not_downloaded_runs", "%1: %5 of its %4 blocks are in no file of this visit, the first of them blocks %2 to %3."),
    box_row("erase_downloaded_none", kInformation, "Erase downloaded sensors", "No sensor was downloaded completely in this visit; nothing was erased."),
    box_row("erase_downloaded_none_why", kInformation, "Erase downloaded sensors", "No sensor was downloaded completely in this visit; nothing was erased.\n%1"),
    box_row("erase_downloaded_already", kInformation, "Erase downloaded sensors", "Already downloaded and erased in this visit: %1. Nothing else was erased."),
    box_row("erase_downloaded_already_why", kInformation, "Erase downloaded sensors", "Already downloaded and erased in this visit: %1. Nothing else was erased.\n%2"),
    box_row("erase_downloaded_question", kQuestion, "Erase downloaded sensors", "Erase %1 from the logger? Every block of them is in a file of this visit.\nThese stay on the logger: %2"),
    box_row("erase_downloaded_again", kWarning, "Erase downloaded sensors", "%1\nErase anyway?"),
    part("erase_downloaded_grown", "%1: %2 block(s) recorded since the download would be lost."),
    part("erase_downloaded_not_downloaded", "%1: blocks %2 to %3 of %4 are in no file of this visit."),
    part("erase_downloaded_count_fell", "%1: the logger holds %2 block(s), fewer than the %3 of its download; its data is not the data downloaded."),
    part("erase_downloaded_recording", "%1: the logger is recording; blocks it records until the erase would be lost."),
    part("erase_downloaded_count_unknown", "%1: the logger did not report its block count."),
    box_row("erase_downloaded_failed", kCritical, "Erase downloaded sensors", "Something went Wrong"),
    box_row("erase_downloaded_other_logger", kWarning, "Erase downloaded sensors", "Logger %1 answers now, not logger %2, whose sensors were downloaded. Nothing was erased."),
    box_row("download_all_recording", kQuestion, "Download all sensors", "The logger is recording: blocks it records during the download will be in no file, and its sensors cannot be erased safely afterwards.\nStop recording first?"),
    box_row("download_all_recording_unknown", kQuestion, "Download all sensors", "The logger did not report whether it records: blocks it records during the download would be in no file.\nStop recording first?"),
    box_row("record_failed_not_sent", kCritical, "KalvorDrevis", "The visit record could not be saved, so nothing was sent to the logger.\n%1"),
    box_row("leave_question", kWarning, "KalvorDrevis", "%1\nDisconnect anyway?"),
    part("leave_standby", "The logger is in Standby: it does not record."),
    part("leave_settings_unwritten", "Changed settings were not written to the logger."),
    part("leave_download_incomplete", "The download of the %1 ended before its last block."),
    box_row("deactivate_question", kQuestion, "Deactivate Drevis", "The logger will stop recording. Stop recording?"),
    box_row("about", kInformation, "About KalvorDrevis", "KalvorDrevis %1\nService tool for the Kalvor Drevis sensor logger.\nLicensed under the GNU General Public License, version 3 or later."),
};
// clang-format on

} // namespace

// Returns the whole table by reference. It is a namespace-level constant built once during static
// initialization, so the reference stays valid for the program's lifetime.
const std::vector<BoxText> &box_texts() {
    return kBoxes;
}

// Linear search comparing C strings with strcmp, so keys need not share storage with the table's
// literals. If two rows had the same key, the first one would win. The cost grows with the table,
// which is fine for a lookup done once per box shown.
const BoxText &box_text(const char *key) {
    for (const BoxText &b : kBoxes) {
        if (std::strcmp(b.key, key) == 0) {
            return b;
        }
    }
    // In a debug build this stops with the unknown key in the message. Where asserts are compiled
    // out, the lookup falls through to the empty row below.
    Q_ASSERT_X(false, "box_text", key);
    // Static so the returned reference outlives the call. Its title is an empty string rather than
    // nullptr, so it reads as an ordinary box with empty title and text, not as a fragment.
    static const BoxText unknown{"", QMessageBox::NoIcon, "", ""};
    return unknown;
}

QString box_title(const char *key) {
    const BoxText &b = box_text(key);
    // Null QString for fragment rows, whose title is nullptr; otherwise the title is decoded as
    // UTF-8.
    return b.title != nullptr ? QString::fromUtf8(b.title) : QString();
}

QString box_message(const char *key, const QStringList &args) {
    // The row's UTF-8 text with its placeholders filled. Fragments come out this way too, ready to
    // be passed as one argument of another box.
    return fill_placeholders(QString::fromUtf8(box_text(key).text), args);
}

// Scans once, left to right, and reads only a single digit after a percent sign. That limits
// placeholders to %1 through %9, and "%12" is read as %1 followed by a literal "2". Argument order
// in the text is free: in erase_anyway_not_downloaded_runs, %5 appears before %4 and still takes
// args[4]. Example: "%1: blocks %2 to %3 of %4." with args {"Acc", "5", "9", "20"} becomes "Acc:
// blocks 5 to 9 of 20."
QString fill_placeholders(const QString &text, const QStringList &args) {
    QString out;
    // The template's length is only a lower-bound guess. Long arguments make the string grow past
    // it.
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // The bounds check on i + 1 lets a percent sign at the very end of the text be copied
        // literally instead of reading past the end.
        if (text[i] == QLatin1Char('%') && i + 1 < text.size() && text[i + 1].isDigit()) {
            const int n = text[i + 1].digitValue();
            // %0, and any %n whose number exceeds the number of arguments given, fail this test
            // and are copied literally. For example, "%3" with two arguments stays "%3".
            if (n >= 1 && n <= args.size()) {
                // The argument is appended to the output and never rescanned. Incrementing i skips
                // the digit just consumed.
                out += args[n - 1];
                ++i;
                continue;
            }
        }
        // Copies every character that is not part of a filled placeholder, including a lone
        // percent sign and unmatched placeholders.
        out += text[i];
    }
    return out;
}
