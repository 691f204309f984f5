#pragma once

#include "app/session/logger_session.h"

#include <QString>

// A Loggers panel row's words: its logger's state, blocks, the progress of its job and how
// the job ended.
QString row_state_words(const LoggerSession &row);
QString row_blocks_words(const kalvor::DeviceRecord &record);
QString row_progress_words(const SessionProgress &progress);
QString row_outcome_words(const SessionResult &result);
