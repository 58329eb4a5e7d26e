/*
 * Sends each message to syslog as one entry, with its level turned into a priority and its origin
 * in brackets before the text.
 */
#include "platform/log/SystemLog.h"

#include <syslog.h>

namespace platform {

SystemLog::SystemLog(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

int SystemLog::priority(Level level) {
    switch (level) {
        case Level::debug:
            return LOG_DEBUG;
        case Level::info:
            return LOG_INFO;
        case Level::notice:
            return LOG_NOTICE;
        case Level::error:
            return LOG_ERR;
        case Level::fault:
            return LOG_CRIT;
    }
    // Reached only by a value that matches no enumerator, such as a cast integer.
    return LOG_NOTICE;
}

// The explicit length is needed because a string_view need not end in a zero byte.
void SystemLog::log(Level level, std::string_view message) const {
    // syslog keeps one identity per process; the subsystem and category travel in the entry.
    syslog(LOG_USER | priority(level), "[%s:%s] %.*s", subsystem_.c_str(), category_.c_str(),
           static_cast<int>(message.size()), message.data());
}

}  // namespace platform
