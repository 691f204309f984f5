#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <vector>

// Every box the window can show, in one table: its key, icon, title and text. %1, %2, ...
// in a text are filled in when the box is shown (a port name, a reason, a path). A row
// without a title is a piece of another box's text (one of its %n).
//
// The guide lists each of them; its test reads this table. A new box is one row here and
// an entry in docs/guide.md.
struct BoxText {
    const char *key;
    QMessageBox::Icon icon;
    const char *title; // nullptr: a piece of another box's text
    const char *text;
};

const std::vector<BoxText> &box_texts();
// The row of `key`; a key not in the table is a programming error.
const BoxText &box_text(const char *key);
QString box_title(const char *key);
// The text of `key` with %1, %2, ... replaced by `args` in one pass (a filled-in value that
// itself holds "%1" stays as it is).
QString box_message(const char *key, const QStringList &args = QStringList());
// The same replacement on any text.
QString fill_placeholders(const QString &text, const QStringList &args);
