#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "LorvanApp/Controllers/Dictation/DictationServices.h"
#include "LorvanApp/Controllers/Dictation/DictationState.h"
#include "LorvanCore/Dictation/DictationStore.h"
#include "LorvanCore/Dictation/PushToTalkGesture.h"
#include "LorvanCore/Dictation/SpeechTrim.h"
#include "LorvanCore/Services/Stopwatch.h"
#include "LorvanVirel/ParakeetDownload.h"
#include "inject/HotkeyMonitor.h"
#include "platform/foundation/Signal.h"
#include "platform/foundation/UUID.h"

namespace LorvanCore {
class AppSettings;
}

namespace LorvanApp {

// Push-to-talk dictation from the held key to the pasted text. Lives on the Qt main thread for the
// whole process: it owns the key monitor, the gesture, the recorder, the engines and the history, and
// publishes a small state machine. Blocking work (loading engines, recognition, polishing) runs on
// background jobs whose results come back through the main queue; every run carries its request id,
// and a run that is no longer the newest changes nothing.
class DictationController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int status READ status NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY levelChanged)
    Q_PROPERTY(bool modelReady READ modelReady NOTIFY changed)
    Q_PROPERTY(bool modelLoading READ modelLoading NOTIFY changed)
    Q_PROPERTY(bool modelIsMultilingual READ modelIsMultilingual NOTIFY changed)
    Q_PROPERTY(QString lastDetectedLanguage READ lastDetectedLanguageCode NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY changed)
    Q_PROPERTY(QString activeMicrophone READ activeMicrophoneName NOTIFY changed)
    Q_PROPERTY(QStringList inputDeviceNames READ inputDeviceNames NOTIFY changed)
    Q_PROPERTY(bool handsFree READ handsFree NOTIFY changed)
    Q_PROPERTY(bool hotkeyActive READ hotkeyActive NOTIFY changed)

