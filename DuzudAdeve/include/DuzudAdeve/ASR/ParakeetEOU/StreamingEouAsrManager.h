#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/ParakeetEOU/StreamingEouConfig.h"
#include "DuzudAdeve/ASR/ParakeetEOU/StreamingEouModels.h"
#include "DuzudAdeve/ASR/StreamingAsrManager.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"

namespace DuzudAdeve {

struct StreamingEouAsrManagerInternals;

// Streams speech through the end-of-utterance model: each window of 16 kHz samples becomes log-mel
// features, one call of the cache-aware encoder (its four caches carried to the next window) and
// greedy transducer decoding that stops at the end-of-utterance token. Besides the transcript it
// keeps a time per token, the raw pieces, and the times at which an end of utterance was confirmed
// (the token, then enough tokenless audio).
//
// Its operations run one at a time: a second processing call, a reset, a finish or a load waits for
// the running one. appendAudio() only takes the sample buffer's short lock, so audio appended while a
// window decodes is picked up by the running loop. Callbacks run on the processing thread.
class StreamingEouAsrManager final : public StreamingAsrManager,
                                     public StreamingAsrTokenTimestampProvider,
                                     public StreamingAsrRawTokenProvider,
                                     public StreamingAsrEouProvider {
public:
    using Callback = std::function<void(const std::string&)>;

    // Loads nothing. `loader` opens a bundle (the runtime's by default); `environment` reads
    // VIREL_EOU_FUSED (the process environment by default).
    explicit StreamingEouAsrManager(StreamingEouConfig config = {}, StreamingEouModels::ModelLoader loader = {},
                                    StreamingEouModels::EnvironmentReader environment = {});
    ~StreamingEouAsrManager() override;

    // "Parakeet EOU 120M (<duration>ms)".
    std::string displayName() const override;
    // The chunk size's repository into the package's cache (downloaded when missing), then loaded.
    void loadModels() override;
    // The same under `baseDirectory` (default: the models folder + "parakeet-eou-streaming", so the
    // family folder occurs twice), with `configuration` replacing the one in use.
    void loadModels(const std::optional<std::filesystem::path>& baseDirectory,
                    const std::optional<platform::ModelConfiguration>& configuration,
                    const DownloadProgressHandler& progressHandler);
    // A model folder already on disk.
    void loadModels(const std::filesystem::path& folder);

    void appendAudio(const platform::PcmBlock& buffer) override;
    // appendAudio, then every whole window; returns "" (the callbacks carry the text).
    std::string process(const platform::PcmBlock& buffer);
    void processBufferedAudio() override;
    // Every whole window, then the zero-padded rest; returns the transcript and empties the token,
    // time, piece and end-of-utterance lists (read them before finishing).
    std::string finish() override;
    void reset() override;
    void cleanup() noexcept override;

    void setPartialTranscriptCallback(Callback callback) override;
    // Called with the transcript when an end of utterance is confirmed.
    void setEouCallback(Callback callback);
    std::string getPartialTranscript() const override;
    std::vector<int> getTokenTimestampsMs() const override;
    std::vector<std::string> getRawTokenStrings() const override;
    std::vector<int> getEouTimestampsMs() const override;

private:
    friend struct StreamingEouAsrManagerInternals;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Appends `seconds` of digital silence (truncated to whole samples); a negative or non-finite duration
// throws std::invalid_argument and appends nothing.
void injectSilence(StreamingEouAsrManager& manager, double seconds);
// Writes {"mel_features": [...], "count": n} of the captured features (debugFeatures) to `path`.
void saveDebugFeatures(const StreamingEouAsrManager& manager, const std::filesystem::path& path);
// Whether an end of utterance was confirmed since the last reset.
bool eouDetected(const StreamingEouAsrManager& manager);

}  // namespace DuzudAdeve
