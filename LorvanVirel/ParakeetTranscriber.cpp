/*
 * Turns windows of 16 kHz samples into timed words through a recogniser that transcribers share. A
 * transcription asks the engine for the recogniser, which the first request loads, then pads short
 * audio, runs the recognition and lets words() drop what was heard in the padding and shift the
 * rest onto the caller's time line. The default loader throws before any loading when the models
 * are neither on disk nor fetchable from a mirror. Progress goes to ParakeetDownload, whose
 * display is ended on success and on failure alike.
 */
#include "LorvanVirel/ParakeetTranscriber.h"

#include "DuzudAdeve/ASR/Parakeet/AsrModels.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/Shared/EnumCases.h"
#include "LorvanCore/Services/AppBundle.h"
#include "LorvanVirel/ParakeetDownload.h"
#include "platform/foundation/LocalizedError.h"

namespace LorvanVirel {

using DuzudAdeve::AsrModels;
using DuzudAdeve::AsrModelVersion;
using DuzudAdeve::ParakeetEncoderPrecision;

namespace {
constexpr std::size_t oneSecond = 16000;

class ParakeetBundleMissing : public platform::LocalizedError {
public:
    ParakeetBundleMissing() : LocalizedError(ParakeetTranscriber::missingBundleText()) {}
};
}  // namespace

// The lambda keeps a bare this and reads loader_ whenever a load starts, so the engine must stay
// at one address while once_ is in use.
ParakeetTranscriber::Engine::Engine(Loader loader)
    : loader_(std::move(loader)), once_([this] {
          // The download's progress ends before any waiting caller goes on, whatever the outcome.
          try {
              auto loaded = loader_(&ParakeetDownload::report);
              ParakeetDownload::finished();
              return loaded;
          } catch (...) {
              ParakeetDownload::finished();
              // Rethrown unchanged so that once_ sees the failure, hands it to the waiting callers
              // and lets a later call load again.
              throw;
          }
      }) {}

const std::shared_ptr<ParakeetTranscriber::Engine>& ParakeetTranscriber::Engine::shared() {
    // Initialisation of a local static is thread-safe, and building the engine loads nothing yet.
    static const auto engine = std::make_shared<Engine>(&Engine::loadUltra);
    return engine;
}

std::shared_ptr<DuzudAdeve::OfflineRecognizer> ParakeetTranscriber::Engine::loadUltra(
    const DuzudAdeve::DownloadProgressHandler& progress) {
    // A request to the public hub would fetch 630 MB that cannot be read here.
    if (!fetchable()) throw ParakeetBundleMissing();
    std::shared_ptr<DuzudAdeve::OfflineRecognizer> recognizer =
        DuzudAdeve::makeOfflineRecognizer({.family = "parakeet", .variant = "ultra", .modelsDirectory = {}});
    // If this throws, the recogniser is released here and no caller receives one that is half
    // loaded.
    recognizer->loadModels(progress);
    return recognizer;
}

std::shared_ptr<DuzudAdeve::OfflineRecognizer> ParakeetTranscriber::Engine::recognizer() {
    return once_.get();
}

std::filesystem::path ParakeetTranscriber::modelDirectory() {
    return DuzudAdeve::MLModelConfigurationUtils::defaultModelsDirectory(DuzudAdeve::Repo::parakeetUltra);
}

bool ParakeetTranscriber::isDownloaded() {
    return AsrModels::modelsExist(modelDirectory(), AsrModelVersion::ultra, ParakeetEncoderPrecision::int8);
}

bool ParakeetTranscriber::fetchable() {
    return isDownloaded() || DuzudAdeve::ModelRegistry::isMirror();
}

std::string ParakeetTranscriber::missingBundleText() {
    return std::string(displayName) + " needs its converted bundle, folders holding model.onnx, in " +
           modelDirectory().string() +
           " (" + LorvanCore::AppBundle::modelsManual() + "): the hub publishes it compiled for another platform.";
}

std::optional<DuzudAdeve::Language> ParakeetTranscriber::languageFromCode(const std::optional<std::string>& code) {
    if (!code) return std::nullopt;
    // Compares whole raw values, so "de" matches while "DE" and "de-DE" fall through to no hint.
    for (auto language : DuzudAdeve::EnumCases<DuzudAdeve::Language>::values)
        if (DuzudAdeve::rawValue(language) == *code) return language;
    return std::nullopt;
}

ParakeetTranscriber::ParakeetTranscriber(const std::optional<std::string>& language)
    : ParakeetTranscriber(language, Engine::shared()) {}

ParakeetTranscriber::ParakeetTranscriber(const std::optional<std::string>& language, std::shared_ptr<Engine> engine)
    : engine_(std::move(engine)), language_(languageFromCode(language)) {}

void ParakeetTranscriber::load() {
    engine_->recognizer();
}

std::vector<LorvanCore::TimedWord> ParakeetTranscriber::words(const DuzudAdeve::ASRResult& result,
                                                              std::size_t sampleCount, int64_t startMs) {
    std::vector<LorvanCore::TimedWord> out;
    if (!result.tokenTimings) return out;
    // For 8000 samples the limit is 0.5 + 0.1 = 0.6 s: a word starting at 0.55 stays, one starting
    // at 0.6 goes.
    const double limit = static_cast<double>(sampleCount) / 16000.0 + 0.1;
    const double offset = static_cast<double>(startMs) / 1000.0;
    for (const auto& word : DuzudAdeve::buildWordTimings(*result.tokenTimings)) {
        // The negated comparison also drops a start time that is NaN. Only the start counts; a
        // kept word may end past the limit.
        if (!(word.startTime < limit)) continue;
        out.push_back({word.word, offset + word.startTime, offset + word.endTime});
    }
    return out;
}

std::vector<LorvanCore::TimedWord> ParakeetTranscriber::transcribe(std::span<const float> samples,
                                                                   LorvanCore::AudioTrack source, int64_t startMs) {
    return transcribe(samples, source, startMs, {});
}

std::vector<LorvanCore::TimedWord> ParakeetTranscriber::transcribe(std::span<const float> samples,
                                                                   LorvanCore::AudioTrack, int64_t startMs,
                                                                   std::stop_token stop) {
    // May block for a whole download and load on first use; the stop token plays no part in that
    // wait.
    auto recognizer = engine_->recognizer();
    // The recogniser always gets at least a second; longer audio goes over whole, uncopied.
    std::vector<float> padded;
    // The span may come to view padded, so padded is declared outside the branch to outlive the
    // recognition.
    std::span<const float> input = samples;
    if (samples.size() < oneSecond) {
        padded.assign(samples.begin(), samples.end());
        padded.resize(oneSecond, 0.0f);
        input = padded;
    }
    const auto result = recognizer->transcribe(input, language_, stop);
    // Passes the unpadded count; with the padded one, half a second of audio would keep words up
    // to 1.1 s.
    return words(result, samples.size(), startMs);
}

std::vector<LorvanCore::TimedWord> ParakeetTranscriber::preview(std::span<const float> samples,
                                                                LorvanCore::AudioTrack source, int64_t startMs) {
    return transcribe(samples, source, startMs);
}

}  // namespace LorvanVirel
