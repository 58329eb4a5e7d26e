/*
 * Builds the functions and objects through which the dictation controller reaches the desktop, and
 * makes the sounds it plays. The adapters at the top fit the microphone and the two speech engines
 * to the controller's interfaces. services() wires it all: the roads to the front window are made
 * at that moment, while the text injector waits for the first text. What must live on is held by
 * shared pointers inside the returned functions. Tokens and input devices are looked up at each
 * call, and sounds run on a thread of their own.
 */
#include "LorvanApp/App/Desktop/DictationDesktop.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "LorvanApp/App/Desktop/DesktopNotifications.h"
#include "LorvanApp/Controllers/Dictation/DictationController.h"
#include "LorvanCore/Services/AppIdentity.h"
#include "LorvanCore/Models/LocalLLM.h"
#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Settings/CredentialStore.h"
#include "LorvanVirel/ParakeetDownload.h"
#include "LorvanVirel/ParakeetTranscriber.h"
#include "audio/Capture/AudioDevices.h"
#include "audio/Capture/MicRecorder.h"
#include "inject/TextInjector.h"
#include "platform/clipboard/QtPasteboard.h"
#include "platform/clipboard/WaylandSelection.h"
#include "platform/desktop/WindowFocus.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/ThreadPool.h"
#include "platform/input/KeyListener.h"
#include "platform/language/LanguageRecognizer.h"
#include "platform/input/PasteKeystroke.h"
#include "platform/input/SessionKeystroke.h"
#include "platform/windows/ActiveWindow.h"
#include "platform/process/ChildProcess.h"
#include "polish/Client/CloudClient.h"
#include "polish/Polishers/EndpointPolisher.h"
#include "stt/RemoteTranscriber.h"
#include "stt/WhisperEngine.h"

namespace LorvanApp {

namespace fs = std::filesystem;
using LorvanCore::TranscriptionLanguage;
using LorvanCore::TranscriptionResult;

namespace {

class MicDictationRecorder final : public DictationRecorder {
public:
    MicDictationRecorder() : mic_(LorvanAudio::MicRecorder::make(std::nullopt)) {}
    void setPreferredDevice(std::optional<std::string> uid) override { mic_->setPreferredDeviceUID(std::move(uid)); }
    void start() override { mic_->start(); }
    std::vector<float> stop() override { return mic_->stop(); }
    float level() const override { return mic_->currentLevel(); }
    double duration() const override { return mic_->currentDuration(); }
    std::optional<std::string> activeDeviceName() const override { return mic_->activeDeviceName(); }

private:
    std::shared_ptr<LorvanAudio::MicRecorder> mic_;
};

class WhisperRecognizer final : public DictationRecognizer {
public:
    explicit WhisperRecognizer(const fs::path& file) : engine_(std::make_shared<LorvanSTT::WhisperEngine>(file)) {}
    void load() override { engine_->load(); }
    bool isMultilingual() const override { return engine_->isMultilingual(); }
    TranscriptionResult transcribe(const std::vector<float>& samples, TranscriptionLanguage language,
                                   std::stop_token stop) override {
        return engine_->transcribe(samples, LorvanCore::AudioTrack::microphone, 0, std::nullopt, language, false, stop);
    }

private:
    std::shared_ptr<LorvanSTT::WhisperEngine> engine_;
};

class ParakeetRecognizer final : public DictationRecognizer {
public:
    explicit ParakeetRecognizer(const std::optional<std::string>& hint) : transcriber_(hint) {}
    void load() override { transcriber_.load(); }
    // Answered without asking the transcriber, so it holds before load() as well; the Whisper
    // adapter asks its engine instead.
    bool isMultilingual() const override { return true; }
    TranscriptionResult transcribe(const std::vector<float>& samples, TranscriptionLanguage language,
                                   std::stop_token stop) override {
        const auto words = transcriber_.transcribe(samples, LorvanCore::AudioTrack::microphone, 0, stop);
        // The transcriber is not told the language. It comes in only here, where the words and the
        // sample count are turned into the controller's result.
        return DictationController::parakeetResult(words, samples.size(), language);
    }

private:
    LorvanVirel::ParakeetTranscriber transcriber_;
};

// The portal's restore token lets a program of this user type into every window without asking: it is kept
// with the secrets.
platform::RemoteDesktopKeystroke::TokenStore remoteDesktopConsent() {
    static const std::string account = "remote-desktop-restore-token";
    return {[] { return LorvanCore::CredentialStore::get(account); },
            [](const std::string& token) {
                // A failed save is logged and goes no further, so the caller of this function sees
                // no exception; the token is then just not kept.
                try {
                    LorvanCore::CredentialStore::save(token, account);
                } catch (const std::exception& error) {
                    LorvanCore::Log::file(std::string("dictation: the desktop's consent to type could not be kept: ") +
                                          error.what());
                }
            }};
}

// The clipboard of a Wayland session's own windows, where that is not Qt's (which runs on XWayland there).
std::shared_ptr<platform::FocuslessClipboard> waylandClipboard() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // An unset and an empty variable count alike as no Wayland session. The null pointer travels
    // through Roads into the injector's desktop, where this clipboard is optional.
    if (!wayland || !*wayland) return nullptr;
    return std::make_shared<platform::WaylandSelection>();
}

// The roads to the window in front, made at the start: their connections to the compositor are made in the
// background then, and ready by the first dictation, which opens none.
struct Roads {
    std::shared_ptr<platform::PasteKeystroke> keystroke =
        platform::makeSessionKeystroke([] { return platform::ActiveWindow::read().has_value(); }, remoteDesktopConsent());
    std::shared_ptr<platform::FocuslessClipboard> clipboard = waylandClipboard();
    // Which Wayland window is in front, where the compositor tells.
    std::shared_ptr<platform::WindowFocus> focus = platform::WindowFocus::forSession();
    std::optional<LorvanInject::TextInjector::Target> frontmost() const {
        return LorvanInject::TextInjector::Target::frontmost(focus.get());
    }
};

// One pasteboard and one injector for the process; made on the main thread at first use.
struct Injection {
    LorvanInject::TextInjector injector;
    Injection(std::function<void(DictationServices::Job)> queue, const Roads& roads)
        : injector(0.25,
                   LorvanInject::TextInjector::Desktop{std::make_shared<platform::QtPasteboard>(), roads.keystroke,
                                                       [focus = roads.focus] {
                                                           // Captures the shared pointer rather than the Roads
                                                           // it came from, which is passed by reference only.
                                                           // The focus object thus lives as long as the
                                                           // injector that asks it for the front window.
                                                           return LorvanInject::TextInjector::Target::frontmost(
                                                               focus.get());
                                                       },
                                                       &platform::detachedTask, roads.clipboard},
                   std::move(queue)) {}
};

}  // namespace

