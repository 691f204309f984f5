/*
 * Turns a visit's facts into the words the window shows. Sensor numbers become shown names through
 * the memory map's sensor info, download outcomes become one line per sensor, erase checks become
 * the reasons a sensor stays (texts from box_message), and a visit's left-to-do items become short
 * phrases. shown_name feeds every other function, sensor_left reuses sensor_result, and each list
 * function calls its single-item function in input order. No state is kept between calls.
 */
#include "app/words/visit_words.h"

#include "app/words/box_texts.h"
#include "device/memory_map.h"

#include <QStringList>

QString shown_name(int sensor) {
    const kalvor::SensorInfo *info = kalvor::sensor_info(sensor);
    // A number with no sensor info gives an empty string instead of failing; the shown text is
    // read as Latin-1.
    return info != nullptr ? QLatin1String(info->shown) : QString();
}

// Order and duplicates of the input are kept; a number with no sensor adds an empty item between
// two commas, and an empty list gives an empty string.
QString shown_names(const QList<int> &sensors) {
    QStringList names;
    for (int s : sensors) {
        names << shown_name(s);
    }
    return names.join(QStringLiteral(", "));
}

QString sensor_result(const kalvor::ops::SensorRun &run) {
    using kalvor::ops::SensorOutcome;
    const QString name = shown_name(run.plan.sensor);
    switch (run.outcome) {
    case SensorOutcome::Complete:
        return QStringLiteral("%1 complete (%2 block(s))").arg(name).arg(run.result.blocks_saved);
    case SensorOutcome::AlreadyComplete:
        return QStringLiteral("%1 already complete in this visit's files").arg(name);
    case SensorOutcome::NoData:
        return QStringLiteral("%1 no data").arg(name);
    case SensorOutcome::Incomplete:
    case SensorOutcome::Stopped:
        // Both outcomes share one text: arg(name, word) fills %1 and %2 at once, then next_block
        // fills %3 with the block a later download would start from.
        return QStringLiteral("%1 %2, continue from block %3")
            .arg(name, run.outcome == SensorOutcome::Stopped ? QStringLiteral("stopped")
                                                             : QStringLiteral("incomplete"))
            .arg(run.next_block);
    case SensorOutcome::Failed:
        return QStringLiteral("%1 failed").arg(name);
    case SensorOutcome::NotStarted:
        return QStringLiteral("%1 not started").arg(name);
    case SensorOutcome::CountUnknown:
        return QStringLiteral("%1 not judged (its block count was not read)").arg(name);
    }
    // Reached only for an outcome value outside the listed cases, which then shows as the bare
    // name.
    return name;
}

QString sensor_left(const kalvor::ops::SensorRun &run) {
    using kalvor::ops::SensorOutcome;
    // Only these three outcomes count as needing nothing more; Failed, NotStarted, CountUnknown,
    // Incomplete and Stopped all get the full result text.
    switch (run.outcome) {
    case SensorOutcome::Complete:
    case SensorOutcome::AlreadyComplete:
    case SensorOutcome::NoData:
        return QString();
    default:
        return sensor_result(run);
    }
}

QString erase_stay_reason(const kalvor::EraseCheck &c) {
    const QString name = shown_name(c.sensor);
    // Each verdict picks a box_message key and fills it, in order, with the name and that
    // verdict's numbers.
    switch (c.verdict) {
    case kalvor::EraseVerdict::Safe:
        // A safe sensor has no reason to stay, so it falls through to the bare name.
        break;
    case kalvor::EraseVerdict::CountGrown:
        return box_message("erase_downloaded_grown", {name, QString::number(c.grown_by)});
    case kalvor::EraseVerdict::NotDownloaded:
        return box_message("erase_downloaded_not_downloaded",
                           {name, QString::number(c.first_missing), QString::number(c.last_missing),
                            QString::number(c.count)});
    case kalvor::EraseVerdict::CountFell:
        return box_message("erase_downloaded_count_fell",
                           {name, QString::number(c.count), QString::number(c.count_before)});
    case kalvor::EraseVerdict::Recording:
        return box_message("erase_downloaded_recording", {name});
    case kalvor::EraseVerdict::CountUnknown:
        return box_message("erase_downloaded_count_unknown", {name});
    }
    return name;
}

QStringList erase_stay_reasons(const QList<kalvor::EraseCheck> &staying) {
    QStringList lines;
    for (const kalvor::EraseCheck &c : staying) {
        lines << erase_stay_reason(c);
    }
    return lines;
}

QStringList left_to_do_words(const kalvor::ops::LeftToDo &left) {
    using Item = kalvor::ops::LeftToDo::Item;
    QStringList words;
    // Lines follow the order of left.items, and a repeated item gives a repeated line; the
    // Download line names every sensor in left.download at once.
    for (const Item item : left.items) {
        switch (item) {
        case Item::ReadLogger:
            words << QStringLiteral("read the logger");
            break;
        case Item::StopRecording:
            words << QStringLiteral("stop recording");
            break;
        case Item::StartRecording:
            words << QStringLiteral("start recording");
            break;
        case Item::SetClock:
            words << QStringLiteral("set the clock");
            break;
        case Item::CheckClock:
            words << QStringLiteral("check the clock, it does not run");
            break;
        case Item::Download:
            words << QStringLiteral("download %1").arg(shown_names(left.download));
            break;
        case Item::SaveRecord:
            words << QStringLiteral("save the visit record");
            break;
        case Item::WriteInfoFile:
            words << QStringLiteral("write the information file");
            break;
        case Item::WriteSettings:
            words << QStringLiteral("write the settings");
            break;
        case Item::SettingsHeld:
            words << QStringLiteral("write the settings once every one has been read");
            break;
        case Item::ConnectAgain:
            words << QStringLiteral("connect the logger again");
            break;
        }
    }
    return words;
}
