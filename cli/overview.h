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

} // namespace kalvor::cli
