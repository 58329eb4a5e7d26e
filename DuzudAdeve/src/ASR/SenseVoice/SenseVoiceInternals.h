#pragma once
// The SenseVoice family's private steps, for its own sources and tests; nothing outside the family
// includes this.
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "DuzudAdeve/ASR/SenseVoice/SenseVoiceConfig.h"
#include "DuzudAdeve/ASR/SenseVoice/SenseVoiceManager.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

struct SenseVoiceInternals {
    static const AppLogger& modelsLogger();   // "SenseVoiceModels"
    static const AppLogger& managerLogger();  // "SenseVoiceManager"

    static std::string encoderName(SenseVoiceEncoderPrecision precision);
    // The three entries a precision needs in the cache folder.
    static ModelNames::FileSet requiredFiles(SenseVoiceEncoderPrecision precision);

    // Loading with `loader` (the runtime's by default), and packages with `loadPackage` (compiled, and the
    // compiled copy not kept, by default): what load() does.
    using Loader = std::function<std::shared_ptr<const platform::NeuralModel>(const std::filesystem::path&,
                                                                              const platform::ModelConfiguration&)>;
    static SenseVoiceModels load(const std::filesystem::path& folder, SenseVoiceEncoderPrecision precision,
                                 const Loader& loader, const Loader& loadPackage);

    static platform::MultiArray runPreprocessor(const SenseVoiceModels& models, std::span<const float> audio);
    // The CTC scores and how many of their frames hold speech (the query frames included).
    static std::pair<platform::MultiArray, int> runEncoder(const SenseVoiceModels& models,
                                                           const platform::MultiArray& features,
                                                           std::int32_t language, std::int32_t textNorm);
    // Blanks dropped and repeats of the previous frame merged (a token after a blank counts again).
    static std::vector<int> collapse(const std::vector<int>& best);
    static std::string decodeRaw(const platform::MultiArray& logits, int validFrames,
                                 const SenseVoiceModels::Vocabulary& vocabulary);
    // The tags of a decoded text taken out, the language picked among them.
    static SenseVoiceTranscription parse(const std::string& raw);
};

}  // namespace DuzudAdeve
