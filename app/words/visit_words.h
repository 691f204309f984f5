#pragma once

#include "device/visit_plan.h"
#include "ops/service_visit.h"
#include "ops/visit.h"

#include <QList>
#include <QString>
#include <QStringList>

// The window's words for a visit's facts, the same in the Logger menu, the service visit and
// the Loggers panel.

// A sensor as the window names it ("Acc."); empty for a number that is no sensor.
QString shown_name(int sensor);
// "Acc., Light".
QString shown_names(const QList<int> &sensors);
// One sensor's part of the outcome of a download of several: "Mag. complete (4 block(s))",
// "Light incomplete, continue from block 3".
QString sensor_result(const kalvor::ops::SensorRun &run);
// The same for a sensor that still wants something; empty for one complete or without data.
QString sensor_left(const kalvor::ops::SensorRun &run);
// Why a sensor stays on the logger, as a line of an erase question: the sensor, then why.
QString erase_stay_reason(const kalvor::EraseCheck &check);
// The same for each sensor that stays, a line each (staying_on_logger's checks).
QStringList erase_stay_reasons(const QList<kalvor::EraseCheck> &staying);
// What a visit's end leaves to do, an item each in its order: "set the clock",
// "download Acc., Light".
QStringList left_to_do_words(const kalvor::ops::LeftToDo &left);
