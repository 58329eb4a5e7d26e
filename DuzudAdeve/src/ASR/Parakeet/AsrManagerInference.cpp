// One window through the models, and its empty-decode recovery.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "DuzudAdeve/ASR/ASRConstants.h"
#include "DuzudAdeve/ASR/ASRError.h"
#include "AsrManagerRecovery.h"
#include "AsrManagerWindow.h"
#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"
#include "DuzudAdeve/src/ASR/Parakeet/AsrManagerImpl.h"
#include "DuzudAdeve/ASR/Parakeet/AsrModelVersion.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDecoderV2.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDecoderV3.h"
#include "DuzudAdeve/Shared/MLArrayCache.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

using parakeet::InferenceLengthPolicy;
using parakeet::InferenceResult;
using parakeet::WindowArguments;

using platform::ArrayDataType;
using platform::DictionaryFeatureProvider;
using platform::MultiArray;

namespace {

// Runs one audio window through preprocessor, encoder and decoder, and retries with other declared
// lengths when the result is empty. executeMLInferenceWithTimings is the entry: it saves the
// decoder state where recovery applies, runs the window with its actual lengths and passes the
// outcome to recoverEmptyDecode. Each retry goes through the same runInference, on its own copy of
// the saved state. The caller's decoder state is therefore replaced only by an accepted retry.
// Lengths are counted in samples until the decoder, which takes encoder frames of this many
// samples.
constexpr int frameSamples = ASRConstants::samplesPerEncoderFrame;

// Asked right before the preprocessor and the encoder run, so a stop request is noticed between
// models; the decoder receives the token itself.
void throwIfCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) throw platform::CancellationError();
}

// Gives the borrowed audio array back to the shared cache on every way out of a window.
struct BorrowedArray {
    MultiArray array;
    // Keep exactly one holder per borrowed array: a copied holder would hand its array back a
    // second time.
    ~BorrowedArray() { sharedMLArrayCache().returnArray(std::move(array)); }
};

