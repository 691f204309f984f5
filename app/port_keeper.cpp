/*
 * Keeps one serial port and the line built on it, and lends both to another thread; the lent flag
 * stays set from lend() until take_back(), not give_back().
 */
#include "app/port_keeper.h"

#include <QCoreApplication>
#include <QThread>

void PortKeeper::keep(std::unique_ptr<QSerialPort> port) {
    close();
    m_port = std::move(port);
    if (m_port != nullptr) {
        m_line = std::make_unique<kalvor::SerialLine>(*m_port);
    }
}

void PortKeeper::close() {
    if (m_lent) {
        return;
    }
    // The line refers to the port, so it is dropped before the port is closed and released.
    m_line.reset();
    if (m_port != nullptr) {
        m_port->close();
        m_port.reset();
    }
}

kalvor::Line *PortKeeper::lend(QThread *thread) {
    if (m_port == nullptr || m_lent) {
        return nullptr;
    }
    m_lent = true;
    m_port->moveToThread(thread);
    return m_line.get();
}

void PortKeeper::give_back() {
    if (m_port != nullptr && m_lent) {
        m_port->moveToThread(QCoreApplication::instance()->thread());
    }
}
