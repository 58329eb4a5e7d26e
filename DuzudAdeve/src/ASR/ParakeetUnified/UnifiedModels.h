#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "DuzudAdeve/ASR/ParakeetUnified/UnifiedConfig.h"
#include "DuzudAdeve/ASR/ParakeetUnified/UnifiedModelLoader.h"
#include "DuzudAdeve/ASR/Tokenizer.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/src/ASR/ParakeetUnified/UnifiedMelExtractor.h"
#include "DuzudAdeve/src/ASR/ParakeetUnified/UnifiedRnntDecoder.h"

namespace DuzudAdeve {

// What both unified recognisers load: three models, the vocabulary, the decoder over the two small
// models and the mel extractor of the recogniser's window. Members are set one by one as loading
// goes, so a failure leaves the earlier ones loaded.
struct UnifiedModels {
    std::shared_ptr<platform::NeuralModel> encoder;
    std::shared_ptr<platform::NeuralModel> decoder;
    std::shared_ptr<platform::NeuralModel> jointDecision;
    std::shared_ptr<const Tokenizer> tokenizer;
    std::optional<UnifiedRnntDecoder> rnntDecoder;
    std::optional<UnifiedMelExtractor> melExtractor;
};

// How one recogniser loads: its kind (streaming or offline), geometry, precision and configuration.
struct UnifiedLoading {
    bool streaming;
    UnifiedConfig config;
    UnifiedEncoderPrecision precision;
    platform::ModelConfiguration configuration;
    UnifiedModelLoader loader;

    static UnifiedModelLoader runtimeLoader(UnifiedModelLoader loader);
    // CPU and neural engine, low-precision accumulation allowed.
    static platform::ModelConfiguration defaultConfiguration();

    std::string encoderFile() const;
    // None or "fp16" streaming; "offline" or "offline-fp16" offline.
    std::optional<std::string> downloadVariant() const;
    // The encoder's configuration: an int8 encoder asked to use every compute unit uses the CPU and
    // the neural engine instead, with the caller's thread count.
    platform::ModelConfiguration encoderConfiguration() const;
    std::int64_t melWindowSamples() const;

    void loadFolder(UnifiedModels& models, const std::filesystem::path& folder, AppLogger& logger) const;
    // "<directory or the models folder>/parakeet-unified-en-0.6b" through the hub with its recovery; a
    // given configuration replaces the one in use first.
    void loadThroughHub(UnifiedModels& models, const std::optional<std::filesystem::path>& directory,
                        const std::optional<platform::ModelConfiguration>& replacement,
                        const DownloadProgressHandler& progressHandler, AppLogger& logger);
};

// When the streaming recogniser's next window is ready, which samples it spans and how many of its
// trailing frames wait for their look-ahead.
struct UnifiedStreamingWindower {
    struct Plan {
        std::int64_t startSample = 0;
        std::int64_t endSample = 0;
        std::int64_t startFrame = 0;
        int holdBackFrames = 0;
        bool operator==(const Plan&) const = default;
    };

    UnifiedConfig config;
    std::int64_t consumedSamples = 0;
    std::int64_t decodedFrames = 0;  // written by the recogniser
    bool finalFlushEmitted = false;

    std::optional<Plan> nextWindow(std::int64_t totalSamples, bool isFinal);
};

}  // namespace DuzudAdeve
