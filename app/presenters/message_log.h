#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QDialog;
class QPlainTextEdit;
class QStatusBar;
class QToolButton;
class QWidget;

// The messages the status bar showed in this run, each with the PC's local time it appeared,
// so that a message cut off at the bar's edge or replaced by the next one can be read whole.
// A "Messages" button at the right of the status bar opens a window that lists them, oldest
// first; the list goes on as messages come. The list outlives a rebuild of the window:
// `attach` follows each new status bar.
class MessageLog : public QObject {
    Q_OBJECT

public:
    struct Entry {
        QDateTime at;
        QString text;
    };

    // The oldest entries give way beyond this many.
    static constexpr int kMaxEntries = 500;

    // `window` parents the message window.
    explicit MessageLog(QWidget *window);
    ~MessageLog() override;

    // Records every message `bar` shows from now on, and puts the Messages button into it.
    void attach(QStatusBar *bar);
    // Records a message shown elsewhere in the status bar (a download's outcome line).
    void add(const QString &text);

    const QList<Entry> &entries() const { return m_entries; }
    // One line per entry: "hh:mm:ss  text", line breaks within a text made spaces.
    QString text() const;

    // Opens (or raises) the message window.
    void show_window();

    // The local time of a new entry; tests replace it.
    std::function<QDateTime()> clock;

    QPointer<QToolButton> button;  // in the current status bar
    QPointer<QDialog> window;      // the message window, once opened
    QPointer<QPlainTextEdit> list; // its text

private:
    static QString line(const Entry &entry);

    QWidget *m_parent;
    QList<Entry> m_entries;
};
