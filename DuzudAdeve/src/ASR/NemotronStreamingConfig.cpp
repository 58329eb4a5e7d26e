/*
 * Reads a streaming model's settings from its metadata JSON, maps chunk lengths to model
 * locations, and turns samples into a mel array laid out bands by frames. Settings are read
 * leniently: a missing key or a value of the wrong kind yields the fallback, while a root that is
 * not an object throws. The chunk-length helpers are plain lookups without state. The mel
 * extractor sets up its spectrogram once, at construction, and reorders every result it computes.
 */
#include "DuzudAdeve/ASR/NemotronStreamingConfig.h"

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/Audio/AudioMelSpectrogram.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "platform/foundation/JsonLibrary.h"

namespace DuzudAdeve {

namespace {

// A whole JSON number (not a string of digits, not a fraction) that fits an int.
std::optional<int> wholeNumber(const nlohmann::json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    const auto number = value.get<std::int64_t>();
    if (number < INT32_MIN || number > INT32_MAX) return std::nullopt;
    return static_cast<int>(number);
}

// One element of the wrong kind discards the whole list, so a shape is never half read. An empty
// array is accepted and comes back as an empty shape, not as the fallback.
std::optional<std::vector<std::int64_t>> wholeNumbers(const nlohmann::json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::int64_t> numbers;
    for (const auto& element : value) {
        if (!element.is_number_integer()) return std::nullopt;
        numbers.push_back(element.get<std::int64_t>());
    }
    return numbers;
}

}  // namespace

NemotronStreamingConfig NemotronStreamingConfig::fromFile(const std::filesystem::path& metadataJson) {
    const std::string bytes = readFileBytes(metadataJson);
    // Malformed JSON throws the parser's own exception here; the ASRError below is for valid JSON
    // with another root, such as a list.
    const auto root = nlohmann::json::parse(bytes);
    if (!root.is_object()) throw ASRError::processingFailed("Invalid metadata.json format");

    NemotronStreamingConfig config;
    const auto integer = [&](const char* key, int fallback) {
        const auto found = root.find(key);
        if (found == root.end()) return fallback;
        return wholeNumber(*found).value_or(fallback);
    };
    const auto shape = [&](const char* key, std::vector<std::int64_t> fallback) {
        const auto found = root.find(key);
        if (found == root.end()) return fallback;
        return wholeNumbers(*found).value_or(std::move(fallback));
    };
    // The fallbacks are the 1,120-ms model's; no value is derived from another.
    config.sampleRate = integer("sample_rate", 16000);
    config.melFeatures = integer("mel_features", 128);
    config.chunkMelFrames = integer("chunk_mel_frames", 112);
    config.chunkMs = integer("chunk_ms", 1120);
    config.preEncodeCache = integer("pre_encode_cache", 9);
    // 121 is 112 chunk frames plus 9 cached ones, yet it is read on its own: metadata with
    // chunk_mel_frames 56 and no total_mel_frames still gets 121.
    config.totalMelFrames = integer("total_mel_frames", 121);
    config.vocabSize = integer("vocab_size", 1024);
    config.blankIdx = integer("blank_idx", 1024);
    config.encoderDim = integer("encoder_dim", 1024);
    config.decoderHidden = integer("decoder_hidden", 640);
    config.decoderLayers = integer("decoder_layers", 2);
    config.cacheChannelShape = shape("cache_channel_shape", {1, 24, 70, 1024});
    config.cacheTimeShape = shape("cache_time_shape", {1, 24, 1024, 8});
    return config;
}

namespace NemotronChunkSizes {

std::optional<NemotronChunkSize> fromRawValue(int milliseconds) {
    for (const auto size : allCases) {
        if (rawValue(size) == milliseconds) return size;
    }
    return std::nullopt;
}

Repo repo(NemotronChunkSize size) {
    switch (size) {
        case NemotronChunkSize::ms2240:
            return Repo::nemotronStreaming2240;
        case NemotronChunkSize::ms1120:
            return Repo::nemotronStreaming1120;
        case NemotronChunkSize::ms560:
            return Repo::nemotronStreaming560;
    }
    // Reached only when `size` holds a number that is none of the enumerators handled above.
    return Repo::nemotronStreaming2240;
}

std::string subdirectory(NemotronChunkSize size) { return "nemotron_coreml_" + std::to_string(rawValue(size)) + "ms"; }

}  // namespace NemotronChunkSizes

// `hopLength` repeats the 160 handed to the spectrogram, so the two must change together.
NemotronMelExtractor::NemotronMelExtractor(int bands)
    : mel(std::make_shared<AudioMelSpectrogram>(16000, bands, 512, 160, 400, AudioMelSpectrogram::defaultPreemph, 1,
                                                5.9604645e-8f, AudioMelSpectrogram::LogFloorMode::additive, false)),
      nMels(bands),
      hopLength(160) {}

platform::MultiArray NemotronMelExtractor::melSpectrogram(std::span<const float> samples) const {
    const auto flat = mel->computeFlatTransposed(samples, 0, AudioMelSpectrogram::PaddingMode::center);
    const std::int64_t frames = flat.numFrames;
    platform::MultiArray features({1, nMels, frames}, platform::ArrayDataType::float32);
    float* out = features.dataPointer<float>();
    for (std::int64_t i = 0; i < frames; ++i) {
        const float* frame = flat.mel.data() + i * nMels;
        // Transposes from frame-major to band-major. With 128 bands and 112 frames, band 3 of
        // frame 2 is read at 2 × 128 + 3 = 259 and written at 3 × 112 + 2 = 338.
        for (int j = 0; j < nMels; ++j) out[j * frames + i] = frame[j];
    }
    return features;
}

}  // namespace DuzudAdeve
