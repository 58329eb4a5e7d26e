/*
 * Puts an AsrManager behind the OfflineRecognizer interface, in two forms. Built from options, the
 * recogniser knows its model version, and loadModels() downloads and loads the int8 models for it.
 * Built around a manager that was passed in, it has no version and loadModels() just checks that
 * models are there. Transcriptions share the manager, but each call makes its own decoder state,
 * so no context carries over from one recording to the next.
 */
#include "DuzudAdeve/ASR/Parakeet/ParakeetFamily.h"

#include <mutex>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Parakeet/AsrModelVersion.h"
#include "DuzudAdeve/ASR/Parakeet/AsrModels.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDecoderState.h"

namespace DuzudAdeve {

namespace {

// An empty name selects v3. The match is exact, including case, and the names passed over collect
// in `known`, so the error can list them.
AsrModelVersion versionNamed(const std::string& variant) {
    if (variant.empty()) return AsrModelVersion::v3;
    std::string known;
    for (const AsrModelVersion version : allAsrModelVersions) {
        if (caseName(version) == variant) return version;
        known += (known.empty() ? "" : ", ") + std::string(caseName(version));
    }
    throw ASRError::invalidConfiguration("variant must be one of " + known + ", got \"" + variant + "\"");
}

class ParakeetRecognizer final : public OfflineRecognizer {
public:
    // `version` and `modelsDirectory` only matter when this recogniser loads its own models.
    ParakeetRecognizer(std::shared_ptr<AsrManager> manager, std::optional<AsrModelVersion> version,
                       std::optional<std::filesystem::path> modelsDirectory)
        : manager_(std::move(manager)), version_(version), modelsDirectory_(std::move(modelsDirectory)) {}

    void loadModels(const DownloadProgressHandler& progress, std::stop_token stop) override {
        // No version means the caller supplied the manager: nothing is downloaded, and missing
        // models are an error.
        if (!version_) {
            if (!manager_->isAvailable()) throw ASRError::notInitialized();
            return;
        }
        // The lock is taken before the availability check, so a second caller waits for the first
        // load and then returns without repeating it.
        std::lock_guard loading(loading_);
        if (manager_->isAvailable()) return;
        const auto precision = ParakeetEncoderPrecision::int8;
        std::optional<std::filesystem::path> target;
        // Without a caller's directory `target` stays empty, which leaves the location to
        // AsrModels::download.
        if (modelsDirectory_) target = *modelsDirectory_ / folderName(repository(*version_));
        const auto folder = AsrModels::download(target, false, *version_, precision, progress, stop);
        manager_->loadModels(AsrModels::load(folder, std::nullopt, *version_, precision, std::nullopt, progress, stop));
    }

    bool isAvailable() const override { return manager_->isAvailable(); }

    ASRResult transcribe(std::span<const float> samples, std::optional<Language> language,
                         std::stop_token stop) override {
        auto state = TdtDecoderState::make(manager_->decoderLayerCount());
        return manager_->transcribe(samples, state, language, std::move(stop));
    }

    void cleanup() override { manager_->cleanup(); }

private:
    const std::shared_ptr<AsrManager> manager_;
    const std::optional<AsrModelVersion> version_;
    const std::optional<std::filesystem::path> modelsDirectory_;
    std::mutex loading_;  // one download and load at a time
};

}  // namespace

std::unique_ptr<OfflineRecognizer> makeParakeetFamily(const RecognizerOptions& options) {
    // An unknown variant throws here, before a manager is created.
    const AsrModelVersion version = versionNamed(options.variant);
    ASRConfig::standard().validate();
    return std::make_unique<ParakeetRecognizer>(std::make_shared<AsrManager>(ASRConfig::standard()), version,
                                                options.modelsDirectory);
}

std::unique_ptr<OfflineRecognizer> makeParakeetFamily(std::shared_ptr<AsrManager> loaded) {
    return std::make_unique<ParakeetRecognizer>(std::move(loaded), std::nullopt, std::nullopt);
}

}  // namespace DuzudAdeve
