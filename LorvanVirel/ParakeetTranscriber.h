#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "DuzudAdeve/ASR/ASRResult.h"
#include "DuzudAdeve/ASR/Language.h"
#include "DuzudAdeve/ASR/OfflineRecognizer.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "LorvanCore/Live/SegmentTranscribing.h"
#include "platform/foundation/LoadOnce.h"

namespace LorvanVirel {

// The application's adapter to the speech package's offline recognisers, through the package's front
// door: one recogniser loaded for the whole process on first use, windows of 16 kHz mono samples in,
// words with absolute times out. The process's recogniser is Parakeet; another family only changes
// what the engine's loader makes.
class ParakeetTranscriber final : public LorvanCore::SegmentTranscribing {
public:
    // Holds the process's one recogniser; concurrent first uses wait for one download and load.
    class Engine {
    public:
        // Downloads (when needed) and loads a recogniser, reporting to the handler.
        using Loader =
            std::function<std::shared_ptr<DuzudAdeve::OfflineRecognizer>(const DuzudAdeve::DownloadProgressHandler&)>;

        explicit Engine(Loader loader);
        static const std::shared_ptr<Engine>& shared();
        // The package's default folder, version ultra, encoder precision int8.
        static std::shared_ptr<DuzudAdeve::OfflineRecognizer> loadUltra(
            const DuzudAdeve::DownloadProgressHandler& progress);

        // The loaded recogniser, downloading and loading it first when needed. A failure is thrown to
        // every caller that waited for it, and the next call starts over.
        std::shared_ptr<DuzudAdeve::OfflineRecognizer> recognizer();

    private:
        Loader loader_;
        platform::LoadOnce<DuzudAdeve::OfflineRecognizer> once_;
    };

    static constexpr std::string_view modelID = "parakeet-ultra";
    static constexpr std::string_view displayName = "Parakeet Ultra";
    static constexpr std::int64_t approximateBytes = 630'000'000;
    static std::filesystem::path modelDirectory();
    static bool isDownloaded();
    // Whether a missing bundle may be fetched: the public hub publishes it compiled for another
    // platform, which this runtime cannot read, so only a mirror the user named serves a usable one.
    static bool fetchable();
    // What to do while it is missing and cannot be fetched: where the converted bundle goes.
    static std::string missingBundleText();

    // A code that is none of the recogniser's languages gives no hint.
    explicit ParakeetTranscriber(const std::optional<std::string>& language);
    ParakeetTranscriber(const std::optional<std::string>& language, std::shared_ptr<Engine> engine);

    std::optional<DuzudAdeve::Language> language() const { return language_; }

    // Downloads and loads ahead of the first recognition.
    void load();
    std::vector<LorvanCore::TimedWord> transcribe(std::span<const float> samples, LorvanCore::AudioTrack source,
                                                  int64_t startMs) override;
    // The same; `stop` ends the recognition between chunks (platform::CancellationError), so a caller that
    // gave up does not keep the shared engine busy.
    std::vector<LorvanCore::TimedWord> transcribe(std::span<const float> samples, LorvanCore::AudioTrack source,
                                                  int64_t startMs, std::stop_token stop);
    std::vector<LorvanCore::TimedWord> preview(std::span<const float> samples, LorvanCore::AudioTrack source,
                                               int64_t startMs) override;

    static std::optional<DuzudAdeve::Language> languageFromCode(const std::optional<std::string>& code);
    // The result's words that start before the end of the given audio (plus 0.1 s of slack), moved
    // onto the caller's time line.
    static std::vector<LorvanCore::TimedWord> words(const DuzudAdeve::ASRResult& result, std::size_t sampleCount,
                                                    int64_t startMs);

private:
    std::shared_ptr<Engine> engine_;
    std::optional<DuzudAdeve::Language> language_;
};

}  // namespace LorvanVirel
