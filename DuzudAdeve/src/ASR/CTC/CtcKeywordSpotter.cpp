/*
 * Finds custom vocabulary terms in audio by scoring their token sequences against per-frame CTC
 * log-probabilities. Samples pass through a mel front end and an encoder, in one window or in
 * several that are stitched together, and the head's output becomes a frame-by-class matrix. Terms
 * are matched against that matrix by dynamic programming, and frame indexes become seconds through
 * the frame duration. A caller that already holds a matrix can enter at the matching stage, or
 * score a single keyword inside a range of frames.
 */
#include "DuzudAdeve/ASR/CTC/CtcKeywordSpotter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/CTC/CtcBeam.h"
#include "DuzudAdeve/ASR/CTC/CtcDPAlgorithm.h"
#include "DuzudAdeve/ASR/ContextBiasingConstants.h"
#include "DuzudAdeve/src/ASR/CTC/CtcKeywordSpotterInternals.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

using platform::ArrayDataType;
using platform::MultiArray;
// Marks a search that could not be run at all; it compares below any finite score.
constexpr float noScore = -std::numeric_limits<float>::infinity();



// Element `offset` of an array of any float type (the head may answer in half precision).
float floatAt(const MultiArray& array, std::int64_t offset) {
    // `offset` counts elements, not bytes, and already includes the strides. Half-precision values
    // are held as raw 16-bit patterns, so they need decoding rather than a plain cast.
    switch (array.dataType()) {
        case ArrayDataType::float32:
            return array.dataPointer<float>()[offset];
        case ArrayDataType::float16:
            return platform::halfToFloat(array.dataPointer<std::uint16_t>()[offset]);
        default:
            return static_cast<float>(array.value(array.offsetOf(offset)));
    }
}

std::string shapeText(const MultiArray::Shape& shape) {
    std::vector<std::string> parts;
    for (auto d : shape) parts.push_back(std::to_string(d));
    return "[" + platform::text::joined(parts, ", ") + "]";
}

MultiArray int32Scalar(std::int32_t value) { return MultiArray::of<std::int32_t>({1}, {value}); }

}  // namespace

CtcKeywordSpotter::CtcKeywordSpotter(CtcModels models, int blankId)
    : models_(std::move(models)),
      blankId_(blankId),
      temperature_(ContextBiasingConstants::ctcTemperature),
      blankBias_(ContextBiasingConstants::blankBias) {}

// Works in place: each value is divided by the temperature, then reduced by the log of the summed
// exponentials. With temperature 1 and no bias, {0, 0} becomes {-0.693, -0.693}. The temperature
// is a divisor and must not be 0.
void CtcKeywordSpotterInternals::normalizeFrame(std::vector<float>& frame, float temperature, float blankBias, int blankId) {
    if (frame.empty()) return;
    if (temperature != 1.0f)
        for (float& value : frame) value /= temperature;
    const float maximum = *std::max_element(frame.begin(), frame.end());
    float sum = 0;
    // Subtracting the maximum first keeps the exponents at or below 0, so large scores cannot
    // overflow `exp`. The maximum is added back when `norm` is formed.
    for (float value : frame) sum += std::exp(value - maximum);
    const float norm = maximum + std::log(sum);
    for (float& value : frame) value -= norm;
    // The bias comes after normalisation, so only the blank entry moves and a biased frame no
    // longer sums to a probability of 1. A positive bias makes blank less likely; a blankId
    // outside the frame changes nothing.
    if (blankBias != 0.0f && blankId >= 0 && static_cast<std::size_t>(blankId) < frame.size())
        frame[static_cast<std::size_t>(blankId)] -= blankBias;
}

// Works on a copy, so the caller's logits stay as they were, and uses the same per-frame step as
// the model path.
CtcLogProbs CtcKeywordSpotter::applyLogSoftmax(const CtcLogProbs& rawLogits, int blankId, float temperature,
                                               float blankBias) {
    CtcLogProbs out = rawLogits;
    for (auto& frame : out) CtcKeywordSpotterInternals::normalizeFrame(frame, temperature, blankBias, blankId);
    return out;
}

