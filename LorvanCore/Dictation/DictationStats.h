#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "LorvanCore/Dictation/DictationRecord.h"
#include "platform/foundation/Calendar.h"

namespace LorvanCore {

// The dictation totals of one application over a period; never stored.
struct AppUsage {
    std::string app;  // "Unknown" gathers dictations without an application
    std::int64_t dictations = 0;
    std::int64_t words = 0;
    std::int64_t characters = 0;
    double totalSeconds = 0;

    const std::string& id() const { return app; }
    // Typing the words at 40 words per minute, less the time the dictations took; never negative.
    double estimatedTypingSecondsSaved() const;
    bool operator==(const AppUsage&) const = default;
};

// The running tally of everything dictated, per local day and application. It outlives the history:
// counts leave it only through the 400-day trim.
class DictationStats {
public:
    using Date = std::chrono::system_clock::time_point;

    struct Entry {
        Date day;  // local midnight when the dictation was counted
        std::string app;
        std::int64_t dictations = 0;
        std::int64_t words = 0;
        std::int64_t characters = 0;
        double seconds = 0;
        bool operator==(const Entry&) const = default;
    };
    struct DayWords {
        Date date;
        std::int64_t words = 0;
        bool operator==(const DayWords&) const = default;
    };

    static constexpr std::size_t countedIDLimit = 2000;  // four times the history's limit
    static constexpr const char* unknownApp = "Unknown";

    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<std::string>& countedIDs() const { return countedIDs_; }

    // Counts the record once, by its id, under its local day and application.
    void add(const DictationRecord& record, const platform::Calendar& calendar);
    // Drops the entries of days more than `days` calendar days before the day of `now`.
    void trim(std::int64_t days, const platform::Calendar& calendar, Date now);

    std::optional<Date> firstDay() const;
    std::int64_t totalWords() const;
    std::int64_t totalDictations() const;
    // Per application over the entries from `since` on, most words first.
    std::vector<AppUsage> usageByApp(std::optional<Date> since) const;
    // One pair per calendar day of the last `days` days, oldest first, ending with today.
    std::vector<DayWords> wordsPerDay(std::int64_t days, const platform::Calendar& calendar, Date now) const;

    bool operator==(const DictationStats&) const = default;

    friend void to_json(nlohmann::ordered_json& j, const DictationStats& s);
    friend void from_json(const nlohmann::json& j, DictationStats& s);

private:
    std::vector<Entry> entries_;
    std::vector<std::string> countedIDs_;  // canonical upper-case ids, oldest first
};

}  // namespace LorvanCore
