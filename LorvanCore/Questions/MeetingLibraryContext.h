#pragma once
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "platform/foundation/Calendar.h"

namespace LorvanCore {

// Turns a question about the whole library into one context text for a language model: a period word
// narrows the meetings, the question's terms pick up to five meetings whose matching turns are
// quoted, and an overview of the meetings (newest first, each with its note link) fills the rest of
// a character budget. No model, index or database; pure functions of their arguments. Lengths and
// budgets count user-perceived characters.
struct MeetingLibraryContext {
    MeetingLibraryContext() = delete;
    using Date = std::chrono::system_clock::time_point;

    struct Entry {
        std::string id;
        MeetingTranscript transcript;
    };

    struct Built {
        std::string text;
        std::vector<std::string> sourceIDs;  // the meetings whose passages went in, in passage order
        bool operator==(const Built&) const = default;
    };

    struct Period {
        platform::Calendar::Interval interval;
        std::string label;  // the English label, whatever language matched
        bool contains(Date date) const { return interval.contains(date); }
        bool operator==(const Period&) const = default;
    };

    static Built build(const std::string& question, const std::vector<Entry>& meetings, int limit, Date now,
                       const platform::Calendar& calendar = platform::Calendar::current());
    static std::optional<Period> period(std::string_view question, Date now, const platform::Calendar& calendar);
    static std::set<std::string> terms(std::string_view question);

    // The steps of build.
    static std::string stem(const std::string& word);
    static int score(const MeetingTranscript& transcript, const std::set<std::string>& terms);
    static std::vector<std::string> matchingLines(const MeetingTranscript& transcript,
                                                  const std::set<std::string>& terms);
    static std::vector<std::string> sentences(std::string_view text);
    static std::string day(Date date, const platform::Calendar& calendar);
};

}  // namespace LorvanCore
