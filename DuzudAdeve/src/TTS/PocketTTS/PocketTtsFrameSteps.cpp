/*
 * Runs the models one call at a time and carries their state between calls. prefillKVCache starts
 * from a snapshot or an empty cache and feeds voice rows, then text rows; runFlowLMStep extends
 * that cache by one frame, flowDecode makes a latent of the result, and runMimiDecoder makes
 * samples of the latent. Each cache step tests capacity, adds the caches as named inputs,
 * predicts, and writes the outputs back over the state. Position counters advance through the
 * model's outputs, not by arithmetic here. Whether vCaches is set tells the split cache layout
 * from the joined one.
 */
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsFrameSteps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "DuzudAdeve/TTS/PocketTTS/PocketTTSError.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsConstants.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"

namespace DuzudAdeve::PocketTtsSynthesizer {
namespace {

using platform::ArrayDataType;
using platform::MultiArray;

constexpr std::int64_t capacity = PocketTtsConstants::kvCacheMaxLen;
constexpr std::int64_t width = PocketTtsConstants::transformerDim;  // 16 heads × 64
// With 512 positions of 1024 floats this is 524288, the place where the values begin in a joined
// cache, however many positions are filled.
constexpr std::int64_t halfCache = capacity * width;                  // one of keys or values

[[noreturn]] void fail(const std::string& message) { throw PocketTTSError::processingFailed(message); }

// Copies the smaller of the two sizes: surplus values are dropped, and a short span leaves the
// rest of the array as it was constructed. Partly filled caches and the last prefill batch rely on
// the second case.
MultiArray floats(MultiArray::Shape shape, std::span<const float> values) {
    MultiArray array(std::move(shape), ArrayDataType::float32);
    std::memcpy(array.data(), values.data(), std::min<std::size_t>(values.size(), array.count()) * sizeof(float));
    return array;
}

MultiArray counter(double value) {
    MultiArray array({1}, ArrayDataType::float32);
    array.setValue(0, value);
    return array;
}

// Cuts toward zero, so 17.9 gives 17. NaN, infinity and huge values are refused first, because
// converting a double outside the int64 range to an integer is undefined.
std::int64_t truncatedCounter(const MultiArray& array) {
    const double value = static_cast<float>(array.value(0));
    // A counter the models never write; refused before it reaches a capacity test.
    if (!std::isfinite(value) || std::fabs(value) > 1e15)
        fail("PocketTTS KV cache position " + std::to_string(value) + " is not a finite number");
    return static_cast<std::int64_t>(value);
}

}  // namespace

// Makes one entry per layer, with the same index in caches, positions and, in the split layout,
// vCaches. In that layout caches holds the keys alone; in the joined one each array holds keys and
// values along its first dimension.
KVCacheState emptyKVCacheState(std::int64_t layers, bool splitKV) {
    KVCacheState state;
    if (splitKV) state.vCaches.emplace();
    for (std::int64_t i = 0; i < layers; ++i) {
        if (splitKV) {
            state.caches.emplace_back(MultiArray::Shape{1, capacity, 16, 64}, ArrayDataType::float32);
            state.vCaches->emplace_back(MultiArray::Shape{1, capacity, 16, 64}, ArrayDataType::float32);
        } else {
            state.caches.emplace_back(MultiArray::Shape{2, 1, capacity, 16, 64}, ArrayDataType::float32);
        }
        state.positions.push_back(counter(0));
    }
    return state;
}

// Expects each layer's floats packed as all keys followed by all values, with no padding for
// unused positions, and spreads them into arrays of full capacity. Layers are matched by index, so
// the counts must be equal.
KVCacheState kvCacheStateFromSnapshot(const PocketTtsVoiceCacheSnapshot& snapshot, std::int64_t layers,
                                      bool splitKV) {
    const auto snapshotLayers = static_cast<std::int64_t>(snapshot.layers.size());
    if (snapshotLayers != layers)
        fail("voice snapshot layer count " + std::to_string(snapshotLayers) + " != model layer count " +
             std::to_string(layers));
    const std::int64_t seqLen = snapshot.cacheSeqLen;
    if (seqLen > capacity)
        fail("voice snapshot seqLen " + std::to_string(seqLen) + " exceeds model capacity " + std::to_string(capacity));
    KVCacheState state;
    if (splitKV) state.vCaches.emplace();
    for (std::int64_t i = 0; i < layers; ++i) {
        const auto& layer = snapshot.layers[static_cast<std::size_t>(i)];
        // A seqLen of 100 needs 100 * 2 * 1024 = 204800 floats, keys in the first 102400 and
        // values in the rest. A negative seqLen counts as 0 and accepts only an empty cache. The
        // exact match keeps both spans inside the layer's data.
        const std::int64_t expected = std::max<std::int64_t>(seqLen, 0) * 2 * width;
        if (static_cast<std::int64_t>(layer.cache.size()) != expected)
            fail("voice snapshot layer " + std::to_string(i) + " has " + std::to_string(layer.cache.size()) +
                 " floats, expected " + std::to_string(expected));
        const std::span<const float> keys(layer.cache.data(), static_cast<std::size_t>(expected / 2));
        const std::span<const float> values(layer.cache.data() + expected / 2, static_cast<std::size_t>(expected / 2));
        if (splitKV) {
            state.caches.push_back(floats({1, capacity, 16, 64}, keys));
            state.vCaches->push_back(floats({1, capacity, 16, 64}, values));
        } else {
            auto joined = floats({2, 1, capacity, 16, 64}, keys);
            // The values go to the fixed middle of the array, not right behind the keys, because
            // the joined shape reserves full capacity for each half.
            std::memcpy(joined.dataPointer<float>() + halfCache, values.data(), values.size() * sizeof(float));
            state.caches.push_back(std::move(joined));
        }
        // The position comes from the layer's own offset, not from seqLen; kvCachePosition later
        // refuses layers that disagree.
        state.positions.push_back(counter(static_cast<float>(layer.offset)));
    }
    return state;
}

// Creates vCaches only where the source has it, so the copy keeps the layout that addCacheInputs
// picks from it.
KVCacheState cloneKVCacheState(const KVCacheState& state) {
    KVCacheState copy;
    for (const auto& array : state.caches) copy.caches.push_back(array.clone());
    if (state.vCaches) {
        copy.vCaches.emplace();
        for (const auto& array : *state.vCaches) copy.vCaches->push_back(array.clone());
    }
    for (const auto& array : state.positions) copy.positions.push_back(array.clone());
    return copy;
}

// One number stands for all layers, so a mismatch is an error. The comparison is made after
// truncation: 17.0 and 17.4 count as equal. A state without layers fails, as it has no counter to
// read.
std::int64_t kvCachePosition(const KVCacheState& state) {
    if (state.positions.empty()) fail("PocketTTS KV cache state has no position counters");
    const std::int64_t first = truncatedCounter(state.positions.front());
    for (std::size_t i = 1; i < state.positions.size(); ++i) {
        if (truncatedCounter(state.positions[i]) != first) fail("PocketTTS KV cache layer positions are inconsistent");
    }
    return first;
}

void validateKVCacheCapacity(std::int64_t currentPosition, std::int64_t additionalPositions) {
    // The position is range-checked first, so capacity - currentPosition cannot be negative, and
    // comparing against the difference avoids a sum that could overflow. With capacity 512 and
    // position 500, 12 more positions pass and 13 fail; position 512 passes with 0.
    if (currentPosition < 0 || currentPosition > capacity || additionalPositions < 0 ||
        additionalPositions > capacity - currentPosition) {
        fail("PocketTTS KV cache capacity exceeded: position " + std::to_string(currentPosition) + ", requested " +
             std::to_string(additionalPositions) + " additional position(s), capacity " + std::to_string(capacity));
    }
}

// Input names are built from the layer index, unlike the output names, which come from the layer
// keys. The state must hold at least `layers` entries, since it is indexed directly.
void addCacheInputs(platform::FeatureMap& inputs, const KVCacheState& state, std::int64_t layers) {
    for (std::int64_t i = 0; i < layers; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const std::string layer = std::to_string(i);
        if (state.vCaches) {
            inputs.insert_or_assign("k_cache" + layer, state.caches[index]);
            inputs.insert_or_assign("v_cache" + layer, (*state.vCaches)[index]);
        } else {
            inputs.insert_or_assign("cache" + layer, state.caches[index]);
        }
        inputs.insert_or_assign("position" + layer, state.positions[index]);
    }
}

// Writes the outputs of layer j over entry j of the state, so the key lists must be in layer
// order. It has to follow each prediction, or the next one would start from the old caches and
// positions. A missing output throws after earlier layers have been replaced.
void extractCacheOutputs(const platform::DictionaryFeatureProvider& output, KVCacheState& state,
                         const PocketTtsLayerKeys& layerKeys, const std::string& modelLabel) {
    for (std::size_t j = 0; j < layerKeys.cacheKeys.size(); ++j) {
        const auto& cacheName = layerKeys.cacheKeys[j];
        const auto* cache = findOutput(output, cacheName);
        if (!cache) fail("Missing " + modelLabel + " cache output: " + cacheName);
        const auto& positionName = layerKeys.positionKeys.at(j);
        const auto* position = findOutput(output, positionName);
        if (!position) fail("Missing " + modelLabel + " position output: " + positionName);
        // A state with fewer entries than there are keys grows here; caches and positions are
        // resized together to keep their indexes paired.
        if (j >= state.caches.size()) {
            state.caches.resize(j + 1);
            state.positions.resize(j + 1);
        }
        state.caches[j] = *cache;
        state.positions[j] = *position;
        if (layerKeys.vCacheKeys) {
            const auto& vName = layerKeys.vCacheKeys->at(j);
            const auto* vCache = findOutput(output, vName);
            if (!vCache) fail("Missing " + modelLabel + " v-cache output: " + vName);
            // The value cache must be in the output whenever the keys name one, but it is stored
            // only if the state has the split layout.
            if (state.vCaches) {
                if (j >= state.vCaches->size()) state.vCaches->resize(j + 1);
                (*state.vCaches)[j] = *vCache;
            }
        }
    }
}

// Feeds a single row and takes up one cache position. Size and capacity are tested before the
// model runs, and floats past the first 1024 are left out.
void runConditioningStep(std::span<const float> conditioning, KVCacheState& state, const platform::NeuralModel& model,
                         const PocketTtsLayerKeys& layerKeys) {
    if (static_cast<std::int64_t>(conditioning.size()) < width)
        fail("PocketTTS conditioning vector has " + std::to_string(conditioning.size()) + " floats, expected " +
             std::to_string(width));
    validateKVCacheCapacity(kvCachePosition(state), 1);
    platform::FeatureMap inputs;
    inputs.emplace("conditioning", floats({1, 1, width}, conditioning.first(width)));
    addCacheInputs(inputs, state, static_cast<std::int64_t>(layerKeys.cacheKeys.size()));
    // cond_step: conditioning float32 [1, 1, 1024], cache<i> float32 [2, 1, 512, 16, 64] (or k_cache<i>,
    // v_cache<i> float32 [1, 512, 16, 64]), position<i> float32 [1] -> outputs found by shape
    const auto output = model.prediction(platform::DictionaryFeatureProvider(std::move(inputs)));
    extractCacheOutputs(output, state, layerKeys, "cond_step");
}

void runCondPrefill(std::span<const float> flatConditioning, std::int64_t tokenCount, KVCacheState& state,
                    const platform::NeuralModel& model, const PocketTtsLayerKeys& layerKeys) {
    if (tokenCount < 1) return;
    // Tests the whole count before the first batch, so a request that cannot fit fails with the
    // state unchanged and not halfway through.
    validateKVCacheCapacity(kvCachePosition(state), tokenCount);
    const auto layers = static_cast<std::int64_t>(layerKeys.cacheKeys.size());
    constexpr std::int64_t rows = PocketTtsConstants::condPrefillMaxTokens;
    for (std::int64_t done = 0; done < tokenCount;) {
        // With 256 rows per batch, 300 tokens run as 256 and then 44. The input keeps its 256 rows
        // either way, so valid_len carries the number that were filled.
        const std::int64_t n = std::min(tokenCount - done, rows);
        // Both bounds are clamped to the span, so a buffer shorter than tokenCount rows yields a
        // short or empty slice and not an out-of-range subspan.
        const auto from = std::min<std::size_t>(static_cast<std::size_t>(done * width), flatConditioning.size());
        const auto length = std::min<std::size_t>(static_cast<std::size_t>(n * width), flatConditioning.size() - from);
        platform::FeatureMap inputs;
        inputs.emplace("conditioning", floats({1, rows, width}, flatConditioning.subspan(from, length)));
        inputs.emplace("valid_len", counter(static_cast<double>(n)));
        addCacheInputs(inputs, state, layers);
        // cond_prefill: conditioning float32 [1, 256, 1024], valid_len float32 [1], cache<i> float32
        // [2, 1, 512, 16, 64], position<i> float32 [1] -> outputs found by shape
        const auto output = model.prediction(platform::DictionaryFeatureProvider(std::move(inputs)));
        extractCacheOutputs(output, state, layerKeys, "cond_prefill");
        done += n;
    }
}

KVCacheState prefillVoice(const PocketTtsVoiceData& voice, const std::optional<std::vector<float>>& bosBeforeVoice,
                          const platform::NeuralModel& model, const PocketTtsLayerKeys& layerKeys,
                          const platform::NeuralModel& prefillModel,
                          const std::optional<PocketTtsLayerKeys>& prefillLayerKeys, bool useFastPrefill) {
    const bool splitKV = layerKeys.vCacheKeys.has_value();
    const auto layers = static_cast<std::int64_t>(layerKeys.cacheKeys.size());
    // A snapshot wins over a prompt and needs neither a model call nor bos_before_voice.
    if (voice.cacheSnapshot) return kvCacheStateFromSnapshot(*voice.cacheSnapshot, layers, splitKV);
    auto state = emptyKVCacheState(layers, splitKV);
    // Without prompt frames the cache stays at position 0, and not even the bos_before_voice row
    // is fed.
    if (voice.promptLength < 1) return state;
    const auto rows = clonedVoiceRows(
        voice, bosBeforeVoice,
        "PocketTTS v1 cloned-voice prefill requires bos_before_voice constant. Re-download the language pack to "
        "get constants_bin/bos_before_voice.bin (added in the DuzudAdeve #592 fix).");
    if (useFastPrefill && prefillLayerKeys) {
        // One more than promptLength, for the bos_before_voice row in front: a prompt of 125
        // frames takes 126 positions. The loop in the other branch covers the same rows through
        // its <= bound.
        runCondPrefill(rows, voice.promptLength + 1, state, prefillModel, *prefillLayerKeys);
    } else {
        for (std::int64_t k = 0; k <= voice.promptLength; ++k)
            runConditioningStep(std::span(rows).subspan(static_cast<std::size_t>(k * width), width), state, model,
                                layerKeys);
    }
    return state;
}

// Lays out the bos_before_voice row and then promptLength prompt rows in one flat vector: 2 prompt
// frames give 1024 + 2048 = 3072 floats. A negative length counts as 0, and prompt floats beyond
// promptLength rows are ignored.
std::vector<float> clonedVoiceRows(const PocketTtsVoiceData& voice,
                                   const std::optional<std::vector<float>>& bosBeforeVoice,
                                   const std::string& missingBosMessage) {
    if (!bosBeforeVoice) fail(missingBosMessage);
    if (static_cast<std::int64_t>(bosBeforeVoice->size()) != width)
        fail("bos_before_voice has " + std::to_string(bosBeforeVoice->size()) + " floats, expected 1024");
    // A short prompt is refused before any model call rather than read past its end.
    const std::int64_t promptFloats = std::max<std::int64_t>(voice.promptLength, 0) * width;
    if (static_cast<std::int64_t>(voice.audioPrompt.size()) < promptFloats)
        fail("PocketTTS voice prompt holds " + std::to_string(voice.audioPrompt.size()) + " floats, expected " +
             std::to_string(promptFloats));
    std::vector<float> rows;
    rows.reserve(static_cast<std::size_t>(width + promptFloats));
    rows.insert(rows.end(), bosBeforeVoice->begin(), bosBeforeVoice->end());
    rows.insert(rows.end(), voice.audioPrompt.begin(), voice.audioPrompt.begin() + promptFloats);
    return rows;
}

// Voice goes in before text, and the cache position of each row follows from that order. Every
// text embedding takes one further position after the voice, on the batch path and on the
// single-step path alike.
KVCacheState prefillKVCache(const PocketTtsVoiceData& voice, const std::vector<std::vector<float>>& textEmbeddings,
                            const std::optional<std::vector<float>>& bosBeforeVoice,
                            const platform::NeuralModel& model, const PocketTtsLayerKeys& layerKeys,
                            const platform::NeuralModel& prefillModel,
                            const std::optional<PocketTtsLayerKeys>& prefillLayerKeys, bool useFastPrefill,
                            const AppLogger& logger) {
    const bool batch = useFastPrefill && prefillLayerKeys.has_value();
    // Short inputs are refused before any model call rather than read past their end.
    for (std::size_t t = 0; t < textEmbeddings.size(); ++t) {
        if (static_cast<std::int64_t>(textEmbeddings[t].size()) < width)
            fail("PocketTTS text embedding " + std::to_string(t) + " has " + std::to_string(textEmbeddings[t].size()) +
                 " floats, expected " + std::to_string(width));
    }
    auto state = prefillVoice(voice, bosBeforeVoice, model, layerKeys, prefillModel, prefillLayerKeys, useFastPrefill);
    // An empty text falls to the loop, which then does nothing and leaves the cache with the voice
    // alone.
    if (batch && !textEmbeddings.empty()) {
        std::vector<float> flat;
        flat.reserve(textEmbeddings.size() * width);
        for (const auto& embedding : textEmbeddings) flat.insert(flat.end(), embedding.begin(), embedding.begin() + width);
        runCondPrefill(flat, static_cast<std::int64_t>(textEmbeddings.size()), state, prefillModel, *prefillLayerKeys);
    } else {
        for (const auto& embedding : textEmbeddings) runConditioningStep(embedding, state, model, layerKeys);
    }
    // Read for the log line alone, from the first layer; generate has kvCachePosition compare all
    // layers before the first frame.
    const auto position = state.positions.empty() ? 0 : truncatedCounter(state.positions.front());
    logger.info("KV cache prefilled to position " + std::to_string(position));
    return state;
}

// The pointer leads into the provider's own map, so it may be used only while `output` lives; null
// means the name is absent.
const MultiArray* findOutput(const platform::DictionaryFeatureProvider& output, const std::string& name) {
    const auto& features = output.features();
    const auto found = features.find(name);
    return found == features.end() ? nullptr : &found->second;
}

// An array with more than `count` elements is accepted and its first ones are used. The raw copy
// suits only dense float32 data; otherwise values are fetched by index and converted one at a
// time.
std::vector<float> readFloatArray(const platform::MultiArray& array, std::int64_t count, const std::string& what) {
    if (array.count() < count)
        fail(what + " has " + std::to_string(array.count()) + " elements, expected at least " + std::to_string(count));
    std::vector<float> values(static_cast<std::size_t>(count));
    if (array.dataType() == ArrayDataType::float32 && array.isDense()) {
        std::memcpy(values.data(), array.data(), values.size() * sizeof(float));
    } else {
        for (std::int64_t i = 0; i < count; ++i) values[static_cast<std::size_t>(i)] = static_cast<float>(array.value(i));
    }
    return values;
}

FlowStep runFlowLMStep(const platform::MultiArray& sequence, const platform::MultiArray& bosEmb, KVCacheState& state,
                       const platform::NeuralModel& model, const PocketTtsLayerKeys& layerKeys) {
    validateKVCacheCapacity(kvCachePosition(state), 1);
    if (!layerKeys.transformerOut || !layerKeys.eosLogit) fail("flowlm_step layer keys missing transformer/eos outputs");
    platform::FeatureMap inputs;
    inputs.emplace("sequence", sequence);
    // Only the joined layout has this input; with split caches the caller gives the
    // begin-of-sequence values as the first sequence.
    if (!layerKeys.vCacheKeys) inputs.emplace("bos_emb", bosEmb);
    addCacheInputs(inputs, state, static_cast<std::int64_t>(layerKeys.cacheKeys.size()));
    // flowlm_step: sequence float32 [1, 1, 32], bos_emb float32 [32] (joined layout only), cache<i> float32
    // [2, 1, 512, 16, 64] (or k_cache<i>, v_cache<i> float32 [1, 512, 16, 64]), position<i> float32 [1]
    // -> transformer float32 [1, 1, 1024], eos float32 [1, 1, 1], caches and positions found by shape
    const auto output = model.prediction(platform::DictionaryFeatureProvider(std::move(inputs)));
    const auto* transformer = findOutput(output, *layerKeys.transformerOut);
    if (!transformer) fail("Missing flowlm_step transformer output");
    const auto* eos = findOutput(output, *layerKeys.eosLogit);
    if (!eos) fail("Missing flowlm_step EOS logit");
    // Both results are copied out before the state is replaced, so an output that is too short
    // throws with the state untouched.
    FlowStep step{readFloatArray(*transformer, width, "flowlm_step transformer output"),
                  readFloatArray(*eos, 1, "flowlm_step EOS logit").front()};
    extractCacheOutputs(output, state, layerKeys, "flowlm_step");
    return step;
}

// The noise comes from the caller's generator, which runs on from frame to frame, so with a fixed
// seed the result depends on the order of the calls.
std::vector<float> flowDecode(std::span<const float> transformerOut, float temperature,
                              const platform::NeuralModel& model, SeededRNG& rng) {
    const auto noise = flowNoise(rng, temperature);
    if (static_cast<std::int64_t>(transformerOut.size()) < width)
        fail("PocketTTS transformer output has " + std::to_string(transformerOut.size()) + " floats, expected 1024");
    platform::FeatureMap inputs;
    inputs.emplace("transformer_out", floats({1, width}, transformerOut.first(width)));
    inputs.emplace("latent_init", floats({1, PocketTtsConstants::latentDim}, noise));
    // flow_decoder: transformer_out float32 [1, 1024], latent_init float32 [1, 32] -> latent_final float32 [1, 32]
    const auto output = model.prediction(platform::DictionaryFeatureProvider(std::move(inputs)));
    const auto& features = output.features();
    const platform::MultiArray* latent = findOutput(output, "latent_final");
    // An output under another name is accepted by taking the first entry of the feature map, which
    // is clear-cut only when the model has a single output.
    if (!latent && !features.empty()) latent = &features.begin()->second;
    if (!latent) fail("Missing fused flow decoder latent_final output");
    return readFloatArray(*latent, PocketTtsConstants::latentDim, "flow decoder latent");
}

// Decodes one latent into samplesPerFrame samples and moves `state` on by a frame. Frames must be
// decoded in order with the same state, since each call takes in what the previous one put out.
std::vector<float> runMimiDecoder(std::span<const float> latent, MimiState& state, const platform::NeuralModel& model,
                                  const PocketTtsMimiKeys& mimiKeys) {
    if (static_cast<std::int64_t>(latent.size()) < PocketTtsConstants::latentDim)
        fail("PocketTTS latent has " + std::to_string(latent.size()) + " floats, expected 32");
    platform::FeatureMap inputs;
    inputs.emplace("latent", floats({1, PocketTtsConstants::latentDim}, latent.first(PocketTtsConstants::latentDim)));
    for (const auto& pair : mimiKeys.stateMapping) {
        const auto found = state.tensors.find(pair.input);
        if (found == state.tensors.end()) fail("Mimi state missing tensor '" + pair.input + "'");
        inputs.insert_or_assign(pair.input, found->second);
    }
    // mimi_decoder: latent float32 [1, 32], one state input per pair (float32, shapes from the description)
    // -> audio float32 [1, 1, 1920] and one next state per pair
    const auto output = model.prediction(platform::DictionaryFeatureProvider(std::move(inputs)));
    const auto* audio = findOutput(output, mimiKeys.audioOutput);
    if (!audio) fail("Missing Mimi audio output");
    auto samples = readFloatArray(*audio, PocketTtsConstants::samplesPerFrame, "Mimi audio output");
    for (const auto& pair : mimiKeys.stateMapping) {
        const auto* next = findOutput(output, pair.output);
        if (!next) fail("Missing Mimi state output: " + pair.output + " (for " + pair.input + ")");
        // Stored under the input name so that the next call finds it: for a pair with input a and
        // output b, tensor b replaces entry a.
        state.tensors.insert_or_assign(pair.input, *next);
    }
    return samples;
}

// Makes an entry for every name in stateShapes, with or without a file, so that runMimiDecoder
// finds the tensors it looks up by those names.
MimiState loadMimiInitialState(const std::filesystem::path& directory, const PocketTtsMimiKeys& mimiKeys) {
    const auto folder = directory / "constants_bin" / "mimi_init_state";
    MimiState state;
    for (const auto& [name, shape] : mimiKeys.stateShapes) {
        MultiArray array(shape, ArrayDataType::float32);
        if (array.count() > 0) {
            const auto file = folder / (name + ".bin");
            if (std::filesystem::exists(file)) {
                const std::string bytes = readFileBytes(file);
                // The file is taken as raw float32 in the machine's byte order, with no header: a
                // shape of [1, 4] needs exactly 16 bytes. The match keeps the copy within the
                // array; with another size or no file the array stays as it was constructed.
                if (bytes.size() == static_cast<std::size_t>(array.count()) * sizeof(float))
                    std::memcpy(array.data(), bytes.data(), bytes.size());
            }
        }
        state.tensors.insert_or_assign(name, std::move(array));
    }
    return state;
}

}  // namespace DuzudAdeve::PocketTtsSynthesizer
