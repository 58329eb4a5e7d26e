#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "LorvanCore/Database/SQLiteDatabase.h"

namespace LorvanCore {

// The tables of a meeting's `meeting.db`, versions 1 and 2, and the steps that bring a file up to
// date. The statement texts are stored by SQLite as written, alignment included.
struct MeetingSchema {
    MeetingSchema() = delete;

    static constexpr std::int64_t currentVersion = 2;
    static const std::array<std::string_view, 11> version1;
    static const std::array<std::string_view, 3> version2;

    // Reads `PRAGMA user_version` and runs each missing step in a transaction of its own; a version
    // above the current one is left alone. The version-2 step writes the version inside its own
    // transaction and skips the column a file already has, so a crash anywhere leaves a file that
    // opens. Throws the failing statement's error; a failed step leaves the file as it was.
    static void migrate(SQLiteDatabase& db);
};

}  // namespace LorvanCore
