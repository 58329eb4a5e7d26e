#include "LorvanCore/Transcript/MeetingStats.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "LorvanCore/Live/TranscriptLabels.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace LorvanCore {

namespace {

bool inWindow(const MeetingTranscript& t, const std::optional<MeetingStats::Date>& since) {
    return !since || t.startedAt >= *since;
}

std::uint64_t word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Same bytes, compared a machine word at a time (the last word overlapping) so the walk over every
// segment calls no library function.
bool sameText(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    for (std::size_t i = 0; i + 8 < n; i += 8)
        if (word(a.data() + i) != word(b.data() + i)) return false;
    return word(a.data() + n - 8) == word(b.data() + n - 8);
}

// The word with its ASCII capitals lowercased, eight bytes at once; other bytes are kept.
std::uint64_t lowercasedWord(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t high = 0x8080808080808080;
    const std::uint64_t low7 = w & ~high;
    const std::uint64_t fromA = low7 + (0x80 - 'A') * ones;      // high bit set from 'A' on
    const std::uint64_t pastZ = low7 + (0x80 - 'Z' - 1) * ones;  // high bit set past 'Z'
    const std::uint64_t capitals = fromA & ~pastZ & ~w & high;
    return w | (capitals >> 2);
}

// Whether the label, its ASCII capitals lowercased, is the lowercase ASCII name of the same length. A
// non-ASCII byte never equals the name's.
bool asciiLowercaseEquals(std::string_view label, std::string_view name) {
    const std::size_t n = label.size();
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i) {
            char c = label[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != name[i]) return false;
        }
        return true;
    }
    for (std::size_t i = 0; i + 8 < n; i += 8)
        if (lowercasedWord(word(label.data() + i)) != word(name.data() + i)) return false;
    return lowercasedWord(word(label.data() + n - 8)) == word(name.data() + n - 8);
}

// The user's prepared name and the placeholder labels, ready for the walk over every segment.
class Speakers {
public:
    explicit Speakers(const std::string& userName)
        : name_(platform::text::lowercased(platform::text::trimmingSpacesAndTabs(userName))),
          nameIsASCII_(platform::text::isASCII(name_)),
          english_(TranscriptLabels::unidentifiedLabel(TranscriptionLanguage::english)),
          german_(TranscriptLabels::unidentifiedLabel(TranscriptionLanguage::german)) {}

    bool unidentified(std::string_view label) const { return sameText(label, english_) || sameText(label, german_); }

    // Whether the label, lowercased, is the user's name, as far as its bytes tell; none when only ICU
    // can. With an ASCII name, lowercasing turns a non-ASCII character into at most one ASCII byte (the
    // Kelvin sign), so a label can match only when it is as long and ASCII, or longer and not ASCII.
    std::optional<bool> quicklyNamed(std::string_view label) const {
        if (name_.empty()) return false;
        if (!nameIsASCII_) return std::nullopt;
        if (label.size() == name_.size()) return asciiLowercaseEquals(label, name_);
        if (label.size() < name_.size() || platform::text::isASCII(label)) return false;
        return std::nullopt;
    }

    // Any label; ICU's verdicts are kept, as meetings repeat a few labels over many segments.
    bool named(const std::string& label) {
        if (auto quick = quicklyNamed(label)) return *quick;
        auto [it, fresh] = verdicts_.try_emplace(label, false);
        if (fresh) it->second = platform::text::lowercased(label) == name_;
        return it->second;
    }

private:
    std::string name_;
    bool nameIsASCII_;
    std::string english_;
    std::string german_;
    std::unordered_map<std::string, bool> verdicts_;
};

// Adds one meeting's identified and own talk time to the sums, segment by segment. The loop makes no
// call, so the sums stay in registers (a call would spill them on every segment); false, with the sums
// untouched, at a label that needs ICU.
bool addQuickly(const std::vector<AttributedSegment>& segments, const Speakers& speakers, double& identified,
                double& yours) {
    double identifiedSum = identified;
    double yoursSum = yours;
    for (const auto& s : segments) {
        const std::string_view speaker = s.speaker;
        if (speakers.unidentified(speaker)) continue;
        const double d = std::max(s.end - s.start, 0.0);
        identifiedSum += d;
        bool mine = s.source == AttributionSource::localMicrophone;
        if (!mine) {
            const auto quick = speakers.quicklyNamed(speaker);
            if (!quick) return false;
            mine = *quick;
        }
        if (mine) yoursSum += d;
    }
    identified = identifiedSum;
    yours = yoursSum;
    return true;
}

void add(const std::vector<AttributedSegment>& segments, Speakers& speakers, double& identified, double& yours) {
    for (const auto& s : segments) {
        if (speakers.unidentified(s.speaker)) continue;
        const double d = std::max(s.end - s.start, 0.0);
        identified += d;
        if (s.source == AttributionSource::localMicrophone || speakers.named(s.speaker)) yours += d;
    }
}

}  // namespace

