#pragma once

#include "device/device_record.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The overview of a read-out as name/value rows, in the window's order.
namespace kalvor::cli {

struct Row {
    QString key;
    QString label;
    std::optional<QString> value;
};

QString text_or_empty(const DeviceRecord::Text &t);
QList<Row> overview_rows(const DeviceRecord &r);
// "Label:   value" lines, the values in one column; an absent value is "-".
QString rows_as_text(const QList<Row> &rows);
// One object: the port, then every row's key with its value (null when absent).
QJsonObject rows_as_json(const QList<Row> &rows, const QString &port);
// The same object with its values typed, for JSON Lines: counts, voltage (V), temperature
// (°C), free share (%) and days as numbers, the device time as "2026-12-17T06:10:18Z", dates
// as "2021-10-31"; a value that does not read as its type stays text.
QJsonObject rows_as_typed_json(const QList<Row> &rows, const QString &port);

} // namespace kalvor::cli
