/*
 * Drives the window against an in-process logger model: make_window installs a connection factory
 * that builds a ModelLine from whatever `plugged` holds when Connect runs. Call make_window before
 * connect_window; plug and answer may come in any order before the Connect they apply to.
 */
#include "support/window_on_model.h"

#include <QPushButton>
#include <QTest>

void ModelWindowFixture::make_window() {
    w = make_test_window(clock, &opened);
    // The factory reads `plugged` when a Connect opens the line, not when it is installed, so a
    // plug between two Connects changes the second.
    w->open_line = [this](const QString &, kalvor::ops::OpenFailure *) {
        auto made = std::make_unique<ModelLine>(plugged);
        // Only a raw pointer is kept here; the returned line is handed on.
        line = made.get();
        return std::unique_ptr<kalvor::Line>(std::move(made));
    };
    // An empty list still installs a watcher, so every box gets its default answer.
    answer({});
}

void ModelWindowFixture::plug(quint32 id, std::array<quint32, 5> counts, kalvor::sim::Fault fault,
                              int fault_arg) {
    // Starts from the defaults so nothing from an earlier plug carries over.
    plugged = kalvor::sim::Options();
    plugged.state.serial_number = id;
    plugged.state.block_counts = counts;
    plugged.fault = fault;
    plugged.fault_arg = fault_arg;
}

void ModelWindowFixture::connect_window() {
    connect_to(*w, QStringLiteral("model"));
}

void ModelWindowFixture::answer(QList<QMessageBox::StandardButton> answers) {
    boxes = std::make_unique<BoxWatcher>(answers);
}

void ModelWindowFixture::disconnect_anyway() {
    answer({QMessageBox::Yes});
    QTest::mouseClick(w->ui->Connect_Disconnect, Qt::LeftButton);
}

void ModelWindowFixture::reset() {
    // The window goes first, then the watcher; `line` is cleared because the connection that owned
    // it ended with the window.
    w.reset();
    boxes.reset();
    line = nullptr;
}
