// The mouse wheel over the window that scrolls on a small screen (the offscreen platform's
// 800 x 600): over a settings box without the focus it scrolls the window and changes
// nothing; over a box that has the focus it changes the box as usual. The same after the
// window was built again by a disconnect.
#include "app/window/Kalvor_Logger_com_Tool.h"
#include "support/app_fixture.h"
#include "support/test_main.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <algorithm>

namespace {

// One notch of a mouse wheel: 120 eighths of a degree; positive turns away from the user
// ("up"): the previous entry of a combo box, one more in a spin box, the window scrolls up.
constexpr int kNotchUp = 120;

// A wheel notch over the middle of `target`, delivered as the window system delivers it: to
// the widget under the pointer, as a spontaneous event, so that the application gives the
// focus by each widget's focus policy and passes an ignored event on to the parents.
void wheel_over(QWidget *target, int angle) {
    QWidget *window = target->window();
    const QPoint in_window = target->mapTo(window, target->rect().center());
    QWidget *under = window->childAt(in_window);
    QVERIFY2(under == target || target->isAncestorOf(under),
             qPrintable(QStringLiteral("%1 is not under the pointer").arg(target->objectName())));
    const QPointF local = under->mapFrom(window, in_window);
    QWheelEvent event(local, under->mapToGlobal(local.toPoint()), QPoint(), QPoint(0, angle),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // As QTest delivers its mouse events: sendEvent would make the event a synthetic one,
    // which is never passed on to the parents.
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(under, &event);
}

// The value a box shows: the entry of a combo box, the number of a spin box.
int value_of(QWidget *box) {
    if (auto *combo = qobject_cast<QComboBox *>(box)) {
        return combo->currentIndex();
    }
    return qobject_cast<QSpinBox *>(box)->value();
}

} // namespace

class TestWheelGuard : public QObject {
    Q_OBJECT
    std::unique_ptr<kalvor::sim::LoggerEmulator> logger;

    bool connected(GUI_C &w) {
        connect_to(w, logger->port_name());
        return wait_until([&] {
            return w.Status == QLatin1String("Connected") && !w.ui->device_vl_id->text().isEmpty();
        });
    }

private slots:
    void initTestCase() {
        logger = std::make_unique<kalvor::sim::LoggerEmulator>();
        QString error;
        QVERIFY2(logger->start(&error), qPrintable(error));
    }
    void cleanupTestCase() { logger.reset(); }

    void wheel_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("setting"); // a change offers Update Config
        QTest::addColumn<bool>("rebuilt"); // after Disconnect and Connect again
        struct Box {
            const char *name;
            const char *what;
            bool setting;
        };
        const Box boxes[] = {
            {"s_r_a", "Acc. sample rate", true},    {"s_r_m", "Mag. sample rate", true},
            {"r_r_a", "Acc. range", true},          {"r_r_m", "Mag. resolution", true},
            {"on_off_a", "Acc. on/off", true},      {"on_off_m", "Mag. on/off", true},
            {"on_off_l", "Light on/off", true},     {"on_off_t", "Temp. on/off", true},
            {"spinBox", "Acc. Start Block", false}, {"spinBox_4", "Light Start Block", false},
        };
        for (bool rebuilt : {false, true}) {
            for (const Box &b : boxes) {
                QTest::addRow("%s%s", b.what, rebuilt ? ", after a disconnect" : "")
                    << QString::fromLatin1(b.name) << b.setting << rebuilt;
            }
        }
    }

    void wheel() {
        QFETCH(QString, box);
        QFETCH(bool, setting);
        QFETCH(bool, rebuilt);
        BoxWatcher boxes({QMessageBox::Yes}); // Disconnect from a logger in standby asks
        GUI_C w;
        w.fit_to_screen();
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QVERIFY(connected(w));
        if (rebuilt) {
            QTest::mouseClick(w.ui->Connect_Disconnect, Qt::LeftButton);
            QVERIFY(wait_until([&] { return w.Status == QLatin1String("Not Connected"); }));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(connected(w));
            w.activateWindow(); // after the question box
            QVERIFY(QTest::qWaitForWindowActive(&w));
        }
        QVERIFY(!w.ui->update_config->isEnabled());

        auto *area = qobject_cast<QScrollArea *>(w.centralWidget());
        QVERIFY2(area != nullptr, "the window does not scroll on this screen");
        QCOMPARE(area->widget(), w.ui->centralwidget);
        QScrollBar *bar = area->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        auto *control = w.ui->centralwidget->findChild<QWidget *>(box);
        QVERIFY(control != nullptr);
        QVERIFY(control->isEnabled());
        QCOMPARE(control->focusPolicy(), Qt::StrongFocus);

        // The box in the middle of the view, with room to scroll both ways.
        const int middle = control->mapTo(area->widget(), control->rect().center()).y();
        bar->setValue(std::clamp(middle - area->viewport()->height() / 2, 1, bar->maximum() - 1));
        QCoreApplication::processEvents();
        const QRect shown(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
        QVERIFY(area->viewport()->rect().contains(shown));

        // The way that changes the box when it has the focus: up to the previous entry or
        // one more, unless the box is at that end already.
        const int before = value_of(control);
        int angle = kNotchUp;
        int changed = before;
        if (auto *combo = qobject_cast<QComboBox *>(control)) {
            QVERIFY(combo->count() > 1);
            angle = before > 0 ? kNotchUp : -kNotchUp;
            changed = before > 0 ? before - 1 : before + 1;
        } else {
            auto *spin = qobject_cast<QSpinBox *>(control);
            QVERIFY(spin->maximum() > spin->minimum());
            angle = before < spin->maximum() ? kNotchUp : -kNotchUp;
            changed = before < spin->maximum() ? before + 1 : before - 1;
        }

        // Without the focus: the window scrolls, the box stays as it was.
        w.ui->sc_rc->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(w.ui->sc_rc->hasFocus());
        const int scrolled_from = bar->value();
        wheel_over(control, angle);
        if (QTest::currentTestFailed())
            return;
        QCoreApplication::processEvents();
        QCOMPARE(value_of(control), before);
        QVERIFY(!control->hasFocus()); // the wheel gives no focus
        QVERIFY(!w.ui->update_config->isEnabled());
        if (angle > 0) {
            QVERIFY2(bar->value() < scrolled_from, qPrintable(QString::number(bar->value())));
        } else {
            QVERIFY2(bar->value() > scrolled_from, qPrintable(QString::number(bar->value())));
        }

        // Tabbed into: the wheel changes the box, and the window stays where it is.
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasFocus());
        const int stays_at = bar->value();
        wheel_over(control, angle);
        if (QTest::currentTestFailed())
            return;
        QCoreApplication::processEvents();
        QCOMPARE(value_of(control), changed);
        QCOMPARE(bar->value(), stays_at);
        QCOMPARE(w.ui->update_config->isEnabled(), setting);
        QVERIFY(boxes.boxes.size() == (rebuilt ? 1 : 0));
    }
};

KALVOR_TEST_MAIN(TestWheelGuard)
#include "test_wheel_guard.moc"
