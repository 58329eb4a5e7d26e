// The pipeline: mel block, encoder, decoder loop and text, for one 35-s block or windows of long audio.
#include "DuzudAdeve/ASR/Cohere/CoherePipeline.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "DuzudAdeve/ASR/Cohere/CohereAsrError.h"
#include "DuzudAdeve/src/ASR/Cohere/CohereInternals.h"
#include "DuzudAdeve/src/ASR/TokenStreamMerge.h"

namespace DuzudAdeve {

// The mutex can be neither copied nor moved, and the front end's FFT allows one transform at a
// time, so both live here and each public transcription takes the lock.
struct CoherePipeline::Impl {
    explicit Impl(CohereMelSpectrogram mel) : melExtractor(std::move(mel)) {}
    CohereMelSpectrogram melExtractor;
    std::mutex lock;  // one call at a time: the front end and the decoder loop are not shared
};

namespace {

using Clock = std::chrono::steady_clock;

// Uses a steady clock, so adjusting the system time cannot distort the durations.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct WindowResult {
    std::vector<int> tokens;
    double encoderSeconds = 0;
    double decoderSeconds = 0;
};

// Runs one block from samples to token ids. The caller must hold the pipeline's lock, since
// compute() uses the front end's shared FFT. The time spent on mel features is in neither of the
// two durations; it shows only in the caller's total.
WindowResult transcribeWindow(const CohereMelSpectrogram& melExtractor, std::span<const float> audio,
                              const CohereLoadedModels& models, CohereAsrConfig::Language language, int maxNewTokens,
                              float repetitionPenalty, int noRepeatNgram) {
    auto mel = melExtractor.compute(audio);
    // The cut comes after normalisation, so for audio longer than a block the frames dropped here
    // have still shaped each band's mean and deviation.
    const auto padded =
        CohereMelSpectrogram::padOrTruncate(std::move(mel.mel), mel.validFrames, CohereInternals::melFrames);
    // Reached when the audio is shorter than one hop, which leaves no valid frame.
    if (padded.featureLength < 1) throw CohereAsrError::invalidInput("Audio too short to extract mel features");
    WindowResult result;
    auto started = Clock::now();
    const auto encoded = CohereInternals::runEncoder(padded.mel, padded.featureLength, CohereInternals::encoder(models));
    result.encoderSeconds = secondsSince(started);
    started = Clock::now();
    result.tokens = CohereInternals::decodeCacheExternal(encoded.hidden, encoded.hiddenValidFrames, language,
                                                         maxNewTokens, repetitionPenalty, noRepeatNgram,
                                                         CohereInternals::decoder(models),
                                                         usesStaticSelfMask(models.decoderVariant()));
    result.decoderSeconds = secondsSince(started);
    return result;
}

// Called before any model runs, so a bad limit fails without the cost of an encoder pass. Zero is
// accepted.
void checkMaxNewTokens(int maxNewTokens) {
    if (maxNewTokens < 0)
        throw CohereAsrError::invalidInput("maxNewTokens must be 0 or more, got " + std::to_string(maxNewTokens));
}

}  // namespace

// Scales the mel length to encoder positions, rounding up so that a partly filled last position
// still counts: 100 * 438 / 3500 is 12.51, giving 13, and 3500 gives 438. The result never exceeds
// the encoder's length, except that at least 1 is returned. Multiplying as double avoids integer
// overflow.
int CohereInternals::encoderValidFrames(int featureLength, int encoderSeqLen, int melFrames, int encoderFrames) {
    const double scaled = std::ceil(static_cast<double>(featureLength) * encoderFrames / melFrames);
    return std::max(1, std::min(encoderSeqLen, static_cast<int>(scaled)));
}

CohereInternals::EncoderOutput CohereInternals::runEncoder(const std::vector<std::vector<float>>& paddedMel,
                                                           int featureLength, const platform::NeuralModel& encoder) {
    constexpr int rows = CohereAsrConfig::numMelBins;
    platform::MultiArray features({1, rows, melFrames}, platform::ArrayDataType::float32);
    float* into = features.dataPointer<float>();
    for (int m = 0; m < rows; ++m) {
        // at() throws if there are fewer rows than mel bins; surplus rows are ignored.
        const auto& row = paddedMel.at(static_cast<std::size_t>(m));
        // Bands lie one after another, band m starting at m * 3500. The min stops a long row from
        // running into the next band; a shorter row would leave its remainder unwritten here, so
        // rows should arrive padded to melFrames.
        std::memcpy(into + static_cast<std::ptrdiff_t>(m) * melFrames, row.data(),
                    sizeof(float) * std::min<std::size_t>(row.size(), melFrames));
    }
    // The block has the same size however short the audio is, so the real length travels as a
    // second input.
    platform::FeatureMap inputs{{"input_features", features},
                                {"feature_length", platform::MultiArray::of<std::int32_t>({1}, {featureLength})}};
    // input_features: float32 [1, 128, 3500]; feature_length: int32 [1]
    // -> hidden_states: [1, E, 1280] (E = 438 for a full block), any element type.
    const auto output = encoder.prediction(platform::DictionaryFeatureProvider(std::move(inputs)));
    auto hidden = output.featureValue("hidden_states");
    if (!hidden) throw CohereAsrError::encodingFailed("Encoder output missing 'hidden_states'");
    // The length is read from shape()[1] below, which needs at least two dimensions.
    if (hidden->rank() < 2)
        throw CohereAsrError::encodingFailed("Encoder output 'hidden_states' of shape " +
                                             platform::describeShape(hidden->shape()) + " has no encoder length");
    // Read before hidden is moved into the result. The length comes from the actual output and
    // caps the valid count, while the ratio comes from the constants.
    const int length = static_cast<int>(hidden->shape()[1]);
    return {std::move(*hidden), encoderValidFrames(featureLength, length, melFrames, encoderFrames)};
}

