#pragma once
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "LorvanApp/Controllers/Meetings/Live/EndpointTextModel.h"
#include "LorvanApp/Controllers/Meetings/Live/LiveMeetingSession.h"
#include "LorvanApp/Controllers/Meetings/MeetingPromptController.h"
#include "LorvanApp/Controllers/Meetings/Recording/MeetingController.h"
#include "LorvanApp/Controllers/Meetings/Recording/SavedTrackTranscriber.h"
#include "LorvanCore/Live/WindowDiarizing.h"
#include "platform/foundation/ThreadPool.h"

namespace LorvanMeet {
class SystemMeetingDesktop;
}

namespace LorvanApp {

// The real desktop behind the meeting controller: the PipeWire microphone recorder and call-audio tap,
// the window list and call watcher, the record-this-call panel, Parakeet and Whisper for the live
// transcript, the saved-track transcriber with the speaker model, the speech package's diarizer in
// the live session, the language-model client for tidying, notes, titles and speaker names, the
// keychain, and the system's clocks and timers. It owns the parts the controller only points at, so it
// outlives the controller made from its services.
class MeetingDesktop {
public:
    // What only the application's shell knows.
    struct Hooks {
        // Runs a job on the main thread.
        std::function<void(std::function<void()>)> mainQueue;
        // The record-this-call panel's window and the screens it is placed on.
        PromptPanelFactory promptPanels;
        std::function<MeetingPromptController::Screens()> screens;
        // The random key of the local text model's server (empty while none runs).
        std::function<std::string()> localTextKey;
        std::function<bool()> dictationBusy;
        std::function<void()> showLiveMeeting;
        std::function<void()> transcriptsChanged;
        // Threads of a meeting's Whisper engine; none: the engine's own choice for this computer.
        std::optional<std::int64_t> whisperThreads;
    };

    // `settings` are the ones every meeting reads; they outlive the desktop.
    MeetingDesktop(LorvanCore::AppSettings& settings, Hooks hooks);
    ~MeetingDesktop();
    MeetingDesktop(const MeetingDesktop&) = delete;
    MeetingDesktop& operator=(const MeetingDesktop&) = delete;

    // The controller's services over the parts held here.
    MeetingController::Services services();

    LorvanMeet::MeetingWatcher& watcher() { return *watcher_; }
    MeetingPromptController& prompt() { return *prompt_; }

    // Whisper for `load`, the acoustic (or, with the speaker model in `modelsFolder`, neural) diarizer
    // for `separate`.
    static SavedTrackTranscriber savedTrackTranscriber(std::filesystem::path modelsFolder);
    // The live session's diarizer of a meeting's windows: the speech package's offline diarizer, with
    // the acoustic one as its fallback where the package cannot answer (no speaker models).
    static std::shared_ptr<LorvanCore::WindowDiarizing> windowDiarizer();
    // A meeting's live recogniser over the Whisper model in `file`; `threads` as in the hooks.
    static std::shared_ptr<LorvanCore::SegmentTranscribing> liveWhisper(const std::filesystem::path& file,
                                                                        LorvanCore::TranscriptionLanguage language,
                                                                        const LorvanCore::Vocabulary& vocabulary,
                                                                        std::optional<std::int64_t> threads);
    // A live session's services as the desktop gives them: that diarizer, its models prepared in the
    // background while the meeting runs, the system's clock and timers.
    static LiveSessionServices liveServices(std::function<void(std::function<void()>)> mainQueue,
                                            std::function<void(std::function<void()>)> spawn);
    // The text model the notes writer asks, with the writer's own client time-out.
    static std::shared_ptr<EndpointTextModel> notesModel(const LorvanCore::CloudEndpoint& endpoint,
                                                         const std::function<std::string()>& localKey);
    // The token a language-model request carries: the one given (the keychain's), else for the local
    // text model's server its own key.
    static std::string textToken(const LorvanCore::CloudEndpoint& endpoint, const std::string& given,
                                 const std::function<std::string()>& localKey);

private:
    LorvanCore::AppSettings& settings_;
    Hooks hooks_;
    std::unique_ptr<LorvanMeet::SystemMeetingDesktop> desktop_;
    std::unique_ptr<LorvanMeet::MeetingWatcher> watcher_;
    std::unique_ptr<MeetingPromptController> prompt_;
    // Every thread a meeting starts, so the quit can let them end first.
    platform::TaskGroup tasks_;
};

}  // namespace LorvanApp
