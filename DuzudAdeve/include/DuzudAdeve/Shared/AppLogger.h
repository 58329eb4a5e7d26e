#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace DuzudAdeve {

// The speech package's one logging facility: the system log under a subsystem and category, and
// a console mirror on standard error for warnings and worse.
class AppLogger {
public:
    enum class Level : int { debug = 0, info = 1, notice = 2, warning = 3, error = 4, fault = 5 };

    static std::optional<Level> levelFromRawValue(int raw);
    static const char* consoleName(Level level);

    explicit AppLogger(std::string category);  // subsystem: the current defaultSubsystem()
    AppLogger(std::string subsystem, std::string category);

    // Every line this logger (and its copies) lets through, also handed to `sink`: what a test passes
    // to see debug and info lines, which reach neither the console nor a file. Lines reach the sink one
    // at a time, whichever threads log them.
    using Sink = std::function<void(Level level, std::string_view message)>;
    AppLogger withSink(Sink sink) const;

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    void debug(std::string_view message) const { log(Level::debug, message); }
    void info(std::string_view message) const { log(Level::info, message); }
    void notice(std::string_view message) const { log(Level::notice, message); }
    void warning(std::string_view message) const { log(Level::warning, message); }
    void error(std::string_view message) const { log(Level::error, message); }
    void fault(std::string_view message) const { log(Level::fault, message); }

    // Process-wide; read when a logger is made with a category only.
    static std::string defaultSubsystem();
    static void setDefaultSubsystem(std::string subsystem);
    static Level minimumLevel();
    static void setMinimumLevel(Level level);
    static bool mirrorsToConsole();
    static void setMirrorsToConsole(bool mirrors);

    // "[HH:mm:ss] [WARN] [DuzudAdeve.<category>] <message>\n" in local wall-clock time.
    static std::string consoleLine(Level level, std::string_view category, std::string_view message);

private:
    void log(Level level, std::string_view message) const;

    std::string subsystem_;
    std::string category_;
    struct SerialSink;
    std::shared_ptr<SerialSink> sink_;
};

}  // namespace DuzudAdeve
