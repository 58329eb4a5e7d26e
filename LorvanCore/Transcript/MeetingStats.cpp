#include "LorvanCore/Transcript/MeetingStats.h"

#include <algorithm>
#include <map>

#include "LorvanCore/Live/TranscriptLabels.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace LorvanCore {

namespace {

bool inWindow(const MeetingTranscript& t, const std::optional<MeetingStats::Date>& since) {
    return !since || t.startedAt >= *since;
}

std::string preparedName(const std::string& name) {
    return platform::text::lowercased(platform::text::trimmingSpacesAndTabs(name));
}

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The pane walks every segment of every meeting on each redraw: ASCII labels, nearly all of them, are
// compared without ICU.
bool labelIsName(const std::string& label, const std::string& name, bool nameIsASCII) {
    if (nameIsASCII && isASCII(label)) {
        if (label.size() != name.size()) return false;
        for (std::size_t i = 0; i < label.size(); ++i) {
            char c = label[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != name[i]) return false;
        }
        return true;
    }
    return platform::text::lowercased(label) == name;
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
    const std::string name = preparedName(userName);
    const bool nameIsASCII = isASCII(name);
    // The placeholder labels once per call: the walk over every segment compares against them directly.
    const std::string english = TranscriptLabels::unidentifiedLabel(TranscriptionLanguage::english);
    const std::string german = TranscriptLabels::unidentifiedLabel(TranscriptionLanguage::german);
    MeetingStats stats;
    double identified = 0;
    double yours = 0;
    for (const MeetingTranscript* meeting : transcripts) {
        const MeetingTranscript& t = *meeting;
        if (!inWindow(t, since)) continue;
        ++stats.meetings;
        stats.seconds += t.duration;
        for (const auto& s : t.segments) {
            if (s.speaker == english || s.speaker == german) continue;
            const double d = std::max(s.end - s.start, 0.0);
            identified += d;
            if (s.source == AttributionSource::localMicrophone ||
                (!name.empty() && labelIsName(s.speaker, name, nameIsASCII)))
                yours += d;
        }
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
    for (std::int64_t i = 0; i < n; ++i)
        rows[static_cast<std::size_t>(i)].date = calendar.addingDays(i - (n - 1), today).value_or(today);
    for (const MeetingTranscript* meeting : transcripts) {
        const MeetingTranscript& t = *meeting;
        const Date day = calendar.startOfDay(t.startedAt);
        if (day < rows.front().date || day > today) continue;
        auto it = std::find_if(rows.begin(), rows.end(), [&](const DayRow& r) { return r.date == day; });
        if (it == rows.end()) continue;
        ++it->meetings;
        it->seconds += t.duration;
    }
    return rows;
}

}  // namespace LorvanCore