MeetingStats::Meetings MeetingStats::pointers(const std::vector<MeetingTranscript>& transcripts) {
    Meetings out;
    out.reserve(transcripts.size());
    for (const auto& t : transcripts) out.push_back(&t);
    return out;
}

MeetingStats MeetingStats::summary(const Meetings& transcripts, std::optional<Date> since,
                                   const std::string& userName) {
    Speakers speakers(userName);
    MeetingStats stats;
    double identified = 0;
    double yours = 0;
    for (const MeetingTranscript* meeting : transcripts) {
        const MeetingTranscript& t = *meeting;
        if (!inWindow(t, since)) continue;
        ++stats.meetings;
        stats.seconds += t.duration;
        if (!addQuickly(t.segments, speakers, identified, yours)) add(t.segments, speakers, identified, yours);
    }
    if (identified > 0 && yours > 0) stats.yourShare = yours / identified;
    return stats;
}

std::vector<MeetingStats::AppRow> MeetingStats::byApp(const Meetings& transcripts, std::optional<Date> since) {
    std::map<std::string, AppRow> named;
    std::optional<AppRow> unnamed;
    for (const MeetingTranscript* meeting : transcripts) {
        const MeetingTranscript& t = *meeting;
        if (!inWindow(t, since)) continue;
        AppRow* row = nullptr;
        if (t.app && !t.app->empty()) {
            auto [it, fresh] = named.try_emplace(*t.app);
            if (fresh) it->second.app = *t.app;
            row = &it->second;
        } else {
            if (!unnamed) unnamed.emplace();
            row = &*unnamed;
        }
        ++row->meetings;
        row->seconds += t.duration;
    }
    std::vector<AppRow> rows;
    rows.reserve(named.size() + 1);
    for (auto& [_, row] : named) rows.push_back(std::move(row));
    // UTF-8 byte order is code-point order, and the map already gives it for equal seconds.
    std::stable_sort(rows.begin(), rows.end(), [](const AppRow& a, const AppRow& b) { return a.seconds > b.seconds; });
    if (unnamed) rows.push_back(*unnamed);
    return rows;
}

std::vector<MeetingStats::DayRow> MeetingStats::perDay(const Meetings& transcripts, std::int64_t days,
                                                       const platform::Calendar& calendar, Date now) {
    const std::int64_t n = std::max<std::int64_t>(days, 1);
    const Date today = calendar.startOfDay(now);
    std::vector<DayRow> rows(static_cast<std::size_t>(n));
    bool everyDay = true;
    for (std::int64_t i = 0; i < n; ++i) {
        auto date = calendar.addingDays(i - (n - 1), today);
        everyDay = everyDay && date.has_value();
        rows[static_cast<std::size_t>(i)].date = date.value_or(today);
    }
    // The statistics pane asks on every redraw: the calendar gives the start of each listed day and of
    // tomorrow once, and a meeting's start of day is the last of them at or before its start. Near a
    // day's start, where a repeated hour can put a start of day after the instant, the calendar decides.
    std::vector<Date> starts;
    const auto tomorrow = calendar.addingDays(1, today);
    if (everyDay && tomorrow) {
        starts.reserve(rows.size() + 1);
        for (const auto& row : rows) starts.push_back(calendar.startOfDay(row.date));
        starts.push_back(calendar.startOfDay(*tomorrow));
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    }
    constexpr auto nearStart = std::chrono::hours(3);
    auto startOfDay = [&](Date startedAt) -> std::optional<Date> {
        if (starts.size() < 2) return calendar.startOfDay(startedAt);
        // The instant as the calendar sees it: whole microseconds.
        const Date seen = platform::Calendar::fromIcuMillis(platform::Calendar::icuMillis(startedAt));
        if (seen >= starts.back() || seen < starts.front() - nearStart) return std::nullopt;
        const auto next = std::upper_bound(starts.begin(), starts.end(), seen);
        if (next == starts.begin() || *next - seen <= nearStart) return calendar.startOfDay(startedAt);
        return *std::prev(next);
    };
    std::vector<std::pair<Date, std::size_t>> byDate;
    byDate.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) byDate.emplace_back(rows[i].date, i);
    std::stable_sort(byDate.begin(), byDate.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const MeetingTranscript* meeting : transcripts) {
        const auto day = startOfDay(meeting->startedAt);
        if (!day) continue;
        auto it = std::lower_bound(byDate.begin(), byDate.end(), *day,
                                   [](const auto& row, Date date) { return row.first < date; });
        if (it == byDate.end() || it->first != *day) continue;
        ++rows[it->second].meetings;
        rows[it->second].seconds += meeting->duration;
    }
    return rows;
}

}  // namespace LorvanCore
