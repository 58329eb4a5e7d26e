#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "LorvanCore/Dictation/Vocabulary.h"
#include "LorvanCore/Endpoints/CloudEndpoint.h"
#include "LorvanCore/Prompts/MeetingTextModel.h"
#include "LorvanCore/Settings/TranscriptionLanguage.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/LocalizedError.h"

namespace LorvanCore {

class AppSettings;

// Where the notes writer logs and whose timers its time limits use.
struct MeetingNotesWriterServices {
    std::function<void(std::string_view)> logLine;  // Log::file when empty
    platform::TimerService* timers = &platform::TimerService::system();
};

// Writes a finished meeting's notes with the notes model. A transcript too long for one request is
// condensed in passes (its parts summarised three at a time, the partial notes joined and split again)
// until one request can write the notes. When the notes model fails, the general text model gets one
// more try, unless it is the same model or the caller cancelled.
struct MeetingNotesWriter {
    MeetingNotesWriter() = delete;

    using Date = std::chrono::system_clock::time_point;

    // Characters of text per request, by where the endpoint runs.
    static constexpr long remotePartLimit = 24'000;
    static constexpr long localPartLimit = 6'000;
    static constexpr int width = 3;
    static constexpr int maximumPasses = 8;
    // The time-out of the client the model factory creates for a notes endpoint.
    static constexpr double clientTimeoutSeconds = 300;
    static constexpr const char* timeLimitLabel = "Meeting summary";

    // The condensing passes' own failures.
    class Error : public platform::LocalizedError {
    public:
        enum class Kind { notShortened, contextLimitReached };
        explicit Error(Kind kind);
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    // One endpoint as the writer uses it: its model name and whether it runs off this machine.
    struct Endpoint {
        std::string model;
        bool sendsDataOffMachine = true;
        // Made when the endpoint's procedure starts (the caller reads the token and sets the client's
        // time-out there).
        std::function<std::shared_ptr<MeetingTextModel>()> makeModel;
    };
    using Services = MeetingNotesWriterServices;

    // The notes for `body` (the transcript as plain text) with the dictionary applied, reading the notes
    // and text endpoints, the instructions and the dictionary from `settings`. `makeModel` turns an
    // endpoint into its text model. Each request has `seconds` to answer.
    static std::string write(const std::string& body, TranscriptionLanguage language, Date heldOn,
                             const AppSettings& settings, double seconds,
                             const std::function<std::shared_ptr<MeetingTextModel>(const CloudEndpoint&)>& makeModel,
                             std::stop_token stop = {}, const Services& services = {});
    // The same over endpoints and instructions already chosen.
    static std::string write(const std::string& body, TranscriptionLanguage language, Date heldOn,
                             const std::string& instructions, const Vocabulary& vocabulary, const Endpoint& notes,
                             const Endpoint& text, double seconds, std::stop_token stop = {},
                             const Services& services = {});

    // The notes instructions followed by the dictionary's clause when it has one.
    static std::string instructions(const std::string& summaryInstructions, const Vocabulary& vocabulary,
                                    TranscriptionLanguage language);
    // One endpoint's procedure: passes until the text fits one request, then the final request.
    static std::string condense(const std::string& body, TranscriptionLanguage language, Date heldOn,
                                const std::string& instructions, const Endpoint& endpoint, double seconds,
                                std::stop_token stop, const Services& services);
};

}  // namespace LorvanCore
