// Decode-time vocabulary bias on the multilingual recogniser: the bias rebuilt from the caller's terms,
// decoder_joint loaded when only the arg-max model is there, the biased token choice and its trace.
#include <unistd.h>

#include <cmath>
#include <mutex>

#include "DuzudAdeve/ASR/NemotronMultilingual/NemotronVocabularyBias.h"
#include "DuzudAdeve/Shared/NumberText.h"
#include "DuzudAdeve/src/ASR/NemotronMultilingual/StreamingNemotronMultilingualAsrManagerInternals.h"
#include "platform/dsp/VectorOps.h"

namespace DuzudAdeve {

namespace {

using MultilingualInternals = StreamingNemotronMultilingualAsrManagerInternals;
using MultilingualImpl = StreamingNemotronMultilingualAsrManagerInternals::Impl;
namespace fs = std::filesystem;

// Handed to NemotronVocabularyBias::make as the default boost. The weight warning in
// rebuildVocabularyBias spells the same 4.5 out as text, so the two have to change together.
constexpr float vocabularyDefaultBoost = 4.5f;

// The error_code overload turns a path that cannot be examined into "absent" instead of an
// exception.
bool vocabularyBundleExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

}  // namespace

void StreamingNemotronMultilingualAsrManager::setCustomVocabulary(std::vector<CustomVocabularyTerm> terms) {
    // A chunk under way keeps the bias it started with; the next one reads the new terms.
    std::lock_guard operation(impl_->operation);
    MultilingualInternals::setCustomVocabulary(*impl_, std::move(terms));
}

// Takes no lock itself: the public method above already holds the operation lock. The terms are
// stored before the rebuild because the rebuild reads them from impl, and they stay there so that
// a later model load can apply them again.
void StreamingNemotronMultilingualAsrManagerInternals::setCustomVocabulary(MultilingualImpl& impl,
                                                                           std::vector<CustomVocabularyTerm> terms) {
    impl.vocabularyTerms = std::move(terms);
    rebuildVocabularyBias(impl);
}

// Derives vocabularyBias from the stored terms, the tokenizer and the loaded models. It runs when
// the terms change and near the end of both load paths, after models and tokenizer are in place.
// It ends with either a usable bias or a null one, which means unbiased decoding.
void StreamingNemotronMultilingualAsrManagerInternals::rebuildVocabularyBias(MultilingualImpl& impl) {
    std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer;
    NemotronMultilingualStreamingConfig config;
    {
        // The state lock covers just the two copies, so the model load and the table loop below
        // run without it. The shared pointer keeps this tokenizer alive even if another one is
        // installed.
        std::lock_guard state(impl.state);
        tokenizer = impl.tokenizer;
        config = impl.config;
    }
    // Terms given before a load end here: no tokenizer yet, so no bias, but the terms remain
    // stored and the load's own rebuild picks them up.
    if (impl.vocabularyTerms.empty() || !tokenizer) {
        impl.vocabularyBias.reset();
        return;
    }
    // A reference, not a copy: the helper called below may fill in decoderJoint, and the test
    // after it has to see that.
    const auto& models = impl.models;
    const bool barePair = models.decoder && models.joint;
    // True when arg-max is the sole step model. With arg-max plus bare decoder and joint nothing
    // is loaded, because the bare pair already yields logits.
    if (!models.decoderJointNoEncProj && models.decoderJointArgmax && !models.decoderJoint && !barePair) {
        loadLogitsStepDecoderForVocabulary(impl);
        // The helper reports failure by leaving decoderJoint empty. The bias is then cleared, so
        // one built from earlier terms does not linger.
        if (!models.decoderJoint) {
            impl.vocabularyBias.reset();
            impl.logger.error(
                "Custom vocabulary requires a logits-producing step decoder, but only the fused-argmax "
                "(decoder_joint_argmax) asset is loaded. Vocabulary biasing is DISABLED. Ship the "
                "decoder_joint_noencproj or decoder_joint asset to enable it.");
            return;
        }
    }
    std::int64_t heavy = 0;
    for (const auto& term : impl.vocabularyTerms) {
        // Counted for the warning alone; the terms go on to make() unchanged. The comparison is
        // strict: 6.0 is not counted, 6.5 is, and a term without a weight is skipped.
        if (term.weight() && *term.weight() > 6.0f) ++heavy;
    }
    if (heavy > 0) {
        impl.logger.warning("Custom vocabulary: " + std::to_string(heavy) +
                            " term(s) with weight > 6.0 use the 4.5 default instead (a weight that large is a CTC "
                            "rescoring value, not a per-token logit bonus)");
    }
    std::unordered_map<std::int64_t, std::string> table;
    // Ids run from 0 to vocabSize - 1, and an id without a piece is left out of the table rather
    // than stored as empty text.
    for (std::int64_t id = 0; id < config.vocabSize; ++id) {
        if (auto piece = tokenizer->rawToken(id)) table.emplace(id, std::move(*piece));
    }
    impl.vocabularyBias = NemotronVocabularyBias::make(impl.vocabularyTerms, table, vocabularyDefaultBoost);
    if (!impl.vocabularyBias) {
        impl.logger.warning("Custom vocabulary: no usable terms after length/weight guards");
    } else if (!models.decoderJointNoEncProj && models.decoderJointArgmax) {
        impl.logger.info(
            "Custom vocabulary active: preferring the logits-producing step decoder over the fused-argmax "
            "(decoder_joint_argmax) asset so emissions can be biased");
    }
}

// Has no return value: callers look at models.decoderJoint afterwards. After loadFromShared
// modelDirectory is empty, so it returns at once.
void StreamingNemotronMultilingualAsrManagerInternals::loadLogitsStepDecoderForVocabulary(MultilingualImpl& impl) {
    if (impl.models.decoderJoint || !impl.modelDirectory) return;
    const fs::path& folder = *impl.modelDirectory;
    // A missing bundle is tested for here so that it returns quietly; loadModelBundle would throw
    // and the catch below would log it as a failed load.
    if (!vocabularyBundleExists(folder / "decoder_joint.mlmodelc") && !vocabularyBundleExists(folder / "decoder_joint.mlpackage")) {
        return;
    }
    try {
        auto model =
            loadModelBundle(impl, folder, "decoder_joint.mlmodelc", "decoder_joint.mlpackage", impl.mlConfiguration);
        // prepareStream ran while decoderJoint was still null, so its backed outputs are made
        // here. The model is stored last: if anything above throws, decoderJoint stays null and
        // the caller sees the failure.
        impl.decoderJointPredictionOptions = makePredictionOptions(model.get());
        impl.models.decoderJoint = std::move(model);
    } catch (const std::exception& error) {
        impl.logger.warning("Custom vocabulary: failed to load decoder_joint from " + folder.string() + ": " +
                            error.what());
        return;
    }
    impl.logger.info(
        "Loaded decoder_joint for custom vocabulary \u2014 the fused-argmax (B2) path exposes no logits, so biased "
        "decoding uses B1");
}

// True when a bias exists and a model that can serve it with logits is loaded. With arg-max and
// decoder_joint both present the answer is true under a bias and false without one.
bool StreamingNemotronMultilingualAsrManagerInternals::vocabularyBiasPrefersLogits(const MultilingualImpl& impl) {
    return impl.vocabularyBias && (impl.models.decoderJoint || (impl.models.decoder && impl.models.joint));
}

// Finds the plain arg-max first, then lets biasedChoice decide whether the bias overturns it,
// giving it a reader for single scores. An empty score row returns 0, since there is no maximum to
// take. The reader keeps the raw pointer, so scores must stay valid for the whole call.
std::int64_t StreamingNemotronMultilingualAsrManagerInternals::selectToken(MultilingualImpl& impl, const float* scores,
                                                                           std::size_t count) {
    if (count == 0) return 0;
    const auto plain = static_cast<std::int64_t>(platform::maxWithIndex(scores, count).index);
    return biasedChoice(impl, plain, static_cast<std::int64_t>(count), [scores](std::int64_t i) { return scores[i]; });
}

std::string StreamingNemotronMultilingualAsrManagerInternals::biasFlipLine(const MultilingualImpl& impl, std::int64_t plain,
                                                                           std::int64_t picked, float plainLogit,
                                                                           float pickedLogit) {
    std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer;
    std::int64_t blankIdx = 0;
    {
        std::lock_guard state(impl.state);
        tokenizer = impl.tokenizer;
        blankIdx = impl.config.blankIdx;
    }
    // A missing tokenizer or an id without a piece prints as "?", so tracing cannot fail on an odd
    // id.
    const auto piece = [&](std::int64_t id) {
        if (!tokenizer) return std::string("?");
        return tokenizer->rawToken(id).value_or("?");
    };
    const std::string plainPiece = plain == blankIdx ? "<blank>" : piece(plain);
    return "bias-flip: '" + plainPiece + "'(" + shortestText(plainLogit) + ") -> '" + piece(picked) + "'(" +
           shortestText(pickedLogit) + ")\n";
}

void StreamingNemotronMultilingualAsrManagerInternals::traceBiasFlip(const MultilingualImpl& impl, std::int64_t plain,
                                                                     std::int64_t picked, float plainLogit, float pickedLogit) {
    // Tested before the line is built, because building it takes the state lock and allocates
    // strings.
    if (!nemotronBiasLogEnabled()) return;
    const std::string line = biasFlipLine(impl, plain, picked, plainLogit, pickedLogit);
    // One write, so lines of several streams never interleave.
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace DuzudAdeve
