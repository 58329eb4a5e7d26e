#include "LorvanApp/ViewModels/Meetings/MeetingGlyph.h"

#include <algorithm>
#include <vector>

#include "LorvanCore/Analysis/TalkShareBar.h"
#include "LorvanCore/Live/TranscriptLabels.h"
#include "platform/foundation/Text.h"

namespace LorvanApp {

namespace {
constexpr const char* dayAndTimeSkeleton = "dMMMjm";
constexpr const char* timeSkeleton = "jm";
}  // namespace

MeetingGlyph::Formats MeetingGlyph::Formats::system() {
    return {platform::DateFormat::withSkeleton(dayAndTimeSkeleton), platform::DateFormat::withSkeleton(timeSkeleton)};
}

MeetingGlyph::Formats MeetingGlyph::Formats::forLocale(const std::string& locale, const std::string& timeZoneID) {
    return {platform::DateFormat::withSkeleton(dayAndTimeSkeleton, locale, timeZoneID),
            platform::DateFormat::withSkeleton(timeSkeleton, locale, timeZoneID)};
}

std::string MeetingGlyph::details(const LorvanCore::StoredTranscript& meeting, bool time, const Formats& formats) {
    const auto& t = meeting.transcript;
    std::vector<std::string> parts{(time ? formats.dayAndTime : formats.time).string(t.startedAt)};
    std::vector<std::string> labels;
    for (const auto& segment : t.segments)
        if (std::find(labels.begin(), labels.end(), segment.speaker) == labels.end()) labels.push_back(segment.speaker);
    if (const auto people = LorvanCore::TranscriptLabels::people(labels); people.size() > 1)
        parts.push_back(std::to_string(people.size()) + " speakers");
    if (t.duration > 0) parts.push_back(LorvanCore::TalkShareBar::minutes(t.duration));
    return platform::text::joined(parts, " \u00B7 ");
}

}  // namespace LorvanApp
