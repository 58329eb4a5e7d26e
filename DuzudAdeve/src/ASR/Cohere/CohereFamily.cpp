/*
 * Puts the Cohere pipeline behind the general offline recogniser interface. Loading fetches the
 * model folder when it is incomplete and stores the loaded models; transcription takes its own
 * copy of them under the lock, then runs the pipeline with the lock released. Loading has to
 * succeed before transcription, which otherwise throws, and cleanup returns the object to the
 * unloaded state.
 */
#include "DuzudAdeve/ASR/Cohere/CohereFamily.h"

#include <chrono>
#include <mutex>
#include <optional>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Cohere/CoherePipeline.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelCache.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"

namespace DuzudAdeve {

namespace {

// What the front door decodes with: the whole decoder length, no score shaping.
constexpr int frontDoorMaxNewTokens = CohereAsrConfig::maxSeqLen;

// Runs while the recogniser is being made, so a bad name fails before anything is loaded. The
// match is case-sensitive, and an empty name selects v2.
CohereDecoderVariant variantNamed(const std::string& variant) {
    if (variant.empty() || variant == "v2") return CohereDecoderVariant::v2;
    if (variant == "v1") return CohereDecoderVariant::v1;
    throw ASRError::invalidConfiguration("variant must be one of v2, v1, got \"" + variant + "\"");
}

class CohereRecognizer final : public OfflineRecognizer {
public:
    CohereRecognizer(CohereDecoderVariant variant, std::optional<std::filesystem::path> modelsDirectory)
        : variant_(variant), modelsDirectory_(std::move(modelsDirectory)), pipeline_(CohereMelSpectrogram(CohereMelConfig::forCohereModels())) {}

    void loadModels(const DownloadProgressHandler& progress, std::stop_token stop) override {
        // Held through download and load, so a second caller waits and then finds the models
        // present. If either step throws, models_ stays empty and a later call can try again.
        std::lock_guard lock(lock_);
        if (models_) return;
        const auto root = modelsDirectory_.value_or(MLModelConfigurationUtils::defaultModelsDirectory());
        const auto folder = root / folderName(Repo::cohereTranscribeCoreml);
        namespace Names = ModelNames::CohereTranscribe;
        // The list follows the variant, so a folder complete for v1 may still need a download for
        // v2.
        const auto& required =
            variant_ == CohereDecoderVariant::v2 ? Names::requiredModels() : Names::requiredModelsLegacy();
        // A complete folder is used as it is: no request to the hub.
        if (!ModelCache::isCacheComplete(folder, required)) {
            ModelHub::download(ModelHub::hubRepository(Repo::cohereTranscribeCoreml), root, required,
                               DownloadConfig::standard(), progress, std::nullopt, stop);
        }
        models_.emplace(CoherePipeline::loadModels(folder, folder, folder, variant_, platform::ComputeUnits::all));
    }

    bool isAvailable() const override {
        std::lock_guard lock(lock_);
        return models_.has_value();
    }

    ASRResult transcribe(std::span<const float> samples, std::optional<Language> language, std::stop_token) override {
        // With a local copy, a cleanup during transcription resets only the member and leaves this
        // call its models.
        std::optional<CohereLoadedModels> models;
        {
            std::lock_guard lock(lock_);
            if (!models_) throw ASRError::notInitialized();
            models = models_;
        }
        auto prompt = CohereAsrConfig::Language::english;
        if (language) {
            // A language without a counterpart here is not an error: the prompt stays English.
            if (const auto found = CohereAsrConfig::language(rawValue(*language))) prompt = *found;
        }
        // A penalty of 1 and an n-gram length of 0 are the values at which the decoder's score
        // rules return without changing anything.
        const auto result = pipeline_.transcribeLong(samples, *models, prompt, frontDoorMaxNewTokens, 1.0f, 0);
        ASRResult out;
        out.text = result.text;
        out.duration = static_cast<double>(samples.size()) / CohereAsrConfig::sampleRate;
        out.processingTime = result.totalSeconds;
        // Not measured by the model: it only tells empty text, 0.1, from any other, 1.
        out.confidence = result.text.empty() ? 0.1f : 1.0f;
        return out;
    }

    void cleanup() override {
        std::lock_guard lock(lock_);
        models_.reset();
    }

private:
    const CohereDecoderVariant variant_;
    const std::optional<std::filesystem::path> modelsDirectory_;
    CoherePipeline pipeline_;  // serialises its own calls
    mutable std::mutex lock_;  // loading and the loaded state; never held across a model call
    std::optional<CohereLoadedModels> models_;
};

}  // namespace

std::unique_ptr<OfflineRecognizer> makeCohereFamily(const RecognizerOptions& options) {
    return std::make_unique<CohereRecognizer>(variantNamed(options.variant), options.modelsDirectory);
}

}  // namespace DuzudAdeve