CoherePipeline::CoherePipeline(CohereMelSpectrogram mel) : impl_(std::make_unique<Impl>(std::move(mel))) {}

CoherePipeline::~CoherePipeline() = default;

CoherePipeline::TranscriptionResult CoherePipeline::transcribe(std::span<const float> audio,
                                                               const LoadedModels& models,
                                                               CohereAsrConfig::Language language, int maxNewTokens,
                                                               float repetitionPenalty, int noRepeatNgram) {
    std::lock_guard lock(impl_->lock);
    // Started once the lock is held, so totalSeconds leaves out the wait for another call.
    const auto started = Clock::now();
    checkMaxNewTokens(maxNewTokens);
    // Longer audio is not refused: only its first block of mel frames reaches the encoder.
    auto window = transcribeWindow(impl_->melExtractor, audio, models, language, maxNewTokens, repetitionPenalty,
                                   noRepeatNgram);
    TranscriptionResult result;
    // The text has to be built before the tokens are moved out in the next statement.
    result.text = CohereInternals::convertTokensToText(window.tokens, models.vocabulary());
    result.tokenIds = std::move(window.tokens);
    result.encoderSeconds = window.encoderSeconds;
    result.decoderSeconds = window.decoderSeconds;
    result.totalSeconds = secondsSince(started);
    return result;
}

CoherePipeline::TranscriptionResult CoherePipeline::transcribeLong(std::span<const float> audio,
                                                                   const LoadedModels& models,
                                                                   CohereAsrConfig::Language language,
                                                                   int maxNewTokens, float repetitionPenalty,
                                                                   int noRepeatNgram) {
    // This shortcut must come before the lock: transcribe takes the same mutex, which is not
    // recursive, so calling it with the lock held would deadlock.
    if (audio.size() <= static_cast<std::size_t>(CohereInternals::windowSamples))
        return transcribe(audio, models, language, maxNewTokens, repetitionPenalty, noRepeatNgram);
    std::lock_guard lock(impl_->lock);
    const auto started = Clock::now();
    checkMaxNewTokens(maxNewTokens);
    TranscriptionResult result;
    std::vector<int> joined;
    const std::size_t n = audio.size();
    std::size_t start = 0;
    std::size_t end = CohereInternals::windowSamples;
    // Each window is normalised and decoded on its own, and maxNewTokens applies to each one
    // separately. With windows of 560000 samples, audio of 1500000 samples is cut into [0,
    // 560000), [480000, 1040000) and [960000, 1500000). An exception in any window discards the
    // results of the earlier ones.
    while (true) {
        auto window = transcribeWindow(impl_->melExtractor, audio.subspan(start, end - start), models, language,
                                       maxNewTokens, repetitionPenalty, noRepeatNgram);
        result.encoderSeconds += window.encoderSeconds;
        result.decoderSeconds += window.decoderSeconds;
        // The overlap is decoded twice, so plain appending could repeat words. Merging works on
        // ids, and the text is converted once at the end, so byte pieces that meet at a seam can
        // still form one character.
        joined = mergeTokenStreams(joined, window.tokens, CohereInternals::mergeWindowTokens,
                                   CohereInternals::mergeMinMatch);
        // This window already reaches the end of the audio, so another would only decode the same
        // samples again.
        if (start + CohereInternals::windowSamples >= n) break;
        const std::size_t next = start + CohereInternals::hopSamples;
        if (next >= n) break;
        const std::size_t nextEnd = std::min(n, next + CohereInternals::windowSamples);
        if (nextEnd - next <= static_cast<std::size_t>(CohereInternals::overlapSamples)) break;
        start = next;
        end = nextEnd;
    }
    result.text = CohereInternals::convertTokensToText(joined, models.vocabulary());
    result.tokenIds = std::move(joined);
    result.totalSeconds = secondsSince(started);
    return result;
}

}  // namespace DuzudAdeve
