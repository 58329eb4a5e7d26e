/*
 * Builds the parts a meeting needs and wires them into the service table its controller runs on.
 * The constructor makes the desktop, watcher and prompt; the table points at them and adds
 * functions for recognition, speaker separation, language-model requests and notes. Those
 * functions capture copies of hooks or pointers to the settings instead of this object. Jobs
 * started through the table's spawn function go to a task group, which the destructor waits on for
 * a limited time.
 */
#include "LorvanApp/App/Desktop/MeetingDesktop.h"

#include <algorithm>
#include <chrono>
#include <future>

#include "LorvanApp/Controllers/Meetings/Live/LiveMeetingSession.h"
#include "LorvanApp/Controllers/Meetings/Live/WhisperSegmentTranscriber.h"
#include "LorvanApp/Controllers/Meetings/Recording/SavedTrackTranscriber.h"
#include "LorvanCore/Models/LocalLLM.h"
#include "LorvanCore/Prompts/MeetingNotesWriter.h"
#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Settings/CredentialStore.h"
#include "LorvanVirel/CommunityDiarizer.h"
#include "LorvanVirel/ParakeetTranscriber.h"
#include "audio/Speakers/AcousticWindowDiarizer.h"
#include "audio/Speakers/NeuralSpeakerEmbedder.h"
#include "audio/Speakers/SpeakerDiarizer.h"
#include "meet/Desktop/SystemMeetingDesktop.h"
#include "platform/foundation/ThreadPool.h"
#include "polish/Client/CloudClient.h"
#include "stt/WhisperEngine.h"

