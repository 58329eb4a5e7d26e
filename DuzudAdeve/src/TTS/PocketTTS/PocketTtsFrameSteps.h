#pragma once
// The key-value cache the flow LM carries from call to call, the conditioning prefill that fills it
// with the voice and the text, and the three model calls of one frame: flow-LM step, flow decoding and
// Mimi decoding. Every failure of the engine's own is PocketTTSError::processingFailed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsVoiceData.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsKeys.h"
#include "DuzudAdeve/src/TTS/PocketTTS/SeededRNG.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve::PocketTtsSynthesizer {

// Joined layout: one [2, 1, 512, 16, 64] array per layer (keys, then values); split layout: keys and
// values as two [1, 512, 16, 64] arrays. Copying the value shares the arrays; a model call replaces
// them and never writes into them.
struct KVCacheState {
    std::vector<platform::MultiArray> caches;
    std::optional<std::vector<platform::MultiArray>> vCaches;
    std::vector<platform::MultiArray> positions;  // [1] each: the positions filled
};

KVCacheState emptyKVCacheState(std::int64_t layers, bool splitKV);
KVCacheState kvCacheStateFromSnapshot(const PocketTtsVoiceCacheSnapshot& snapshot, std::int64_t layers, bool splitKV);
KVCacheState cloneKVCacheState(const KVCacheState& state);
std::int64_t kvCachePosition(const KVCacheState& state);
void validateKVCacheCapacity(std::int64_t currentPosition, std::int64_t additionalPositions);

// Cache inputs "cache<i>"/"position<i>", or "k_cache<i>"/"v_cache<i>"/"position<i>" with value caches.
void addCacheInputs(platform::FeatureMap& inputs, const KVCacheState& state, std::int64_t layers);
void extractCacheOutputs(const platform::DictionaryFeatureProvider& output, KVCacheState& state,
                         const PocketTtsLayerKeys& layerKeys, const std::string& modelLabel);

// One cond_step call per vector.
void runConditioningStep(std::span<const float> conditioning, KVCacheState& state, const platform::NeuralModel& model,
                         const PocketTtsLayerKeys& layerKeys);
// `tokenCount` vectors of 1024 floats end to end, up to 256 per cond_prefill call.
void runCondPrefill(std::span<const float> flatConditioning, std::int64_t tokenCount, KVCacheState& state,
                    const platform::NeuralModel& model, const PocketTtsLayerKeys& layerKeys);
// A fresh state holding the voice alone: its snapshot, or bos_before_voice and the prompt's rows (in
// batches when `useFastPrefill` and the batch conditioner's keys are given, one vector per call
// otherwise). A voice without a snapshot and with prompt rows needs a 1024-float bos_before_voice.
KVCacheState prefillVoice(const PocketTtsVoiceData& voice, const std::optional<std::vector<float>>& bosBeforeVoice,
                          const platform::NeuralModel& model, const PocketTtsLayerKeys& layerKeys,
                          const platform::NeuralModel& prefillModel,
                          const std::optional<PocketTtsLayerKeys>& prefillLayerKeys, bool useFastPrefill);
// The rows a cloned voice is conditioned on: bos_before_voice, then the voice's first promptLength rows,
// end to end. Refused before any model call when the constant is absent (with `missingBosMessage`: the two
// paths word it differently), is not 1024 floats, or the prompt is short.
std::vector<float> clonedVoiceRows(const PocketTtsVoiceData& voice,
                                   const std::optional<std::vector<float>>& bosBeforeVoice,
                                   const std::string& missingBosMessage);
// The voice (as prefillVoice), then the text: in batches when `useFastPrefill` and the batch
// conditioner's keys are given, one vector per call otherwise.
KVCacheState prefillKVCache(const PocketTtsVoiceData& voice, const std::vector<std::vector<float>>& textEmbeddings,
                            const std::optional<std::vector<float>>& bosBeforeVoice,
                            const platform::NeuralModel& model, const PocketTtsLayerKeys& layerKeys,
                            const platform::NeuralModel& prefillModel,
                            const std::optional<PocketTtsLayerKeys>& prefillLayerKeys, bool useFastPrefill,
                            const AppLogger& logger);

// The model output of that name, or null.
const platform::MultiArray* findOutput(const platform::DictionaryFeatureProvider& output, const std::string& name);

// The first `count` elements as floats; fewer elements is a processing failure naming `what`.
std::vector<float> readFloatArray(const platform::MultiArray& array, std::int64_t count, const std::string& what);

struct FlowStep {
    std::vector<float> transformerOut;  // 1024
    float eosLogit = 0;
};
// `sequence`: [1, 1, 32], all NaN before the first latent; `bosEmb`: the 32 begin-of-sequence values.
FlowStep runFlowLMStep(const platform::MultiArray& sequence, const platform::MultiArray& bosEmb, KVCacheState& state,
                       const platform::NeuralModel& model, const PocketTtsLayerKeys& layerKeys);
std::vector<float> flowDecode(std::span<const float> transformerOut, float temperature,
                              const platform::NeuralModel& model, SeededRNG& rng);

struct MimiState {
    platform::FeatureMap tensors;
};
std::vector<float> runMimiDecoder(std::span<const float> latent, MimiState& state, const platform::NeuralModel& model,
                                  const PocketTtsMimiKeys& mimiKeys);
// <directory>/constants_bin/mimi_init_state/<name>.bin per state input; missing or mis-sized: zeros.
MimiState loadMimiInitialState(const std::filesystem::path& directory, const PocketTtsMimiKeys& mimiKeys);

}  // namespace DuzudAdeve::PocketTtsSynthesizer
