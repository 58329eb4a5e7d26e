/*
 * Goes through a stored transcript segment by segment, looks for the turn each one came from, and
 * drops the segment, gives it its raw text back or keeps it as it is. Turns are found by start
 * time in milliseconds and then by equal text after the vocabulary is applied. The result is a new
 * transcript together with the segments that were changed or removed; the inputs are not modified.
 */
#include "LorvanCore/Prompts/TranscriptRepair.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <map>
#include <set>

#include "LorvanCore/Prompts/TranscriptCleaner.h"

namespace LorvanCore {

namespace {

// Runs of characters that are not white space, counted up to three.
std::size_t wordsUpToThree(std::string_view text) {
    std::size_t words = 0;
    bool inWord = false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    // The count stops at three, which therefore means three or more, so a long segment is not read
    // to its end.
    for (int32_t i = 0; i < length && words <= 2;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // Malformed bytes decode to a negative value and count as part of a word.
        const bool space = c >= 0 && u_isUWhiteSpace(c);
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

}  // namespace

TranscriptRepair::Outcome TranscriptRepair::repair(const MeetingTranscript& transcript,
                                                   const std::vector<TurnRecord>& turns, MeetingMode mode,
                                                   const Vocabulary& vocabulary) {
    Outcome outcome{transcript, {}, {}};
    const auto dictionary = vocabulary.compiled();
    // Several turns can start in the same millisecond, so each start keeps a list, in the order of
    // the turns.
    std::map<std::int64_t, std::vector<const TurnRecord*>> byStart;
    for (const auto& turn : turns) byStart[turn.startMs].push_back(&turn);

    std::vector<AttributedSegment> kept;
    for (const auto& segment : transcript.segments) {
        // A segment whose text no longer equals its turn's displayed text finds no match and is
        // kept unchanged.
        const TurnRecord* match = nullptr;
        if (std::isfinite(segment.start)) {
            // Seconds are rounded to the turn's unit: 12.3456 s looks for 12346 ms.
            const auto key = static_cast<std::int64_t>(std::llround(segment.start * 1000));
            if (auto group = byStart.find(key); group != byStart.end())
                for (const auto* turn : group->second)
                    if (dictionary.apply(turn->displayText()) == segment.text) {
                        match = turn;
                        break;
                    }
        }
        // This comes before the restoring step, so a short line that is dropped is not reported as
        // restored as well.
        if (mode == MeetingMode::online && segment.source == AttributionSource::unknown && match &&
            wordsUpToThree(segment.text) <= 2) {
            outcome.dropped.push_back(segment);
            continue;
        }
        if (match && match->cleanText && !TranscriptCleaner::isFaithful(*match->cleanText, match->rawText)) {
            outcome.restored.push_back(segment);
            AttributedSegment restored = segment;
            // The raw text goes through the same dictionary as the displayed text, so the
            // vocabulary's spellings are kept.
            restored.text = dictionary.apply(match->rawText);
            kept.push_back(std::move(restored));
            continue;
        }
        kept.push_back(segment);
    }
    // Participants are filtered by the segments that remain, in their original order, so a speaker
    // whose lines were all dropped leaves the list.
    std::set<std::string> speakers;
    for (const auto& segment : kept) speakers.insert(segment.speaker);
    std::vector<std::string> participants;
    for (const auto& name : transcript.participants)
        if (speakers.contains(name)) participants.push_back(name);
    outcome.transcript.segments = std::move(kept);
    outcome.transcript.participants = std::move(participants);
    return outcome;
}

}  // namespace LorvanCore
