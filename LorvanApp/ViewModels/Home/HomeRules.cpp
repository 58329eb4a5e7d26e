/*
 * Computes the home page's values from the arguments alone and keeps no state; the time and the
 * calendar are passed in. Records and meetings are handled as positions in the caller's vector, so
 * a result holds only while that vector is unchanged. results() picks the records and days()
 * groups its output. WeekCard::compute() draws the week's figures from the statistics and scales
 * its bars with barHeight().
 */
#include "LorvanApp/ViewModels/Home/HomeRules.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/foundation/Text.h"

namespace LorvanApp {

std::string HomeRules::greeting(Date at, std::string_view name, const platform::Calendar& calendar) {
    // std::stoi throws unless the calendar gives digits here. 11:59 is still morning, 17:59 still
    // afternoon, and evening runs from 18:00 to 4:59.
    const int hour = std::stoi(calendar.format(at, "H"));
    const char* salutation = hour >= 5 && hour <= 11    ? "Good morning"
                             : hour >= 12 && hour <= 17 ? "Good afternoon"
                                                        : "Good evening";
    // Only U+0020 separates: a tab or a line break stays inside the first name.
    std::string_view first;
    // Each leading space yields an empty piece and the loop moves on by one: "  Tove Berg" gives
    // "", "" and then "Tove". A name of spaces alone leaves `first` empty and is left out.
    for (std::size_t start = 0; start < name.size() && first.empty();) {
        const auto end = std::min(name.find(' ', start), name.size());
        first = name.substr(start, end - start);
        start = end + 1;
    }
    std::string text = salutation;
    if (!first.empty()) text += ", " + std::string(first);
    return text + ".";
}

double HomeRules::contentWidth(double pageWidth) {
    return std::min(pageWidth, maxPageWidth) - 2 * sideMargin;
}

// Least widths 100, 300, 100 in 600: the share is 200, so 300 is fixed; the other two then share
// 300 and the result is 150, 300, 150. Each repeated pass has fixed at least one more piece, so
// the loop ends. When the least widths add up to more than `width`, the result does too.
std::vector<double> HomeRules::sharedWidths(const std::vector<double>& leastWidths, double width) {
    std::vector<double> widths(leastWidths.size(), 0);
    std::vector<bool> fixed(leastWidths.size(), false);
    // Pieces whose least width is above the equal share keep it; the share is taken again without them.
    for (bool changed = true; changed;) {
        changed = false;
        double left = width;
        std::size_t open = 0;
        for (std::size_t i = 0; i < leastWidths.size(); ++i) {
            if (fixed[i]) left -= leastWidths[i];
            else ++open;
        }
        // With all pieces fixed there is nothing to divide by.
        const double share = open ? left / static_cast<double>(open) : 0;
        for (std::size_t i = 0; i < leastWidths.size(); ++i) {
            if (fixed[i]) {
                widths[i] = leastWidths[i];
            } else if (leastWidths[i] > share) {
                // Its width is written in the next pass, which `changed` makes sure of.
                fixed[i] = changed = true;
            } else {
                widths[i] = share;
            }
        }
    }
    return widths;
}

std::string HomeRules::savedMeetings(std::size_t count) {
    return count == 1 ? std::string("1 saved") : std::to_string(count) + " saved";
}

std::vector<std::size_t> HomeRules::results(const std::vector<LorvanCore::DictationRecord>& records,
                                            std::string_view query) {
    std::vector<std::size_t> found;
    found.reserve(records.size());
    // Without a query no text has to be folded.
    if (query.empty()) {
        found.resize(records.size());
        std::iota(found.begin(), found.end(), std::size_t{0});
        return found;
    }
    const auto folded = platform::text::foldCase(query);
    const auto holds = [&](std::string_view text) {
        return platform::text::foldCase(text).find(folded) != std::string::npos;
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        // A record without an application can match by its text only.
        if (holds(r.text) || (r.targetApp && holds(*r.targetApp))) found.push_back(i);
    }
    return found;
}

// Results 0 and 2 from today and 1 from yesterday become {0, 2} and {1}. The sort moves whole
// days, so the rows inside a day keep the order of `results`.
std::vector<HomeRules::Day> HomeRules::days(const std::vector<LorvanCore::DictationRecord>& records,
                                            const std::vector<std::size_t>& results,
                                            const platform::Calendar& calendar) {
    std::vector<Day> days;
    for (auto i : results) {
        const auto start = calendar.startOfDay(records[i].date);
        auto it = std::find_if(days.begin(), days.end(), [&](const Day& d) { return d.start == start; });
        if (it == days.end()) it = days.insert(days.end(), Day{start, {}});
        it->rows.push_back(i);
    }
    std::stable_sort(days.begin(), days.end(), [](const Day& a, const Day& b) { return a.start > b.start; });
    return days;
}

std::string HomeRules::emptyText(std::string_view query) {
    if (query.empty()) return "Your dictations appear here for a few hours, ready to copy again.";
    return "No dictation matches \u201C" + std::string(query) + "\u201D.";
}

// Sorts positions rather than the transcripts, which stay where they are. With fewer than four all
// are returned.
std::vector<std::size_t> HomeRules::recentMeetings(const std::vector<LorvanCore::StoredTranscript>& transcripts) {
    std::vector<std::size_t> order(transcripts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return transcripts[a].transcript.startedAt > transcripts[b].transcript.startedAt;
    });
    order.resize(std::min<std::size_t>(order.size(), 4));
    return order;
}

// A day without words still gets a bar of 4. With a peak of 200, 50 words give 11.5, while 10
// would give 2.3 and are raised to 4. The peak counts as at least 1, so an empty week does not
// divide by zero.
double WeekCard::barHeight(std::int64_t words, std::int64_t peak) {
    return std::max(4.0,
                    static_cast<double>(words) * barAreaHeight / static_cast<double>(std::max<std::int64_t>(peak, 1)));
}

WeekCard WeekCard::compute(const LorvanCore::DictationStats& stats, const platform::Calendar& calendar, Date now) {
    WeekCard card;
    const auto week = stats.wordsPerDay(7, calendar, now);
    const auto fortnight = stats.wordsPerDay(14, calendar, now);
    std::int64_t peak = 1;
    for (const auto& d : week) {
        card.words += d.words;
        peak = std::max(peak, d.words);
    }
    // The fortnight runs oldest first, so its first seven days are the week before.
    for (std::size_t i = 0; i < 7 && i < fortnight.size(); ++i) card.wordsBefore += fortnight[i].words;
    for (std::size_t i = 0; i < week.size(); ++i)
        card.bars.push_back({week[i].date, week[i].words, barHeight(week[i].words, peak), i + 1 == week.size()});
    // Without words before there is no base to divide by and `change` stays empty. 120 words after
    // 100 give up and 20; equal weeks give up and 0.
    if (card.wordsBefore >= 1) {
        const double change =
            static_cast<double>(card.words - card.wordsBefore) / static_cast<double>(card.wordsBefore);
        card.change = Change{change >= 0, std::llround(std::abs(change) * 100)};
    }
    // Six days back plus today makes the same seven days as the bars. If the calendar cannot give
    // that day, the sums cover today only.
    const auto start = calendar.addingDays(-6, calendar.startOfDay(now));
    for (const auto& usage : stats.usageByApp(start.value_or(calendar.startOfDay(now)))) {
        card.savedSeconds += usage.estimatedTypingSecondsSaved();
        card.dictations += usage.dictations;
    }
    return card;
}

}  // namespace LorvanApp
