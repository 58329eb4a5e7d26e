/*
 * Builds a Paraformer recogniser from general options: an optional variant string picks the
 * precision, which is checked before any model is loaded, and an empty one keeps the config's
 * default. Loading sits in a callback handed to the managed recogniser.
 */
#include "DuzudAdeve/ASR/Paraformer/ParaformerFamily.h"

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Paraformer/ParaformerManager.h"
#include "DuzudAdeve/src/ASR/ManagedRecognizer.h"

namespace DuzudAdeve {

void ParaformerConfig::validate() const {
    if (!fromRawValue<ParaformerPrecision>(rawValue(precision)))
        throw ASRError::invalidConfiguration("precision must be one of fp16, int8");
}

std::unique_ptr<OfflineRecognizer> makeParaformerFamily(const RecognizerOptions& options) {
    ParaformerConfig config;
    if (!options.variant.empty()) {
        const auto precision = fromRawValue<ParaformerPrecision>(options.variant);
        if (!precision)
            throw ASRError::invalidConfiguration("variant must be one of fp16, int8, got \"" + options.variant + "\"");
        config.precision = *precision;
    }
    config.validate();
    // The callback captures the config and the models directory by value, because `options` is
    // only a reference and may be gone when it runs.
    return std::make_unique<ManagedRecognizer<ParaformerManager>>(
        [config, modelsDirectory = options.modelsDirectory](const DownloadProgressHandler& progress) {
            return std::make_shared<ParaformerManager>(
                ParaformerModels::downloadAndLoad(config.precision, progress, modelsDirectory));
        },
        ParaformerConfig::sampleRate);
}

}  // namespace DuzudAdeve