public:
    // The limits of the rules, in seconds.
    static constexpr double minimumRecording = 0.35;
    static constexpr double handsFreeLimit = 600;
    static constexpr double noticeDuration = 3.5;
    static constexpr double expirySlack = 0.01;
    static constexpr double stuckTranscribing = 125;
    static constexpr double stuckPolishing = 35;
    static constexpr double transcriptionTimeout = 120;
    static constexpr double polishTimeout = 20;
    static constexpr double remoteRequestTimeout = 60;
    static constexpr double meterInterval = 1.0 / 30.0;
    static constexpr std::int64_t historyLimit = 500;
    static constexpr double sampleRate = 16000;

    // Texts.
    static constexpr const char* copiedNotice = "Copied — press ⌘V to paste";
    static constexpr const char* notLoadedText = "The speech model is not loaded.";
    static constexpr const char* resetText =
        "The previous dictation did not finish and was reset. Any transcribed text is in History.";
    static constexpr const char* loadingNotice = "Loading the speech model…";
    static constexpr const char* downloadModelNotice = "Download a speech model under Settings → Models";
    static constexpr const char* readyNotice = "Ready — hold the key to dictate";
    static constexpr const char* downloadFailedNotice = "The speech model could not be downloaded";
    static constexpr const char* downloadingFallback = "Downloading the speech model…";
    static constexpr const char* keptNotice = " The recording is kept in History: transcribe it again from there.";
    // Where recordings that were not transcribed in time wait, inside the history's folder.
    static constexpr const char* unfinishedFolder = "Unfinished Dictations";

    DictationController(LorvanCore::AppSettings& settings, DictationServices services);
    ~DictationController() override;
    DictationController(const DictationController&) = delete;
    DictationController& operator=(const DictationController&) = delete;

    // Published state.
    const DictationState& state() const { return state_; }
    int status() const { return static_cast<int>(state_.kind); }
    QString message() const { return QString::fromStdString(state_.text); }
    double level() const { return level_; }
    double elapsed() const { return elapsed_; }
    bool modelReady() const { return modelReady_; }
    bool modelLoading() const { return modelLoading_; }
    bool modelIsMultilingual() const { return modelIsMultilingual_; }
    std::optional<LorvanCore::TranscriptionLanguage> lastDetectedLanguage() const { return lastDetectedLanguage_; }
    QString lastDetectedLanguageCode() const;
    const std::optional<std::string>& lastError() const { return lastError_; }
    QString lastErrorText() const { return QString::fromStdString(lastError_.value_or("")); }
    // Before a load the user asked for, so the error shown is that load's own.
    void clearLastError() {
        lastError_.reset();
        publish();
    }
    const std::optional<std::string>& activeMicrophone() const { return activeMicrophone_; }
    QString activeMicrophoneName() const { return QString::fromStdString(activeMicrophone_.value_or("")); }
    const std::vector<std::pair<std::string, std::string>>& inputDevices() const { return inputDevices_; }
    QStringList inputDeviceNames() const;
    bool handsFree() const { return handsFree_; }
    bool hotkeyActive() const { return hotkeyActive_; }
    bool fetchingModel() const { return fetchingModel_; }
    // When the current state began (wall clock); absent while idle.
    std::optional<std::chrono::system_clock::time_point> stateEnteredAt() const { return stateEnteredAt_; }

    // Operations other parts of the application call.
    void startHotkey();
    void stopHotkey();
    // Stores the key and moves the listener onto it at once: a key the listener cannot hear leaves push-to-talk
    // not listening, with the reason as the error, and the window names the new key either way.
    void setTrigger(LorvanInject::HotkeyTrigger trigger);
    LorvanInject::HotkeyTrigger currentTrigger() const { return hotkey_->trigger(); }
    // Why the key listener never hears that key; empty when it can.
    std::string unheardReason(LorvanInject::HotkeyTrigger trigger) const { return hotkey_->unheardReason(trigger); }
    // The key that starts a dictation now, as the settings name it (the desktop's, where it chooses).
    LorvanInject::HotkeyMonitor::KeyInForce keyInForce() const { return hotkey_->keyInForce(); }
    // Whether the key listener in force hears the key, so the picker may offer it.
    bool hears(LorvanInject::HotkeyTrigger trigger) const { return hotkey_->hears(trigger); }
    // The user asked for the desktop's push-to-talk shortcut (again).
    void askDesktopForKey() { hotkey_->askDesktop(); }
    bool canAskDesktopForKey() const { return hotkey_->canAskDesktop(); }
    void refreshInputDevices();
    LorvanCore::DictationStore& store() { return *store_; }
    const std::vector<LorvanCore::DictationRecord>& history() const { return store_->records(); }
    // How long the transcription of a recording of that length may take: 30 s and one and a half times
    // the recording, never less than `transcriptionTimeout` (a long hands-free dictation on a slow
    // computer takes minutes).
    static double transcriptionLimit(double recordingSeconds);
    // Fixes the limit whatever the length (the end-to-end tests make it short); nothing restores the rule.
    void setTranscriptionTimeout(std::optional<double> seconds) { transcriptionLimitOverride_ = seconds; }

    // Transcribes a kept recording of the history again (its row's button). The text replaces the row's
    // and goes on the clipboard. False when dictation is busy, not ready, or the row has no recording.
    bool retry(const platform::UUID& recordID);

    // Loads the chosen engine; `done` runs on the main thread when the load has ended either way.
    void warmUp(std::function<void()> done = {});
    // Drops both engines and warms up again (model or language changed).
    void reloadModel(std::function<void()> done = {});

    // The key monitor's reports (also what the monitor's callbacks call).
    void handlePress(std::chrono::nanoseconds at);
    void handleRelease(std::chrono::nanoseconds at);
    void handleEscape();
    // Another key went down with the trigger held (AltGr typing): not a dictation.
    void handleTyping();

    // Announced after every change of the published state (besides the Qt signals).
    platform::Signal<> didChange;

    // The result of a Parakeet recognition as a dictation's transcription: one segment with the words
    // joined by single blanks (none when empty) and the requested language's code.
    static LorvanCore::TranscriptionResult parakeetResult(const std::vector<LorvanCore::TimedWord>& words,
                                                          std::size_t sampleCount,
                                                          LorvanCore::TranscriptionLanguage requested);
    // "Miravo needs a speech model…" with the recommended model's size written as a file size.
    static std::string downloadQuestion();

Q_SIGNALS:
    void changed();
    void levelChanged();

