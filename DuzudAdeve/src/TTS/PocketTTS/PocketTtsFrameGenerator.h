#pragma once
// The run of one synthesis: per chunk a freshly prefilled cache, then flow-LM step, flow decoding and
// Mimi decoding frame by frame until a fixed tail after the end-of-speech logit; the frames go to a
// stream the moment they exist. One-shot synthesis joins them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsConstants.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsSynthesizer.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsConstantsLoader.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsFrameSteps.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsStateEngine.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsTextChunking.h"

namespace DuzudAdeve::PocketTtsSynthesizer {

const AppLogger& logger();

// What a run needs of the loaded pack; the store hands it out whole, so a run never reads the store again.
struct GenerationModels {
    std::shared_ptr<const PocketTtsConstantsBundle> constants;
    std::shared_ptr<const platform::NeuralModel> condStep;
    std::shared_ptr<const platform::NeuralModel> condPrefill;  // none: the step model conditions alone
    std::shared_ptr<const platform::NeuralModel> flowlmStep;
    std::shared_ptr<const platform::NeuralModel> flowDecoder;
    std::shared_ptr<const platform::NeuralModel> mimiDecoder;
    std::optional<PocketTtsLayerKeys> condLayerKeys;
    std::optional<PocketTtsLayerKeys> condPrefillLayerKeys;
    std::optional<PocketTtsLayerKeys> flowlmLayerKeys;
    std::optional<PocketTtsMimiKeys> mimiKeys;
    std::optional<std::filesystem::path> languageRoot;
    // The stateful pipeline's two functions, set instead of the four step models above.
    std::optional<PocketTtsStateModels> stateModels;
};

// What a run of frames takes from the loaded pack and the request: the constants, the plain path's step
// models and keys (absent on the stateful path), the Mimi decoder, the settings, and the Mimi state and
// generator it starts from and advances.
struct GenerationSetup {
    std::shared_ptr<const PocketTtsConstantsBundle> constants;
    std::shared_ptr<const platform::NeuralModel> condModel;
    std::shared_ptr<const platform::NeuralModel> condPrefillModel;
    bool useCondPrefill = false;
    std::shared_ptr<const platform::NeuralModel> stepModel;
    std::shared_ptr<const platform::NeuralModel> flowModel;
    std::shared_ptr<const platform::NeuralModel> mimiModel;
    std::optional<PocketTtsLayerKeys> condLayerKeys;
    std::optional<PocketTtsLayerKeys> condPrefillLayerKeys;
    std::optional<PocketTtsLayerKeys> flowlmLayerKeys;
    PocketTtsMimiKeys mimiKeys;
    MimiState mimiState;
    platform::MultiArray bosEmb;
    SeededRNG rng{0};
    float temperature = PocketTtsConstants::temperature;
    PocketTtsLanguage language = PocketTtsLanguage::english;
};

// The constants, the Mimi decoder with its keys and start state, the begin-of-sequence values, the
// generator (seeded with `seed`, or a random seed) and the settings; all of them must be loaded.
GenerationSetup decoderSetup(const GenerationModels& models, float temperature, std::optional<std::uint64_t> seed,
                             PocketTtsLanguage language);
// The decoder set-up and the plain path's step models and keys, once requireModels has passed; the step
// conditioner stands in for a batch conditioner without its keys.
GenerationSetup plainSetup(const GenerationModels& models, float temperature, std::optional<std::uint64_t> seed,
                           PocketTtsLanguage language);

struct StreamingGenerator : GenerationSetup {
    PocketTtsVoiceData voiceData;
    std::vector<TextChunk> chunks;

    // Hands every frame to `yield`; returns at the end or once `stop` is requested (before a step or a
    // chunk); throws what ends the run.
    void generate(const std::function<void(AudioFrame)>& yield, std::stop_token stop);
};

// The frames one chunk may make once its conditioning reached `position`: the cache room left beside
// the text's own estimate, and the frames from the end of speech on.
struct ChunkBudget {
    std::int64_t position = 0;
    std::int64_t room = 0;
    std::int64_t frames = 0;
    std::int64_t tail = 0;
};
ChunkBudget chunkBudget(std::int64_t position, std::string_view estimatedText, std::int64_t framesAfterEos);

// The frame loop of one chunk: `step(s)` runs the model step of frame s and answers its end-of-speech
// logit; `emit(s)` decodes the frame and hands it out. The step after the tail runs and is dropped.
// Returns early once `stop` is requested (then nothing is checked); throws when the cache, not the
// text, bounded a chunk that had not finished speaking. `label` begins the end-of-speech log line.
void runFrameLoop(const ChunkBudget& budget, std::stop_token stop, const std::function<float(std::int64_t)>& step,
                  const std::function<void(std::int64_t)>& emit, const std::string& label);

// [1, 1, 32]: the first 32 values, or all NaN for the step before any latent.
platform::MultiArray createSequenceFromLatent(std::span<const float> values);
platform::MultiArray createNaNSequence();
// [32]: the first 32 values of the pack's begin-of-sequence embedding.
platform::MultiArray createBosEmbedding(const std::vector<float>& bosEmbedding);

// One row of 1024 per id; ids outside the table are clamped with a warning.
std::vector<std::vector<float>> embedTokens(const std::vector<int>& ids, const PocketTtsConstantsBundle& constants);
std::int64_t estimateMaxFrames(std::string_view text);

// Throws modelNotFound naming the first model, key set or the language root a run needs that is not
// loaded (the constants are checked by the caller, first).
void requireModels(const GenerationModels& models);

// Fails with the context text when `models` is null; the stream runs on its own thread.
FrameStream synthesizeStreaming(const GenerationModels* models, std::string_view text,
                                const PocketTtsVoiceData& voiceData, float temperature,
                                std::optional<std::uint64_t> seed, std::int64_t maxTokensPerChunk,
                                PocketTtsLanguage language);
SynthesisResult synthesize(const GenerationModels* models, std::string_view text, const PocketTtsVoiceData& voiceData,
                           float temperature, std::optional<std::uint64_t> seed, bool deEss,
                           std::int64_t maxTokensPerChunk, PocketTtsLanguage language, std::stop_token stop = {});

// The de-essing filter: an 80 Hz high-pass, then a −3 dB shelf above 6 kHz, in place.
void deEss(std::vector<float>& samples);

}  // namespace DuzudAdeve::PocketTtsSynthesizer
