#pragma once
#include <string>
#include <string_view>

namespace platform {

// The system log stand-in: syslog entries tagged with a subsystem (the bundle identifier) and a
// category. Messages are passed as data, never as a format string.
class SystemLog {
public:
    enum class Level { debug, info, notice, error, fault };

    SystemLog(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    void log(Level level, std::string_view message) const;
    void debug(std::string_view m) const { log(Level::debug, m); }
    void info(std::string_view m) const { log(Level::info, m); }
    void notice(std::string_view m) const { log(Level::notice, m); }
    void error(std::string_view m) const { log(Level::error, m); }
    void fault(std::string_view m) const { log(Level::fault, m); }

    // The syslog priority a level maps to.
    static int priority(Level level);

private:
    std::string subsystem_;
    std::string category_;
};

}  // namespace platform
