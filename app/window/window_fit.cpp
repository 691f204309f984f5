// A window that fits its screen: on a screen whose available area is smaller than the window
// drawn for it (a laptop at 100 %, a full-HD screen at 150 %), the window opens at the size
// that fits and its content scrolls; on a screen large enough it stays exactly as drawn.
#include "app/window/window_fit.h"

#include "app/window/Kalvor_Logger_com_Tool.h"

#include <QFrame>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QWindow>
#include <algorithm>

namespace kalvor {

QSize fitted_window_size(const QSize &designed, const QRect &available, const QMargins &frame) {
    const int width = available.width() - frame.left() - frame.right();
    const int height = available.height() - frame.top() - frame.bottom();
    return QSize(std::max(1, std::min(designed.width(), width)),
                 std::max(1, std::min(designed.height(), height)));
}

} // namespace kalvor

void GUI_C::fit_to_screen() {
    fits_screen = true;
    // The platform window exists from now on, so that its frame is known where the platform
    // tells it before the window is shown (Windows does).
    (void)winId();
    apply_screen_fit();
}

// Runs after every build of the window, which gives it its designed size again.
void GUI_C::apply_screen_fit() {
    if (!fits_screen) {
        return;
    }
    QScreen *const on = screen();
    if (on == nullptr) {
        return;
    }
    const QRect available = on->availableGeometry();
    const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    const QSize designed = size();
    QSize fitted = kalvor::fitted_window_size(designed, available, frame);
    if (fitted == designed) {
        return;
    }
    // Room for the scroll bar that appears along a cut side, where the screen has it.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QSize wanted = designed;
    if (fitted.height() < designed.height()) {
        wanted.rwidth() += bar;
    }
    if (fitted.width() < designed.width()) {
        wanted.rheight() += bar;
    }
    fitted = kalvor::fitted_window_size(wanted, available, frame);

    // The central widget keeps its designed contents and geometry and goes into a scroll
    // area: at least as large as the window drew it, and large enough for every widget in it.
    QWidget *const content = takeCentralWidget();
    const QRect children = content->childrenRect();
    const int bars = (menuWidget() != nullptr ? menuWidget()->sizeHint().height() : 0) +
                     (statusBar() != nullptr ? statusBar()->sizeHint().height() : 0);
    content->setMinimumSize(std::max(designed.width(), children.right() + 1),
                            std::max(designed.height() - bars, children.bottom() + 1));
    auto *area = new QScrollArea();
    area->setObjectName(QStringLiteral("window_scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    setCentralWidget(area);
    content->show();

    resize(fitted);
    // The frame lies within the available area: centred across and at the top at start,
    // where it is after a rebuild, moved in as far as needed.
    const QSize outer(fitted.width() + frame.left() + frame.right(),
                      fitted.height() + frame.top() + frame.bottom());
    QPoint at = isVisible() ? pos()
                            : QPoint(available.x() + (available.width() - outer.width()) / 2,
                                     available.y());
    at.setX(std::max(available.left(), std::min(at.x(), available.right() + 1 - outer.width())));
    at.setY(std::max(available.top(), std::min(at.y(), available.bottom() + 1 - outer.height())));
    move(at);
}
