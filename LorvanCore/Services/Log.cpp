#include "LorvanCore/Services/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "LorvanCore/Services/AppIdentity.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Folders.h"

namespace LorvanCore {

namespace {
const platform::SystemLog& channel(const char* category) {
    // One per category, made on first use (function-local statics are thread-safe).
    static const platform::SystemLog audio(AppIdentity::bundleIdentifier, "audio");
    static const platform::SystemLog stt(AppIdentity::bundleIdentifier, "stt");
    static const platform::SystemLog inject(AppIdentity::bundleIdentifier, "inject");
    static const platform::SystemLog meet(AppIdentity::bundleIdentifier, "meet");
    static const platform::SystemLog app(AppIdentity::bundleIdentifier, "app");
    std::string_view c(category);
    if (c == "audio") return audio;
    if (c == "stt") return stt;
    if (c == "inject") return inject;
    if (c == "meet") return meet;
    return app;
}

bool writeAll(int fd, const std::string& bytes) {
    // One write call for the whole line keeps appends from different threads whole.
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}
}  // namespace

const platform::SystemLog& Log::audio() {
    return channel("audio");
}
const platform::SystemLog& Log::stt() {
    return channel("stt");
}
const platform::SystemLog& Log::inject() {
    return channel("inject");
}
const platform::SystemLog& Log::meet() {
    return channel("meet");
}
const platform::SystemLog& Log::app() {
    return channel("app");
}

std::filesystem::path Log::fileURL() {
    return platform::folders::stateHome() / AppIdentity::name / (std::string(AppIdentity::name) + ".log");
}

std::string Log::timestamp(std::chrono::system_clock::time_point t) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

void Log::file(std::string_view message) {
    std::string line = timestamp(platform::AbsoluteClock::system().now());
    line += "  ";
    line.append(message);
    line += '\n';

    const auto path = fileURL();
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return;
    }
    writeAll(fd, line);
    ::close(fd);
}

}  // namespace LorvanCore
