#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Questions/MeetingLibraryContext.h"
#include "platform/foundation/Calendar.h"

namespace LorvanCore {

// The rules of the week in review: ISO weeks (Monday to Monday in the calendar's zone), their file key
// and label, a week's meetings and their fingerprint, the one prompt a model writes the review from,
// and the cleaning of its reply. Pure functions; lengths count user-perceived characters.
struct WeeklyReview {
    WeeklyReview() = delete;
    using Date = std::chrono::system_clock::time_point;
    using Week = platform::Calendar::Interval;
    using Entry = MeetingLibraryContext::Entry;

    static Week week(Date containing, const platform::Calendar& calendar = platform::Calendar::current());
    static Week week(const Week& week, int moved, const platform::Calendar& calendar = platform::Calendar::current());
    // "2025-W01": the ISO year of the week and its number.
    static std::string key(const Week& week, const platform::Calendar& calendar = platform::Calendar::current());
    // "This week", "Last week", else the locale's date range.
    static std::string label(const Week& week, Date now, const std::string& locale,
                             const platform::Calendar& calendar = platform::Calendar::current());
    static std::string span(const Week& week, const std::string& locale,
                            const platform::Calendar& calendar = platform::Calendar::current());
    // The week's meetings, first to last (equal start times keep their order).
    static std::vector<Entry> meetings(const std::vector<Entry>& meetings, const Week& week);
    // Changes when the set of meetings or their titles, summaries or segment counts change; never
    // with their order. Stored reviews compare it, so its starting value may never change.
    static std::string fingerprint(const std::vector<Entry>& meetings);
    static std::string prompt(const std::vector<Entry>& meetings, const Week& week, const std::string& userName,
                              int limit, const platform::Calendar& calendar = platform::Calendar::current());
    static std::string context(const std::vector<Entry>& meetings, int limit,
                               const platform::Calendar& calendar = platform::Calendar::current());
    // The reply without a code fence around it, a first level-one heading and outer white space.
    static std::string cleaned(std::string_view reply);

    // One written review, as stored.
    struct Saved {
        std::string week;  // the key, also the file's name
        Date written;      // whole seconds when read back
        std::string fingerprint;
        std::vector<std::string> meetingIDs;
        std::string markdown;
        bool operator==(const Saved&) const = default;
    };

    // One review per week as "<key>.json" in a folder of its own; keeps nothing in memory.
    struct Store {
        std::filesystem::path directory;
        // Every problem (no file, not JSON, a missing key, a fraction of a second) reads as none.
        std::optional<Saved> load(const Week& week,
                                  const platform::Calendar& calendar = platform::Calendar::current()) const;
        // Creates the folder and replaces the week's file atomically; throws what the file system throws.
        void save(const Saved& review) const;
    };
};

}  // namespace LorvanCore
