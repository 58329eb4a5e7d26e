/*
 * Filters log messages by a process-wide minimum level and passes them to an optional sink, to
 * syslog and, above notice, to stderr. The level and the console switch share one lock, and the
 * default subsystem has its own. Each logger carries its own subsystem, category and sink, so log
 * needs shared state only for a brief snapshot of the settings.
 */
#include "DuzudAdeve/Shared/AppLogger.h"

#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace DuzudAdeve {

namespace {
struct Configuration {
    AppLogger::Level minimumLevel = AppLogger::Level::debug;
    bool mirrorsToConsole = true;
};

// The shared values are function-local statics, built on first use, so logging also works while
// other static objects are still being initialised.
std::mutex& configurationLock() {
    static std::mutex m;
    return m;
}
Configuration& configuration() {
    static Configuration c;
    return c;
}
std::mutex& subsystemLock() {
    static std::mutex m;
    return m;
}
std::string& subsystemValue() {
    static std::string s = "com.virelinference";
    return s;
}

int syslogPriority(AppLogger::Level level) {
    switch (level) {
        case AppLogger::Level::debug:
            return LOG_DEBUG;
        case AppLogger::Level::info:
            return LOG_INFO;
        case AppLogger::Level::notice:
            return LOG_NOTICE;
        case AppLogger::Level::warning:
        case AppLogger::Level::error:
            return LOG_ERR;
        case AppLogger::Level::fault:
            return LOG_CRIT;
    }
    // Reached only by a value outside the enum, such as one cast from an integer.
    return LOG_NOTICE;
}
}  // namespace

std::optional<AppLogger::Level> AppLogger::levelFromRawValue(int raw) {
    // The bound has to follow the enum if levels are added or removed.
    if (raw < 0 || raw > 5) return std::nullopt;
    return static_cast<Level>(raw);
}

const char* AppLogger::consoleName(Level level) {
    switch (level) {
        case Level::debug:
            return "DEBUG";
        case Level::info:
            return "INFO";
        case Level::notice:
            return "NOTICE";
        case Level::warning:
            return "WARN";
        case Level::error:
            return "ERROR";
        case Level::fault:
            return "FAULT";
    }
    return "";
}

// The default subsystem is read once, here; a later setDefaultSubsystem does not reach existing
// loggers.
AppLogger::AppLogger(std::string category) : AppLogger(defaultSubsystem(), std::move(category)) {}

AppLogger::AppLogger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

// Recursive, so a sink that itself logs through a copy of its logger does not lock itself out.
struct AppLogger::SerialSink {
    Sink sink;
    std::recursive_mutex lock;
};

// Leaves this logger as it is. Copies made from the result share one SerialSink and so one lock,
// which keeps calls from different threads from overlapping in the sink. An empty sink removes the
// current one.
AppLogger AppLogger::withSink(Sink sink) const {
    AppLogger copy = *this;
    copy.sink_ = nullptr;
    if (sink) {
        copy.sink_ = std::make_shared<SerialSink>();
        copy.sink_->sink = std::move(sink);
    }
    return copy;
}

std::string AppLogger::defaultSubsystem() {
    std::lock_guard lock(subsystemLock());
    return subsystemValue();
}
void AppLogger::setDefaultSubsystem(std::string subsystem) {
    std::lock_guard lock(subsystemLock());
    subsystemValue() = std::move(subsystem);
}

AppLogger::Level AppLogger::minimumLevel() {
    std::lock_guard lock(configurationLock());
    return configuration().minimumLevel;
}
void AppLogger::setMinimumLevel(Level level) {
    std::lock_guard lock(configurationLock());
    configuration().minimumLevel = level;
}
bool AppLogger::mirrorsToConsole() {
    std::lock_guard lock(configurationLock());
    return configuration().mirrorsToConsole;
}
void AppLogger::setMirrorsToConsole(bool mirrors) {
    std::lock_guard lock(configurationLock());
    configuration().mirrorsToConsole = mirrors;
}

// Builds the whole line, newline included, so that log can issue it with a single write. The time
// takes 8 characters and a terminator, which fits the buffer.
std::string AppLogger::consoleLine(Level level, std::string_view category, std::string_view message) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char time[16];
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    std::string line;
    line.reserve(32 + category.size() + message.size());
    line += '[';
    line += time;
    line += "] [";
    line += consoleName(level);
    line += "] [DuzudAdeve.";
    line += category;
    line += "] ";
    line += message;
    line += '\n';
    return line;
}

// The sink runs first and does not replace syslog. The message goes to syslog with an explicit
// length because a string_view need not end in a zero byte.
void AppLogger::log(Level level, std::string_view message) const {
    Configuration snapshot;
    {
        // The lock covers only the copy, so a sink may change the settings or log again without
        // blocking on it.
        std::lock_guard lock(configurationLock());
        snapshot = configuration();
    }
    if (level < snapshot.minimumLevel) return;
    if (sink_) {
        std::lock_guard lock(sink_->lock);
        sink_->sink(level, message);
    }

    // The message is an argument, never the format.
    syslog(LOG_USER | syslogPriority(level), "[%s:%s] %.*s", subsystem_.c_str(), category_.c_str(),
           static_cast<int>(message.size()), message.data());

    if (!snapshot.mirrorsToConsole || level <= Level::notice) return;
    const std::string line = consoleLine(level, category_, message);
    if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
        std::printf("Failed to write to stderr: %s\n", std::strerror(errno));
    }
}

}  // namespace DuzudAdeve
