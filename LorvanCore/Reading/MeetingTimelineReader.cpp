/*
 * Builds the finished transcript from a meeting's stored turns, labels and notes. The turns pass
 * through a fixed chain: implausible times are removed, call audio is filtered for cross-talk,
 * stray voices are merged, a lone remote voice takes over the pending turns, and leftover
 * fragments are dropped. Each pass takes the list by value and hands it on, so a later pass sees
 * the speaker ids the earlier ones assigned. What remains is named, run through the dictionary and
 * copied into segments, and the notes are rendered separately into the summary.
 */
#include "LorvanCore/Reading/MeetingTimelineReader.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <unordered_map>

#include "LorvanCore/Live/CrossTalkFilter.h"
#include "LorvanCore/Live/SpeakerReconciler.h"
#include "LorvanCore/Live/TranscriptLabels.h"

namespace LorvanCore {

namespace {

bool isGerman(TranscriptionLanguage language) {
    return language == TranscriptionLanguage::german;
}

// Whitespace-separated words, counted only up to `stopAfter` (the caller asks "at most n?").
int wordCount(std::string_view text, int stopAfter) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int64_t>(text.size());
    int words = 0;
    bool inWord = false;
    // Counting ends once the count exceeds the limit, so a long turn costs no more than its first
    // few words: with a limit of 2 the result is at most 3, which already answers the question.
    for (int64_t i = 0; i < length && words <= stopAfter;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT yields a negative value for ill-formed UTF-8; such bytes count as part of a
        // word, not as a gap.
        const bool space = c >= 0 && u_isUWhiteSpace(c);
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

bool isSettledSpeaker(std::string_view speakerID) {
    return speakerID != pendingSpeakerID && speakerID != localUserSpeakerID;
}

// Gap in milliseconds between two turns, 0 when they touch or overlap. For 1000–2000 and 3500–4000
// it is 3500 - 2000 = 1500; the order of the arguments does not matter.
std::int64_t distance(const TurnRecord& a, const TurnRecord& b) {
    return std::max<std::int64_t>(0, std::max(a.startMs, b.startMs) - std::min(a.endMs, b.endMs));
}

struct Section {
    MeetingStateItem::Kind kind;
    const char* english;
    const char* german;
};
// The array's order is the order of the sections in the rendered notes, whatever order the items
// are stored in.
constexpr std::array<Section, 5> sections{{
    {MeetingStateItem::Kind::summary, "Summary", "Zusammenfassung"},
    {MeetingStateItem::Kind::decision, "Decisions", "Entscheidungen"},
    {MeetingStateItem::Kind::actionItem, "Action items", "Aufgaben"},
    {MeetingStateItem::Kind::openQuestion, "Open questions", "Offene Fragen"},
    {MeetingStateItem::Kind::topic, "Topics", "Themen"},
}};

}  // namespace

MeetingTimelineReader::MeetingTimelineReader(std::shared_ptr<MeetingDatabase> database)
    : database_(std::move(database)) {}

std::string MeetingTimelineReader::displayName(const std::string& speakerID, const Labels& labels,
                                               const std::string& localUserName, TranscriptionLanguage language,
                                               MeetingMode mode) {
    // The label is checked first, so a rename wins even for the local user or the pending id. An
    // empty label counts as none and falls through to the rules below.
    if (auto label = labels.find(speakerID); label != labels.end() && !label->second.empty()) return label->second;
    if (speakerID == localUserSpeakerID) return localUserName;
    if (speakerID == pendingSpeakerID)
        return mode == MeetingMode::inPerson ? TranscriptLabels::unidentifiedLabel(language)
                                             : TranscriptLabels::remoteLabel(language);
    if (auto number = SpeakerReconciler::number(speakerID))
        return TranscriptLabels::speakerPrefix(language) + " " + std::to_string(*number);
    return speakerID;
}

MeetingTranscript MeetingTimelineReader::transcript(const std::optional<std::string>& id, const std::string& title,
                                                    MeetingTranscript::Date startedAt, const std::string& localUserName,
                                                    TranscriptionLanguage language, MeetingMode mode,
                                                    const MicrophoneTimeline* microphone,
                                                    const Vocabulary& vocabulary) const {
    const Labels labels = database_->labels();
    std::vector<TurnRecord> turns = database_->turns();
    // Goes first, so that the durations and distances computed by the later passes, and the
    // transcript's total length, never rest on implausible times.
    std::erase_if(turns, [](const TurnRecord& turn) { return !turn.hasPlausibleTimes(); });
    if (mode == MeetingMode::online) turns = CrossTalkFilter{0.45, 4.0, 2}.filter(turns, microphone);
    // The order of these three passes matters. Merging strays can reduce the call side to one
    // voice, which lets the next pass give that voice the pending turns. Fragments are dropped
    // last, because a short turn that has just gained a speaker is worth keeping.
    turns = mergingStrayVoices(std::move(turns), mode, labels);
    turns = settlingLoneVoice(std::move(turns), mode);
    turns = droppingUnplacedFragments(std::move(turns), mode);

    MeetingTranscript out;
    out.id = id;
    out.title = title;
    out.startedAt = startedAt;
    const Vocabulary::Compiled dictionary = vocabulary.compiled();
    // Caches the display name per speaker id, so each id is resolved once however many turns it
    // has.
    std::unordered_map<std::string, std::string> names;
    std::set<std::string> seen;
    std::vector<std::string> speakers;
    std::int64_t lastEndMs = 0;
    out.segments.reserve(turns.size());
    for (const auto& turn : turns) {
        auto name = names.find(turn.speakerID);
        if (name == names.end())
            name =
                names.emplace(turn.speakerID, displayName(turn.speakerID, labels, localUserName, language, mode)).first;
        // Participants are collected by display name, not by id: two ids that carry the same label
        // appear as one person, at the place of the first.
        if (seen.insert(name->second).second) speakers.push_back(name->second);
        out.segments.push_back(AttributedSegment{static_cast<double>(turn.startMs) / 1000,
                                                 static_cast<double>(turn.endMs) / 1000,
                                                 dictionary.apply(turn.displayText()), name->second, turn.attribution});
        // Turns can overlap, so the last one in the list need not end last; the maximum is kept.
        // The duration therefore runs from time zero to the latest end and includes silence.
        lastEndMs = std::max(lastEndMs, turn.endMs);
    }
    out.participants = TranscriptLabels::people(speakers);
    out.duration = turns.empty() ? 0 : static_cast<double>(lastEndMs) / 1000;
    out.summary = renderedState(language);
    return out;
}

std::optional<std::string> MeetingTimelineReader::renderedState(TranscriptionLanguage language) const {
    const std::vector<MeetingStateItem> items = database_->state();
    if (items.empty()) return std::nullopt;
    std::string text;
    for (const auto& section : sections) {
        bool headed = false;
        for (const auto& item : items) {
            if (item.kind != section.kind) continue;
            // The heading is written with the first matching item, so a kind without items leaves
            // no empty section.
            if (!headed) {
                text += "**";
                text += isGerman(language) ? section.german : section.english;
                text += "**\n";
                headed = true;
            }
            text += "- ";
            if (auto owner = item.owner()) text += "**" + *owner + ":** ";
            text += item.text;
            text += '\n';
        }
        if (headed) text += '\n';
    }
    // The lines are joined by line feeds and the last one is the empty line after a section.
    if (!text.empty()) text.pop_back();
    return text;
}

std::vector<std::string> MeetingTimelineReader::renameableSpeakers() const {
    return renameableSpeakers(database_->turns());
}

std::vector<std::string> MeetingTimelineReader::renameableSpeakers(const std::vector<TurnRecord>& turns) {
    std::vector<std::string> speakers;
    // The views point into the strings of `turns`, which outlives this set; the returned list
    // holds copies.
    std::set<std::string_view> seen;
    for (const auto& turn : turns)
        if (turn.speakerID != pendingSpeakerID && seen.insert(turn.speakerID).second)
            speakers.push_back(turn.speakerID);
    return speakers;
}

std::vector<TurnRecord> MeetingTimelineReader::mergingStrayVoices(std::vector<TurnRecord> turns, MeetingMode mode,
                                                                  const Labels& labels) {
    const AudioTrack separated = diarizedTrack(mode);
    auto isCandidate = [&](const TurnRecord& turn) {
        return turn.source == separated && isSettledSpeaker(turn.speakerID);
    };
    struct Voice {
        double seconds = 0;
        int turns = 0;
    };
    std::unordered_map<std::string, Voice> voices;
    double total = 0;
    for (const auto& turn : turns) {
        if (!isCandidate(turn)) continue;
        // Speaking time is summed per voice over the separated track alone; pending turns and the
        // local user add nothing to a voice or to the total.
        const double seconds = static_cast<double>(turn.endMs - turn.startMs) / 1000;
        auto& voice = voices[turn.speakerID];
        voice.seconds += seconds;
        ++voice.turns;
        total += seconds;
    }
    std::set<std::string> stray;
    for (const auto& [speaker, voice] : voices) {
        const auto label = labels.find(speaker);
        const bool labelled = label != labels.end() && !label->second.empty();
        // All limits must hold together. With 100 s of identified speech the share allows less
        // than 5 s; from 240 s on, the fixed 12 s limit is the tighter one. A voice that is alone
        // holds the whole total and so can't be stray.
        if (!labelled && voice.turns <= strayMaximumTurns && voice.seconds < strayMaximumSeconds &&
            voice.seconds < strayMaximumShare * total)
            stray.insert(speaker);
    }
    if (stray.empty()) return turns;
    std::vector<std::size_t> anchors;
    for (std::size_t i = 0; i < turns.size(); ++i)
        if (isCandidate(turns[i]) && !stray.count(turns[i].speakerID)) anchors.push_back(i);
    // Many tiny voices can all be stray at once: 25 voices of 1 s each lie below 5% of 25 s, which
    // is 1.25 s. With no real voice to join, the turns stay as they are.
    if (anchors.empty()) return turns;
    // Anchors are read with their original ids: a stray turn never anchors another, so order does not matter.
    std::vector<std::string> merged(turns.size());
    for (std::size_t i = 0; i < turns.size(); ++i) {
        // The same id on the other track is left alone, since it was not measured here.
        if (turns[i].source != separated || !stray.count(turns[i].speakerID)) continue;
        std::size_t nearest = anchors.front();
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        for (std::size_t anchor : anchors) {
            const std::int64_t d = distance(turns[i], turns[anchor]);
            // The strict comparison keeps the earlier anchor on a tie, for instance when a stray
            // turn overlaps two anchors and both distances are 0.
            if (d < best) {
                best = d;
                nearest = anchor;
            }
        }
        merged[i] = turns[nearest].speakerID;
    }
    // An empty entry marks a turn that keeps its speaker.
    for (std::size_t i = 0; i < turns.size(); ++i)
        if (!merged[i].empty()) turns[i].speakerID = std::move(merged[i]);
    return turns;
}

std::vector<TurnRecord> MeetingTimelineReader::settlingLoneVoice(std::vector<TurnRecord> turns, MeetingMode mode) {
    if (mode != MeetingMode::online) return turns;
    const std::string* lone = nullptr;
    for (const auto& turn : turns) {
        if (turn.source != AudioTrack::systemAudio || turn.speakerID == pendingSpeakerID) continue;
        // A second identified voice makes the owner of a pending turn ambiguous, so nothing is
        // assigned.
        if (lone && *lone != turn.speakerID) return turns;
        lone = &turn.speakerID;
    }
    if (!lone) return turns;
    const std::string speaker = *lone;
    for (auto& turn : turns) {
        if (turn.source != AudioTrack::systemAudio || turn.speakerID != pendingSpeakerID) continue;
        turn.speakerID = speaker;
        // The attribution records that the speaker was inferred from being the only remote voice.
        turn.attribution = AttributionSource::soleRemoteParticipant;
    }
    return turns;
}

std::vector<TurnRecord> MeetingTimelineReader::droppingUnplacedFragments(std::vector<TurnRecord> turns,
                                                                         MeetingMode mode) {
    if (mode != MeetingMode::online) return turns;
    // The counter's cap equals the limit, so a turn of three or more words returns 3 and stays. A
    // turn with no words counts 0 and is dropped too.
    std::erase_if(turns, [](const TurnRecord& turn) {
        return turn.source == AudioTrack::systemAudio && turn.speakerID == pendingSpeakerID &&
               wordCount(turn.displayText(), unplacedFragmentMaximumWords) <= unplacedFragmentMaximumWords;
    });
    return turns;
}

}  // namespace LorvanCore
