/*
 * Runs phoneme ids through the model stages in a fixed order, from albert to tail, each stage
 * reading arrays made from the request or returned by earlier stages. For each stage synthesize()
 * fetches the model with modelFor() and runs it through predict(), which also records its time;
 * rebuild16() and rebuild32() then turn outputs into the float type the next stage takes. The
 * durations from postAlbert become whole frame counts in predictedDurations() and settle the
 * acoustic length before the later stages run. Arrays, models in use and timings are locals of
 * synthesize(), so nothing is carried from one call to the next.
 */
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneSynthesizer.h"

#include <chrono>
#include <cmath>
#include <numeric>

#include "DuzudAdeve/TTS/Kokoro/KokoroAneConstants.h"
#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneArrays.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve::KokoroAneSynthesizer {

using platform::DictionaryFeatureProvider;
using platform::FeatureMap;
using platform::MultiArray;

namespace {

void checkCancellation(const std::stop_token& stop) {
    if (stop.stop_requested()) throw platform::CancellationError();
}

std::string stageName(KokoroAneStage stage) {
    return std::string(KokoroAneStages::rawValue(stage));
}

// One stage's prediction, timed on the steady clock; building the inputs is the caller's and not timed.
DictionaryFeatureProvider predict(KokoroAneStage stage, const platform::NeuralModel& model, FeatureMap inputs,
                                  KokoroAneStageTimings& timings, const StageObserver& observer) {
    // The observer has to run before the next line, which moves the map into the provider;
    // afterwards there would be no dependable inputs left to show.
    if (observer) observer(stage, inputs);
    const DictionaryFeatureProvider provider(std::move(inputs));
    const auto start = std::chrono::steady_clock::now();
    try {
        // inputs: int32, float16 and float32 [1, ...] as each call site below names them -> outputs: float16
        // and float32 [1, ...] read by name at the call site.
        auto output = model.prediction(provider);
        // Reached only when the prediction returns, so a stage that throws records no time.
        timings[stage] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return output;
    } catch (const platform::CancellationError&) {
        // A stop noticed during a prediction must reach the caller as a cancellation, not as a
        // failed stage.
        throw;
    } catch (const KokoroAneError&) {
        // Kept away from the handler below, which would wrap it as predictionFailed and hide the
        // kind that callers such as KokoroDoor::refusesLength() test.
        throw;
    } catch (const std::exception& error) {
        throw KokoroAneError::predictionFailed(stageName(stage), error.what());
    }
}

// Finds one output by name. The returned reference points into the provider's own map, so the
// provider must outlive it; synthesize() therefore keeps each stage's output in a named local. An
// absent name is reported as unexpectedOutputShape with "nil" as what was got.
const MultiArray& outputArray(const DictionaryFeatureProvider& output, std::string_view key, KokoroAneStage stage) {
    const auto found = output.features().find(key);
    if (found == output.features().end()) {
        throw KokoroAneError::unexpectedOutputShape(stageName(stage), "MLMultiArray for '" + std::string(key) + "'",
                                                    "nil");
    }
    return found->second;
}

// Makes a float16 array with the output's own shape, so no stage's dimensions are written down
// here and a model may return another length for each input.
MultiArray rebuild16(const DictionaryFeatureProvider& output, std::string_view key, KokoroAneStage stage) {
    const auto& array = outputArray(output, key, stage);
    return KokoroAneArrays::float16Array(array.shape(), array);
}

MultiArray rebuild32(const DictionaryFeatureProvider& output, std::string_view key, KokoroAneStage stage) {
    const auto& array = outputArray(output, key, stage);
    return KokoroAneArrays::float32Array(array.shape(), array);
}

// An empty source and a source that returns null end in the same modelNotLoaded error. Testing the
// source first matters because calling an empty std::function throws std::bad_function_call
// instead.
std::shared_ptr<const platform::NeuralModel> modelFor(const ModelSource& models, KokoroAneStage stage) {
    auto model = models ? models(stage) : nullptr;
    if (!model) throw KokoroAneError::modelNotLoaded(std::string(KokoroAneStages::bundleName(stage)));
    return model;
}

}  // namespace

