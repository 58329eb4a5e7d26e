#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Endpoints/CloudEndpoint.h"
#include "LorvanCore/Live/TranscriptionResult.h"
#include "LorvanCore/Settings/TranscriptionLanguage.h"
#include "inject/TextInjector.h"
#include "platform/foundation/Clock.h"

namespace platform {
class KeyListener;
}
namespace LorvanPolish {
class Polisher;
}
namespace LorvanVirel {
class ParakeetDownload;
}

namespace LorvanApp {

// The dictation microphone: one recording at a time, all of it handed back at the end (16 kHz mono).
class DictationRecorder {
public:
    virtual ~DictationRecorder() = default;
    virtual void setPreferredDevice(std::optional<std::string> uid) = 0;
    // Throws a localized error when the microphone cannot be opened; does nothing while recording. May be
    // called from another thread than the other operations.
    virtual void start() = 0;
    virtual std::vector<float> stop() = 0;
    virtual float level() const = 0;      // 0 to 1
    virtual double duration() const = 0;  // seconds recorded so far
    virtual std::optional<std::string> activeDeviceName() const = 0;
};

// A speech engine on this computer. `load` and `transcribe` block and may be called from any thread;
// `transcribe` gives up soon after `stop` fires.
class DictationRecognizer {
public:
    virtual ~DictationRecognizer() = default;
    virtual void load() = 0;
    virtual bool isMultilingual() const = 0;
    virtual LorvanCore::TranscriptionResult transcribe(const std::vector<float>& samples,
                                                       LorvanCore::TranscriptionLanguage language,
                                                       std::stop_token stop) = 0;
};

enum class DictationSound { start, finish, cancel };

// Everything the dictation controller touches outside itself. The composition root hands in the real
// desktop; tests hand in fakes and virtual time.
struct DictationServices {
    using Job = std::function<void()>;

    // Runs a job later on the main thread, in order. Jobs may be posted from any thread, also after
    // the controller is gone (the controller guards its own).
    std::function<void(Job)> mainQueue;
    // Runs blocking work off the main thread; the job owns what it touches.
    std::function<void(Job)> background;

    platform::AbsoluteClock* absolute = nullptr;
    platform::MonotonicClock* monotonic = nullptr;
    platform::TimerService* timers = nullptr;

    std::shared_ptr<platform::KeyListener> keyListener;
    // Listens where `keyListener` ends (the desktop refused its shortcut, or has none); may be absent.
    std::shared_ptr<platform::KeyListener> keyFallback;
    std::shared_ptr<DictationRecorder> recorder;
    // Runs jobs one after another off the main thread and the key listener's: there the microphone
    // opens as the key goes down, ahead of a main thread that may be busy. Absent: only the main thread
    // opens it.
    std::function<void(Job)> recorderQueue;

    // The window in front now, and the paste into it; the paste reports on the main thread, with a
    // TextInjector::InjectError when the text was left on the clipboard instead.
    std::function<std::optional<LorvanInject::TextInjector::Target>()> frontmost;
    std::function<void(const std::string&, const std::optional<LorvanInject::TextInjector::Target>&,
                       LorvanInject::TextInjector::Done)>
        inject;

    // Engines, made but not loaded.
    std::function<std::shared_ptr<DictationRecognizer>(std::optional<std::string> languageHint)> makeParakeet;
    std::function<std::shared_ptr<DictationRecognizer>(const std::filesystem::path& modelFile)> makeWhisper;
    // Whether the recommended model is already on disk, and whether a file exists.
    std::function<bool()> parakeetCached;
    // Whether a missing recommended model may be fetched from the hub (unset: it may).
    std::function<bool()> parakeetFetchable;
    std::function<bool(const std::filesystem::path&)> fileExists;
    // The modal question before the recommended model is downloaded; true for "Download".
    std::function<bool(const std::string& message, const std::string& informative)> confirmDownload;
    LorvanVirel::ParakeetDownload* download = nullptr;

    // One request to a speech endpoint (throws on any failure).
    std::function<LorvanCore::TranscriptionResult(const LorvanCore::CloudEndpoint&, const std::string& token,
                                                  const std::vector<float>&, LorvanCore::TranscriptionLanguage,
                                                  std::stop_token)>
        remoteTranscribe;
    // The token saved for a speech endpoint's credential account, empty without one.
    std::function<std::string(const LorvanCore::CloudEndpoint&)> speechToken;
    // The token for the text endpoint, and the polisher that talks to it.
    std::function<std::string(const LorvanCore::CloudEndpoint&)> textToken;
    std::function<std::shared_ptr<const LorvanPolish::Polisher>(const LorvanCore::CloudEndpoint&, std::string token,
                                                                double timeout)>
        makeEndpointPolisher;

    std::function<void(DictationSound)> playSound;
    // A desktop notification, for what must reach the user while the dictation panel is not showing.
    std::function<void(const std::string&)> notify;
    std::function<void(std::string_view)> logFile;
    std::function<void()> meetingDictationBegan;
    std::function<void()> meetingDictationEnded;
    // The setup assistant is on screen, and bringing the main window forward instead of dictating.
    std::function<bool()> setupShowing;
    std::function<void()> showMainWindow;
    std::function<std::vector<std::string>()> preferredLanguages;
    // (uid, name) of each microphone.
    std::function<std::vector<std::pair<std::string, std::string>>()> inputDevices;

    // Where the history lives.
    std::filesystem::path historyFolder;
};

}  // namespace LorvanApp