private:
    using Action = LorvanCore::PushToTalkGesture::Action;
    using Target = LorvanInject::TextInjector::Target;
    template <class T>
    using Outcome = std::variant<T, std::exception_ptr>;

    // 7.101
    void apply(Action action, bool escaped);
    void beginRecording();
    void endRecording();
    void cancelRecording(bool audible);
    void scheduleGestureExpiry();
    void recoverIfStuck();
    void startMeter();
    void stopMeter();
    void meterTick();
    void showNotice(const std::string& text);
    // The microphone opened as the key went down: taken over by the press the main thread handles,
    // closed again when that press begins no recording. `device`: the microphone it was opened with.
    bool takeEarlyStart(std::optional<std::string>* device = nullptr);
    void settleEarlyStart();
    void setState(DictationState state);
    void publish();
    double uptime() const;

    // 7.102
    struct Run;
    void process(std::vector<float> samples, std::optional<Target> target, platform::UUID id,
                 LorvanCore::Stopwatch watch, std::optional<LorvanCore::DictationRecord> retryOf = std::nullopt);
    // A recording whose transcription timed out goes into the history as a row to try again.
    void keep(const std::shared_ptr<Run>& run);
    void forgetUnreferencedRecordings();
    bool isCurrent(const Run& run) const;
    void transcribed(const std::shared_ptr<Run>& run, Outcome<LorvanCore::TranscriptionResult> outcome);
    void polished(const std::shared_ptr<Run>& run, std::string text, std::optional<std::string> polishError);
    void pasted(const std::shared_ptr<Run>& run, const std::string& text, std::exception_ptr failure);
    std::shared_ptr<const LorvanPolish::Polisher> makePolisher() const;

    // 7.103
    void finishWarmUp(std::function<void()> done);
    void explainMissingModel();
    void offerDownload();
    void showDownload();

    // Runs `operation` off the main thread against a deadline; `done` gets the first of its result and
    // the time-out, on the main thread. When the deadline wins, the operation's stop token fires.
    template <class T>
    void runWithDeadline(double seconds, std::string label, std::stop_token caller,
                         std::function<T(std::stop_token)> operation, std::function<void(Outcome<T>)> done);
    // A job that runs only while this controller exists.
    std::function<void()> guarded(std::function<void()> job);
    void post(std::function<void()> job);
    void log(std::string_view line) const;

    LorvanCore::AppSettings& settings_;
    DictationServices services_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);

    DictationState state_;
    std::optional<std::chrono::system_clock::time_point> stateEnteredAt_;
    std::unique_ptr<LorvanCore::DictationStore> store_;
    double level_ = 0;
    double elapsed_ = 0;
    bool modelReady_ = false;
    bool modelLoading_ = false;
    std::optional<LorvanCore::TranscriptionLanguage> lastDetectedLanguage_;
    bool modelIsMultilingual_ = false;
    std::vector<std::pair<std::string, std::string>> inputDevices_;
    std::optional<std::string> activeMicrophone_;
    std::optional<std::string> lastError_;
    bool handsFree_ = false;
    LorvanCore::PushToTalkGesture gesture_{LorvanCore::PushToTalkGesture::defaultTapThreshold,
                                           LorvanCore::PushToTalkGesture::defaultDoubleTapWindow};
    platform::TimerHandle gestureExpiry_;
    platform::TimerHandle noticeDismissal_;
    std::unique_ptr<LorvanInject::HotkeyMonitor> hotkey_;
    std::shared_ptr<DictationRecognizer> whisper_;
    std::shared_ptr<DictationRecognizer> parakeet_;
    platform::TimerHandle meterTimer_;
    std::optional<Target> pendingTarget_;
    std::shared_ptr<std::stop_source> processingTask_;
    platform::UUID requestID_;
    std::optional<LorvanCore::Stopwatch> recordingWatch_;
    std::optional<LorvanCore::HandsFreeSilence> handsFreeSilence_;
    bool fetchingModel_ = false;
    platform::Signal<LorvanVirel::ParakeetDownload::Stage>::Connection downloadWatch_;
    bool hotkeyActive_ = false;
    // Why the key listener did not start, while that is the error shown: a start on another key clears it.
    std::optional<std::string> hotkeyFailure_;
    std::optional<double> transcriptionLimitOverride_;
    // The limit of the run under way, which the stuck rule allows a little more.
    double runTranscriptionLimit_ = transcriptionTimeout;

    // The key listener's thread opens the microphone as the trigger goes down when a press would begin
    // a recording: the main thread may hold the press back for seconds (a window being built on a busy
    // machine), and what is said meanwhile would be lost, the recording cut to the moment of release.
    struct EarlyStart {
        std::atomic<bool> armed{false};  // a press now would begin a recording
        std::mutex mutex;                // held while the microphone opens
        std::uint64_t heard = 0;         // trigger presses heard while armed
        std::uint64_t handled = 0;       // of those, the ones the main thread has taken over
        bool started = false;            // opened for a press not yet taken over
        bool closed = false;             // the controller is gone
        std::optional<std::string> device;         // the microphone a recording would use now
        std::optional<std::string> startedDevice;  // the one it was opened with
    };
    std::shared_ptr<EarlyStart> early_ = std::make_shared<EarlyStart>();
};

}  // namespace LorvanApp
