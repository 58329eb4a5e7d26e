/*
 * Turns a voice prompt and two token lists into speech by running three models in turn. Inputs are
 * checked and sized first, so a request that cannot fit fails before the first prediction. Token
 * embeddings are then spread over frames, noise is refined step by step into mel frames beside the
 * prompt's own, and only the generated part goes to the vocoder. Working arrays belong to the
 * call, while the models come from the shared store, which must have been loaded beforehand. The
 * small helpers turn failures into LuxTtsError and let cancellation through.
 */
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsSynthesizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DuzudAdeve/Shared/NumberText.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsConstants.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsError.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsSolver.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsMelExtractor.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsNoise.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

namespace {

using platform::ArrayDataType;
using platform::MultiArray;
namespace C = LuxTtsConstants;

constexpr float luxLogMelSilence = -16.118095f;  // ln(1e-7) in 32 bits

// The element-type codes the layout text prints, as the neural runtime this engine came from numbers them.
long long luxElementTypeCode(ArrayDataType type) {
    switch (type) {
        case ArrayDataType::float16: return 65552;
        case ArrayDataType::float32: return 65568;
        case ArrayDataType::float64: return 65600;
        case ArrayDataType::int32: return 131104;
        case ArrayDataType::int64: return 131136;
    }
    return 0;
}

std::string luxBracketed(const std::vector<std::int64_t>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + std::to_string(values[i]);
    return text + "]";
}

// The zero fill matters: later loops write only the frames in use and count on the rest being
// zero. An allocation failure is reported as an inference error of the stage "allocation".
MultiArray luxArray(MultiArray::Shape shape, ArrayDataType type) {
    try {
        MultiArray array(std::move(shape), type);
        array.fill(0);
        return array;
    } catch (const std::exception& error) {
        throw LuxTtsError::inferenceFailed("allocation", error.what());
    }
}

platform::DictionaryFeatureProvider luxPredict(const std::string& stage, const platform::NeuralModel& model,
                                            platform::FeatureMap inputs) {
    try {
        // Each caller states its stage's contract, e.g. tokens: int32 [1, 256] -> token_embeds: float32 [1, 256, 100].
        return model.prediction(platform::DictionaryFeatureProvider(std::move(inputs)));
    } catch (const platform::CancellationError&) {
        // Passed on unchanged, so that a cancelled prediction is not reported as a failed one.
        throw;
    } catch (const std::exception& error) {
        throw LuxTtsError::inferenceFailed(stage, error.what());
    }
}

MultiArray luxOutput(const platform::DictionaryFeatureProvider& result, const char* name, const std::string& stage,
                  const char* missing) {
    auto value = result.featureValue(name);
    if (!value) throw LuxTtsError::inferenceFailed(stage, missing);
    return *value;
}

// Called just before each prediction, so a stop requested between two models or two decoder steps
// takes effect without starting the next one.
void luxCheckStop(std::stop_token stop) {
    if (stop.stop_requested()) throw platform::CancellationError();
}

}  // namespace

LuxTtsSynthesizer::LuxTtsSynthesizer(AppLogger logger, std::shared_ptr<LuxTtsModelStore> store)
    : logger_(std::move(logger)), store_(std::move(store)) {}

// Strides count elements, not bytes, and rows may be padded in the source but are packed in the
// destination. With a row stride of 112 and a rowLength of 100, row 2 is read from offset 224 and
// written to offset 200. Dimensions before the last two are read at index 0.
void LuxTtsSynthesizer::copyRows(const MultiArray& from, float* into, std::int64_t rowCount, std::int64_t rowLength,
                                 const std::string& stage) {
    const auto& shape = from.shape();
    const auto& strides = from.strides();
    const auto rank = shape.size();
    // The last stride must be 1 because each row is copied as one block of memory; the row stride
    // is free, since the loop applies it.
    if (from.dataType() != ArrayDataType::float32 || rank < 2 || strides[rank - 1] != 1 ||
        shape[rank - 1] < rowLength || shape[rank - 2] < rowCount) {
        throw LuxTtsError::inferenceFailed(
            stage, "unexpected output layout: shape " + luxBracketed(shape) + " strides " + luxBracketed(strides) + " " +
                       "dtype " + std::to_string(luxElementTypeCode(from.dataType())) + " for " +
                       std::to_string(rowCount) + "\u00D7" + std::to_string(rowLength) + " read");
    }
    const auto* source = static_cast<const float*>(from.data());
    for (std::int64_t r = 0; r < rowCount; ++r) {
        std::memcpy(into + r * rowLength, source + r * strides[rank - 2], static_cast<std::size_t>(rowLength) * 4);
    }
}

