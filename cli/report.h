#pragma once

#include "cli/arguments.h"
#include "device/visit_history.h"

#include <QByteArray>
#include <QList>
#include <QString>

// kalvor-cli report: the fleet across visits, from the visit records under folders.
namespace kalvor::cli {

int cmd_report(const Parsed &p);

// The why of an attention flag, in words: "battery at 3.38 V, below 3.40 V".
QString attention_reason(const Attention &a, const HistoryLimits &limits);

// The loggers as a table: a row each, their attention flags below it.
QString report_table(const QList<LoggerHistory> &loggers, const HistoryLimits &limits);

// The loggers as JSON: {"loggers": [...]}, two spaces of indentation, a line feed at the end.
QByteArray report_json(const QList<LoggerHistory> &loggers, const HistoryLimits &limits);

// The attention list as CSV: UTF-8 with a byte order mark, CR LF, a header row.
QByteArray attention_csv(const QList<LoggerHistory> &loggers, const HistoryLimits &limits);

} // namespace kalvor::cli
