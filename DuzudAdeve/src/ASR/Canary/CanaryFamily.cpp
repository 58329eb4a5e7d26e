/*
 * Makes the Canary recogniser from the generic options: the variant string picks the precision,
 * the configuration is checked, and a lambda that downloads and loads the models is handed to
 * ManagedRecognizer.
 */
#include "DuzudAdeve/ASR/Canary/CanaryFamily.h"

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Canary/CanaryManager.h"
#include "DuzudAdeve/src/ASR/ManagedRecognizer.h"

namespace DuzudAdeve {

void CanaryConfig::validate() const {
    if (prompt.empty()) throw ASRError::invalidConfiguration("prompt must hold at least one id");
    // Id 0 passes and -1 throws; no upper bound is checked here.
    for (const int id : prompt) {
        if (id < 0) throw ASRError::invalidConfiguration("prompt ids must be >= 0, got " + std::to_string(id));
    }
}

std::unique_ptr<OfflineRecognizer> makeCanaryFamily(const RecognizerOptions& options) {
    CanaryConfig config;
    // An empty variant keeps the precision that CanaryConfig starts with.
    if (!options.variant.empty()) {
        const auto precision = fromRawValue<CanaryPrecision>(options.variant);
        if (!precision)
            throw ASRError::invalidConfiguration("variant must be one of int4, fp16, int8, got \"" + options.variant +
                                                 "\"");
        config.precision = *precision;
    }
    config.validate();
    // The lambda owns its copies of the configuration and the folder, so it can run after
    // `options` is gone.
    return std::make_unique<ManagedRecognizer<CanaryManager>>(
        [config = std::move(config), modelsDirectory = options.modelsDirectory](const DownloadProgressHandler& progress) {
            return std::make_shared<CanaryManager>(
                CanaryModels::downloadAndLoad(config.precision, progress, modelsDirectory), config.prompt);
        },
        CanaryConfig::sampleRate);
}

}  // namespace DuzudAdeve