// The prompt is taken by value because it is trimmed and scaled in place below.
LuxTtsSynthesisResult LuxTtsSynthesizer::synthesize(const std::vector<std::int64_t>& promptTokenIds,
                                                    const std::vector<std::int64_t>& textTokenIds,
                                                    std::vector<float> prompt, float speed, std::uint64_t seed,
                                                    std::stop_token stop) const {
    // 1. What cannot make speech at all.
    if (promptTokenIds.empty()) throw LuxTtsError::tokenizerFailed("prompt produced no tokens");
    if (textTokenIds.empty()) throw LuxTtsError::tokenizerFailed("text produced no tokens");
    if (prompt.empty()) throw LuxTtsError::invalidPromptAudio("no samples");
    // Written as a negation so that NaN is refused as well as zero and negative speeds.
    if (!(speed > 0)) throw LuxTtsError::invalidPromptAudio("speed must be > 0 (got " + shortestText(speed) + ")");

    // 2, 3. At most 5 s, raised to the target level when quieter (the output goes back down by as much).
    const auto limit = static_cast<std::size_t>(C::maxPromptSeconds * C::melSampleRate);
    // Only the start of a longer prompt is kept; at 24 kHz, 5 s are 120000 samples, which make 469
    // mel frames.
    if (prompt.size() > limit) prompt.resize(limit);
    float sumOfSquares = 0;
    for (float sample : prompt) sumOfSquares += sample * sample;
    const float meanSquare = sumOfSquares / static_cast<float>(prompt.size());
    // Rejects silence before rms becomes a divisor, and a NaN level too.
    if (!(meanSquare > 0)) throw LuxTtsError::invalidPromptAudio("prompt audio is silent");
    const float rms = std::sqrt(meanSquare);
    const bool quiet = rms < C::targetRms;
    // With an rms of 0.05 and a target of 0.1, the prompt is doubled here and the output halved at
    // the end. A prompt at or above the target is left as it is.
    if (quiet) {
        const float gain = C::targetRms / rms;
        for (auto& sample : prompt) sample *= gain;
    }

    // 4. The prompt's features.
    const auto mel = LuxTtsMelExtractor().extract(prompt);
    const auto t = static_cast<std::int64_t>(mel.size());
    // The extractor gives no frame below 128 samples, and a zero count would leave no pace to
    // derive the duration from.
    if (t == 0) throw LuxTtsError::invalidPromptAudio("prompt too short for one mel frame");

    // 5. Prompt tokens then text tokens, one encoder position always left for the pad slot.
    std::vector<std::int64_t> tokens(promptTokenIds);
    tokens.insert(tokens.end(), textTokenIds.begin(), textTokenIds.end());
    const auto B = static_cast<std::int64_t>(tokens.size());
    if (B > C::maxTokens - 1) {
        throw LuxTtsError::inputTooLong("prompt + text tokens " + std::to_string(B) + " + pad slot > 256");
    }
    // The encoder takes 32-bit ids, so the range is checked before the narrowing cast below could
    // change a value.
    for (auto id : tokens) {
        if (id < INT32_MIN || id > INT32_MAX) {
            throw LuxTtsError::tokenizerFailed("token id " + std::to_string(id) + " out of range");
        }
    }

    // 6. Duration from the prompt's pace; a speed so small that it leaves the integers is too long.
    const auto P = static_cast<double>(promptTokenIds.size());
    const auto T = static_cast<double>(textTokenIds.size());
    const double generated = std::ceil(static_cast<double>(t) / P * T / static_cast<double>(speed));
    const int largest = C::vocoderBuckets.back();
    // Catches infinity and any value whose conversion to a 64-bit integer would overflow, and
    // leaves room for adding t afterwards. LuxTtsSolver::featuresLength has the same formula but
    // aborts on such values, whereas here the caller gets an error.
    if (!(generated < 4.0e18)) {
        throw LuxTtsError::inputTooLong("generated frames " + shortestText(generated) +
                                        " exceed the largest vocoder bucket (" + std::to_string(largest) + ")");
    }
    // For example, t = 200, P = 40, T = 60 and speed 1.25 give D = 240 and E = 440.
    const auto D = static_cast<std::int64_t>(generated);
    const auto E = t + D;
    if (E > C::maxFrames) {
        throw LuxTtsError::inputTooLong("features length " + std::to_string(E) + " > 1024 frames (shorter text or " +
                                        "shorter prompt required)");
    }
    // The last generated frame is dropped at the end, so a single frame would yield no samples.
    if (D < 2) {
        throw LuxTtsError::tokenizerFailed("estimated only " + std::to_string(D) +
                                           " generated frames \u2014 text too short");
    }
    int bucket = 0;
    // Takes the first bucket that holds D frames, which is the smallest only while the list is in
    // ascending order; reading the largest from back() relies on the same order. 240 frames go to
    // bucket 282.
    for (int candidate : C::vocoderBuckets) {
        if (candidate >= D) {
            bucket = candidate;
            break;
        }
    }
    // Still possible after the check on E: a short prompt can leave D above the largest bucket
    // while the total stays within the decoder's frames.
    if (bucket == 0) {
        throw LuxTtsError::inputTooLong("generated frames " + std::to_string(D) +
                                        " exceed the largest vocoder bucket (" + std::to_string(largest) + ")");
    }

    // 7. Token embeddings; row B is the encoder's output at the first padding position: the pad slot.
    const std::int64_t width = C::featDim;
    auto tokenArray = luxArray({1, C::maxTokens}, ArrayDataType::int32);
    auto tokenMask = luxArray({1, C::maxTokens}, ArrayDataType::float32);
    auto* ids = tokenArray.dataPointer<std::int32_t>();
    auto* tokenPadding = tokenMask.dataPointer<float>();
    for (std::int64_t i = 0; i < C::maxTokens; ++i) {
        ids[i] = i < B ? static_cast<std::int32_t>(tokens[static_cast<std::size_t>(i)]) : 0;
        // The mask is 1 on padding and 0 on real tokens, and the frame mask below follows the same
        // convention.
        tokenPadding[i] = i < B ? 0.0f : 1.0f;
    }
    // The local shared pointer keeps the encoder alive through the prediction, even if the store
    // is unloaded meanwhile.
    const auto encoder = store_->textEncoder();
    luxCheckStop(stop);
    // TextEncoder: tokens int32 [1, 256]; padding_mask float32 [1, 256] -> token_embeds float32 [1, 256, 100].
    const auto encoded = luxPredict("TextEncoder", *encoder, {{"tokens", tokenArray}, {"padding_mask", tokenMask}});
    // One row more than there are tokens, because tokensIndex hands out B for leftover frames and
    // that row has to exist.
    std::vector<float> embeddings(static_cast<std::size_t>((B + 1) * width), 0.0f);
    copyRows(luxOutput(encoded, "token_embeds", "TextEncoder", "no token_embeds"), embeddings.data(), B + 1, width,
             "TextEncoder");

    // 8, 9. Equal frames per token, the rest on the pad slot; the prompt's features as the speech condition.
    const auto index = LuxTtsSolver::tokensIndex(B, E);
    // The arrays are allocated once for all steps: t and x are rewritten before each prediction,
    // while the conditions, the guidance and the mask are filled once.
    auto tArray = luxArray({1}, ArrayDataType::float32);
    auto xArray = luxArray({1, C::maxFrames, width}, ArrayDataType::float32);
    auto textCondition = luxArray({1, C::maxFrames, width}, ArrayDataType::float32);
    auto speechCondition = luxArray({1, C::maxFrames, width}, ArrayDataType::float32);
    auto guidance = luxArray({1}, ArrayDataType::float32);
    auto frameMask = luxArray({1, C::maxFrames}, ArrayDataType::float32);
    auto* text = textCondition.dataPointer<float>();
    // With 100 tokens and 440 frames, each token's row is repeated over 4 frames, and frames 400
    // to 439 take row 100, the pad slot.
    for (std::int64_t f = 0; f < E; ++f) {
        std::memcpy(text + f * width, embeddings.data() + index[static_cast<std::size_t>(f)] * width,
                    static_cast<std::size_t>(width) * 4);
    }
    auto* speech = speechCondition.dataPointer<float>();
    // Only the prompt's t frames are written; the frames to be generated keep a zero condition.
    // The scaling by featScale is undone before the vocoder.
    for (std::int64_t f = 0; f < t; ++f) {
        for (std::int64_t c = 0; c < width; ++c) speech[f * width + c] = mel[f][c] * C::featScale;
    }
    guidance.dataPointer<float>()[0] = C::guidanceScale;
    auto* padding = frameMask.dataPointer<float>();
    for (std::int64_t f = 0; f < C::maxFrames; ++f) padding[f] = f < E ? 0.0f : 1.0f;

    // 10. Seeded noise over every frame, prompt frames too, then four anchor-Euler steps.
    const auto values = static_cast<std::size_t>(E * width);
    // Both hold only the E frames in use, so the tail of xArray stays zero through the steps.
    // Noise is drawn frame by frame from the first prompt frame on, so the values a generated
    // frame receives depend on t as well as on the seed.
    std::vector<float> x(values), v(values);
    fillLuxTtsNoise(seed, x);
    const auto times = LuxTtsSolver::timeSteps(C::numSteps, C::tShift);
    const auto decoder = store_->fmDecoder();
    for (int k = 0; k < C::numSteps; ++k) {
        luxCheckStop(stop);
        const auto tCur = static_cast<float>(times[static_cast<std::size_t>(k)]);
        const auto tNext = static_cast<float>(times[static_cast<std::size_t>(k) + 1]);
        tArray.dataPointer<float>()[0] = tCur;
        std::memcpy(xArray.dataPointer<float>(), x.data(), values * 4);
        const std::string stage = "FmDecoder step " + std::to_string(k);
        // FmDecoder: t float32 [1]; x, text_condition, speech_condition float32 [1, 1024, 100];
        // guidance_scale float32 [1]; padding_mask float32 [1, 1024] -> v float32 [1, 1024, 100].
        const auto velocity = luxPredict(stage, *decoder,
                                      {{"t", tArray},
                                       {"x", xArray},
                                       {"text_condition", textCondition},
                                       {"speech_condition", speechCondition},
                                       {"guidance_scale", guidance},
                                       {"padding_mask", frameMask}});
        // Copied through copyRows because the output may have padded rows, while x and v are
        // packed at width values a frame.
        copyRows(luxOutput(velocity, "v", stage, "no v output"), v.data(), E, width, stage);
        const bool last = k == C::numSteps - 1;
        for (std::size_t i = 0; i < values; ++i) {
            // The same update as LuxTtsSolver::anchorEulerUpdate, done in place and in 32-bit
            // floats. Both reads of x[i] come before the write, so no second buffer is needed. The
            // last step takes the end estimate directly.
            const float x1 = x[i] + (1 - tCur) * v[i];
            x[i] = last ? x1 : (1 - tNext) * (x[i] - tCur * v[i]) + tNext * x1;
        }
    }

    // 11. The generated frames, back from the decoder's scale, bands by frames; log-mel silence after them.
    auto melArray = luxArray({1, width, bucket}, ArrayDataType::float32);
    auto* melValues = melArray.dataPointer<float>();
    // Transposes from frames by bands to bands by frames and skips the prompt's t frames. With t =
    // 200, a width of 100 and bucket 282, band 3 of generated frame 10 moves from x[21003] to
    // melValues[856].
    for (std::int64_t c = 0; c < width; ++c) {
        for (std::int64_t j = 0; j < bucket; ++j) {
            // Frames past D need the silence value, because 0 in a natural-log mel means an energy
            // of 1, not quiet.
            melValues[c * bucket + j] = j < D ? x[static_cast<std::size_t>((t + j) * width + c)] / C::featScale
                                              : luxLogMelSilence;
        }
    }
    // May open the model on the bucket's first use, which is why the stop is checked after this
    // call and not before it.
    const auto vocoder = store_->vocoder(bucket);
    luxCheckStop(stop);
    const std::string vocoderStage = "Vocoder" + std::to_string(bucket);
    // Vocoder282, Vocoder555: mel float32 [1, 100, bucket] -> audio float32 [1, bucket * 512].
    const auto voiced = luxPredict(vocoderStage, *vocoder, {{"mel", melArray}});
    const auto audio = luxOutput(voiced, "audio", vocoderStage, "no audio output");

    // 12. The last generated frame is not voiced.
    const auto length = audio.shape().empty() ? audio.count() : audio.shape().back();
    // For D = 240 and a hop of 512 this is 239 * 512 = 122368 samples, about 2.55 s at 48 kHz. The
    // minimum keeps the read within what the vocoder returned.
    const auto n = std::min<std::int64_t>(length, (D - 1) * C::hop48k);
    std::vector<float> samples(static_cast<std::size_t>(n));
    // The audio is read as a single row, so it passes the same layout check as the other outputs.
    copyRows(audio, samples.data(), 1, n, vocoderStage);
    for (auto& sample : samples) {
        // Clamped before the level is brought back, so the limit applies at the raised level; for
        // a quiet prompt the result stays within rms / targetRms.
        sample = std::clamp(sample, -1.0f, 1.0f);
        if (quiet) sample *= rms / C::targetRms;
    }

    logger_.info("LuxTTS synth: prompt " + std::to_string(t) + " frames, generated " + std::to_string(D) +
                 " frames (bucket " + std::to_string(bucket) + "), " + std::to_string(n) + " samples @48kHz");
    // The narrowing casts cannot overflow, as t and D are both at most E, which was checked
    // against maxFrames.
    return {std::move(samples), C::outputSampleRate, static_cast<int>(t), static_cast<int>(D), static_cast<int>(E),
            bucket};
}

}  // namespace DuzudAdeve
