#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/ASRResult.h"
#include "DuzudAdeve/ASR/NemotronStreaming/StreamingNemotronOptions.h"
#include "DuzudAdeve/ASR/StreamingAsrManager.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"

namespace DuzudAdeve {

struct StreamingNemotronAsrManagerInternals;

// English streaming recognition with the Nemotron 0.6B cache-aware transducer: fixed chunks of 16 kHz
// samples, each with the previous chunk's last mel frames in front, one encoder call carrying three
// caches, and greedy decoding of every encoder frame (at most ten tokens a frame) with the decoder's
// state carried across chunks. Token times are 80 ms per encoder frame on the stream's clock.
//
// Its operations run one at a time: a second processing call, a reset, a finish or a load waits for
// the running one. appendAudio() only takes the sample buffer's short lock, so audio appended while a
// chunk decodes is consumed by the running loop. The callback runs on the processing thread.
class StreamingNemotronAsrManager final : public StreamingAsrManager {
public:
    using Callback = std::function<void(const std::string&)>;
    struct FinishResult {
        std::string text;
        std::vector<TokenTiming> timings;
    };

    explicit StreamingNemotronAsrManager(StreamingNemotronOptions options = {},
                                         StreamingNemotronModels::ModelLoader loader = {});
    ~StreamingNemotronAsrManager() override;

    // "Nemotron 0.6B (<chunk ms>ms)", from the loaded metadata.
    std::string displayName() const override;
    // The geometry in use: the 2,240-ms one until a folder's metadata.json says otherwise.
    NemotronStreamingConfig config() const;

    void loadModels() override;
    // The requested chunk size's repository under `baseDirectory` (default: the package's models folder).
    void loadModels(const std::optional<std::filesystem::path>& baseDirectory,
                    const std::optional<platform::ModelConfiguration>& configuration,
                    const DownloadProgressHandler& progressHandler);
    // A model folder on disk; an encoder that answers a probe with zeros is refused.
    void loadModels(const std::filesystem::path& folder);

    void appendAudio(const platform::PcmBlock& buffer) override;
    std::string process(const platform::PcmBlock& buffer);
    void processBufferedAudio() override;
    // Every whole chunk, then the zero-padded rest; closes the utterance. The stream's caches, decoder
    // state and clock carry on into the next one.
    std::string finish() override;
    FinishResult finishWithTokenTimings();
    void reset() override;
    void cleanup() noexcept override;

    void setPartialTranscriptCallback(Callback callback) override;
    std::string getPartialTranscript() const override;
    std::vector<TokenTiming> getTokenTimings() const;

private:
    friend struct StreamingNemotronAsrManagerInternals;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
