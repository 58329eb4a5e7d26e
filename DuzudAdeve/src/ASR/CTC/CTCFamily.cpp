/*
 * Builds an offline speech recognizer that turns samples into text through CTC log probabilities.
 * The factory resolves the variant and validates the decoding settings, but models are fetched
 * only by loadModels, which must succeed before transcribe. Transcription runs the spotter with an
 * empty keyword list, just for its per-frame log probabilities, and decodes those into text. The
 * spotter's presence marks the loaded state, and cleanup returns the object to unloaded, from
 * where it can be loaded again.
 */
#include "DuzudAdeve/ASR/CTC/CTCFamily.h"

#include <chrono>
#include <mutex>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/CTC/CtcDecoding.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"

namespace DuzudAdeve {

namespace {

CtcModelVariant variantNamed(const std::string& variant) {
    if (variant.empty()) return CtcModelVariant::ctc110m;
    if (const auto found = fromRawValue<CtcModelVariant>(variant)) return *found;
    throw ASRError::invalidConfiguration("variant must be one of ctc110m, ctc06b, got \"" + variant + "\"");
}

class CtcRecognizer final : public OfflineRecognizer {
public:
    CtcRecognizer(CtcModelVariant variant, std::optional<std::filesystem::path> modelsDirectory,
                  CtcDecodingConfig decoding)
        : variant_(variant), modelsDirectory_(std::move(modelsDirectory)), decoding_(decoding) {}

    void loadModels(const DownloadProgressHandler& progress, std::stop_token) override {
        std::lock_guard lock(lock_);
        // A second caller waits on the lock through the first one's download, then returns here
        // without loading again.
        if (spotter_) return;
        std::optional<std::filesystem::path> target;
        // The configured directory is a parent: the variant's default folder name is appended to
        // it. With none configured, target stays empty.
        if (modelsDirectory_) target = *modelsDirectory_ / CtcModels::defaultCacheDirectory(variant_).filename();
        auto models = CtcModels::load(CtcModels::download(target, variant_, false, progress), variant_);
        vocabulary_ = models.vocabulary;
        // The blank id is the vocabulary size, so 1024 entries give blank 1024. It must be read
        // before models is moved from below.
        const int blankId = static_cast<int>(models.vocabulary.size());
        spotter_.emplace(std::move(models), blankId);
    }

    bool isAvailable() const override {
        std::lock_guard lock(lock_);
        return spotter_.has_value();
    }

    ASRResult transcribe(std::span<const float> samples, std::optional<Language>, std::stop_token) override {
        std::optional<CtcKeywordSpotter> spotter;
        {
            std::lock_guard lock(lock_);
            if (!spotter_) throw ASRError::notInitialized();
            // Work on a copy, so a cleanup during inference resets only the member and not the
            // spotter in use here.
            spotter = spotter_;
        }
        const auto started = std::chrono::steady_clock::now();
        const auto frames = spotter->spotKeywordsWithLogProbs(std::vector<float>(samples.begin(), samples.end()), {});
        ASRResult result;
        // Width 0 selects greedy decoding. The beam search gets no language model, so lmWeight and
        // wordBonus add nothing to its scores.
        result.text = decoding_.beamWidth == 0
                          ? ctcGreedyDecode(frames.logProbs, vocabulary_, spotter->blankId())
                          : ctcBeamSearch(frames.logProbs, vocabulary_, nullptr, decoding_.beamWidth, decoding_.lmWeight,
                                          decoding_.wordBonus, spotter->blankId(), decoding_.tokenCandidates);
        result.duration = static_cast<double>(samples.size()) / CtcKeywordSpotter::sampleRate;
        result.processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // A fixed value that depends only on whether text came out, not on the model's
        // probabilities.
        result.confidence = result.text.empty() ? 0.1f : 1.0f;
        return result;
    }

    void cleanup() override {
        std::lock_guard lock(lock_);
        spotter_.reset();
        vocabulary_.clear();
    }

private:
    const CtcModelVariant variant_;
    const std::optional<std::filesystem::path> modelsDirectory_;
    const CtcDecodingConfig decoding_;
    mutable std::mutex lock_;  // loading and the loaded state; never held across a model call
    std::optional<CtcKeywordSpotter> spotter_;
    CtcVocabulary vocabulary_;
};

}  // namespace

std::unique_ptr<OfflineRecognizer> makeCTCFamily(const RecognizerOptions& options) {
    return makeCTCFamily(options, CtcDecodingConfig{});
}

std::unique_ptr<OfflineRecognizer> makeCTCFamily(const RecognizerOptions& options, const CtcDecodingConfig& decoding) {
    const CtcModelVariant variant = variantNamed(options.variant);
    decoding.validate();
    return std::make_unique<CtcRecognizer>(variant, options.modelsDirectory, decoding);
}

}  // namespace DuzudAdeve