std::string DictationDesktop::textToken(const LorvanCore::CloudEndpoint& endpoint,
                                        const std::function<std::string()>& localKey) {
    // The local server's key is asked for at each call and takes precedence over stored tokens.
    // Without a localKey function the answer is an empty string, since calling an empty
    // std::function would throw.
    if (endpoint.url == LorvanCore::LocalLLMCatalog::endpointURL()) return localKey ? localKey() : std::string();
    return LorvanPolish::CloudClient::storedToken(endpoint);
}

DictationServices DictationDesktop::services(Hooks hooks) {
    DictationServices s;
    s.mainQueue = hooks.mainQueue;
    s.background = [](DictationServices::Job job) { platform::detachedTask(std::move(job)); };
    s.absolute = &platform::AbsoluteClock::system();
    s.monotonic = &platform::MonotonicClock::system();
    s.timers = &platform::TimerService::system();
    auto listeners = platform::makeSessionKeyListeners();
    s.keyListener = std::move(listeners.primary);
    s.keyFallback = std::move(listeners.fallback);
    s.recorder = std::make_shared<MicDictationRecorder>();
    // The queue is made once and shared by each copy of this function, so all recorder jobs pass
    // through the same one in the order they are posted.
    s.recorderQueue = [queue = std::make_shared<platform::SerialQueue>("app.miravo.dictation.microphone")](
                          DictationServices::Job job) { queue->async(std::move(job)); };

    // Two layers of ownership: the shared pointer gives all copies of the inject function one
    // common slot, and the unique pointer inside stays empty until the first injection fills it.
    auto injection = std::make_shared<std::unique_ptr<Injection>>();
    auto roads = std::make_shared<Roads>();
    s.frontmost = [roads] { return roads->frontmost(); };
    s.inject = [injection, roads, queue = hooks.mainQueue](const std::string& text,
                                                           const std::optional<LorvanInject::TextInjector::Target>& target,
                                                           LorvanInject::TextInjector::Done done) {
        // No lock guards this check, so the function has to be called on the main thread, where
        // the pasteboard is to be made. Later calls reuse the same injector.
        if (!*injection) *injection = std::make_unique<Injection>(queue, *roads);
        (*injection)->injector.inject(text, target, std::move(done));
    };

    s.makeParakeet = [](std::optional<std::string> hint) { return std::make_shared<ParakeetRecognizer>(hint); };
    s.makeWhisper = [](const fs::path& file) { return std::make_shared<WhisperRecognizer>(file); };
    s.parakeetCached = [] { return LorvanVirel::ParakeetTranscriber::isDownloaded(); };
    s.parakeetFetchable = [] { return LorvanVirel::ParakeetTranscriber::fetchable(); };
    // The overload with an error code makes a missing or unreadable path answer false instead of
    // throwing; a folder answers false too.
    s.fileExists = [](const fs::path& path) {
        std::error_code error;
        return fs::is_regular_file(path, error);
    };
    s.confirmDownload = hooks.confirmDownload;
    s.download = &LorvanVirel::ParakeetDownload::shared();

    // Each request gets a transcriber of its own, so endpoint and token are those of this call and
    // nothing carries over from the last one.
    s.remoteTranscribe = [](const LorvanCore::CloudEndpoint& endpoint, const std::string& token,
                            const std::vector<float>& samples, TranscriptionLanguage language, std::stop_token stop) {
        return LorvanSTT::RemoteTranscriber(endpoint, token, DictationController::remoteRequestTimeout)
            .transcribe(samples, language, stop);
    };
    // An account without a saved token yields an empty string, so the caller gets no separate sign
    // that the entry is absent.
    s.speechToken = [](const LorvanCore::CloudEndpoint& endpoint) {
        return LorvanCore::CredentialStore::get(endpoint.credentialAccount()).value_or("");
    };
    // Keeps the function that gives the key, not a key read now, so a local server started later
    // is still met with its current key.
    s.textToken = [localKey = hooks.localTextKey](const LorvanCore::CloudEndpoint& endpoint) {
        return textToken(endpoint, localKey);
    };
    s.makeEndpointPolisher = [](const LorvanCore::CloudEndpoint& endpoint, std::string token, double timeout) {
        return std::make_shared<const LorvanPolish::EndpointPolisher>(endpoint, std::move(token), timeout);
    };

    // The play function holds the only lasting reference, so the sounds and their thread live
    // until its last copy is gone.
    auto sounds = std::make_shared<DictationSounds>(platform::folders::cacheHome() / "Miravo" / "Sounds");
    s.playSound = [sounds](DictationSound sound) { sounds->play(sound); };
    auto notifications = std::make_shared<DesktopNotifications>(QString::fromUtf8(LorvanCore::AppIdentity::name));
    s.notify = [notifications](const std::string& text) {
        notifications->show(QString::fromUtf8(LorvanCore::AppIdentity::name), QString::fromStdString(text));
    };
    s.logFile = [](std::string_view line) { LorvanCore::Log::file(line); };
    s.meetingDictationBegan = hooks.meetingDictationBegan;
    s.meetingDictationEnded = hooks.meetingDictationEnded;
    s.setupShowing = hooks.setupShowing;
    s.showMainWindow = hooks.showMainWindow;
    s.preferredLanguages = [] { return platform::preferredLanguages(); };
    // Lists the devices anew at each call. The uid comes first in each pair and the shown name
    // second; the uid is what the recorder's setPreferredDevice takes.
    s.inputDevices = [] {
        std::vector<std::pair<std::string, std::string>> devices;
        for (const auto& device : LorvanAudio::AudioDevices::inputDevices())
            devices.emplace_back(device.uid, device.name);
        return devices;
    };
    s.historyFolder = LorvanCore::AppSettings::applicationSupport();
    return s;
}

