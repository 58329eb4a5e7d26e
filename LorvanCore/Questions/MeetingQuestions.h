#pragma once
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "LorvanCore/Prompts/MeetingQuestionPrompt.h"
#include "LorvanCore/Questions/MeetingLibraryContext.h"
#include "LorvanCore/Questions/NotesModel.h"

namespace LorvanCore {

// Answers one question about one meeting or about the library with a prompt sender: the work of one
// job of the meeting assistant, on its worker thread.
struct MeetingQuestions {
    MeetingQuestions() = delete;
    using Date = std::chrono::system_clock::time_point;

    struct MeetingScope {
        MeetingTranscript transcript;
    };
    struct LibraryScope {
        std::vector<MeetingLibraryContext::Entry> meetings;  // newest first
        std::optional<std::string> folder;
    };
    using Scope = std::variant<MeetingScope, LibraryScope>;

    struct Answer {
        std::string text;
        std::vector<std::string> sources;  // the meetings a library answer drew on
        bool operator==(const Answer&) const = default;
    };

    static constexpr const char* noTranscript = "This meeting has no transcript to ask about.";
    static constexpr const char* nothingMatched = "(nothing in the meeting matched the question)";

    struct Question {
        std::string text;
        std::vector<MeetingQuestionPrompt::Exchange> history;
        std::string userName;
        Date now;
        std::optional<std::string> timeZoneID;  // the user's zone when absent
    };

    static Answer answer(const Question& question, const Scope& scope, const PromptSender& send, int budget,
                         std::stop_token stop);
    // A long meeting costs one passage-finding request per part, one after another, and the answer.
    static std::string aboutMeeting(const Question& question, const MeetingTranscript& transcript,
                                    const PromptSender& send, int budget, std::stop_token stop);
};

}  // namespace LorvanCore
