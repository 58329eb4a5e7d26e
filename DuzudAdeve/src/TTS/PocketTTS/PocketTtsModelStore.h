#pragma once
// Everything one language pack at one precision and placement loads: the four models with their
// discovered names, the constants and the voices asked for. Operations are serialised; the loaded state
// is committed only when models, keys and constants have all loaded, so a failed load can be repeated.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/ModelHub/Variants/PocketTtsModelPlacement.h"
#include "DuzudAdeve/ModelHub/Variants/PocketTtsPrecision.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsComputeUnits.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsConstants.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsSession.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsVoiceCloner.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsFrameGenerator.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

using PocketTtsSpeakerProjection = PocketTtsVoiceCloner::SpeakerProjection;

class PocketTtsModelStore {
public:
    // Where the language root comes from; the downloader's in use, tests hand their own.
    using EnsureModels = std::function<std::filesystem::path(const DownloadProgressHandler&, std::stop_token)>;
    // How a bundle becomes a model; benchmarks hand one that records the predictions.
    using ModelLoader = std::function<std::shared_ptr<platform::NeuralModel>(const std::filesystem::path& bundle,
                                                                             const platform::ModelConfiguration&)>;

    PocketTtsModelStore(PocketTtsLanguage language, std::optional<std::filesystem::path> directory,
                        PocketTtsPrecision precision, PocketTtsModelPlacement placement,
                        PocketTtsComputeUnits computeUnits, EnsureModels ensureModels = {},
                        AppLogger logger = AppLogger("vir.ovoverodev.tts", "PocketTtsModelStore"),
                        ModelLoader loader = {});

    void loadIfNeeded(const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
    bool isLoaded() const;
    // The loaded models, keys, constants and language root in one value for a run.
    PocketTtsSynthesizer::GenerationModels generationModels() const;
    PocketTtsVoiceData voiceData(const std::string& voice);
    bool isMimiEncoderAvailable() const;
    // The pack's own encoder where it has one (not English), else the shared one; loaded once.
    void loadMimiEncoderIfNeeded(std::stop_token stop = {});
    std::shared_ptr<const platform::NeuralModel> mimiEncoder() const;
    bool mimiEncoderIsPackLocal() const;
    // None for a pack-local encoder's packs or while the files are missing or mis-sized (a warning says
    // which); loaded once, then kept.
    std::optional<PocketTtsSpeakerProjection> loadSpeakerProjection();
    // A voice from a recording (any format the audio front end reads) or from 24 kHz mono samples, with
    // the loaded encoder and, unless it is the pack's own, the pack's speaker projection; not cached.
    PocketTtsVoiceData cloneVoice(const std::filesystem::path& recording);
    PocketTtsVoiceData cloneVoice(std::span<const float> samples);

    PocketTtsStateModels stateModels() const;
    std::shared_ptr<const platform::NeuralModel> condStep() const;
    std::shared_ptr<const platform::NeuralModel> condPrefill() const;
    bool hasCondPrefill() const;
    std::optional<PocketTtsLayerKeys> condPrefillStepLayerKeys() const;
    std::shared_ptr<const platform::NeuralModel> flowlmStep() const;
    std::shared_ptr<const platform::NeuralModel> flowDecoder() const;
    std::shared_ptr<const platform::NeuralModel> mimiDecoder() const;
    std::shared_ptr<const PocketTtsConstantsBundle> constants() const;
    PocketTtsLayerKeys condStepLayerKeys() const;
    PocketTtsLayerKeys flowLMStepLayerKeys() const;
    PocketTtsMimiKeys mimiDecoderKeys() const;
    std::filesystem::path repoDir() const;

    const PocketTtsLanguage language;
    const PocketTtsPrecision precision;
    const PocketTtsModelPlacement placement;
    const PocketTtsComputeUnits computeUnits;

private:
    // The four step models with their keys (gpu, ane), or the two state functions (aneState); then the
    // Mimi decoder with its keys.
    PocketTtsSynthesizer::GenerationModels loadStepPipeline(const std::filesystem::path& languageRoot);
    PocketTtsSynthesizer::GenerationModels loadStatePipeline(const std::filesystem::path& languageRoot);

    std::optional<std::filesystem::path> directory_;
    EnsureModels ensureModels_;
    AppLogger logger_;
    ModelLoader loader_;
    mutable std::mutex mutex_;
    PocketTtsSynthesizer::GenerationModels loaded_;  // empty until a load completed whole
    bool isLoaded_ = false;
    std::optional<std::filesystem::path> languageRoot_;
    std::map<std::string, PocketTtsVoiceData> voiceCache_;
    std::shared_ptr<const platform::NeuralModel> mimiEncoder_;
    bool mimiEncoderIsPackLocal_ = false;
    std::optional<PocketTtsSpeakerProjection> speakerProjection_;
};

// The store a synthesis runs against, handed down explicitly; an empty context has none.
struct PocketTtsModelStoreContext {
    std::shared_ptr<PocketTtsModelStore> modelStore;
};

namespace PocketTtsSynthesizer {

FrameStream synthesizeStreaming(const PocketTtsModelStoreContext& context, std::string_view text,
                                std::string_view voice, float temperature, std::optional<std::uint64_t> seed,
                                std::int64_t maxTokensPerChunk, PocketTtsLanguage language);
// A started session with the store's models; the voice is conditioned once, here.
std::shared_ptr<PocketTtsSession> makeSession(const PocketTtsModelStoreContext& context,
                                              const PocketTtsVoiceData& voiceData, float temperature,
                                              std::optional<std::uint64_t> seed, PocketTtsLanguage language);
SynthesisResult synthesize(const PocketTtsModelStoreContext& context, std::string_view text, std::string_view voice,
                           float temperature, std::optional<std::uint64_t> seed, bool deEss,
                           std::int64_t maxTokensPerChunk, PocketTtsLanguage language, std::stop_token stop = {});

}  // namespace PocketTtsSynthesizer
}  // namespace DuzudAdeve
