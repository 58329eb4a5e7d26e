/*
 * Gathers, as static functions, the steps that turn audio into text: mel features, one encoder
 * run, a decoder loop and the conversion of token ids. Padded mel rows go to runEncoder, whose
 * EncoderOutput gives decodeCacheExternal the hidden states and the number of usable frames; the
 * resulting ids go to convertTokensToText. The struct holds no data beyond constants, so state
 * lives in the front end and the models passed in. The block constants tie the steps together:
 * padded row length, encoder input shape and frame scaling must agree.
 */
#pragma once
// The Cohere family's private steps, for its own sources and tests; nothing outside the family
// includes this.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/Cohere/CohereAsrConfig.h"
#include "DuzudAdeve/ASR/Cohere/CohereLoadedModels.h"
#include "DuzudAdeve/ASR/Cohere/CohereMelSpectrogram.h"
#include "DuzudAdeve/ASR/Cohere/CoherePipeline.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

struct CohereInternals {
    // Mel block, encoder length of a full block, and how long-audio windows are laid and joined.
    static constexpr int melFrames = 3500;
    // An eighth of 3500 mel frames is 437.5, rounded up to 438. runEncoder scales valid lengths by
    // this ratio, so the value has to change together with melFrames.
    static constexpr int encoderFrames = 438;
    static constexpr int windowSamples = CohereAsrConfig::maxSamples;
    // Windows start this far apart, so two full neighbours share windowSamples minus 480000
    // samples. A hop longer than the window would leave audio between them undecoded.
    static constexpr int hopSamples = 480000;
    static constexpr int overlapSamples = 80000;
    static constexpr int mergeWindowTokens = 32;
    static constexpr int mergeMinMatch = 4;
    // -10000 still fits a 16-bit float, whose largest finite magnitude is 65504; the -1e9 below
    // does not.
    static constexpr float maskedValue = -10000.0f;
    static constexpr float bannedScore = -1e9f;

    static const AppLogger& logger();  // "CoherePipeline"

    // Front end.
    static std::vector<std::vector<float>> slaneyMelFilter(int sampleRate, int nFFT, int nMels, float fMin,
                                                           float fMax);
    // The reference points into state owned by the front end, so it must not outlive it.
    static const std::vector<float>& paddedWindow(const CohereMelSpectrogram& mel);
    static const std::vector<std::vector<float>>& melFilter(const CohereMelSpectrogram& mel);

    // Models and text.
    static CohereLoadedModels makeLoadedModels(std::shared_ptr<const platform::NeuralModel> encoder,
                                               std::shared_ptr<const platform::NeuralModel> decoder,
                                               std::map<int, std::string> vocabulary, CohereDecoderVariant variant);
    // Dereferences without a check: the models must hold a non-null encoder and must outlive the
    // returned reference.
    static const platform::NeuralModel& encoder(const CohereLoadedModels& models) { return *models.encoder_; }
    static const platform::NeuralModel& decoder(const CohereLoadedModels& models) { return *models.decoder_; }
    // Loads with `loader` (the runtime's by default); what loadModels does.
    using Loader = std::function<std::shared_ptr<const platform::NeuralModel>(const std::filesystem::path&,
                                                                              const platform::ModelConfiguration&)>;
    // Taking the loader as an argument keeps the path, input and vocabulary checks independent of
    // how a model is opened.
    static CohereLoadedModels loadModels(const std::filesystem::path& encoderDir,
                                         const std::filesystem::path& decoderDir,
                                         const std::filesystem::path& vocabDir, CohereDecoderVariant variant,
                                         platform::ComputeUnits computeUnits, const Loader& loader);
    static std::map<int, std::string> loadVocabulary(const std::filesystem::path& vocabDir);
    static std::string convertTokensToText(std::span<const int> tokens, const std::map<int, std::string>& vocabulary);
    static std::optional<std::uint8_t> parseByteFallback(std::string_view piece);

    // Decoder loop.
    static std::vector<int> decodeCacheExternal(const platform::MultiArray& encoderHidden, int encoderValidFrames,
                                                CohereAsrConfig::Language language, int maxNewTokens,
                                                float repetitionPenalty, int noRepeatNgram,
                                                const platform::NeuralModel& decoder, bool useStaticSelfMask);
    static platform::ArrayDataType cacheDataType(const platform::NeuralModel& decoder);
    static void zeroFill(const platform::MultiArray& array);
    static platform::MultiArray buildCrossAttentionMask(int encoderSeqLen, int encoderValid,
                                                        platform::ArrayDataType type);
    static platform::MultiArray buildSelfAttentionMask(int step, bool useStatic, platform::ArrayDataType type);
    static std::vector<float> copyLogitsFloat32(const platform::MultiArray& logits);
    static void applyRepetitionPenalty(std::vector<float>& logits, std::span<const int> history, float penalty);
    static void applyNoRepeatNgram(std::vector<float>& logits, std::span<const int> history, int n);

    // Pipeline.
    struct EncoderOutput {
        platform::MultiArray hidden;
        // Leading positions along dimension 1 of hidden that count as real audio; runEncoder sets
        // at least 1.
        int hiddenValidFrames = 0;
    };
    static EncoderOutput runEncoder(const std::vector<std::vector<float>>& paddedMel, int featureLength,
                                    const platform::NeuralModel& encoder);
    // The last two parameters hide the constants of the same names, so the caller chooses the
    // ratio.
    static int encoderValidFrames(int featureLength, int encoderSeqLen, int melFrames, int encoderFrames);
};

}  // namespace DuzudAdeve
