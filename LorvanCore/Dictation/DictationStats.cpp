/*
 * Keeps running dictation totals, one entry for each pair of day and application, and answers the
 * statistics questions from them. Adding a record first checks its ID against a bounded list of
 * those already counted, then updates or appends the entry for its day. The queries scan these
 * entries and leave them unchanged, and integer sums share one saturating addition. The JSON
 * functions store and restore both the entries and the ID list, so repeats are still recognised
 * after a reload.
 */
#include "LorvanCore/Dictation/DictationStats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "platform/foundation/JsonFields.h"

namespace LorvanCore {

namespace {

// Counts read from the file may sit anywhere in the 64-bit range: sums stop at its ends, never wrap.
std::int64_t plus(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // Overflow needs two operands of the same sign, so the sign of b alone tells which end was
    // passed: the maximum plus 1 stays the maximum.
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

double AppUsage::estimatedTypingSecondsSaved() const {
    // Typing is reckoned at 40 words a minute: 200 words take 300 seconds, and with 60 seconds
    // spent dictating, 240 are saved.
    double saved = static_cast<double>(words) / 40.0 * 60.0 - totalSeconds;
    // NaN needs its own test because it compares false with 0 and would otherwise be returned.
    return std::isnan(saved) || saved < 0 ? 0 : saved;
}

// A record counts once for as long as its ID stays in the list. The calendar decides where a day
// starts, and entries match on that exact instant, so calendars with different day starts give
// separate entries.
void DictationStats::add(const DictationRecord& record, const platform::Calendar& calendar) {
    std::string id = record.id.uuidString();
    if (std::find(countedIDs_.begin(), countedIDs_.end(), id) != countedIDs_.end()) return;
    countedIDs_.push_back(std::move(id));
    // New IDs go to the back, so the oldest are dropped from the front. The whole surplus goes at
    // once, since a list read from JSON may exceed the limit by more than one.
    if (countedIDs_.size() > countedIDLimit)
        countedIDs_.erase(countedIDs_.begin(),
                          countedIDs_.begin() + static_cast<std::ptrdiff_t>(countedIDs_.size() - countedIDLimit));

    const Date day = calendar.startOfDay(record.date);
    const std::string app = record.targetApp.value_or(unknownApp);
    const std::int64_t words = record.wordCount();
    const std::int64_t characters = record.characterCount();
    const double seconds = record.latencyMs / 1000;
    auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.day == day && e.app == app; });
    if (it == entries_.end()) {
        // Appending keeps the entries in the order they were first seen, which decides ties in the
        // usage list.
        entries_.push_back(Entry{day, app, 1, words, characters, seconds});
        return;
    }
    it->dictations = plus(it->dictations, 1);
    it->words = plus(it->words, words);
    it->characters = plus(it->characters, characters);
    it->seconds += seconds;
}

// The cutoff day itself stays: with 7 days, today and the seven days before it are kept. Counted
// IDs are left alone, so a record whose entry was removed is not counted again while its ID is
// listed.
void DictationStats::trim(std::int64_t days, const platform::Calendar& calendar, Date now) {
    auto cutoff = calendar.addingDays(-days, calendar.startOfDay(now));
    if (!cutoff) return;
    std::erase_if(entries_, [&](const Entry& e) { return e.day < *cutoff; });
}

// Looks at every entry, since they are not sorted by day; empty when there are none.
std::optional<DictationStats::Date> DictationStats::firstDay() const {
    std::optional<Date> first;
    for (const auto& e : entries_)
        if (!first || e.day < *first) first = e.day;
    return first;
}

std::int64_t DictationStats::totalWords() const {
    std::int64_t total = 0;
    for (const auto& e : entries_) total = plus(total, e.words);
    return total;
}

std::int64_t DictationStats::totalDictations() const {
    std::int64_t total = 0;
    for (const auto& e : entries_) total = plus(total, e.dictations);
    return total;
}

std::vector<AppUsage> DictationStats::usageByApp(std::optional<Date> since) const {
    std::vector<AppUsage> usage;
    // Up to 400 days of entries on every redraw of the statistics: each finds its application's row by
    // name rather than by a walk over the rows.
    std::unordered_map<std::string_view, std::size_t> rowOf;
    for (const auto& e : entries_) {
        if (since && e.day < *since) continue;
        // The new row's index is its position before it is appended. Keys are views into the
        // entries' own names, which do not move here, whereas names in the growing row list could.
        auto [at, fresh] = rowOf.try_emplace(e.app, usage.size());
        if (fresh) usage.push_back(AppUsage{e.app});
        // Taken only after the append, which may move the rows and would leave an earlier
        // reference dangling.
        auto& u = usage[at->second];
        u.dictations = plus(u.dictations, e.dictations);
        u.words = plus(u.words, e.words);
        u.characters = plus(u.characters, e.characters);
        u.totalSeconds += e.seconds;
    }
    // Equal word counts keep the order in which the applications were first seen.
    std::stable_sort(usage.begin(), usage.end(),
                     [](const AppUsage& a, const AppUsage& b) { return a.words > b.words; });
    return usage;
}

std::vector<DictationStats::DayWords> DictationStats::wordsPerDay(std::int64_t days, const platform::Calendar& calendar,
                                                                  Date now) const {
    std::vector<DayWords> result;
    if (days <= 0) return result;
    const Date today = calendar.startOfDay(now);
    // Oldest day first, today last: 3 days give offsets -2, -1 and 0. Days without dictations stay
    // in the list with 0 words, and a day the calendar cannot compute is left out.
    for (std::int64_t offset = -(days - 1); offset <= 0; ++offset)
        if (auto date = calendar.addingDays(offset, today)) result.push_back({*date, 0});
    // The statistics pane asks on every redraw over up to 400 days of entries: an entry counts only on
    // a day of the list exactly, so each is looked up among the days, with no calendar work per entry.
    std::vector<std::pair<Date, std::size_t>> byDate;
    byDate.reserve(result.size());
    for (std::size_t i = 0; i < result.size(); ++i) byDate.emplace_back(result[i].date, i);
    // The binary search below needs ascending dates. The stored index leads back to the result,
    // whose own order is untouched.
    std::stable_sort(byDate.begin(), byDate.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& e : entries_) {
        auto it = std::lower_bound(byDate.begin(), byDate.end(), e.day,
                                   [](const auto& day, Date date) { return day.first < date; });
        // The search returns the first day not before the entry's, which may be a later one or the
        // end, so equality is checked too.
        if (it != byDate.end() && it->first == e.day) result[it->second].words = plus(result[it->second].words, e.words);
    }
    return result;
}

void to_json(nlohmann::ordered_json& j, const DictationStats& s) {
    auto entries = nlohmann::ordered_json::array();
    for (const auto& e : s.entries_) {
        nlohmann::ordered_json o;
        // The day is stored as a UTC instant: midnight in a zone two hours ahead is written as
        // 22:00:00Z of the previous date.
        o["day"] = formatInternetDate(e.day);
        o["app"] = e.app;
        o["dictations"] = e.dictations;
        o["words"] = e.words;
        o["characters"] = e.characters;
        o["seconds"] = e.seconds;
        entries.push_back(std::move(o));
    }
    j = nlohmann::ordered_json::object();
    j["entries"] = std::move(entries);
    j["countedIDs"] = s.countedIDs_;
}

void from_json(const nlohmann::json& j, DictationStats& s) {
    // Everything is read into a local object and moved over at the end, so a throw on the way
    // leaves the caller's statistics as they were.
    DictationStats read;
    const auto& entries = j.at("entries");
    if (!entries.is_array()) throw std::invalid_argument("entries is not a list");
    for (const auto& o : entries) {
        DictationStats::Entry e;
        e.day = parseInternetDate(o.at("day").get<std::string>());
        e.app = o.at("app").get<std::string>();
        e.dictations = platform::json::integer(o, "dictations");
        e.words = platform::json::integer(o, "words");
        e.characters = platform::json::integer(o, "characters");
        const auto& seconds = o.at("seconds");
        if (!seconds.is_number()) throw std::invalid_argument("seconds is not a number");
        e.seconds = seconds.get<double>();
        read.entries_.push_back(std::move(e));
    }
    read.countedIDs_ = j.at("countedIDs").get<std::vector<std::string>>();
    s = std::move(read);
}

}  // namespace LorvanCore
