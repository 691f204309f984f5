#pragma once

#include "link/line.h"

#include <QSerialPort>
#include <memory>

class QThread;

// The window's one open port and the only way to it. The GUI thread reaches it through
// line() while it is here; a download borrows it with lend(), which moves the port to the
// download's thread; that thread hands it back with give_back() before it ends, and the GUI
// thread, once the thread is over, takes it back with take_back(). While it is lent, line()
// is null: nothing else can talk to the logger.
class PortKeeper {
public:
    PortKeeper() = default;
    PortKeeper(const PortKeeper &) = delete;
    PortKeeper &operator=(const PortKeeper &) = delete;

    // Takes an open port (belonging to the GUI thread).
    void keep(std::unique_ptr<QSerialPort> port);
    // Closes and drops the port; not while it is lent.
    void close();

    bool is_open() const { return m_port != nullptr; }
    bool lent() const { return m_lent; }
    // The line for the GUI thread; null when no port is open or the port is lent.
    kalvor::Line *line() { return m_port != nullptr && !m_lent ? m_line.get() : nullptr; }
    // The port itself, wherever it is (for its thread and its state).
    const QSerialPort *port() const { return m_port.get(); }
    // Whether the port went away (the system's reason in lost_reason()).
    bool lost() const { return m_line != nullptr && m_line->lost(); }
    QString lost_reason() const { return m_line != nullptr ? m_line->lost_reason() : QString(); }

    // Moves the port to `thread` and returns the line that thread uses until it gives it back.
    kalvor::Line *lend(QThread *thread);
    // Called by the borrowing thread when it is done: the port goes back to the GUI thread.
    void give_back();
    // Called by the GUI thread once the borrowing thread has ended.
    void take_back() { m_lent = false; }

private:
    std::unique_ptr<QSerialPort> m_port;
    std::unique_ptr<kalvor::SerialLine> m_line;
    bool m_lent = false;
};
