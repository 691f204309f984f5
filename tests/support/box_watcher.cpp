/*
 * Polls every 20 ms for the active modal message box, records what it shows, runs while_open and
 * then answers it. A dynamic property marks each box as seen, so a box still open after its answer
 * is not recorded or answered twice.
 */
#include "box_watcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>

BoxWatcher::BoxWatcher(QList<QMessageBox::StandardButton> answers_) : answers(answers_) {
    connect(&timer, &QTimer::timeout, this, &BoxWatcher::poll);
    timer.start(20);
}

BoxWatcher::~BoxWatcher() {
    timer.stop();
}

void BoxWatcher::poll() {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (box == nullptr || box->property("kalvor_seen").toBool()) {
        return;
    }
    box->setProperty("kalvor_seen", true);
    SeenBox seen;
    seen.icon = box->icon();
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.has_parent = box->parentWidget() != nullptr;
    seen.buttons = box->standardButtons();
    boxes.append(seen);
    if (while_open) {
        while_open(seen);
    }
    // With the queue empty, Ok is pressed when the box has one. Otherwise, or when a queued button
    // is not on the box, the box is rejected as if Escape were pressed.
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    if (!answers.isEmpty()) {
        answer = answers.takeFirst();
    } else if (!(seen.buttons & QMessageBox::Ok)) {
        answer = QMessageBox::NoButton;
    }
    QPointer<QMessageBox> guard(box);
    if (answer == QMessageBox::NoButton || box->button(answer) == nullptr) {
        box->reject();
    } else {
        box->button(answer)->click();
    }
}
