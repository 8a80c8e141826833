/*
 * Writes each event under the log's mutex, prefixed with the current UTC time to the millisecond,
 * then flushes it.
 */
#include "sim/event_log.h"

#include <QDateTime>
#include <string>

namespace sim {

void EventLog::Write(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (out_ == nullptr) return;
    const std::string stamp =
        QDateTime::currentDateTimeUtc().toString("HH:mm:ss.zzz").toStdString();
    *out_ << stamp << ' ' << line << std::endl;
}

}  // namespace sim
