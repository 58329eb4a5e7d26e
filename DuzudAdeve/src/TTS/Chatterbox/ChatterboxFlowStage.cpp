/*
 * Turns generated speech tokens into audio with two model calls. runFlow lays the voice's prompt
 * and the speech tokens into arrays of a fixed bucket size and returns a mel covering both;
 * runVocoder drops the prompt's frames, renders the rest and fades the start in. Both draw from
 * the generator the caller passes, so the order of draws, flow before vocoder, is part of what a
 * seed reproduces. The small helpers check output sizes and table rows before raw pointers are
 * read.
 */
#include "DuzudAdeve/src/TTS/Chatterbox/ChatterboxFlowStage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/src/TTS/Chatterbox/ChatterboxMLSupport.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxSampler.h"

namespace DuzudAdeve::ChatterboxFlowStage {

using platform::ArrayDataType;
using platform::DictionaryFeatureProvider;
using platform::MultiArray;

namespace {

constexpr int kMelChannels = 80;
constexpr int kEmbeddingValues = 192;
constexpr int kHarmonics = 9;
// At 24 kHz a frame lasts 20 ms. A speech token covers two frames, so it stands for 960 samples,
// or 40 ms.
constexpr int kSamplesPerFrame = 480;

}  // namespace

std::string timingLine(const ChatterboxSynthesisResult& result) {
    char line[256];
    // With no decode steps the divisor becomes 1, avoiding a division by zero. 48000 samples print
    // as 2.00s.
    std::snprintf(line, sizeof line,
                  "Synthesized %.2fs (%d tokens): prefill %lldms, decode %.1fms/token, flow %lldms, vocoder %lldms",
                  static_cast<double>(result.samples.size()) / 24000.0, result.tokenCount,
                  static_cast<long long>(result.prefillSeconds * 1000),
                  result.decodeSeconds * 1000 / std::max(result.decodeSteps, 1),
                  static_cast<long long>(result.flowSeconds * 1000), static_cast<long long>(result.vocoderSeconds * 1000));
    return line;
}

// The returned reference is `values` itself, so it lasts as long as the caller's buffer. `needed`
// is a minimum, and a longer output is accepted.
const std::vector<float>& outputValues(const MultiArray& array, const std::string& what, std::int64_t needed,
                                       std::vector<float>& values) {
    ChatterboxMLSupport::floatBuffer(array, values);
    if (static_cast<std::int64_t>(values.size()) < needed) {
        throw ChatterboxError::processingFailed(what + " holds " + std::to_string(values.size()) + " values, " +
                                                std::to_string(needed) + " needed");
    }
    return values;
}

const float* tableRow(const ChatterboxTable& table, std::int64_t row, int width, const char* name) {
    // The result is a bare pointer without a length, so the width is checked along with the row
    // before the caller reads `width` values from it.
    if (row < 0 || row >= table.rows || table.cols != width) {
        throw ChatterboxError::processingFailed(std::string(name) + " has no row " + std::to_string(row) + " of " +
                                                std::to_string(width) + " values");
    }
    return table.row(row);
}

// The pointer leads into `result` and must not outlive it; null means the model gave no output of
// that name.
const MultiArray* findOutput(const DictionaryFeatureProvider& result, const char* name) {
    auto it = result.features().find(name);
    return it == result.features().end() ? nullptr : &it->second;
}

MultiArray runFlow(const platform::NeuralModel& flow, const ChatterboxTables::Voice& voice,
                   const std::vector<int>& speechTokens, Buckets buckets, SplitMix64& rng) {
    const auto promptCount = static_cast<std::int64_t>(voice.promptTokens.size());
    const auto total = promptCount + static_cast<std::int64_t>(speechTokens.size());

    MultiArray tokens({1, buckets.tokens}, ArrayDataType::int32);
    std::int32_t* t = tokens.dataPointer<std::int32_t>();
    // The prompt has first claim on the bucket and speech takes what remains. With a bucket of
    // 500, 150 prompt tokens leave room for 350.
    const auto promptKept = std::min<std::int64_t>(promptCount, buckets.tokens);
    std::copy_n(voice.promptTokens.begin(), promptKept, t);
    std::copy_n(speechTokens.begin(), std::min<std::int64_t>(static_cast<std::int64_t>(speechTokens.size()), buckets.tokens - promptKept),
                t + promptKept);

    MultiArray promptFeat({1, buckets.melFrames, kMelChannels}, ArrayDataType::float32);
    // Counted in single values, not frames; the smaller size keeps the copy inside both the
    // voice's data and the array.
    const std::size_t featValues = std::min<std::size_t>(voice.promptFeat.values.size(),
                                                         static_cast<std::size_t>(buckets.melFrames) * kMelChannels);
    std::copy_n(voice.promptFeat.values.begin(), featValues, promptFeat.dataPointer<float>());

    MultiArray embedding({1, kEmbeddingValues}, ArrayDataType::float32);
    std::copy_n(voice.embedding.begin(), std::min<std::size_t>(voice.embedding.size(), kEmbeddingValues),
                embedding.dataPointer<float>());

    MultiArray z({1, kMelChannels, buckets.melFrames}, ArrayDataType::float32);
    // Two mel frames per token: 150 prompt and 200 speech tokens give 700 noisy frames out of
    // 1000. Frames past that draw nothing from the generator.
    const std::int64_t noisyFrames = std::min<std::int64_t>(2 * total, buckets.melFrames);
    for (int c = 0; c < kMelChannels; ++c) {
        // Each channel is a run of M values, so channel c starts at c x M. Filling channel by
        // channel also fixes the order of draws; swapping the loops would give other noise for the
        // same seed.
        ChatterboxSampler::fillGaussian(z.dataPointer<float>() + static_cast<std::ptrdiff_t>(c) * buckets.melFrames,
                                        static_cast<std::size_t>(noisyFrames), rng);
    }

    // flow: tokens int32 [1, B], token_len int32 [1], prompt_len int32 [1], prompt_feat float32
    //   [1, M, 80], embedding float32 [1, 192], z float32 [1, 80, M] -> mel (80 x M); B and M are the
    //   buckets (500 and 1000, or 1000 and 2000)
    const DictionaryFeatureProvider flowed = flow.prediction(DictionaryFeatureProvider({
        {"tokens", tokens},
        {"token_len", MultiArray::of<std::int32_t>({1}, {static_cast<std::int32_t>(total)})},
        {"prompt_len", MultiArray::of<std::int32_t>({1}, {static_cast<std::int32_t>(promptCount)})},
        {"prompt_feat", promptFeat},
        {"embedding", embedding},
        {"z", z},
    }));
    const MultiArray* mel = findOutput(flowed, "mel");
    if (!mel) throw ChatterboxError::processingFailed("flow output missing");
    // Returned by value, as `mel` points into `flowed`, which ends with this function.
    return *mel;
}

// `melFrames` counts the speech frames alone, without the prompt's.
std::vector<float> runVocoder(const platform::NeuralModel& vocoder, const MultiArray& flowMel, int promptTokens,
                              int melFrames, Buckets buckets, SplitMix64& rng) {
    std::vector<float> flowValues;
    outputValues(flowMel, "flow output 'mel'", static_cast<std::int64_t>(kMelChannels) * buckets.melFrames, flowValues);
    // The flow's mel begins with the prompt, two frames per token. 150 prompt tokens take 300
    // frames, leaving at most 700 for speech in a bucket of 1000; the clamps keep the copy below
    // within each channel.
    const int promptFrames = std::clamp(2 * promptTokens, 0, buckets.melFrames);
    const int frames = std::clamp(std::min(melFrames, buckets.melFrames - promptFrames), 0, buckets.melFrames);

    MultiArray mel({1, kMelChannels, buckets.melFrames}, ArrayDataType::float32);
    float* m = mel.dataPointer<float>();
    for (int c = 0; c < kMelChannels; ++c) {
        // Reading starts after the prompt, but writing starts at frame 0, so the speech moves to
        // the front of each channel.
        const float* from = flowValues.data() + static_cast<std::size_t>(c) * buckets.melFrames + promptFrames;
        std::copy(from, from + frames, m + static_cast<std::size_t>(c) * buckets.melFrames);
    }
    MultiArray phases({1, kHarmonics, 1}, ArrayDataType::float32);
    // Harmonic 0 takes no draw. The other eight phases are drawn before the noise, an order that
    // has to stay for a seed to give the same values.
    for (int h = 1; h < kHarmonics; ++h) phases.dataPointer<float>()[h] = ChatterboxSampler::phase(rng);
    // Noise covers the whole bucket however short the speech is: for 1000 frames that is 9 x
    // 480000 values.
    const std::int64_t noiseLength = static_cast<std::int64_t>(buckets.melFrames) * kSamplesPerFrame;
    MultiArray noise({1, kHarmonics, noiseLength}, ArrayDataType::float32);
    ChatterboxSampler::fillGaussian(noise.dataPointer<float>(), static_cast<std::size_t>(noise.count()), rng);

    // vocoder: mel float32 [1, 80, M], phase_vec float32 [1, 9, 1], noise float32 [1, 9, M x 480]
    //   -> audio (samples at 24 kHz, 480 per mel frame)
    const DictionaryFeatureProvider vocoded =
        vocoder.prediction(DictionaryFeatureProvider({{"mel", mel}, {"phase_vec", phases}, {"noise", noise}}));
    const MultiArray* audio = findOutput(vocoded, "audio");
    if (!audio) throw ChatterboxError::processingFailed("vocoder output missing");
    std::vector<float> samples = ChatterboxMLSupport::floatBuffer(*audio);
    // Cuts off the audio rendered for the unused end of the bucket: 400 frames keep 192000
    // samples, or 8 s. A shorter output is left at its own length.
    const auto wanted = static_cast<std::size_t>(std::max(melFrames, 0)) * kSamplesPerFrame;
    if (samples.size() > wanted) samples.resize(wanted);

    const std::size_t fade = kSamplesPerFrame;
    // The first 480 samples are silenced and the next 480 ramp up, without changing the length.
    // Both steps are bounded by the sample count, so very short or empty audio is handled too.
    std::fill_n(samples.begin(), std::min(fade, samples.size()), 0.0f);
    const float c = ChatterboxSampler::phaseBound;
    for (std::size_t i = 0; i < fade && fade + i < samples.size(); ++i) {
        // The angle runs from c at i = 0 down to 0 at i = 479, where the gain reaches 1 and meets
        // the untouched samples without a step.
        samples[fade + i] *= (std::cos(static_cast<float>(i) * c / -479.0f + c) + 1.0f) * 0.5f;
    }
    return samples;
}

}  // namespace DuzudAdeve::ChatterboxFlowStage
