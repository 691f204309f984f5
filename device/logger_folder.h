#pragma once

#include <QDateTime>
#include <QString>

// Files sorted by logger and day: a visit's data files, information file and visit record
// go to <base>/<device ID>/<YYYY-MM-DD>/, the day being the UTC date of the visit's start.
// UTC, as the time stamps in the files' own names are: a visit's folder then carries the
// date its file names begin with, and the same visit lands in the same folder whatever
// the PC's time zone, in the window and in kalvor-cli alike.
namespace kalvor {

// YYYY-MM-DD of the instant in UTC, in ASCII digits whatever the locale.
QString visit_day(const QDateTime &utc);

// <base>/<device_id>/<YYYY-MM-DD>, '/' separated. The device ID is the decimal number the
// logger reports; anything else in it that a file name cannot carry becomes '_'.
QString logger_day_folder(const QString &base, const QString &device_id,
                          const QDateTime &visit_start_utc);

} // namespace kalvor