namespace LorvanApp {

namespace fs = std::filesystem;
using namespace LorvanCore;

namespace {

// A missing token becomes an empty string, so callers need no separate case for it.
std::string storedToken(const CloudEndpoint& endpoint) {
    return CredentialStore::get(endpoint.credentialAccount()).value_or("");
}

// What the notes writer reads of the settings, which live on the main thread.
struct NotesSettings {
    CloudEndpoint notes, text;
    std::string instructions;
    Vocabulary vocabulary;
};

// Reads the settings on the main thread for a worker that waits; a queue that drops the job (the
// application is quitting) breaks the promise, and the worker's wait throws.
NotesSettings readOnMain(const std::function<void(std::function<void()>)>& mainQueue, const AppSettings* settings,
                         TranscriptionLanguage language) {
    // The promise is shared because std::function needs a callable it can copy, and a promise can
    // only be moved.
    auto promise = std::make_shared<std::promise<NotesSettings>>();
    auto future = promise->get_future();
    mainQueue([promise, settings, language] {
        // Read once, so the instructions and the returned vocabulary come from the same state.
        const auto vocabulary = settings->vocabulary();
        promise->set_value(
            {settings->notesEndpoint(), settings->textEndpoint(),
             MeetingNotesWriter::instructions(settings->summaryInstructions(language), vocabulary, language),
             vocabulary});
    });
    // Blocks until the job has run. Called on the main thread with a queue that defers its jobs,
    // it would wait for itself.
    return future.get();
}

}  // namespace

MeetingDesktop::MeetingDesktop(AppSettings& settings, Hooks hooks) : settings_(settings), hooks_(std::move(hooks)) {
    // The watcher refers to this object, so it is made first. The members are declared in the same
    // order, which destroys the prompt and the watcher before the desktop they may still use.
    desktop_ = std::make_unique<LorvanMeet::SystemMeetingDesktop>();
    watcher_ = std::make_unique<LorvanMeet::MeetingWatcher>(*desktop_, hooks_.mainQueue);
    // Without a screens hook the prompt gets a function that returns an empty set of screens, so
    // it always has something to call.
    auto screens = hooks_.screens ? hooks_.screens : [] { return MeetingPromptController::Screens{}; };
    prompt_ = std::make_unique<MeetingPromptController>(hooks_.promptPanels, std::move(screens), hooks_.mainQueue,
                                                        platform::TimerService::system());
}

MeetingDesktop::~MeetingDesktop() {
    // Work still running when the application ends would run on into the exit, which tears down what it
    // uses. A diarizer load is stopped and ends within a step; the meeting's other jobs are waited for.
    // Bounded, so a step that hangs cannot hold the quit.
    using namespace std::chrono;
    // One deadline covers both waits. If the diarizer takes 4 seconds to finish, the tasks get the
    // remaining 6; if it uses up all 10, the clamp below turns a negative remainder into zero.
    const auto deadline = steady_clock::now() + seconds(10);
    LorvanVirel::CommunityDiarizer::Engine::shared()->finish(seconds(10));
    tasks_.wait(std::max(milliseconds(0), duration_cast<milliseconds>(deadline - steady_clock::now())));
}

// The endpoint's address decides, not whether a token was given: for the local server's address
// the given token is ignored and its own key is used, or an empty string when there is no key
// function. Other endpoints get the given token unchanged.
std::string MeetingDesktop::textToken(const CloudEndpoint& endpoint, const std::string& given,
                                      const std::function<std::string()>& localKey) {
    if (endpoint.url == LocalLLMCatalog::endpointURL()) return localKey ? localKey() : std::string();
    return given;
}

// The stored token is read on each call, so a token saved between two calls is picked up by the
// later one.
std::shared_ptr<EndpointTextModel> MeetingDesktop::notesModel(const CloudEndpoint& endpoint,
                                                              const std::function<std::string()>& localKey) {
    return std::make_shared<EndpointTextModel>(endpoint, textToken(endpoint, storedToken(endpoint), localKey),
                                               MeetingNotesWriter::clientTimeoutSeconds);
}

std::shared_ptr<LorvanCore::WindowDiarizing> MeetingDesktop::windowDiarizer() {
    return std::make_shared<LorvanVirel::CommunityDiarizer>(std::make_shared<LorvanAudio::AcousticWindowDiarizer>(
        LorvanAudio::AcousticWindowDiarizer::defaultDiarizer(nullptr)));
}

std::shared_ptr<SegmentTranscribing> MeetingDesktop::liveWhisper(const fs::path& file, TranscriptionLanguage language,
                                                                 const Vocabulary& vocabulary,
                                                                 std::optional<std::int64_t> threads) {
    auto engine = std::make_shared<LorvanSTT::WhisperEngine>(file, threads, LorvanSTT::WhisperEngine::liveThreadCap);
    // Loading happens before the recogniser is returned, so its cost falls on this call and not on
    // the first segment. Unlike the engine for saved tracks, this one is also given the live
    // thread cap.
    engine->load();
    return std::make_shared<WhisperSegmentTranscriber>(std::move(engine), language, vocabulary);
}

LiveSessionServices MeetingDesktop::liveServices(std::function<void(std::function<void()>)> mainQueue,
                                                std::function<void(std::function<void()>)> spawn) {
    LiveSessionServices live;
    live.post = std::move(mainQueue);
    live.spawn = std::move(spawn);
    live.timers = &platform::TimerService::system();
    live.clock = &platform::AbsoluteClock::system();
    // Passed as a function, not called: the session makes its diarizer when it asks for one.
    // Preparation below goes to the same shared engine that the destructor finishes.
    live.windowDiarizer = &MeetingDesktop::windowDiarizer;
    live.prepareDiarizer = [] { LorvanVirel::CommunityDiarizer::Engine::shared()->startPreparing(); };
    return live;
}

SavedTrackTranscriber MeetingDesktop::savedTrackTranscriber(fs::path modelsFolder) {
    SavedTrackTranscriber transcriber;
    transcriber.load = [](const std::filesystem::path& modelFile) -> SavedTrackTranscriber::Recognise {
        auto engine = std::make_shared<LorvanSTT::WhisperEngine>(modelFile);
        engine->load();
        // The returned function shares ownership of the engine, so the loaded model stays in
        // memory until the last copy of that function is gone.
        return [engine](const std::vector<float>& samples, AudioTrack track, double offset,
                        const std::optional<std::string>& prompt, TranscriptionLanguage language) {
            return engine->transcribe(samples, track, offset, prompt, language, false);
        };
    };
    // One speaker model serves all later separations, while each call below makes its own
    // diarizer, so no diarizer state carries over from one call to the next.
    auto speakerModel = std::make_shared<LorvanAudio::SpeakerModel>(std::move(modelsFolder));
    transcriber.separate = [speakerModel](const std::vector<TranscriptSegment>& segments,
                                          std::span<const float> samples, double offset,
                                          const std::string& labelPrefix) {
        LorvanAudio::SpeakerDiarizer diarizer(0.35f, 3.0, 3.0f, 0.5f, speakerModel->embedder(), labelPrefix);
        return diarizer.label(segments, samples, SavedTrackTranscriber::sampleRate, offset);
    };
    return transcriber;
}

MeetingController::Services MeetingDesktop::services() {
    MeetingController::Services s;
    s.settings = &settings_;
    s.mic = LorvanAudio::MicRecorder::make(std::nullopt);
    s.tap = LorvanAudio::ProcessAudioTap::make();
    s.audio = &platform::AudioBackend::system();
    // These three are borrowed pointers to parts owned here, valid only while this object lives.
    s.desktop = desktop_.get();
    s.watcher = watcher_.get();
    s.prompt = prompt_.get();
    s.absolute = &platform::AbsoluteClock::system();
    s.monotonic = &platform::MonotonicClock::system();
    s.timers = &platform::TimerService::system();
    s.post = hooks_.mainQueue;
    // Holds a copy of the group instead of `this`. The copy has to share its state with the
    // member, or the wait in the destructor would miss these jobs.
    s.spawn = [tasks = tasks_](std::function<void()> job) { tasks.spawn(std::move(job)); };
    // Must come after `spawn` is set, because the session factory receives a copy of it; an
    // earlier call would pass on an empty function.
    s.makeSession = LiveMeetingSession::factory(liveServices(hooks_.mainQueue, s.spawn));

    s.speech.parakeet = [](std::optional<std::string> code) -> std::shared_ptr<SegmentTranscribing> {
        auto parakeet = std::make_shared<LorvanVirel::ParakeetTranscriber>(code);
        parakeet->load();
        return parakeet;
    };
    s.speech.whisper = [threads = hooks_.whisperThreads](const fs::path& file, TranscriptionLanguage language,
                                                         const Vocabulary& vocabulary) {
        return liveWhisper(file, language, vocabulary, threads);
    };
    // Shared, because copying the function below would otherwise copy the transcriber; this way
    // all copies use the same one.
    auto saved =
        std::make_shared<SavedTrackTranscriber>(savedTrackTranscriber(AppSettings::modelsDirectory()));
    s.transcribeSavedTracks =
        [saved](const MeetingController::SavedTracks& tracks, const MeetingController::SavedTrackRequest& request,
                const std::function<void(std::string)>& status) { return (*saved)(tracks, request, status); };

    s.credential = [](const std::string& account) { return CredentialStore::get(account); };
    // Copied out of the hooks so that the functions below can hold it by value.
    auto localKey = hooks_.localTextKey;
    s.liveTextModel = [localKey](const CloudEndpoint& endpoint,
                                 const std::string& token) -> std::shared_ptr<MeetingTextModel> {
        return std::make_shared<EndpointTextModel>(endpoint, textToken(endpoint, token, localKey));
    };
    // A client is built for each request, so the local server's key is asked for every time and
    // follows a server that restarts with another key.
    s.complete = [localKey](const CloudEndpoint& endpoint, const std::string& token, const std::string& prompt,
                            double requestSeconds, std::stop_token stop) {
        const LorvanPolish::CloudClient client(endpoint, textToken(endpoint, token, localKey), requestSeconds);
        return client.complete(prompt, std::move(stop));
    };
    s.writeNotes = [settings = &settings_, queue = hooks_.mainQueue, localKey](
                       const std::string& body, TranscriptionLanguage language, MeetingController::Date heldOn,
                       double seconds, std::stop_token stop) {
        // The settings are read through the main queue before any writing starts, so the rest of
        // the job works on one fixed copy. This function therefore belongs on a worker.
        const auto read = readOnMain(queue, settings, language);
        auto endpoint = [&](const CloudEndpoint& cloud) {
            // The model is made only when the writer calls this function, and the keyring is read
            // then too. It captures the endpoint by value, since the reference it came from may be
            // gone by that time.
            return MeetingNotesWriter::Endpoint{cloud.model, cloud.sendsDataOffMachine(),
                                                [cloud, localKey] { return notesModel(cloud, localKey); }};
        };
        return MeetingNotesWriter::write(body, language, heldOn, read.instructions, read.vocabulary,
                                         endpoint(read.notes), endpoint(read.text), seconds, std::move(stop));
    };

    s.dictationBusy = hooks_.dictationBusy;
    s.showLiveMeeting = hooks_.showLiveMeeting;
    s.transcriptsChanged = hooks_.transcriptsChanged;
    s.fileLog = [](std::string_view line) { Log::file(line); };
    s.recordingsDirectory = AppSettings::recordingsDirectory();
    s.transcriptsDirectory = AppSettings::transcriptsDirectory();
    return s;
}

}  // namespace LorvanApp
