/*
 * Hands out the system-log channels and appends time-stamped lines to the user's log file. The
 * channel accessors all go through one lookup by name. Log::file builds the complete line first,
 * stamp and newline included, then opens the file, passes the line to writeAll and closes it
 * again, so no descriptor or lock is held between calls.
 */
#include "LorvanCore/Services/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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
    // Compared as a string_view so that the contents count, not the pointers; an unknown name
    // falls through to the app channel.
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
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. An
        // interrupted call is repeated, and a result of 0 counts as failure, which keeps the loop
        // from spinning.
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
    using namespace std::chrono;
    // Digit by digit: strftime and gmtime_r's time-zone lookup took a fifth of a ledger save, which
    // writes one date per uploaded object. The clock's range (1677 to 2262) always has four-digit years.
    const auto whole = time_point_cast<std::chrono::seconds>(t);  // cut toward zero, as to_time_t cuts
    // floor goes to the day at or before the time, so the time of day is never negative: one
    // second before 1970 gives 1969-12-31 and 23:59:59.
    const auto day = floor<days>(whole);
    const year_month_day date{day};
    const hh_mm_ss time{whole - day};
    char text[] = "0000-00-00T00:00:00Z";
    // Overwrites two digits at a fixed place in the template and leaves the separators alone; 7
    // becomes "07". Only the last two digits of a value survive, so the year goes in as two
    // halves: 2024 as 20 and 24.
    const auto put = [&text](int at, long value) {
        text[at] = static_cast<char>('0' + value / 10 % 10);
        text[at + 1] = static_cast<char>('0' + value % 10);
    };
    const int year = static_cast<int>(date.year());
    put(0, year / 100);
    put(2, year % 100);
    put(5, static_cast<unsigned>(date.month()));
    put(8, static_cast<unsigned>(date.day()));
    put(11, time.hours().count());
    put(14, time.minutes().count());
    put(17, static_cast<long>(time.seconds().count()));
    // sizeof counts the terminating zero, which must not get into the string: 21 - 1 = 20
    // characters.
    return std::string(text, sizeof text - 1);
}

void Log::file(std::string_view message) {
    std::string line = timestamp(platform::AbsoluteClock::system().now());
    line += "  ";
    line.append(message);
    line += '\n';

    const auto path = fileURL();
    // Tried without O_CREAT first, so the folder is created only when this open fails, not checked
    // for every line.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        // The error needs no look of its own: if the folder is still absent, the second open fails
        // and the line is dropped.
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return;
    }
    writeAll(fd, line);
    ::close(fd);
}

}  // namespace LorvanCore