// --- sounds

namespace {

const char* soundName(DictationSound sound) {
    switch (sound) {
        case DictationSound::start:
            return "start.wav";
        case DictationSound::finish:
            return "finish.wav";
        case DictationSound::cancel:
            // Leaves the switch for the return below it, so each path yields a name; a value
            // without a case of its own would also get cancel.wav.
            break;
    }
    return "cancel.wav";
}

// Looks in two fixed places, the first match winning, and does not search PATH. It is asked at
// each sound, so a player installed while the application runs is found at the next one.
std::optional<fs::path> player() {
    for (const char* candidate : {"/usr/bin/pw-play", "/usr/local/bin/pw-play"}) {
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) return fs::path(candidate);
    }
    return std::nullopt;
}

}  // namespace

// One thread is enough and keeps order: playNow waits for the player to exit, so a sound asked for
// during another starts after it rather than over it.
DictationSounds::DictationSounds(fs::path folder)
    : folder_(std::move(folder)), player_(std::make_unique<platform::ThreadPool>(1)) {}

// Defined here because the header only declares ThreadPool, and the unique pointer needs the
// complete type to delete it.
DictationSounds::~DictationSounds() = default;

std::string DictationSounds::wav(DictationSound sound) {
    // Two soft notes rising (start), falling (finish), or one low note (cancel); 48 kHz, faded in and out.
    constexpr double rate = 48000;
    struct Note {
        double hertz, seconds;
    };
    std::vector<Note> notes;
    switch (sound) {
        case DictationSound::start:
            notes = {{880, 0.06}, {1320, 0.08}};
            break;
        case DictationSound::finish:
            notes = {{1320, 0.06}, {880, 0.08}};
            break;
        case DictationSound::cancel:
            notes = {{440, 0.12}};
            break;
    }
    std::vector<float> samples;
    for (const auto& note : notes) {
        // The length is in samples: 0.06 s at 48000 gives 2880, and 0.08 s gives 3840, so the
        // start sound has 6720 samples, or 0.14 s. The fade is 480 samples.
        const auto count = static_cast<std::size_t>(note.seconds * rate);
        const auto fade = static_cast<std::size_t>(0.01 * rate);
        for (std::size_t i = 0; i < count; ++i) {
            double gain = 0.25;
            // Gain climbs from 0 at the first sample through 0.125 at sample 240 to the full 0.25
            // at sample 480. As each note restarts its sine at i = 0, beginning and ending near
            // silence keeps the join between two notes free of a click.
            if (i < fade) gain *= static_cast<double>(i) / static_cast<double>(fade);
            // The loop keeps i below count, so this unsigned difference is at least 1 and cannot
            // wrap. Both fades would overlap only in a note shorter than 960 samples; the shortest
            // here has 2880.
            if (count - i < fade) gain *= static_cast<double>(count - i) / static_cast<double>(fade);
            samples.push_back(
                static_cast<float>(gain * std::sin(2 * M_PI * note.hertz * static_cast<double>(i) / rate)));
        }
    }
    return LorvanSTT::RemoteTranscriber::wav(samples, static_cast<std::int64_t>(rate));
}

