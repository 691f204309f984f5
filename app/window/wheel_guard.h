#pragma once

class QWidget;

namespace kalvor {

// The mouse wheel changes a combo box or spin box under `root` only while that box has the
// focus (clicked or tabbed into). Without the focus the wheel passes it by to the widgets
// behind it, so a window that scrolls on a small screen scrolls on, and no setting changes
// under a pointer that happens to pass over a box. Each box takes the focus by click or Tab,
// no longer by the wheel. Boxes created later are not covered: call it again after a rebuild.
void guard_wheel(QWidget *root);

} // namespace kalvor