// Reading through the strides lets one loop serve both axis orders, and rows with padding between
// them. In a tightly packed [1, C, 1, T] array, neighbouring classes lie T elements apart and
// neighbouring frames 1 apart.
CtcLogProbs CtcKeywordSpotterInternals::makeLogProbs(const MultiArray& output, float temperature, float blankBias, int blankId) {
    const auto& shape = output.shape();
    const auto& strides = output.strides();
    std::int64_t frames = 0;
    std::int64_t classes = 0;
    std::int64_t frameStride = 0;
    std::int64_t classStride = 0;
    if (shape.size() == 3) {
        frames = shape[1], classes = shape[2], frameStride = strides[1], classStride = strides[2];
    } else if (shape.size() == 4) {
        classes = shape[1], frames = shape[3], classStride = strides[1], frameStride = strides[3];
    } else {
        throw ASRError::processingFailed("Unexpected CTC output rank: " + shapeText(shape));
    }
    CtcLogProbs logProbs;
    // An output without frames or classes gives an empty matrix instead of an error.
    if (classes < 1 || frames < 1) return logProbs;
    logProbs.resize(static_cast<std::size_t>(frames));
    for (std::int64_t t = 0; t < frames; ++t) {
        auto& frame = logProbs[static_cast<std::size_t>(t)];
        frame.resize(static_cast<std::size_t>(classes));
        for (std::int64_t c = 0; c < classes; ++c)
            frame[static_cast<std::size_t>(c)] = floatAt(output, t * frameStride + c * classStride);
        normalizeFrame(frame, temperature, blankBias, blankId);
    }
    return logProbs;
}

// The model input is padded to full length, so the last frames of a short clip cover only padding
// and are cut. If 240,000 samples give 100 frames, a frame spans 2,400 samples, and 50,000 samples
// keep ceil(20.83) = 21 frames.
CtcLogProbs CtcKeywordSpotterInternals::trimLogProbs(CtcLogProbs logProbs, int audioSampleCount) {
    const auto frames = static_cast<double>(logProbs.size());
    if (logProbs.empty() || audioSampleCount >= CtcKeywordSpotter::maxModelSamples) return logProbs;
    const double samplesPerFrame = CtcKeywordSpotter::maxModelSamples / frames;
    // Rounding up keeps a frame that the audio reaches only in part. The upper bound stops
    // `resize` from adding empty frames, and the lower bound keeps one frame even for a count of
    // 0.
    const auto keep = std::max<std::size_t>(
        1, std::min(logProbs.size(), static_cast<std::size_t>(std::ceil(audioSampleCount / samplesPerFrame))));
    logProbs.resize(keep);
    return logProbs;
}

