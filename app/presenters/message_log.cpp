/*
 * Records each non-blank status-bar message with a time from the replaceable `clock`, keeping at
 * most kMaxEntries of them, and mirrors them into a non-modal window that is built only when first
 * opened. `attach` routes a bar's messageChanged signal into `add` and puts a Messages button in
 * the bar whose click calls `show_window`. Until the window exists, `add` only stores entries;
 * after that it also updates the window's text. Both the window and `text()` format entries
 * through `line()`, so they always read the same.
 */
#include "app/presenters/message_log.h"

#include <QDialog>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

MessageLog::MessageLog(QWidget *window) : m_parent(window) {
    // By default an entry takes the PC's local time at the moment it is added.
    clock = [] { return QDateTime::currentDateTime(); };
}

MessageLog::~MessageLog() {
    // `window` is a QPointer, so if the dialog already went with its parent widget it reads null
    // here and the delete does nothing.
    delete window;
}

void MessageLog::attach(QStatusBar *bar) {
    if (bar == nullptr) {
        return;
    }
    // messageChanged also fires with an empty text when the bar clears; `add` drops those.
    connect(bar, &QStatusBar::messageChanged, this, [this](const QString &text) { add(text); });
    // A new button for each bar: the old one goes with its bar.
    button = new QToolButton(bar);
    button->setObjectName(QStringLiteral("messages_button"));
    button->setText(QStringLiteral("Messages"));
    button->setToolTip(QStringLiteral("Every status message of this session, with its time"));
    button->setAutoRaise(true);
    // The status bar keeps its own height: the button is no taller than its text.
    button->setMaximumHeight(button->fontMetrics().height() + 4);
    connect(button, &QToolButton::clicked, this, [this] { show_window(); });
    bar->addPermanentWidget(button);
    button->show();
}

void MessageLog::add(const QString &text) {
    if (text.trimmed().isEmpty()) {
        return; // the bar was cleared
    }
    m_entries.append(Entry{clock(), text});
    // Set when the oldest entries were dropped, so the window's first lines no longer match the
    // list.
    bool trimmed = false;
    while (m_entries.size() > kMaxEntries) {
        m_entries.removeFirst();
        trimmed = true;
    }
    if (list == nullptr) {
        return;
    }
    // With 500 entries, a 501st drops the oldest, so the whole text is rebuilt; otherwise the new
    // line is just appended.
    if (trimmed) {
        list->setPlainText(this->text());
    } else {
        list->appendPlainText(line(m_entries.last()));
    }
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
}

QString MessageLog::line(const Entry &entry) {
    QString text = entry.text;
    // Line breaks become spaces so each entry stays one line in the window and in `text()`.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The C locale gives the same 24-hour "hh:mm:ss" whatever the user's locale.
    return QLocale::c().toString(entry.at, QStringLiteral("hh:mm:ss")) + QStringLiteral("  ") +
           text;
}

QString MessageLog::text() const {
    QStringList lines;
    lines.reserve(m_entries.size());
    for (const Entry &entry : m_entries) {
        lines << line(entry);
    }
    return lines.join(QLatin1Char('\n'));
}

void MessageLog::show_window() {
    if (window == nullptr) {
        window = new QDialog(m_parent);
        window->setObjectName(QStringLiteral("messages_window"));
        window->setWindowTitle(QStringLiteral("Messages"));
        window->setModal(false);
        auto *layout = new QVBoxLayout(window);
        list = new QPlainTextEdit(window);
        list->setObjectName(QStringLiteral("messages_list"));
        list->setReadOnly(true);
        list->setUndoRedoEnabled(false);
        list->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        layout->addWidget(list);
        window->resize(640, 300);
        // Filled once on creation; after that, `add` keeps it current.
        list->setPlainText(text());
    }
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    window->show();
    window->raise();
    window->activateWindow();
}
