#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DuzudAdeve/ModelHub/Repo.h"
#include "platform/neural/MultiArray.h"

namespace DuzudAdeve {

class AudioMelSpectrogram;

// The geometry of one Nemotron cache-aware streaming model set, as its folder's metadata.json
// describes it. The two default sets differ on purpose: constructed without a file it describes the
// 2,240-ms model; a file that leaves a key out falls back to the 1,120-ms model's value.
struct NemotronStreamingConfig {
    int sampleRate = 16000;
    int melFeatures = 128;
    int chunkMelFrames = 224;
    int chunkMs = 2240;
    int preEncodeCache = 9;
    int totalMelFrames = 233;
    int vocabSize = 1024;
    int blankIdx = 1024;
    int encoderDim = 1024;
    int decoderHidden = 640;
    int decoderLayers = 2;
    std::vector<std::int64_t> cacheChannelShape{1, 24, 70, 1024};
    std::vector<std::int64_t> cacheTimeShape{1, 24, 1024, 8};

    NemotronStreamingConfig() = default;
    // Reads a metadata.json: the file's and the JSON reader's errors pass unchanged; a root that is
    // not an object throws ASRError::processingFailed("Invalid metadata.json format"). A key that is
    // absent or not a whole number (a string, a fraction, a mixed array) takes the 1,120-ms default.
    static NemotronStreamingConfig fromFile(const std::filesystem::path& metadataJson);

    // Samples of new audio per chunk (one hop of 160 per mel frame).
    int chunkSamples() const { return chunkMelFrames * 160; }
};

// The published chunk lengths of the English Nemotron streaming model.
enum class NemotronChunkSize { ms2240 = 2240, ms1120 = 1120, ms560 = 560 };

namespace NemotronChunkSizes {
inline constexpr std::array<NemotronChunkSize, 3> allCases{NemotronChunkSize::ms2240, NemotronChunkSize::ms1120,
                                                           NemotronChunkSize::ms560};
inline constexpr int rawValue(NemotronChunkSize size) { return static_cast<int>(size); }
// Exactly 2240, 1120 and 560; nothing for any other number.
std::optional<NemotronChunkSize> fromRawValue(int milliseconds);
Repo repo(NemotronChunkSize size);
std::string subdirectory(NemotronChunkSize size);  // "nemotron_coreml_<ms>ms"
}  // namespace NemotronChunkSizes

// The log-mel front end of the Nemotron streaming encoders: 16 kHz samples to band-major features.
// Copies share one front end, whose work buffers are locked per call.
struct NemotronMelExtractor {
    std::shared_ptr<AudioMelSpectrogram> mel;
    int nMels = 128;
    int hopLength = 160;

    // The front end the recognisers use, for `nMels` bands (FFT 512, hop 160, window 400 symmetric
    // Hann, pre-emphasis 0.97, additive log floor 2^-24, 0 to 8,000 Hz).
    explicit NemotronMelExtractor(int nMels = 128);

    // float32 [1, nMels, F], F = (N + 512 − 400) / 160 + 1 frames for N samples: band j of frame i is
    // the front end's frame-major value i × nMels + j.
    platform::MultiArray melSpectrogram(std::span<const float> samples) const;
};

}  // namespace DuzudAdeve
