#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "LorvanCore/Transcript/AttributedSegment.h"

namespace LorvanCore {

// Every speaker of a stored meeting summed up for the speaker sheet: time and share, turns, the longest
// remark, a stretch of audio to play and up to two names the others addressed them by. The names need no
// model: a name said to someone just before one speaker's turn is taken as that speaker's, unless the
// word is used as an ordinary word elsewhere, is a filler or greeting, or already names someone.
struct SpeakerOverview {
    SpeakerOverview() = delete;

    using Suggestion = std::pair<std::string, int>;  // name, times counted
    using Sample = std::pair<double, double>;        // closed range of seconds

    struct Voice {
        std::string speaker;
        double seconds = 0;
        double fraction = 0;  // not compared
        std::string quote;
        std::optional<Sample> sample;
        std::vector<Suggestion> suggestions;  // at most two, most likely first
        int turns = 0;

        bool operator==(const Voice& o) const {
            return speaker == o.speaker && seconds == o.seconds && quote == o.quote && sample == o.sample &&
                   suggestions == o.suggestions && turns == o.turns;
        }
    };
    struct Vocative {
        std::string name;
        bool closing = false;  // it ended a sentence after a comma ("…, Greta?")
        bool operator==(const Vocative&) const = default;
    };

    static constexpr std::size_t quoteLength = 140;
    static constexpr double sampleMinimumSeconds = 1.5;
    static constexpr double sampleIdealSeconds = 6;
    static constexpr double sampleMaximumSeconds = 12;
    // A name counts only when the addressed speaker starts this soon after the remark ends.
    static constexpr double answerWithinSeconds = 8;

    // One voice per person with a talk share, most speaking time first.
    static std::vector<Voice> voices(const std::vector<AttributedSegment>& segments);
    // Names addressed to `speaker` just before their turns, given the segments in start order and the
    // names already in use.
    static std::vector<Suggestion> suggestions(const std::string& speaker,
                                               const std::vector<AttributedSegment>& segments,
                                               const std::set<std::string>& taken);
    static std::vector<Vocative> vocatives(std::string_view text);
    static std::vector<std::string> addressed(std::string_view text);
    // Words written in lower case, and words after a determiner (lower-cased).
    static std::unordered_set<std::string> ordinaryWords(const std::vector<std::string_view>& texts);
    // The longest remark, cut at a space within the first 140 characters with " …" appended.
    static std::string quote(const std::vector<const AttributedSegment*>& segments);
    // The segment closest to 6 s among those of at least 1.5 s (else among all), at most 12 s of it.
    static std::optional<Sample> sample(const std::vector<const AttributedSegment*>& segments);

    // Lower-case words that are never names (fillers, greetings, pronouns).
    static const std::unordered_set<std::string>& notNames();
};

}  // namespace LorvanCore
