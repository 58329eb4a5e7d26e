// The speech engine on this computer: choice, warm-up, readiness and the missing-model paths.
#include "LorvanApp/Controllers/Dictation/DictationController.h"
#include "LorvanCore/Models/LocalLLM.h"
#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanVirel/ParakeetTranscriber.h"
#include "platform/foundation/PlatformWording.h"

namespace LorvanApp {

using LorvanCore::TranscriptionLanguage;
using Kind = DictationState::Kind;
using LorvanVirel::ParakeetTranscriber;

// Joins the words with single spaces into one segment that spans the whole recording; the timing
// of the single words is not kept. At a rate of 16,000, for example, 40,000 samples would give a
// segment from 0 to 2.5 seconds. Without words there is no segment at all, and the result's text
// is empty.
LorvanCore::TranscriptionResult DictationController::parakeetResult(const std::vector<LorvanCore::TimedWord>& words,
                                                                    std::size_t sampleCount,
                                                                    TranscriptionLanguage requested) {
    std::string text;
    for (const auto& word : words) {
        if (!text.empty()) text += ' ';
        text += word.text;
    }
    LorvanCore::TranscriptionResult result;
    if (!text.empty()) {
        result.segments.push_back(
            {0, static_cast<double>(sampleCount) / sampleRate, text, LorvanCore::AudioTrack::microphone, 0});
    }
    // This is the language that was asked for, not one heard in the audio.
    result.detectedLanguage = LorvanCore::TranscriptionLanguages::whisperCode(requested);
    return result;
}

std::string DictationController::downloadQuestion() {
    return platform::PlatformWording::apply("Miravo needs a speech model before it can dictate. " +
                                            std::string(ParakeetTranscriber::displayName) +
                                            " is recommended: fast, and it runs on this Mac. The download is " +
                                            LorvanCore::fileSizeDescription(ParakeetTranscriber::approximateBytes) +
                                            "; you can choose a smaller model under Settings → Models instead.");
}

namespace {

// What one warm-up found, handed back to the main thread.
struct WarmUpResult {
    // An engine is set only after its load succeeded. Whisper is tried only when Parakeet is not
    // in use or failed, so at most one of the two is set, and both Whisper fields stay empty after
    // a Parakeet success.
    std::shared_ptr<DictationRecognizer> parakeet;
    std::optional<std::string> parakeetError;
    std::shared_ptr<DictationRecognizer> whisper;
    std::optional<std::string> whisperError;
    bool multilingual = false;
};

// Returns the failure as text, or nothing when the engine loaded. No exception may leave here,
// because the caller runs as a background job and still has to report back.
std::optional<std::string> loadFailure(DictationRecognizer& engine) {
    try {
        engine.load();
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    } catch (...) {
        return std::string("unknown error");
    }
}

}  // namespace

// Reads the settings and creates the engines at once, loads them in the background and applies the
// outcome in `finish` on the main queue. `done` runs after success and failure alike, so a caller
// must look at `modelReady_` to know which it was; it does not run if the controller is gone by
// then.
void DictationController::warmUp(std::function<void()> done) {
    modelLoading_ = true;
    publish();

    const bool wantsParakeet = settings_.dictationModelRaw() == ParakeetTranscriber::modelID;
    // Not on disk: loading it downloads it first, where the hub publishes a bundle this runtime reads.
    const bool parakeetMissing = wantsParakeet && !(services_.parakeetCached && services_.parakeetCached());
    // An unset `parakeetCached` counts as not on disk, an unset `parakeetFetchable` as fetchable.
    // The two flags later choose the error text: a failed download, a bundle that has to be put in
    // place by hand, or a model that is there but would not load.
    const bool parakeetFetched =
        parakeetMissing && (!services_.parakeetFetchable || services_.parakeetFetchable());
    const auto file = settings_.effectiveDictationModelFile();
    const auto language = settings_.language();
    auto parakeet =
        wantsParakeet ? services_.makeParakeet(LorvanCore::TranscriptionLanguages::whisperCode(language)) : nullptr;
    // Created even when Parakeet is wanted, so that a fallback is at hand; nothing is loaded until
    // Parakeet has failed.
    auto whisper = services_.makeWhisper(settings_.modelURL(file));
    auto finish = [this, file, language, wantsParakeet, parakeetMissing, parakeetFetched,
                   done = std::move(done)](std::shared_ptr<WarmUpResult> r) {
        if (r->parakeet) {
            parakeet_ = r->parakeet;
            modelReady_ = true;
            modelIsMultilingual_ = true;
            log("model ready: " + std::string(ParakeetTranscriber::modelID));
            modelLoading_ = false;
            publish();
            if (done) done();
            return;
        }
        // Falling back is not a failure, so this message only waits in `lastError_`; the branches
        // below may replace it with a more pressing one.
        if (wantsParakeet) {
            log("Parakeet unavailable for dictation, using Whisper: " + r->parakeetError.value_or(""));
            lastError_ =
                std::string(ParakeetTranscriber::displayName) + " could not be loaded. Dictating with Whisper instead.";
        }
        if (r->whisper) {
            whisper_ = r->whisper;
            modelReady_ = true;
            log("model ready: " + file);
            modelIsMultilingual_ = r->multilingual;
            // Every setting but English counts here, the automatic one included.
            if (language != TranscriptionLanguage::english && !r->multilingual)
                lastError_ = file + " cannot transcribe German. Pick a multilingual model under Models.";
            modelLoading_ = false;
            publish();
            // Dictation works, so nothing is on screen that would say it is not the one chosen.
            if (lastError_ && services_.notify && !fetchingModel_) services_.notify(*lastError_);
        } else {
            // Neither loaded: what went wrong with the model that was asked for, not with its stand-in.
            const std::string name(ParakeetTranscriber::displayName);
            // Missing and not fetched: its error already says where its bundle goes.
            const auto description =
                !wantsParakeet    ? r->whisperError.value_or("")
                : parakeetFetched ? "Download of " + name + " failed: " + r->parakeetError.value_or("")
                : parakeetMissing ? r->parakeetError.value_or("")
                                  : name + " could not be loaded: " + r->parakeetError.value_or("");
            modelReady_ = false;
            lastError_ = description;
            LorvanCore::Log::app().error("Model warm-up failed: " + description);
            log("model warm-up FAILED: " + description);
            modelLoading_ = false;
            setState(DictationState::error(description));
        }
        if (done) done();
    };
    // The engines are held by shared pointers, so they outlive a reload during the load. `finish`
    // holds a bare `this`, which is why it may run only after the `life` check on the main queue.
    services_.background(
        [parakeet, whisper, queue = services_.mainQueue, job = finish, life = std::weak_ptr<int>(life_)] {
            auto result = std::make_shared<WarmUpResult>();
            if (parakeet) {
                result->parakeetError = loadFailure(*parakeet);
                if (!result->parakeetError) result->parakeet = parakeet;
            }
            if (!result->parakeet) {
                result->whisperError = loadFailure(*whisper);
                if (!result->whisperError) {
                    result->whisper = whisper;
                    // Asked only once the model is loaded.
                    result->multilingual = whisper->isMultilingual();
                }
            }
            queue([life, job, result] {
                if (life.lock()) job(result);
            });
        });
}

// The engines are dropped before the new warm-up, so a dictation processed meanwhile ends with the
// not-loaded error instead of using the old model.
void DictationController::reloadModel(std::function<void()> done) {
    modelReady_ = false;
    whisper_.reset();
    parakeet_.reset();
    publish();
    warmUp(std::move(done));
}

// Goes from the most specific case to the least: a download under way shows its progress, a model
// on disk is simply loaded, a missing Whisper file or an unfetchable bundle gets a notice, and
// only then is a download offered.
void DictationController::explainMissingModel() {
    if (fetchingModel_) {
        showDownload();
        return;
    }
    const bool wantsParakeet = settings_.dictationModelRaw() == ParakeetTranscriber::modelID;
    // A service that is not set counts as a missing model.
    const bool present =
        wantsParakeet
            ? services_.parakeetCached && services_.parakeetCached()
            : services_.fileExists && services_.fileExists(settings_.modelURL(settings_.effectiveDictationModelFile()));
    if (present) {
        showNotice(loadingNotice);
        warmUp();
        return;
    }
    if (!wantsParakeet) {
        showNotice(downloadModelNotice);
        return;
    }
    // The hub's bundle would not run here: asking to download it would only end in an error.
    if (services_.parakeetFetchable && !services_.parakeetFetchable()) {
        showNotice(ParakeetTranscriber::missingBundleText());
        return;
    }
    offerDownload();
}

void DictationController::offerDownload() {
    // Without a way to ask, nothing is downloaded.
    if (!services_.confirmDownload) return;
    log("asking to download the speech model");
    if (!services_.confirmDownload("Download the speech model?", downloadQuestion())) {
        log("download of the speech model declined");
        return;
    }
    log("download of the speech model accepted");
    // Set before the warm-up starts: while it is true, `explainMissingModel` shows progress
    // instead of asking again, and `warmUp` sends no separate notification.
    fetchingModel_ = true;
    showDownload();
    if (services_.download) {
        // The stage passed along is ignored. Each change only queues `showDownload` on the main
        // thread, which reads the summary current at that time.
        downloadWatch_ = services_.download->changed.connect(
            [queue = services_.mainQueue,
             job = guarded([this] { showDownload(); })](const LorvanVirel::ParakeetDownload::Stage&) { queue(job); });
    }
    // There is no separate download step: loading a model that is not on disk fetches it first.
    warmUp([this] {
        fetchingModel_ = false;
        downloadWatch_.disconnect();
        // Loaded, but not the model just downloaded: said where the download showed, not "Ready".
        showNotice(!modelReady_ ? downloadFailedNotice : lastError_ ? *lastError_ : readyNotice);
    });
}

void DictationController::showDownload() {
    // Any other state, such as a run in progress or an error, keeps the screen; progress appears
    // again with the next change after it ends.
    if (!state_.is(Kind::idle) && !state_.is(Kind::notice)) return;
    std::optional<std::string> summary = services_.download ? services_.download->summary() : std::nullopt;
    const auto text = summary.value_or(downloadingFallback);
    // A dismissal left from an earlier notice would otherwise take the progress away in the middle
    // of the download.
    noticeDismissal_.cancel();
    noticeDismissal_ = {};
    if (state_ != DictationState::notice(text)) setState(DictationState::notice(text));
}

}  // namespace LorvanApp
