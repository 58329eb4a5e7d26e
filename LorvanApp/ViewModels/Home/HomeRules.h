#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Dictation/DictationRecord.h"
#include "LorvanCore/Dictation/DictationStats.h"
#include "LorvanCore/Transcript/TranscriptStore.h"
#include "platform/foundation/Calendar.h"

namespace LorvanApp {

// The home page's rules: the greeting, which pieces stand wide at a width, the search over the recent
// dictations and their days, the latest meetings and the tiles' texts.
struct HomeRules {
    HomeRules() = delete;
    using Date = std::chrono::system_clock::time_point;

    // "Good morning, Tove." at 9 o'clock; "Good evening." without a name.
    static std::string greeting(Date at, std::string_view name, const platform::Calendar& calendar);

    // The column with its margins is at most this wide and centred on a wider page.
    static constexpr double maxPageWidth = 1040;
    static constexpr double sideMargin = 36;
    // The meetings card at its ideal 360, the gap, the week card's 250.
    static constexpr double cardsIdealWidth = 360 + 14 + 250;
    static constexpr double searchFieldWidth = 200;
    static double contentWidth(double pageWidth);
    // A piece stands in its wide form when that form's ideal width fits the content width.
    static bool wide(double idealWidth, double pageWidth) { return idealWidth <= contentWidth(pageWidth); }
    // The dictations' header row: the title, at least 16 points of space, the field.
    static double headerIdealWidth(double titleWidth) { return titleWidth + 16 + searchFieldWidth; }

    // Widths of pieces side by side in `width`: equal shares, but none narrower than its own least width
    // (a tile never cuts its words); the wider ones keep theirs and the others share what is left.
    static std::vector<double> sharedWidths(const std::vector<double>& leastWidths, double width);

    // "1 saved", "0 saved", "2 saved".
    static std::string savedMeetings(std::size_t count);

    // The positions of the records whose text or application holds the query, ignoring case but not
    // accents; all of them for an empty query (a space is a query).
    static std::vector<std::size_t> results(const std::vector<LorvanCore::DictationRecord>& records,
                                            std::string_view query);
    struct Day {
        Date start;
        std::vector<std::size_t> rows;  // positions in the records, in their order
    };
    // The results by local day, newest day first.
    static std::vector<Day> days(const std::vector<LorvanCore::DictationRecord>& records,
                                 const std::vector<std::size_t>& results, const platform::Calendar& calendar);
    // "No dictation matches “…”." or the empty history's text.
    static std::string emptyText(std::string_view query);

    // The positions of the latest four meetings by start, equal starts in the store's order.
    static std::vector<std::size_t> recentMeetings(const std::vector<LorvanCore::StoredTranscript>& transcripts);
};

// The week's dictation: words of the last seven days with their bars and the change against the seven
// before, the time saved against typing, the dictations.
struct WeekCard {
    using Date = std::chrono::system_clock::time_point;
    struct Bar {
        Date day;
        std::int64_t words = 0;
        double height = 0;  // 4 to 46 points
        bool today = false;
    };
    struct Change {
        bool up = true;            // 0 or more
        std::int64_t percent = 0;  // the magnitude, halves away from zero
    };

    std::int64_t words = 0;
    std::int64_t wordsBefore = 0;
    std::optional<Change> change;  // only with words the week before
    std::vector<Bar> bars;         // oldest first, today last
    double savedSeconds = 0;
    std::int64_t dictations = 0;

    static WeekCard compute(const LorvanCore::DictationStats& stats, const platform::Calendar& calendar, Date now);
    static constexpr double barAreaHeight = 46;
    static double barHeight(std::int64_t words, std::int64_t peak);
};

}  // namespace LorvanApp
