#pragma once
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "LorvanCore/Endpoints/CloudEndpoint.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "platform/foundation/Clock.h"

namespace LorvanApp {

// Asks the text model who the voice-numbered speakers of a transcript are ("Speaker 2") and renames a
// speaker only when the transcript bears the name out. Never fails towards its caller: whatever goes
// wrong, the transcript comes back unchanged and the log file says why.
struct SpeakerNamer {
    SpeakerNamer() = delete;

    static constexpr double requestSeconds = 60;
    static constexpr std::size_t remoteCharacters = 24000;
    static constexpr std::size_t localCharacters = 6000;

    // What naming reads of the settings, taken on the main thread before it runs.
    struct Context {
        LorvanCore::SummaryBackend backend = LorvanCore::SummaryBackend::none;
        LorvanCore::CloudEndpoint endpoint;
        std::string token;
        std::string localUserName;
    };
    static Context context(const LorvanCore::AppSettings& settings,
                           const std::function<std::optional<std::string>(const std::string&)>& credential);

    // A whole prompt in, the reply out; throws the client's error.
    using Complete = std::function<std::string(const LorvanCore::CloudEndpoint&, const std::string& token,
                                               const std::string& prompt, double requestSeconds, std::stop_token)>;
    using FileLog = std::function<void(std::string_view)>;

    // Blocking; off the main thread.
    static LorvanCore::MeetingTranscript name(const LorvanCore::MeetingTranscript& transcript, const Context& context,
                                              const Complete& complete, const FileLog& log,
                                              platform::TimerService& timers);
};

}  // namespace LorvanApp