void DictationSounds::play(DictationSound sound) {
    // Returns without waiting for the sound. The job keeps a plain `this`, so the object must
    // outlive it; the pool is declared after the folder and is therefore destroyed before it.
    player_->post([this, sound] { playNow(sound); });
}

// On the player's thread, which outlives every player it starts (a child dies with its launching thread).
void DictationSounds::playNow(DictationSound sound) {
    const auto program = player();
    if (!program) return;
    // The name alone identifies the file, and one that exists is played as it is. A change to the
    // notes in wav() is heard only where the cached file is absent, or if the name changes too.
    const auto file = folder_ / soundName(sound);
    std::error_code error;
    // If the check itself fails it answers false, so the code goes on to write the file, and a
    // real problem with the folder shows up there and is logged.
    if (!fs::exists(file, error)) {
        try {
            fs::create_directories(folder_);
            // The write has to be atomic because later calls test only that the file exists: a
            // half-written one would be taken for finished and played each time.
            platform::writeFileAtomically(file, wav(sound));
        } catch (const std::exception& e) {
            LorvanCore::Log::app().error(std::string("could not write the dictation sound: ") + e.what());
            return;
        }
    }
    try {
        // Waiting keeps the launching thread busy until the player has ended, which also holds
        // back the next sound in the pool.
        platform::ChildProcess::launch(*program, {file.string()}, {})->waitUntilExit();
    } catch (const std::exception& e) {
        // A player that cannot be started costs just this sound: the exception ends here, and the
        // next request tries again.
        LorvanCore::Log::app().error(std::string("could not play the dictation sound: ") + e.what());
    }
}

}  // namespace LorvanApp
