/*
 * Registers the compiled-in font resource, adds the two bundled font files to Qt's font database
 * and makes their family the application font. It also sets Qt's high-DPI rounding policy so the
 * scale factor passes through unrounded.
 */
#include "app/window/window_font.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void init_font_resources() {
    Q_INIT_RESOURCE(fonts);
}

namespace kalvor {

const char *const kWindowFontFamily = "DejaVu Sans Condensed";
const qreal kWindowFontPointSize = 7.5;

void prepare_high_dpi() {
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 5 scales only when asked; Qt 6 always scales and has dropped the attribute.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
#endif
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

bool apply_window_font() {
    init_font_resources();
    bool loaded = true;
    for (const char *file :
         {":/fonts/DejaVuSansCondensed.ttf", ":/fonts/DejaVuSansCondensed-Bold.ttf"}) {
        // A negative id means that file did not load. Both files are still tried, and any failure
        // keeps the platform font.
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0) {
            loaded = false;
        }
    }
    if (!loaded) {
        return false;
    }
    QFont font(QString::fromLatin1(kWindowFontFamily));
    font.setPointSizeF(kWindowFontPointSize);
    QApplication::setFont(font);
    return true;
}

} // namespace kalvor
