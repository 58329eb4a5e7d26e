/*
 * Renames speakers in a meeting record, measures how much of it is attributed, and converts the
 * record to and from JSON. A correction changes the segments first and then derives the
 * participants from them, so both lists agree afterwards. Encoding and decoding use the same keys;
 * decoding reports a wrong shape by exception instead of filling in defaults.
 */
#include "LorvanCore/Transcript/MeetingTranscript.h"

#include <algorithm>
#include <set>

#include "LorvanCore/Dictation/DictationRecord.h"
#include "LorvanCore/Live/TranscriptLabels.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFields.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {

void MeetingTranscript::correctSpeaker(const std::string& from, const std::string& to,
                                       const std::optional<std::vector<int>>& segmentIndices) {
    const std::string name = platform::text::trimmed(to);
    if (name.empty()) return;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // Given indices replace the test on `from` altogether. Positions outside the list match
        // nothing: {1, 9} on three segments changes segment 1 only. An empty list, unlike an
        // absent one, selects no segment.
        const bool selected = segmentIndices ? std::find(segmentIndices->begin(), segmentIndices->end(),
                                                         static_cast<int>(i)) != segmentIndices->end()
                                             : segments[i].speaker == from;
        if (!selected) continue;
        segments[i].speaker = name;
        segments[i].source = AttributionSource::manual;
    }
    // std::set orders by bytes, which for UTF-8 is the order of Unicode scalar values.
    std::set<std::string> names;
    for (const auto& segment : segments) names.insert(segment.speaker);
    participants = TranscriptLabels::people({names.begin(), names.end()});
    // Notes written before the correction can still carry the old name. This runs for any name
    // that is not blank, even when no segment was selected.
    summary.reset();
}

double MeetingTranscript::attributionCoverage() const {
    // Without this the division below would be 0/0, which is not a number.
    if (segments.empty()) return 0;
    const auto labelled = std::count_if(segments.begin(), segments.end(), [](const AttributedSegment& s) {
        // A manual name counts as labelled, so three known sources among four segments give 0.75.
        return s.source != AttributionSource::unknown;
    });
    return static_cast<double>(labelled) / static_cast<double>(segments.size());
}

std::string transcriptDateText(MeetingTranscript::Date date) {
    return formatInternetDate(date);
}

void to_json(nlohmann::json& j, const MeetingTranscript& t) {
    j = nlohmann::json::object();
    platform::setOptional(j, "id", t.id);
    j["title"] = t.title;
    j["startedAt"] = transcriptDateText(t.startedAt);
    j["duration"] = platform::jsonNumber(t.duration);
    j["participants"] = t.participants;
    auto& segments = j["segments"] = nlohmann::json::array();
    for (const auto& segment : t.segments) {
        nlohmann::json line;  // not through the converting constructor, which leaks when encoding throws
        to_json(line, segment);
        segments.push_back(std::move(line));
    }
    platform::setOptional(j, "summary", t.summary);
    platform::setOptional(j, "app", t.app);
}

void from_json(const nlohmann::json& j, MeetingTranscript& t) {
    if (!j.is_object()) throw std::invalid_argument("a transcript record is not an object");
    // Fields are assigned as they are read, so an exception further down leaves `t` partly filled
    // and the caller must discard it.
    platform::getOptional(j, "id", t.id);
    t.title = platform::json::string(j, "title");
    const std::string started = platform::json::string(j, "startedAt");
    // Records carry whole seconds; a fraction marks a file this format did not write.
    if (started.find('.') != std::string::npos) throw std::invalid_argument("\"startedAt\" has a fraction of a second");
    t.startedAt = parseInternetDate(started);
    t.duration = platform::json::number(j, "duration");
    const auto& participants = platform::json::member(j, "participants");
    if (!participants.is_array()) throw std::invalid_argument("\"participants\" is not an array");
    t.participants = participants.get<std::vector<std::string>>();
    const auto& segments = platform::json::member(j, "segments");
    if (!segments.is_array()) throw std::invalid_argument("\"segments\" is not an array");
    t.segments = segments.get<std::vector<AttributedSegment>>();
    platform::getOptional(j, "summary", t.summary);
    platform::getOptional(j, "app", t.app);
}

}  // namespace LorvanCore
