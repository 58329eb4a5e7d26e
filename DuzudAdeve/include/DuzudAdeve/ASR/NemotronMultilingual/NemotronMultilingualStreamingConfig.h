#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace DuzudAdeve {

// The sizes, shapes and language tables of one multilingual streaming model set, from its folder's
// metadata.json; constructed without a file it holds the published 1,120-ms set's values.
struct NemotronMultilingualStreamingConfig {
    std::int64_t sampleRate = 16000;
    std::int64_t melFeatures = 128;
    std::int64_t chunkMelFrames = 112;
    std::int64_t chunkMs = 1120;
    std::int64_t preEncodeCache = 9;
    std::int64_t totalMelFrames = 121;
    std::int64_t vocabSize = 13087;
    std::int64_t blankIdx = 13087;
    std::int64_t encoderDim = 1024;
    std::int64_t decoderHidden = 640;
    std::int64_t decoderLayers = 2;
    std::vector<std::int64_t> cacheChannelShape{1, 24, 56, 1024};
    std::vector<std::int64_t> cacheTimeShape{1, 24, 1024, 8};
    std::int64_t numPrompts = 128;
    std::int64_t defaultPromptId = 101;
    std::map<std::string, std::int64_t> promptDictionary{{"auto", 101}};
    std::set<std::int64_t> langTagTokenIds;

    NemotronMultilingualStreamingConfig() = default;
    // Reads a metadata.json. The file's and the JSON reader's errors pass unchanged; a root that is not
    // an object throws ASRError::processingFailed("Invalid multilingual metadata.json format"). A key
    // that is absent or of another kind takes its default ("chunk_ms" chunkMelFrames × 10,
    // "total_mel_frames" chunkMelFrames + 9, "blank_idx" the "vocab_size"). A chunk so long that its
    // sample count overflows is refused the same way.
    static NemotronMultilingualStreamingConfig fromFile(const std::filesystem::path& metadataJson);

    // Throws ASRError::processingFailed naming the key of a value no stream can run with: a blank id,
    // default prompt id or prompt id outside the signed 32-bit range, a chunk of fewer than one mel
    // frame, fewer encoder frames than the mel cache.
    void validate() const;

    // chunkMelFrames × 160 (one 10-ms hop at 16 kHz per mel frame).
    std::int64_t chunkSamples() const { return chunkMelFrames * 160; }

    // The prompt of a language code: as given, with "_" made "-", as language-REGION, as the language
    // alone; the default prompt when none is found or the code is absent or empty.
    std::int64_t promptId(const std::optional<std::string>& language) const;
};

}  // namespace DuzudAdeve