// Checks the whole span before converting anything, since casting NaN or infinity to an integer is
// undefined. The limits are applied while the value is still a double, so a huge prediction cannot
// overflow the cast. For example 0.2 rounds to 0 and is raised to 1, while 2.5 becomes 3. Every
// symbol thus gets at least one frame, and an empty span gives an empty result.
std::vector<std::int32_t> predictedDurations(std::span<const float> values) {
    for (float value : values) {
        if (!std::isfinite(value)) throw KokoroAneError::nonFiniteModelOutput("postAlbert", "duration");
    }
    std::vector<std::int32_t> durations;
    durations.reserve(values.size());
    for (float value : values) {
        const double rounded = std::round(static_cast<double>(value));
        const double held = rounded <= 1 ? 1 : (rounded > KokoroAneConstants::maxAcousticFrames
                                                    ? KokoroAneConstants::maxAcousticFrames
                                                    : rounded);
        durations.push_back(static_cast<std::int32_t>(held));
    }
    return durations;
}

// Both style halves are measured before any array is built, because the fixed {1, 128} shapes
// below rely on that length. Each model is fetched just before its stage, so a missing late model
// surfaces only after the earlier stages have run. The shared pointers stay in locals, which keeps
// every fetched model alive until the call ends.
KokoroAneSynthesisResult synthesize(std::span<const std::int32_t> inputIds, std::span<const float> styleS,
                                    std::span<const float> styleTimbre, float speed, const ModelSource& models,
                                    std::stop_token stop, const StageObserver& observer) {
    if (styleS.size() != 128) {
        throw KokoroAneError::invalidVoicePack("style_s must be length 128, got " + std::to_string(styleS.size()));
    }
    if (styleTimbre.size() != 128) {
        throw KokoroAneError::invalidVoicePack("style_timbre must be length 128, got " +
                                               std::to_string(styleTimbre.size()));
    }
    checkCancellation(stop);

    const std::int64_t T = static_cast<std::int64_t>(inputIds.size());
    const auto ids = KokoroAneArrays::int32Array({1, T}, inputIds);
    // The ids go in unpadded, so every position is real and the mask is all ones.
    const std::vector<std::int32_t> ones(inputIds.size(), 1);
    const auto mask = KokoroAneArrays::int32Array({1, T}, ones);
    const auto style16 = KokoroAneArrays::float16Array({1, 128}, styleS);
    // The timbre half is needed in two types: noise takes it as float32, vocoder as float16.
    const auto timbre32 = KokoroAneArrays::float32Array({1, 128}, styleTimbre);
    const auto timbre16 = KokoroAneArrays::float16Array({1, 128}, styleTimbre);
    const float speedValue[] = {speed};
    const auto speed16 = KokoroAneArrays::float16Array({1}, speedValue);

    KokoroAneStageTimings timings;

    // input_ids: int32 [1, T]; attention_mask: int32 [1, T] all ones -> bert_dur: float16 [1, T, H].
    auto albert = modelFor(models, KokoroAneStage::albert);
    const auto albertOut =
        predict(KokoroAneStage::albert, *albert, {{"input_ids", ids}, {"attention_mask", mask}}, timings, observer);
    const auto bertDur = rebuild16(albertOut, "bert_dur", KokoroAneStage::albert);
    checkCancellation(stop);

    // bert_dur: float16 [1, T, H]; input_ids, attention_mask: int32 [1, T]; style_s: float16 [1, 128];
    // speed: float16 [1] -> duration: float [1, N] (read as floats); d, t_en: float16 (kept as returned).
    auto postAlbert = modelFor(models, KokoroAneStage::postAlbert);
    const auto postOut = predict(KokoroAneStage::postAlbert, *postAlbert,
                                 {{"bert_dur", bertDur},
                                  {"input_ids", ids},
                                  {"style_s", style16},
                                  {"speed", speed16},
                                  {"attention_mask", mask}},
                                 timings, observer);
    const auto durations =
        predictedDurations(KokoroAneArrays::readFloats(outputArray(postOut, "duration", KokoroAneStage::postAlbert)));
    // The 0LL start makes the sum run in 64 bits. Durations of 3, 5 and 2 give 10 frames.
    const long long frames = std::accumulate(durations.begin(), durations.end(), 0LL);
    // Holding each duration under the cap does not bound their sum: two symbols of 1500 frames are
    // each allowed but total 3000, which is refused here before the remaining stages spend any
    // time. The check also keeps the later cast of frames to int in range.
    if (frames > KokoroAneConstants::maxAcousticFrames) {
        throw KokoroAneError::acousticFramesExceedCap(frames, KokoroAneConstants::maxAcousticFrames);
    }
    // Alignment gets the rounded and held durations, not the model's raw floats, so the frames it
    // is asked for add up to the total checked above.
    const auto predDur = KokoroAneArrays::int32Array({1, static_cast<std::int64_t>(durations.size())}, durations);
    const auto d = rebuild16(postOut, "d", KokoroAneStage::postAlbert);
    const auto tEn = rebuild16(postOut, "t_en", KokoroAneStage::postAlbert);
    checkCancellation(stop);

    // pred_dur: int32 [1, N]; d, t_en: float16 as postAlbert returned them -> en, asr: float16 [1, C, F].
    auto alignment = modelFor(models, KokoroAneStage::alignment);
    const auto alignOut = predict(KokoroAneStage::alignment, *alignment,
                                  {{"pred_dur", predDur}, {"d", d}, {"t_en", tEn}}, timings, observer);
    const auto en = rebuild16(alignOut, "en", KokoroAneStage::alignment);
    const auto asr = rebuild16(alignOut, "asr", KokoroAneStage::alignment);
    checkCancellation(stop);

    // en: float16 [1, C, F]; style_s: float16 [1, 128] -> F0, N: float [1, 2F] (shapes as returned).
    auto prosody = modelFor(models, KokoroAneStage::prosody);
    const auto prosodyOut =
        predict(KokoroAneStage::prosody, *prosody, {{"en", en}, {"style_s", style16}}, timings, observer);
    // References into prosodyOut, used again after the noise stage; prosodyOut must stay in scope
    // until both float16 curves are built.
    const auto& f0 = outputArray(prosodyOut, "F0", KokoroAneStage::prosody);
    const auto& n = outputArray(prosodyOut, "N", KokoroAneStage::prosody);
    const auto f0Shape = f0.shape();
    const auto nShape = n.shape();
    checkCancellation(stop);
    const auto f0Curve32 = KokoroAneArrays::float32Array(f0Shape, f0);

    // F0_curve: float32 [1, 2F]; style_timbre: float32 [1, 128] -> x_source_0, x_source_1: float16 [1, S, L].
    auto noise = modelFor(models, KokoroAneStage::noise);
    const auto noiseOut = predict(KokoroAneStage::noise, *noise,
                                  {{"F0_curve", f0Curve32}, {"style_timbre", timbre32}}, timings, observer);
    checkCancellation(stop);
    // Built from the prosody output itself, not from the float32 copy that noise received, so the
    // vocoder's curve goes through one conversion only.
    const auto f0Curve16 = KokoroAneArrays::float16Array(f0Shape, f0);
    const auto nPred16 = KokoroAneArrays::float16Array(nShape, n);
    const auto xSource0 = rebuild16(noiseOut, "x_source_0", KokoroAneStage::noise);
    const auto xSource1 = rebuild16(noiseOut, "x_source_1", KokoroAneStage::noise);

    // asr: float16 [1, C, F]; F0_curve, N_pred: float16 [1, 2F]; x_source_0, x_source_1: float16 as noise
    // returned them; style_timbre: float16 [1, 128] -> x_pre: float [1, K, L] (kept as float32).
    auto vocoder = modelFor(models, KokoroAneStage::vocoder);
    const auto vocoderOut = predict(KokoroAneStage::vocoder, *vocoder,
                                    {{"asr", asr},
                                     {"F0_curve", f0Curve16},
                                     {"N_pred", nPred16},
                                     {"x_source_0", xSource0},
                                     {"x_source_1", xSource1},
                                     {"style_timbre", timbre16}},
                                    timings, observer);
    checkCancellation(stop);
    const auto xPre = rebuild32(vocoderOut, "x_pre", KokoroAneStage::vocoder);

    // x_pre: float32 [1, K, L] -> audio: float [1, samples] (read as floats).
    auto tail = modelFor(models, KokoroAneStage::tail);
    const auto tailOut = predict(KokoroAneStage::tail, *tail, {{"x_pre", xPre}}, timings, observer);
    // No cancellation check follows the tail stage: a stop that arrives once it has returned does
    // not discard the finished audio.
    auto samples = KokoroAneArrays::readFloats(outputArray(tailOut, "audio", KokoroAneStage::tail));

    KokoroAneSynthesisResult result;
    result.samples = std::move(samples);
    result.sampleRate = KokoroAneConstants::sampleRate;
    // T counts every id passed in, boundary ids included when the caller supplies them.
    result.encoderTokens = static_cast<int>(T);
    result.acousticFrames = static_cast<int>(frames);
    result.inputIds.assign(inputIds.begin(), inputIds.end());
    result.predictedDurations = durations;
    result.timings = timings;
    return result;
}

}  // namespace DuzudAdeve::KokoroAneSynthesizer
