/*
 * Builds the folder path for one logger and one visit day. The device ID is reduced to characters
 * a file name can carry, the base loses any trailing slashes, and the UTC date of the visit's
 * start becomes the last level.
 */
#include "device/logger_folder.h"

#include <QLocale>

namespace kalvor {

QString visit_day(const QDateTime &utc) {
    return QLocale::c().toString(utc.toUTC().date(), QStringLiteral("yyyy-MM-dd"));
}

QString logger_day_folder(const QString &base, const QString &device_id,
                          const QDateTime &visit_start_utc) {
    QString id = device_id;
    for (QChar &c : id) {
        // Only ASCII digits, letters, '-' and '_' stay. Every other character becomes '_', so an
        // ID of "12 3/4" gives the level "12_3_4".
        const bool plain = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           c == QLatin1Char('-') || c == QLatin1Char('_');
        if (!plain) {
            c = QLatin1Char('_');
        }
    }
    // An empty ID would leave "base//day". A lone '_' keeps the folder level in place.
    if (id.isEmpty()) {
        id = QStringLiteral("_");
    }
    QString folder = base;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) {
        folder.chop(1);
    }
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    return folder + id + QLatin1Char('/') + visit_day(visit_start_utc);
}

} // namespace kalvor