// Samples past the window limit are ignored here, so longer audio has to be split beforehand. A
// missing model output throws processingFailed rather than giving an empty result.
CtcKeywordSpotterInternals::LogProbResult CtcKeywordSpotterInternals::computeWithStagedModels(const CtcKeywordSpotter& spotter, const float* samples,
                                                            int sampleCount) {
    const auto& mel = *spotter.models_.melSpectrogram;
    const auto& encoder = *spotter.models_.encoder;
    const int count = std::min(sampleCount, CtcKeywordSpotter::maxModelSamples);
    // The front end's own declaration picks the element type and rank of the audio array; without
    // one, rank 1 and float32 are used.
    const auto* declared = mel.description().input("audio");
    const bool half = declared && declared->dataType == ArrayDataType::float16;
    const bool rank2 = declared && declared->shape.size() == 2;
    const MultiArray::Shape audioShape = rank2 ? MultiArray::Shape{1, CtcKeywordSpotter::maxModelSamples}
                                               : MultiArray::Shape{CtcKeywordSpotter::maxModelSamples};
    MultiArray audio(audioShape, half ? ArrayDataType::float16 : ArrayDataType::float32);
    // Zeroing comes before the copy, which writes only the first `count` elements, so the rest of
    // the window is silence.
    audio.fill(0);
    if (half) platform::floatToHalf(samples, audio.dataPointer<std::uint16_t>(), static_cast<std::size_t>(count));
    else std::copy(samples, samples + count, audio.dataPointer<float>());

    // audio: float16 or float32 [1, 240000] or [240000], valid samples first; audio_length: int32 [1].
    // -> melspectrogram_features: float32, rank 3 or 4; mel_length: int32 [1] (optional).
    const auto front = mel.prediction(platform::DictionaryFeatureProvider(
        platform::FeatureMap{{"audio", audio}, {"audio_length", int32Scalar(count)}}));
    const auto features = front.featureValue("melspectrogram_features");
    if (!features) throw ASRError::processingFailed("Missing melspectrogram_features from CTC MelSpectrogram model");
    std::optional<std::int64_t> melLength;
    // A reported mel_length is preferred to the size of the last axis, but a rank-4 feature array
    // overrides both with axis 2: shape [1, 1, 1500, 80] gives 1500.
    if (const auto length = front.featureValue("mel_length"); length && length->count() > 0)
        melLength = static_cast<std::int64_t>(length->value(0));
    else if (!features->shape().empty())
        melLength = features->shape().back();
    if (features->rank() == 4) melLength = features->shape()[2];
    if (!melLength || *melLength < 1) throw ASRError::processingFailed("Invalid mel_length for CTC encoder input");

    platform::FeatureMap encoderInput{{"melspectrogram_features", *features},
                                      {"mel_length", int32Scalar(static_cast<std::int32_t>(*melLength))}};
    MultiArray one({1, 1, 1, 1}, ArrayDataType::float16);
    one.fill(1);
    encoderInput.emplace("input_1", one);
    // melspectrogram_features: as the front end gave it; mel_length: int32 [1]; input_1: float16 [1, 1, 1, 1] = 1.
    // -> ctc_head_raw_output or ctc_head_output: float32 [1, T, V + 1] or [1, V + 1, 1, T].
    const auto head = encoder.prediction(platform::DictionaryFeatureProvider(std::move(encoderInput)));
    // Either output goes through the same normalisation; the raw one is taken when both are there.
    auto scores = head.featureValue("ctc_head_raw_output");
    if (!scores) scores = head.featureValue("ctc_head_output");
    if (!scores)
        throw ASRError::processingFailed(
            "Missing CTC head output from encoder model (expected ctc_head_raw_output or ctc_head_output)");

    LogProbResult result;
    // Trimming has to come before the totals, which describe the kept frames only. When 50,000
    // samples keep 21 frames, each counts as 50,000 / 21 = 2,381 samples, which the sample rate
    // turns into seconds.
    result.logProbs =
        trimLogProbs(makeLogProbs(*scores, spotter.temperature_, spotter.blankBias_, spotter.blankId_), count);
    result.totalFrames = static_cast<int>(result.logProbs.size());
    result.audioSamplesUsed = count;
    result.frameDuration = result.totalFrames > 0 ? static_cast<double>(count) / result.totalFrames /
                                                        CtcKeywordSpotter::sampleRate
                                                  : 0.0;
    return result;
}

// Neighbouring windows share 32,000 samples, so speech cut by the end of one window is heard again
// at the start of the next. For 300,000 samples the result is [0, 240000) and [208000, 300000). A
// total of 0 gives no windows.
std::vector<std::pair<int, int>> CtcKeywordSpotterInternals::windows(int total) {
    std::vector<std::pair<int, int>> out;
    const int stride = CtcKeywordSpotter::maxModelSamples - CtcKeywordSpotter::chunkOverlapSamples;
    for (int start = 0; start < total; start += stride) {
        const int end = std::min(start + CtcKeywordSpotter::maxModelSamples, total);
        out.emplace_back(start, end);
        // Without this stop, 230,000 samples would get a second window at 208,000 although the
        // first already covers them.
        if (end >= total) break;
    }
    return out;
}

void CtcKeywordSpotterInternals::stitch(CtcLogProbs& matrix, const CtcLogProbs& window, int overlap) {
    // The overlap is limited to the rows both sides have, and a negative one counts as 0. With 188
    // rows on each side and an overlap of 25, matrix rows 163 to 187 are averaged with window rows
    // 0 to 24, and the other 163 rows are appended, giving 351.
    const auto n = std::min({window.size(), matrix.size(), static_cast<std::size_t>(std::max(overlap, 0))});
    for (std::size_t j = 0; j < n; ++j) {
        auto& kept = matrix[matrix.size() - n + j];
        const auto& next = window[j];
        const std::size_t width = std::min(kept.size(), next.size());
        for (std::size_t c = 0; c < width; ++c) {
            // The mean of the two windows' probabilities, in log space.
            kept[c] = logAddExp(kept[c], next[c]) - 0.6931472f;
        }
    }
    matrix.insert(matrix.end(), window.begin() + static_cast<std::ptrdiff_t>(n), window.end());
}

