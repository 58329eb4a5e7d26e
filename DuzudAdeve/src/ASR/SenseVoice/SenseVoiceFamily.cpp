/*
 * Checks the SenseVoice options and wraps model loading in a callback given to ManagedRecognizer.
 * Option errors are therefore thrown by the factory itself, while download and load errors come
 * from running the callback.
 */
#include "DuzudAdeve/ASR/SenseVoice/SenseVoiceFamily.h"

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/SenseVoice/SenseVoiceManager.h"
#include "DuzudAdeve/src/ASR/ManagedRecognizer.h"

namespace DuzudAdeve {

void SenseVoiceConfig::validate() const {
    if (language < 0) throw ASRError::invalidConfiguration("language must be >= 0, got " + std::to_string(language));
    if (textNorm < 0) throw ASRError::invalidConfiguration("textNorm must be >= 0, got " + std::to_string(textNorm));
}

std::unique_ptr<OfflineRecognizer> makeSenseVoiceFamily(const RecognizerOptions& options) {
    SenseVoiceConfig config;
    // An empty variant keeps the configuration's default precision; any other text must match a
    // precision's raw value.
    if (!options.variant.empty()) {
        const auto precision = fromRawValue<SenseVoiceEncoderPrecision>(options.variant);
        if (!precision)
            throw ASRError::invalidConfiguration("variant must be one of fp16, int8, fp32, got \"" + options.variant +
                                                 "\"");
        config.precision = *precision;
    }
    config.validate();
    // The callback captures the configuration and directory by value, so it does not depend on
    // options staying alive.
    return std::make_unique<ManagedRecognizer<SenseVoiceManager>>(
        [config, modelsDirectory = options.modelsDirectory](const DownloadProgressHandler& progress) {
            return std::make_shared<SenseVoiceManager>(
                SenseVoiceModels::downloadAndLoad(config.precision, progress, modelsDirectory), config.language,
                config.textNorm);
        },
        SenseVoiceConfig::sampleRate);
}

}  // namespace DuzudAdeve
