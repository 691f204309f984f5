#include "app/window/wheel_guard.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QWidget>

namespace kalvor {

namespace {

// Ignored and kept from a box without the focus, a wheel event goes on to the box's parent,
// and so to the scroll area around the window's content.
class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Wheel) {
            auto *box = qobject_cast<QWidget *>(watched);
            if (box != nullptr && !box->hasFocus()) {
                event->ignore();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void guard_wheel(QWidget *root) {
    if (root == nullptr) {
        return;
    }
    // One guard per root, gone with it.
    const QString name = QStringLiteral("wheel_guard");
    QObject *guard = root->findChild<QObject *>(name, Qt::FindDirectChildrenOnly);
    if (guard == nullptr) {
        guard = new WheelGuard(root);
        guard->setObjectName(name);
    }
    QList<QWidget *> boxes;
    for (QComboBox *box : root->findChildren<QComboBox *>()) {
        boxes << box;
    }
    for (QAbstractSpinBox *box : root->findChildren<QAbstractSpinBox *>()) {
        boxes << box;
    }
    for (QWidget *box : boxes) {
        box->setFocusPolicy(Qt::StrongFocus);
        box->installEventFilter(guard); // installed again, it is still called once
    }
}

} // namespace kalvor