CtcKeywordSpotterInternals::LogProbResult CtcKeywordSpotterInternals::computeLogProbsChunked(const CtcKeywordSpotter& spotter,
                                                           const std::vector<float>& samples) {
    std::vector<LogProbResult> parts;
    for (const auto& [start, end] : windows(static_cast<int>(samples.size())))
        parts.push_back(computeWithStagedModels(spotter, samples.data() + start, end - start));
    LogProbResult result;
    if (parts.empty() || parts.front().frameDuration <= 0) return result;
    // The first window sets the time scale of the whole matrix. spotKeywordsWithLogProbs comes
    // here only when the audio exceeds one window, so the first is full and untrimmed, while a
    // short last window can have a slightly different duration.
    const double duration = parts.front().frameDuration;
    // Converts the shared samples to frames, rounding down. With 188 frames in a full window,
    // 32,000 * 188 / 240,000 = 25.07 becomes 25.
    const int overlap = static_cast<int>(static_cast<double>(CtcKeywordSpotter::chunkOverlapSamples) /
                                         CtcKeywordSpotter::sampleRate / duration);
    // Parts must be joined in time order, because `stitch` lines up each window with the current
    // end of the matrix.
    for (const auto& part : parts) {
        if (part.logProbs.empty()) continue;
        if (result.logProbs.empty()) result.logProbs = part.logProbs;
        else stitch(result.logProbs, part.logProbs, overlap);
    }
    result.frameDuration = duration;
    result.totalFrames = static_cast<int>(result.logProbs.size());
    result.audioSamplesUsed = static_cast<int>(samples.size());
    return result;
}

SpotKeywordsResult CtcKeywordSpotter::spotKeywordsWithLogProbs(const std::vector<float>& audioSamples,
                                                               const CustomVocabularyContext& customVocabulary,
                                                               std::optional<float> minScore) const {
    if (audioSamples.empty()) return {};
    // Audio of exactly the window limit still takes the single pass.
    auto computed = static_cast<int>(audioSamples.size()) > maxModelSamples
                        ? CtcKeywordSpotterInternals::computeLogProbsChunked(*this, audioSamples)
                        : CtcKeywordSpotterInternals::computeWithStagedModels(*this, audioSamples.data(),
                                                             static_cast<int>(audioSamples.size()));
    if (computed.logProbs.empty()) return {};
    return spotKeywordsFromLogProbs(std::move(computed.logProbs), computed.frameDuration, customVocabulary, minScore);
}

SpotKeywordsResult CtcKeywordSpotter::spotKeywordsFromLogProbs(CtcLogProbs logProbs, double frameDuration,
                                                               const CustomVocabularyContext& customVocabulary,
                                                               std::optional<float> minScore) const {
    if (logProbs.empty()) return {};
    auto found = CtcKeywordSpotterInternals::detections(*this, logProbs, frameDuration, customVocabulary, minScore);
    // The search and this count both need the matrix, so they come before it is moved into the
    // result.
    const auto totalFrames = static_cast<int>(logProbs.size());
    return {std::move(found), std::move(logProbs), frameDuration, totalFrames};
}

