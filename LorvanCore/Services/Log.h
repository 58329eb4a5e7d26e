#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/log/SystemLog.h"

namespace LorvanCore {

// The application's logging: five system-log channels, and Log::file for the events worth keeping
// on disk (one time-stamped line each in the user's log file).
struct Log {
    Log() = delete;

    static const platform::SystemLog& audio();
    static const platform::SystemLog& stt();
    static const platform::SystemLog& inject();
    static const platform::SystemLog& meet();
    static const platform::SystemLog& app();

    // $XDG_STATE_HOME/Miravo/Miravo.log, computed afresh on every call.
    static std::filesystem::path fileURL();

    // Appends "<ISO 8601 UTC time>  <message>\n". Never fails towards the caller; concurrent calls
    // each add one whole line (one append-mode write per line).
    static void file(std::string_view message);

    // The time stamp of a line: internet date-time in UTC, whole seconds, "Z".
    static std::string timestamp(std::chrono::system_clock::time_point t);
};

}  // namespace LorvanCore
