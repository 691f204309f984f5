#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// Answers the modal message boxes a test runs into, and records what the user saw.
struct SeenBox {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    bool has_parent = false;
    QMessageBox::StandardButtons buttons;
};

class BoxWatcher : public QObject {
    Q_OBJECT
public:
    // Answer to press, in order of the boxes; once used up, every box gets its default:
    // Ok where there is one, otherwise the box is closed (Escape).
    // QMessageBox::NoButton in the queue means "close the box" (Escape).
    explicit BoxWatcher(QList<QMessageBox::StandardButton> answers = {});
    ~BoxWatcher() override;

    QList<SeenBox> boxes;
    // Runs while a box is still open, before it is answered (to look at the window then).
    std::function<void(const SeenBox &)> while_open;

private:
    void poll();
    QTimer timer;
    QList<QMessageBox::StandardButton> answers;
};