std::vector<KeywordDetection> CtcKeywordSpotterInternals::detections(const CtcKeywordSpotter& spotter,
                                                                     const CtcLogProbs& logProbs,
                                                                     double frameDuration,
                                                                     const CustomVocabularyContext& customVocabulary,
                                                                     std::optional<float> minScore) {
    if (logProbs.empty()) return {};
    // These two lists grow together: entry k of `requests` belongs to entry k of `searched`. A
    // skipped term must be left out of both, or detections would be credited to the wrong term.
    std::vector<const CustomVocabularyTerm*> searched;
    std::vector<CtcDPAlgorithm::SpotRequest> requests;
    for (const auto& term : customVocabulary.terms) {
        if (static_cast<int>(platform::text::graphemeCount(term.text())) < customVocabulary.minTermLength) continue;
        // The CTC token ids take precedence over the general ones. A term with neither, or with an
        // empty list, is not searched.
        const auto& tokens = term.ctcTokenIds() ? term.ctcTokenIds() : term.tokenIds();
        if (!tokens || tokens->empty()) continue;
        // A caller's minimum is loosened for long terms: two tokens above the baseline count lower
        // it by twice the per-token relaxation, while terms at or below the baseline keep it as
        // given. Without a caller's minimum, one default applies whatever the length.
        const float threshold =
            minScore ? *minScore - ContextBiasingConstants::thresholdRelaxationPerToken *
                                       static_cast<float>(std::max<int>(
                                           0, static_cast<int>(tokens->size()) -
                                                  ContextBiasingConstants::baselineTokenCountForThreshold))
                     : ContextBiasingConstants::defaultMinSpotterScore;
        searched.push_back(&term);
        requests.push_back({&*tokens, threshold});
    }
    CtcDPAlgorithm::Workspace workspace;
    const auto found = CtcDPAlgorithm::ctcWordSpotMultiple(logProbs, requests, true, spotter.blankId_, workspace);
    const auto totalFrames = static_cast<int>(logProbs.size());
    std::size_t count = 0;
    for (const auto& perTerm : found) count += perTerm.size();
    std::vector<KeywordDetection> result;
    result.reserve(count);
    // Relies on the search returning one list per request, in request order. Results are therefore
    // grouped by term, not sorted by time across terms.
    for (std::size_t k = 0; k < searched.size(); ++k) {
        for (const auto& detection : found[k]) {
            // Frame indexes become seconds by multiplication: frame 25 at 0.08 s per frame is 2.0
            // s.
            result.push_back({*searched[k], detection.score, totalFrames, detection.startFrame, detection.endFrame,
                              detection.startFrame * frameDuration, detection.endFrame * frameDuration});
        }
    }
    return result;
}

// Scores one keyword within [searchStartFrame, searchEndFrame), clamped to the matrix, and reports
// frames of the whole matrix rather than of the range.
CtcKeywordSpotter::ConstrainedScore CtcKeywordSpotter::ctcWordSpotConstrained(const CtcLogProbs& logProbs,
                                                                              const std::vector<int>& keywordTokens,
                                                                              int searchStartFrame,
                                                                              int searchEndFrame) const {
    const int start = std::max(0, searchStartFrame);
    const int end = std::min(searchEndFrame, static_cast<int>(logProbs.size()));
    const int n = static_cast<int>(keywordTokens.size());
    // An empty keyword, an empty range, or a range with fewer frames than tokens cannot be
    // matched; the returned span is then empty at `start`.
    if (keywordTokens.empty() || start >= end || end - start < n) return {noScore, start, start};
    const CtcLogProbs window(logProbs.begin() + start, logProbs.begin() + end);
    const auto tables = CtcDPAlgorithm::fillDPTable(window, keywordTokens, blankId_);
    float best = -std::numeric_limits<float>::max();
    std::size_t bestRow = 0;
    // Column n holds scores for the complete keyword, and rows below n are passed over because
    // they cover fewer frames than there are tokens. The strict comparison keeps the earliest row
    // on a tie.
    for (std::size_t r = static_cast<std::size_t>(n); r < tables.dp.size(); ++r) {
        if (tables.dp[r][static_cast<std::size_t>(n)] > best) {
            best = tables.dp[r][static_cast<std::size_t>(n)];
            bestRow = r;
        }
    }
    // Averaging over the tokens that are not wildcards makes keywords of different lengths
    // comparable: a total of -6 over 3 such tokens scores -2. A keyword made only of wildcards
    // keeps its total, which avoids dividing by 0.
    const int count = CtcDPAlgorithm::nonWildcardCount(keywordTokens);
    const float score = count >= 1 ? best / static_cast<float>(count) : best;
    // The tables count frames from the start of the copied range, so `start` is added back: frame
    // 5 of a range that begins at 40 is frame 45.
    return {score, start + tables.backtrack[bestRow][static_cast<std::size_t>(n)],
            start + tables.lastMatch[bestRow][static_cast<std::size_t>(n)]};
}

}  // namespace DuzudAdeve
