#pragma once

#include "ui/ui_KalvorLogger.h"

#include <QMainWindow>

// Verifies the whole widget tree of `ui`, built into `window`, against the start-up state of
// the main window: classes, object names, parents, geometries, texts, items and selections,
// enabled and read-only states, fonts, alignments, spin box ranges, the log terminal's
// palette, window size and title, and the installed central widget, menu bar and status bar.
// The log terminal's content is not checked (the controller greets there).
//
// Every widget must be visible within the window. On a window that is already shown, a rebuild
// shows the new central widget, menu bar and status bar through a queued call: let the event
// loop run (e.g. QTRY_VERIFY(ui.centralwidget->isVisible())) before checking.
//
// Records failures through QtTest and returns at the first one: callers follow it with
// `if (QTest::currentTestFailed()) return;`.
// With `port_controls_disabled`, the controls that start an exchange with the logger are
// expected disabled too, as the controller keeps them while no port is open.
void check_start_layout(QMainWindow *window, const Ui_MainWindow &ui,
                        bool port_controls_disabled = false);
