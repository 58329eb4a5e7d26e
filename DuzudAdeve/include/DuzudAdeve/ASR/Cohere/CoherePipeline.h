#pragma once
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "DuzudAdeve/ASR/Cohere/CohereAsrConfig.h"
#include "DuzudAdeve/ASR/Cohere/CohereLoadedModels.h"
#include "DuzudAdeve/ASR/Cohere/CohereMelSpectrogram.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// The Cohere recogniser: a 35-s block of normalised log-mel features, one encoder pass and the
// cache-external decoder loop over models the caller loaded with loadModels(). Longer audio is read in
// 35-s windows 30 s apart whose token streams are joined where they agree. Calls on one pipeline run
// one at a time (a second call waits); the predictions run on the caller's thread.
class CoherePipeline {
public:
    using DecoderVariant = CohereDecoderVariant;
    using LoadedModels = CohereLoadedModels;

    struct TranscriptionResult {
        std::string text;
        std::vector<int> tokenIds;  // without prompt and end token; for long audio the joined stream
        double encoderSeconds = 0;  // wall clock, summed over windows
        double decoderSeconds = 0;
        double totalSeconds = 0;
    };

    explicit CoherePipeline(CohereMelSpectrogram mel);
    ~CoherePipeline();

    // "cohere_encoder.mlmodelc" from encoderDir, the variant's decoder from decoderDir and "vocab.json"
    // from vocabDir (the three may be one folder). A missing decoder fails before anything is loaded.
    static LoadedModels loadModels(const std::filesystem::path& encoderDir, const std::filesystem::path& decoderDir,
                                   const std::filesystem::path& vocabDir, DecoderVariant variant,
                                   platform::ComputeUnits computeUnits);

    // At most the first 35 s: longer audio is not refused, its rest is not read.
    TranscriptionResult transcribe(std::span<const float> audio, const LoadedModels& models,
                                   CohereAsrConfig::Language language, int maxNewTokens, float repetitionPenalty,
                                   int noRepeatNgram);
    // Any length; the same as transcribe() up to 560,000 samples.
    TranscriptionResult transcribeLong(std::span<const float> audio, const LoadedModels& models,
                                       CohereAsrConfig::Language language, int maxNewTokens,
                                       float repetitionPenalty, int noRepeatNgram);

private:
    friend struct CohereInternals;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