std::string joinedSorted(const std::set<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

MultiArray parakeet::createScalarArray(std::int64_t value, const std::vector<std::int64_t>& shape,
                                       ArrayDataType dataType) {
    MultiArray array(shape, dataType);
    // The value passes through a double, which holds whole numbers exactly up to 2^53, far above
    // any sample or frame count used here.
    array.fill(static_cast<double>(value));
    return array;
}

DictionaryFeatureProvider parakeet::createFeatureProvider(
    const std::vector<std::pair<std::string, MultiArray>>& features) {
    platform::FeatureMap map;
    // When a name occurs twice, the later array replaces the earlier one.
    for (const auto& [name, array] : features) map.insert_or_assign(name, array);
    return DictionaryFeatureProvider(std::move(map));
}

// The result is a reference, not a copy, so the provider has to stay alive and unchanged while the
// caller uses it. A missing key ends the window with the given message.
const MultiArray& parakeet::extractFeatureValue(const DictionaryFeatureProvider& provider, std::string_view key,
                                                const std::string& errorMessage) {
    const auto& features = provider.features();
    const auto it = features.find(key);
    if (it == features.end()) throw ASRError::processingFailed(errorMessage);
    return it->second;
}

DictionaryFeatureProvider AsrManager::Impl::preparePreprocessorInput(std::span<const float> samples,
                                                               std::optional<int> actualLength) const {
    const auto n = static_cast<std::int64_t>(samples.size());
    MultiArray audio = sharedMLArrayCache().getArray({1, n}, ArrayDataType::float32);
    std::copy(samples.begin(), samples.end(), audio.dataPointer<float>());
    // Cleaning is done on the model's copy, so the caller's samples keep their original values.
    silenceNonFiniteSamples(std::span<float>(audio.dataPointer<float>(), samples.size()));
    // Without an actual length the whole buffer is declared as audio, padding included.
    // runInference relies on this for the preprocessorFull policy.
    MultiArray length =
        parakeet::createScalarArray(actualLength.value_or(static_cast<int>(n)), {1}, ArrayDataType::int32);
    return parakeet::createFeatureProvider({{"audio_signal", audio}, {"audio_length", length}});
}

DictionaryFeatureProvider parakeet::prepareEncoderInput(const platform::NeuralModel& encoder,
                                                        const DictionaryFeatureProvider& preprocessorOutput,
                                                        const DictionaryFeatureProvider& originalInput) {
    const auto& inputs = encoder.description().inputs;
    const bool complete = std::all_of(inputs.begin(), inputs.end(), [&](const platform::TensorDescription& input) {
        return preprocessorOutput.features().contains(input.name);
    });
    // When the preprocessor already supplies every input the encoder names, its output is passed
    // on as it is, extra features included. Otherwise a new set is built with only the named
    // inputs.
    if (complete) return preprocessorOutput;
    std::vector<std::pair<std::string, MultiArray>> features;
    for (const auto& input : inputs) {
        // The preprocessor's value wins over an original input of the same name; the original only
        // fills gaps. An input found in neither stops the window with an error that lists both
        // sets of names.
        if (auto value = preprocessorOutput.featureValue(input.name)) {
            features.emplace_back(input.name, *value);
        } else if (auto fallback = originalInput.featureValue(input.name)) {
            features.emplace_back(input.name, *fallback);
        } else {
            throw ASRError::processingFailed("Missing required encoder input: " + input.name +
                                             ". Available inputs: " + joinedSorted(preprocessorOutput.featureNames()) +
                                             ", " + "fallback inputs: " + joinedSorted(originalInput.featureNames()));
        }
    }
    return parakeet::createFeatureProvider(features);
}

DictionaryFeatureProvider parakeet::declaringFullMelLength(const DictionaryFeatureProvider& input) {
    const auto mel = input.featureValue("mel");
    const auto melLength = input.featureValue("mel_length");
    // Input without both features, or with a mel that is not rank 3, comes back unchanged, as
    // there is no third dimension to read the length from.
    if (!mel || !melLength || mel->rank() != 3) return input;
    MultiArray fullLength(melLength->shape(), melLength->dataType());
    // A mel of shape [1, 128, 1501] gives a length of 1501, whatever the preprocessor reported as
    // valid. The number goes into a new array, so the one held by the input is not written to.
    fullLength.setValue(std::int64_t{0}, static_cast<double>(mel->shape()[2]));
    platform::FeatureMap features = input.features();
    features.insert_or_assign("mel_length", fullLength);
    return DictionaryFeatureProvider(std::move(features), input.source());
}

std::pair<std::vector<float>, int> parakeet::frameAlignedAudio(std::span<const float> samples, bool allowAlignment) {
    std::vector<float> copy(samples.begin(), samples.end());
    const auto n = static_cast<int>(samples.size());
    // Division rounded up: two full frames plus one sample count as 3 frames.
    const int frames = (n + frameSamples - 1) / frameSamples;
    // Only a partial last frame is padded with zeros, and the returned length then includes that
    // padding. Audio that already ends on a frame boundary, or reaches 188 frames, keeps its own
    // length.
    if (allowAlignment && n % frameSamples != 0 && frames < 188) {
        copy.resize(static_cast<size_t>(frames) * frameSamples, 0.0f);
        return {std::move(copy), frames * frameSamples};
    }
    return {std::move(copy), n};
}

InferenceResult AsrManager::Impl::runInference(std::span<const float> samples, const WindowArguments& arguments,
                                         InferenceLengthPolicy lengthPolicy, TdtDecoderState& decoderState,
                                         std::stop_token stop) {
    const auto count = static_cast<int>(samples.size());
    const int actual = arguments.originalLength.value_or(count);
    const bool trimmed = lengthPolicy.contains(InferenceLengthPolicy::trimmedTail());
    int declared = actual;
    // Declared out here because samples may be pointed at it below; it has to outlive that block
    // until the preprocessor input has been filled.
    std::vector<float> trimmedCopy;
    if (trimmed) {
        // Undefined below the recovery gate's 2 s: refuse rather than declare more than is real.
        if (actual < 32000) throw ASRError::processingFailed("Trimmed-tail length policy needs at least 32000 samples");
        // Drops the last 3200 samples but never goes below 32000 before rounding down to whole
        // frames. An actual length of 40000 gives 36800 before rounding, while 33000 gives 32000
        // rather than 29800.
        declared = std::max(actual - 3200, 32000) / frameSamples * frameSamples;
        if (declared < count) {
            trimmedCopy.assign(samples.begin(), samples.end());
            // The cut tail is silenced as well as left out of the declared length, because under
            // preprocessorFull the whole buffer is declared and the tail would be heard again. The
            // buffer keeps its size, and the smaller of count and actual keeps the fill inside it.
            std::fill(trimmedCopy.begin() + declared, trimmedCopy.begin() + std::min(count, actual), 0.0f);
            samples = trimmedCopy;
        }
    }

    const bool preprocessorFull = lengthPolicy.contains(InferenceLengthPolicy::preprocessorFull());
    const DictionaryFeatureProvider input =
        preparePreprocessorInput(samples, preprocessorFull ? std::nullopt : std::optional<int>(declared));
    // Taken before the first check that can throw, so a missing model or a cancelled window also
    // returns the array.
    BorrowedArray audio{input.features().at("audio_signal")};

    const auto preprocessor = model(&AsrModels::preprocessor);
    if (!preprocessor) throw ASRError::notInitialized();
    throwIfCancelled(stop);
    // audio_signal: float32 [1, N] 16 kHz samples; audio_length: int32 [1] = the declared length.
    // -> mel: float32 [1, 128, T]; mel_length: int32 [1]. A fused model (tdtCtc110m) answers with
    // encoder: float32 [1, 512, T'] and encoder_length: int32 [1] instead.
    DictionaryFeatureProvider preprocessorOutput = preprocessor->prediction(input, predictionOptions);

    DictionaryFeatureProvider encoderOutput;
    // Having no separate encoder is not an error: the preprocessor is then taken to be a fused
    // model, and its output is read as the encoder's. The encoderFull policy has no effect on that
    // path.
    if (const auto encoder = model(&AsrModels::encoder)) {
        DictionaryFeatureProvider encoderInput = parakeet::prepareEncoderInput(*encoder, preprocessorOutput, input);
        if (lengthPolicy.contains(InferenceLengthPolicy::encoderFull()))
            encoderInput = parakeet::declaringFullMelLength(encoderInput);
        throwIfCancelled(stop);
        // mel: float32 [1, 128, T]; mel_length: int32 [1] (the full T under encoderFull).
        // -> encoder: float32 [1, hidden, T'] (hidden 1024); encoder_length: int32 [1] = valid frames.
        encoderOutput = encoder->prediction(encoderInput, predictionOptions);
    } else {
        encoderOutput = std::move(preprocessorOutput);
    }

    const MultiArray encoded = parakeet::extractFeatureValue(encoderOutput, "encoder", "Invalid encoder output");
    const MultiArray& encodedLength =
        parakeet::extractFeatureValue(encoderOutput, "encoder_length", "Invalid encoder output length");
    const int encoderSequenceLength = static_cast<int>(encodedLength.value(std::int64_t{0}));

    int actualFrames;
    // A trimmed window overrides the caller's frame count, which would still cover the silenced
    // tail. Otherwise the caller's count is used, and failing that the actual length rounded up to
    // whole frames.
    if (trimmed) actualFrames = (declared + frameSamples - 1) / frameSamples;
    else if (arguments.actualAudioFrames) actualFrames = *arguments.actualAudioFrames;
    else actualFrames = static_cast<int>(std::ceil(static_cast<double>(actual) / frameSamples));

    TdtHypothesis hypothesis =
        tdtDecodeWithTimings(encoded, encoderSequenceLength, actualFrames, arguments, decoderState, stop);
    return {std::move(hypothesis), encoderSequenceLength};
}

TdtHypothesis AsrManager::Impl::tdtDecodeWithTimings(const MultiArray& encoderOutput, int encoderSequenceLength,
                                               int actualAudioFrames, const WindowArguments& arguments,
                                               TdtDecoderState& decoderState, std::stop_token stop) {
    const auto installedVersion = owner.modelVersion();  // not asrModels(): that copies the vocabulary
    const auto decoder = model(&AsrModels::decoder);
    const auto joint = model(&AsrModels::joint);
    if (!installedVersion || !decoder || !joint) throw ASRError::notInitialized();
    const AsrModelVersion version = *installedVersion;

    // A copy, so the blank id and hidden size set for this model version do not leak into the
    // manager's own configuration.
    ASRConfig decoderConfig = owner.config;
    decoderConfig.tdtConfig.blankId = blankId(version);
    decoderConfig.encoderHiddenSize = encoderHiddenSize(version);

    // Both stay empty outside the v3 family, so the decoder gets neither a language nor a
    // vocabulary to filter by, even if the caller gave a hint.
    std::optional<Language> language;
    std::shared_ptr<const TokenVocabulary> vocabulary;
    if (isV3Family(version)) {
        language = arguments.language;
        // This shared pointer keeps the vocabulary alive during decoding, which sees only the raw
        // pointer, even if another one is installed meanwhile.
        vocabulary = sharedVocabulary();
    } else if (version == AsrModelVersion::tdtJa) {
        if (arguments.language)
            logger.debug(
                "Ignoring `language` hint for tdtJa: TokenLanguageFilter currently supports Latin/Cyrillic "
                "only; Japanese output is always kept.");
    } else {
        // The V2 decoder is built only for the configuration it derives; decoding itself runs
        // through TdtDecoderV3 for every version.
        decoderConfig = TdtDecoderV2(decoderConfig).config;
        if (arguments.language)
            logger.debug("Ignoring `language` hint: script filtering requires the v3 joint decoder; loaded model is " +
                         std::string(caseName(version)) + ".");
    }

    const auto punctuation = owner.punctuationTokenIds();
    const std::unordered_set<int> punctuationIds(punctuation.begin(), punctuation.end());
    const TdtDecoderV3 tdt(decoderConfig);
    return tdt.decodeWithTimings(encoderOutput, encoderSequenceLength, actualAudioFrames, *decoder, *joint,
                                 decoderState, arguments.contextFrameAdjustment, arguments.isLastChunk,
                                 arguments.globalFrameOffset, language, vocabulary.get(), punctuationIds,
                                 arguments.emitTokensAfterGlobalFrame, arguments.initialTimeIndexOverride, stop);
}

const std::vector<parakeet::InferenceLengthPolicy>& parakeet::emptyDecodeRecoveryPolicies() {
    // The order matters, since the first credible attempt wins: single changes come before
    // combinations. Each entry can cost a full pass through the models.
    static const std::vector<InferenceLengthPolicy> policies{
        InferenceLengthPolicy::encoderFull(), InferenceLengthPolicy::preprocessorFull(),
        InferenceLengthPolicy::trimmedTail(),
        InferenceLengthPolicy::encoderFull() | InferenceLengthPolicy::trimmedTail(),
        InferenceLengthPolicy::preprocessorFull() | InferenceLengthPolicy::trimmedTail()};
    return policies;
}

bool parakeet::shouldRecoverEmptyDecode(std::span<const float> samples, std::int64_t actualLength) {
    const auto m = std::min(static_cast<std::int64_t>(samples.size()), actualLength);
    // Also keeps the division below away from zero, and guarantees the 32000 samples without which
    // runInference refuses a trimmed-tail attempt.
    if (m < 32000) return false;
    double sum = 0;
    for (std::int64_t i = 0; i < m; ++i) sum += static_cast<double>(samples[i] * samples[i]);
    // The gate is the root mean square over real samples only, without padding. A steady level of
    // 0.01 passes, one of 0.002 counts as too quiet to retry.
    return std::sqrt(sum / static_cast<double>(m)) >= static_cast<double>(0.003f);
}

bool parakeet::recoveryIsCredible(const TdtHypothesis& hypothesis) {
    // A single token is not enough evidence of speech, and without confidences there is no mean to
    // judge.
    if (hypothesis.ySequence.size() <= 1 || hypothesis.tokenConfidences.empty()) return false;
    float sum = 0;
    for (float c : hypothesis.tokenConfidences) sum += c;
    // Confidences of 0.9 and 0.6 average 0.75 and pass; 0.8 and 0.5 average 0.65 and fail.
    return sum / static_cast<float>(hypothesis.tokenConfidences.size()) >= 0.7f;
}

std::optional<TdtDecoderState> AsrManager::Impl::recoverySnapshot(const TdtDecoderState& decoderState) const {
    const auto version = owner.modelVersion();
    // An empty result tells the caller that no recovery applies, and spares other models the copy.
    if (!version || !isV3Family(*version)) return std::nullopt;
    return TdtDecoderState::deepCopy(decoderState);
}

InferenceResult AsrManager::Impl::recoverEmptyDecode(std::span<const float> samples, const WindowArguments& arguments,
                                               TdtDecoderState& decoderState, InferenceResult first,
                                               const TdtDecoderState& snapshot, std::int64_t actualLength,
                                               std::stop_token stop) {
    // Suppressed tokens mean that the decoder did find something, so such a window is not treated
    // as empty.
    if (!first.hypothesis.ySequence.empty() || !first.hypothesis.suppressedTokens.empty()) return first;
    // The audio gate is only worth its pass over the window once the window came back empty.
    if (!parakeet::shouldRecoverEmptyDecode(samples, actualLength)) return first;
    for (const InferenceLengthPolicy policy : parakeet::emptyDecodeRecoveryPolicies()) {
        // Every attempt starts from the state before the window, so neither the first pass nor a
        // rejected attempt influences the next one.
        TdtDecoderState attemptState = TdtDecoderState::deepCopy(snapshot);
        InferenceResult attempt = runInference(samples, arguments, policy, attemptState, stop);
        if (!parakeet::recoveryIsCredible(attempt.hypothesis)) continue;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(actualLength) / 16000.0);
        logger.info("Empty decode of " + std::string(seconds) + " s of speech recovered with the " +
                    policy.description() +
                    " length policy (#909): " + std::to_string(attempt.hypothesis.ySequence.size()) + " tokens");
        // State and tokens are taken over together, so the next window continues from the decode
        // that was returned. If an attempt throws, this line is not reached and the caller keeps
        // the state left by the first pass.
        decoderState = std::move(attemptState);
        return attempt;
    }
    // With no credible attempt the empty result stands, along with the decoder state that its own
    // pass left behind.
    return first;
}

InferenceResult AsrManager::Impl::executeMLInferenceWithTimings(std::span<const float> samples,
                                                          const WindowArguments& arguments,
                                                          TdtDecoderState& decoderState, std::stop_token stop) {
    const std::int64_t actualLength = arguments.originalLength.value_or(static_cast<int>(samples.size()));
    // Has to come before the first run, which works directly on the caller's state.
    const auto snapshot = recoverySnapshot(decoderState);
    InferenceResult first = runInference(samples, arguments, InferenceLengthPolicy::actual(), decoderState, stop);
    if (!snapshot) return first;
    return recoverEmptyDecode(samples, arguments, decoderState, std::move(first), *snapshot, actualLength, stop);
}

}  // namespace DuzudAdeve
