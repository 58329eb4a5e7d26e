/*
 * Turns token ids and a reference log-mel into a waveform by chaining the store's models. The text
 * encoder and BERT read the tokens, and the reference encoder reads the mel. The sampler then
 * predicts a style that is blended with the reference's; one resulting vector steers durations and
 * pitch, the other the two decoders. The durations stretch per-token features into frames, and the
 * later stages are sized by that frame count. Stages with several outputs are read in name order,
 * which the role checks compare with the declared shapes. The store must have loaded its default
 * models first.
 */
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2Synthesizer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2Constants.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2GlueOps.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2MultiArray.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2NoiseSource.h"
#include "DuzudAdeve/TTS/StyleTTS2Error.h"
#include "DuzudAdeve/src/TTS/StyleTTS2/StyleTTS2ModelStore.h"
#include "DuzudAdeve/src/TTS/StyleTTS2/StyleTTS2OutputRoles.h"

namespace DuzudAdeve {

namespace {

namespace Arrays = StyleTTS2MultiArray;
namespace Glue = StyleTTS2GlueOps;
using platform::FeatureMap;
using platform::MultiArray;

// Makes the text for shape errors: {1, 512, 57} becomes "[1, 512, 57]" and an empty shape "[]".
std::string styleShapeListText(const std::vector<std::int64_t>& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

// The model's outputs in ascending name order: a stage with several outputs reads them in this order.
std::vector<MultiArray> orderedOutputs(const platform::NeuralModel& model, const FeatureMap& outputs,
                                       const std::string& stage, std::size_t expected) {
    // Names come from the model's declaration; only a model that declares none is read by the
    // names it returned. Sorting fixes the role of each position, so callers can index the result.
    std::vector<std::string> names;
    for (const auto& output : model.description().outputs) names.push_back(output.name);
    if (names.empty()) {
        for (const auto& [name, value] : outputs) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    // The count is tested before the lookup, so a model with an extra or absent output fails with
    // the stage's name instead of shifting the roles.
    if (names.size() != expected) {
        throw StyleTTS2Error::inferenceFailed(stage, expected == 1 ? "no output value"
                                                                   : "expected " + std::to_string(expected) +
                                                                         " outputs, got " + std::to_string(names.size()));
    }
    std::vector<MultiArray> arrays;
    for (const auto& name : names) {
        auto found = outputs.find(name);
        if (found == outputs.end()) {
            throw StyleTTS2Error::inferenceFailed(stage, expected == 1 ? "no output value" : "missing output value(s)");
        }
        arrays.push_back(found->second);
    }
    return arrays;
}

// Gives a runtime failure the stage's name. A StyleTTS2Error passes through unchanged, which keeps
// its own kind and message.
FeatureMap predict(const std::string& stage, const platform::NeuralModel& model, const FeatureMap& inputs) {
    try {
        // inputs: the stage's int32 and float32 [1, ...] tensors named at each call site -> outputs: float32
        // (or float16) [1, ...] read in ascending name order there.
        return model.prediction(platform::DictionaryFeatureProvider(inputs)).features();
    } catch (const StyleTTS2Error&) {
        throw;
    } catch (const std::exception& error) {
        throw StyleTTS2Error::inferenceFailed(stage, error.what());
    }
}

// The declared outputs in the order a stage reads them.
std::vector<const platform::TensorDescription*> declaredInReadingOrder(const platform::NeuralModel& model) {
    // Sorts by name just as orderedOutputs() does; the two must agree, or the checks would approve
    // an order that the stages do not read. The pointers lead into the model's description, so use
    // them only while the model lives.
    std::vector<const platform::TensorDescription*> outputs;
    for (const auto& output : model.description().outputs) outputs.push_back(&output);
    std::sort(outputs.begin(), outputs.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
    return outputs;
}

// Lists name and shape in reading order for an error, such as "a [1, 57, 768], b [1, 512, 57]".
std::string declaredText(const std::vector<const platform::TensorDescription*>& outputs) {
    std::string text;
    for (const auto* output : outputs) text += (text.empty() ? "" : ", ") + output->name + " " + styleShapeListText(output->shape);
    return text;
}

// A declared size fits a wanted one when either is chosen at run time.
bool fits(const platform::TensorDescription& output, std::size_t rank, std::size_t axis, std::int64_t wanted) {
    // An undeclared shape passes and a wrong rank fails. An axis equal to the rank, or a negative
    // wanted size, means that only the rank is tested. For rank 3, axis 1 and wanted 57, [1, 57,
    // 768] fits and [1, 512, 57] does not.
    if (output.shape.empty()) return true;
    if (output.shape.size() != rank) return false;
    return axis >= rank || output.shape[axis] < 0 || wanted < 0 || output.shape[axis] == wanted;
}

// Returns -1 for an input that is not declared or has no such axis; fits() treats that like a
// run-time size and skips the comparison.
std::int64_t declaredInput(const platform::NeuralModel& model, const std::string& name, std::size_t axis) {
    for (const auto& input : model.description().inputs) {
        if (input.name == name && axis < input.shape.size()) return input.shape[axis];
    }
    return -1;
}

}  // namespace

void checkBertOutputRoles(const platform::NeuralModel& bert, int tokens) {
    const auto outputs = declaredInReadingOrder(bert);
    if (outputs.size() != 2) return;  // the prediction's own count check names this
    const auto t = std::to_string(tokens);
    // The token length sits on axis 1 of the durations and axis 2 of d_en. With T = 57, swapped
    // outputs [1, 512, 57] and [1, 57, 768] are refused because 512 is not 57.
    if (!fits(*outputs[0], 3, 1, tokens) || !fits(*outputs[1], 3, 2, tokens)) {
        throw StyleTTS2Error::invalidTensorShape("bert", "durations [1, " + t + ", C] then d_en [1, C, " + t + "]",
                                                 declaredText(outputs));
    }
}

void checkOutputRoles(const platform::NeuralModel& bert, int tokens, const platform::NeuralModel& durationPredictor,
                      const platform::NeuralModel& f0nHarSource) {
    checkBertOutputRoles(bert, tokens);
    const auto durations = declaredInReadingOrder(durationPredictor);
    // The predictor's features become the pitch stage's "en" input after transposing, so that
    // input's channel count is what their last axis must match.
    const auto channels = declaredInput(f0nHarSource, "en", 1);
    // Logits are tested for rank alone, as no other stage declares their bin count. A set of
    // another size is let through here and rejected by orderedOutputs() at prediction.
    if (durations.size() == 2 && (!fits(*durations[0], 3, 2, channels) || !fits(*durations[1], 3, 3, -1))) {
        throw StyleTTS2Error::invalidTensorShape(
            "duration_predictor",
            "features [1, N, " + (channels < 0 ? std::string("D") : std::to_string(channels)) + "] then logits [1, N, bins]",
            declaredText(durations));
    }
    const auto sources = declaredInReadingOrder(f0nHarSource);
    // f0 and n share a shape, so this finds a harmonic source in the wrong place but cannot tell
    // those two apart; the order of their names decides.
    if (sources.size() == 3 && (!fits(*sources[0], 2, 2, -1) || !fits(*sources[1], 2, 2, -1) ||
                                !fits(*sources[2], 3, 3, -1))) {
        throw StyleTTS2Error::invalidTensorShape("fused_f0n_har_source", "f0 [1, F], n [1, F] then har [1, 1, H]",
                                                 declaredText(sources));
    }
}

// Loads nothing: the default models must be in the store by the time run() is called, or its
// accessors throw notInitialized.
StyleTTS2Synthesizer::StyleTTS2Synthesizer(std::shared_ptr<StyleTTS2ModelStore> store)
    : logger_("StyleTTS2Synthesizer"), store_(std::move(store)) {}

std::vector<float> StyleTTS2Synthesizer::synthesize(const std::vector<std::int32_t>& tokenIds,
                                                    const std::vector<float>& referenceMel, int referenceMelFrames,
                                                    float alpha, float beta, std::uint64_t noiseSeed) const {
    return run(tokenIds, referenceMel, referenceMelFrames, alpha, beta, noiseSeed).samples;
}

StyleTTS2Synthesizer::Output StyleTTS2Synthesizer::run(const std::vector<std::int32_t>& tokenIds,
                                                       const std::vector<float>& referenceMel, int referenceMelFrames,
                                                       float alpha, float beta, std::uint64_t noiseSeed) const {
    // No token, no frame: refused before any model sees an empty tensor.
    if (tokenIds.empty()) throw StyleTTS2Error::invalidTensorShape("text_encoder", "[1, N \u2265 1]", "[1, 0]");
    // runRefEncoder() shapes its tensor from this frame count without testing it again: 100 frames
    // need 80 × 100 = 8000 values.
    if (referenceMelFrames < 1 ||
        referenceMel.size() != static_cast<std::size_t>(StyleTTS2Constants::melNMels) * referenceMelFrames) {
        throw StyleTTS2Error::invalidTensorShape("ref_encoder", "80 \u00D7 " + std::to_string(referenceMelFrames) + " values",
                                                 std::to_string(referenceMel.size()) + " values");
    }
    const int realN = static_cast<int>(tokenIds.size());
    // BERT and the sampler run at a padded length, while the other stages take the real token
    // count or the frame count. Texts up to the default length share one size; above it, 100
    // tokens, for instance, are padded to the 128 bucket. resolveBucket() throws when no bucket is
    // large enough.
    int paddedT = StyleTTS2Constants::defaultBertTokens;
    if (realN > StyleTTS2Constants::defaultBertTokens) {
        paddedT = StyleTTS2ModelStore::resolveBucket(realN);
        if (paddedT < realN) throw StyleTTS2Error::textTooLong(realN, paddedT);
    }
    const auto tEn = runTextEncoder(tokenIds, realN);
    const auto [bertDur, dEn] = runBert(tokenIds, realN, paddedT);
    const auto refS = runRefEncoder(referenceMel, referenceMelFrames);
    const auto sPred = runFusedSampler(bertDur, paddedT, refS, noiseSeed, realN);
    // ref128 goes to the two decoders, s128 to the duration and pitch stages. Both are passed on
    // as [1, 128] tensors, so swapping them would raise no shape error.
    const auto [ref128, s128] = Glue::blendStyle(sPred, refS, alpha, beta);
    const auto [d, durations] = runDurationPredictor(dEn, realN, s128);
    const auto [alignment, totalFrames] = Glue::buildAlignmentMatrix(durations);
    logger_.info("StyleTTS2 alignment: " + std::to_string(realN) + " tokens \u2192 " + std::to_string(totalFrames) +
                 " frames");
    // d arrives token by token, [realN, channels], but matmulAligned() is given channels first, as
    // tEn already is, so only d is transposed.
    const auto dT = Glue::transposeLast2D(d.values, realN, d.channels);
    Features en{Glue::hifiganShift(Glue::matmulAligned(dT, d.channels, realN, alignment, totalFrames), d.channels,
                                   totalFrames),
                d.channels};
    // Uses the same alignment and shift as en, so pitch and text features describe the same frame
    // at the same index.
    Features asr{Glue::hifiganShift(Glue::matmulAligned(tEn.values, tEn.channels, realN, alignment, totalFrames),
                                    tEn.channels, totalFrames),
                 tEn.channels};
    const auto f0nHar = runFusedF0nHarSource(en, totalFrames, s128);
    const auto xPre = runDecoderPre(asr, totalFrames, f0nHar[0], f0nHar[1], ref128);
    // decoder_pre doubles the time axis, hence 2 * totalFrames; index 2 is the harmonic source in
    // name order.
    auto waveform = runDecoderUpsample(xPre, 2 * totalFrames, ref128, f0nHar[2]);
    const auto trim = static_cast<std::size_t>(StyleTTS2Constants::tailTrimSamples);
    // Comparing first avoids unsigned wrap-around: a waveform no longer than the trim becomes
    // empty.
    waveform.resize(waveform.size() > trim ? waveform.size() - trim : 0);
    return {std::move(waveform), totalFrames};
}

// Runs on the unpadded tokens, so every position is real. text_mask is all zeros for them,
// opposite in sense to the BERT mask, where 1 marks a real token.
StyleTTS2Synthesizer::Features StyleTTS2Synthesizer::runTextEncoder(const std::vector<std::int32_t>& tokenIds,
                                                                   int realN) const {
    const auto model = store_->textEncoder();
    // text_encoder: tokens int32 [1, realN], input_lengths int32 [1], text_mask float32 [1, realN] -> one
    // output tEn [1, tC, realN]
    const auto outputs = predict("text_encoder", *model,
                                 {{"tokens", Arrays::makeInt32(tokenIds, {1, realN})},
                                  {"input_lengths", Arrays::makeInt32({realN}, {1})},
                                  {"text_mask", Arrays::makeFloat32(std::vector<float>(realN, 0.0f), {1, realN})}});
    const auto tEn = orderedOutputs(*model, outputs, "text_encoder", 1).front();
    auto values = Arrays::extractFloats(tEn);
    // The channel count is derived from the data: 20480 values for 40 tokens give 512. A remainder
    // means the values do not divide evenly among the tokens.
    if (values.empty() || values.size() % static_cast<std::size_t>(realN) != 0) {
        throw StyleTTS2Error::invalidTensorShape("text_encoder", "[1, C, " + std::to_string(realN) + "]",
                                                 styleShapeListText(tEn.shape()));
    }
    const int channels = static_cast<int>(values.size() / static_cast<std::size_t>(realN));
    return {std::move(values), channels};
}

std::pair<StyleTTS2Synthesizer::Features, StyleTTS2Synthesizer::Features> StyleTTS2Synthesizer::runBert(
    const std::vector<std::int32_t>& tokenIds, int realN, int paddedT) const {
    const auto model = store_->bertModel(realN);
    checkBertOutputRoles(*model, paddedT);  // a bucket's model is loaded on first need, after the check at load
    // Padding uses id 0 and mask 0: with 3 tokens in length 5 the mask is 1 1 1 0 0.
    std::vector<std::int32_t> padded(tokenIds);
    padded.resize(static_cast<std::size_t>(paddedT), 0);
    std::vector<std::int32_t> mask(static_cast<std::size_t>(paddedT), 0);
    std::fill(mask.begin(), mask.begin() + realN, 1);
    // bert: tokens, attention_mask int32 [1, paddedT] -> two outputs in ascending name order: bertDur
    // [1, paddedT, bC], d_en [1, dEnC, paddedT]
    const auto outputs = predict("bert", *model,
                                 {{"tokens", Arrays::makeInt32(std::move(padded), {1, paddedT})},
                                  {"attention_mask", Arrays::makeInt32(std::move(mask), {1, paddedT})}});
    const auto ordered = orderedOutputs(*model, outputs, "bert", 2);
    auto bertDur = Arrays::extractFloats(ordered[0]);
    if (bertDur.empty() || bertDur.size() % static_cast<std::size_t>(paddedT) != 0) {
        throw StyleTTS2Error::invalidTensorShape("bert", "[1, " + std::to_string(paddedT) + ", C]",
                                                 styleShapeListText(ordered[0].shape()));
    }
    const auto& dEnShape = ordered[1].shape();
    // The crop below needs the real axes of d_en, so its shape is tested and not just its value
    // count.
    if (dEnShape.size() != 3 || dEnShape[2] != paddedT) {
        throw StyleTTS2Error::invalidTensorShape("bert.d_en", "[1, C, " + std::to_string(paddedT) + "]",
                                                 styleShapeListText(dEnShape));
    }
    const int dEnC = static_cast<int>(dEnShape[1]);
    const auto full = Arrays::extractFloats(ordered[1]);
    std::vector<float> dEn(static_cast<std::size_t>(dEnC) * realN);
    // Drops the padded columns: with realN 3 and paddedT 5, channel 1 is copied from offset 5 to
    // offset 3. The duration predictor then sees real tokens only, while bertDur stays padded for
    // the sampler.
    for (int c = 0; c < dEnC; ++c) {
        std::copy_n(full.begin() + static_cast<std::ptrdiff_t>(c) * paddedT, realN,
                    dEn.begin() + static_cast<std::ptrdiff_t>(c) * realN);
    }
    // Computed before bertDur is moved from, since its size cannot be relied on afterwards.
    const int bC = static_cast<int>(bertDur.size() / static_cast<std::size_t>(paddedT));
    return {Features{std::move(bertDur), bC}, Features{std::move(dEn), dEnC}};
}

std::vector<float> StyleTTS2Synthesizer::runRefEncoder(const std::vector<float>& mel, int frames) const {
    const auto model = store_->refEncoder();
    // ref_encoder: mel float32 [1, 1, 80, frames] -> one output refS [1, 256]
    const auto outputs = predict("ref_encoder", *model, {{"mel", Arrays::makeFloat32(mel, {1, 1, 80, frames})}});
    auto refS = Arrays::extractFloats(orderedOutputs(*model, outputs, "ref_encoder", 1).front());
    // blendStyle() combines this vector with the sampler's, so both are held to the same styleDim.
    if (refS.size() != static_cast<std::size_t>(StyleTTS2Constants::styleDim)) {
        throw StyleTTS2Error::invalidTensorShape("ref_encoder", "256 values", std::to_string(refS.size()) + " values");
    }
    return refS;
}

// tokenCount picks the model and paddedT shapes the embedding, so the two must belong together:
// 100 tokens go with 128.
std::vector<float> StyleTTS2Synthesizer::runFusedSampler(const Features& bertDur, int paddedT,
                                                         const std::vector<float>& refS, std::uint64_t noiseSeed,
                                                         int tokenCount) const {
    const auto model = store_->samplerModel(tokenCount);
    // A new source per call means no draws carry over from an earlier synthesis. The order of
    // draws counts too: taking the 4 × 256 = 1024 auxiliary values before the initial 256 would
    // change the result for the same seed.
    StyleTTS2NoiseSource noise(noiseSeed);
    auto initial = noise.nextGaussianArray(256);
    auto auxiliary = noise.nextGaussianArray(4 * 256);
    // fused_diffusion_sampler: noise_init float32 [1, 1, 256], noises_aux float32 [4, 1, 1, 256], embedding
    // float32 [1, paddedT, bC], features float32 [1, 256] -> one output sPred [1, 256]
    const auto outputs =
        predict("fused_diffusion_sampler", *model,
                {{"noise_init", Arrays::makeFloat32(std::move(initial), {1, 1, 256})},
                 {"noises_aux", Arrays::makeFloat32(std::move(auxiliary), {4, 1, 1, 256})},
                 {"embedding", Arrays::makeFloat32(bertDur.values, {1, paddedT, bertDur.channels})},
                 {"features", Arrays::makeFloat32(refS, {1, static_cast<std::int64_t>(refS.size())})}});
    auto sPred = Arrays::extractFloats(orderedOutputs(*model, outputs, "fused_diffusion_sampler", 1).front());
    if (sPred.size() != static_cast<std::size_t>(StyleTTS2Constants::styleDim)) {
        throw StyleTTS2Error::invalidTensorShape("fused_diffusion_sampler", "256 values",
                                                 std::to_string(sPred.size()) + " values");
    }
    return sPred;
}

// Works at realN on the cropped d_en. Returns the features still token by token, which is why
// run() transposes them, together with one integer duration per token.
std::pair<StyleTTS2Synthesizer::Features, std::vector<int>> StyleTTS2Synthesizer::runDurationPredictor(
    const Features& dEn, int realN, const std::vector<float>& s) const {
    const auto model = store_->durationPredictor();
    // duration_predictor: d_en float32 [1, dEnC, realN], s float32 [1, 128], text_mask float32 [1, realN] ->
    // two outputs in ascending name order: d [1, realN, dC], logits [1, realN, bins]
    const auto outputs =
        predict("duration_predictor", *model,
                {{"d_en", Arrays::makeFloat32(dEn.values, {1, dEn.channels, realN})},
                 {"s", Arrays::makeFloat32(s, {1, 128})},
                 {"text_mask", Arrays::makeFloat32(std::vector<float>(realN, 0.0f), {1, realN})}});
    const auto ordered = orderedOutputs(*model, outputs, "duration_predictor", 2);
    auto d = Arrays::extractFloats(ordered[0]);
    if (d.empty() || d.size() % static_cast<std::size_t>(realN) != 0) {
        throw StyleTTS2Error::invalidTensorShape("duration_predictor", "[1, " + std::to_string(realN) + ", C]",
                                                 styleShapeListText(ordered[0].shape()));
    }
    auto durations = Glue::roundDurations(ordered[1]);
    // run() passes realN along with the alignment built from these durations, so a differing count
    // would make the two disagree.
    if (durations.size() != static_cast<std::size_t>(realN)) {
        throw StyleTTS2Error::invalidTensorShape("duration_logits", "[1, " + std::to_string(realN) + ", C]",
                                                 styleShapeListText(ordered[1].shape()));
    }
    const int dC = static_cast<int>(d.size() / static_cast<std::size_t>(realN));
    return {Features{std::move(d), dC}, std::move(durations)};
}

// Returns f0, n and har in that order, which run() relies on by index. The decoders shape their
// f0, n and har inputs from the lengths that come back.
std::vector<std::vector<float>> StyleTTS2Synthesizer::runFusedF0nHarSource(const Features& en, int totalFrames,
                                                                           const std::vector<float>& s) const {
    const auto model = store_->fusedF0nHarSource();
    // fused_f0n_har_source: en float32 [1, dC, totalFrames], s float32 [1, 128] -> three outputs in ascending
    // name order: f0, n, har
    const auto outputs = predict("fused_f0n_har_source", *model,
                                 {{"en", Arrays::makeFloat32(en.values, {1, en.channels, totalFrames})},
                                  {"s", Arrays::makeFloat32(s, {1, 128})}});
    std::vector<std::vector<float>> values;
    for (const auto& array : orderedOutputs(*model, outputs, "fused_f0n_har_source", 3)) {
        values.push_back(Arrays::extractFloats(array));
    }
    return values;
}

std::vector<float> StyleTTS2Synthesizer::runDecoderPre(const Features& asr, int totalFrames,
                                                       const std::vector<float>& f0Pred,
                                                       const std::vector<float>& nPred,
                                                       const std::vector<float>& ref) const {
    const auto model = store_->decoderPre();
    // decoder_pre: asr float32 [1, tC, totalFrames], f0_pred float32 [1, f0.count], n_pred float32 [1, n.count],
    // ref float32 [1, 128] -> one output xPre [1, 512, 2 totalFrames]
    const auto outputs = predict(
        "decoder_pre", *model,
        {{"asr", Arrays::makeFloat32(asr.values, {1, asr.channels, totalFrames})},
         {"f0_pred", Arrays::makeFloat32(f0Pred, {1, static_cast<std::int64_t>(f0Pred.size())})},
         {"n_pred", Arrays::makeFloat32(nPred, {1, static_cast<std::int64_t>(nPred.size())})},
         {"ref", Arrays::makeFloat32(ref, {1, 128})}});
    auto xPre = Arrays::extractFloats(orderedOutputs(*model, outputs, "decoder_pre", 1).front());
    // Widened before multiplying, so the product is computed in size_t. 100 frames need 512 × 200
    // = 102400 values, the shape that decoder_upsample is then given.
    const auto expected = static_cast<std::size_t>(512) * 2 * static_cast<std::size_t>(totalFrames);
    if (xPre.size() != expected) {
        throw StyleTTS2Error::invalidTensorShape("decoder_pre", "512 \u00D7 " + std::to_string(2 * totalFrames) + " values",
                                                 std::to_string(xPre.size()) + " values");
    }
    return xPre;
}

// xPreFrames is the doubled count from run(). The number of samples is left to the model, and the
// tail is still on; run() cuts it.
std::vector<float> StyleTTS2Synthesizer::runDecoderUpsample(const std::vector<float>& xPre, int xPreFrames,
                                                            const std::vector<float>& ref,
                                                            const std::vector<float>& harSource) const {
    const auto model = store_->decoderUpsample();
    // decoder_upsample: x_pre float32 [1, 512, 2 totalFrames], ref float32 [1, 128], har_source float32
    // [1, 1, har.count] -> one output waveform [1, samples] at 24 kHz
    const auto outputs = predict(
        "decoder_upsample", *model,
        {{"x_pre", Arrays::makeFloat32(xPre, {1, 512, xPreFrames})},
         {"ref", Arrays::makeFloat32(ref, {1, 128})},
         {"har_source", Arrays::makeFloat32(harSource, {1, 1, static_cast<std::int64_t>(harSource.size())})}});
    return Arrays::extractFloats(orderedOutputs(*model, outputs, "decoder_upsample", 1).front());
}

}  // namespace DuzudAdeve
