#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace DuzudAdeve {

// The configuration of the package's chunked diarizer; the defaults are those of `defaultConfig()`.
struct DiarizerConfig {
    float clusteringThreshold = 0.7f;
    float minSpeechDuration = 1.0f;           // seconds
    float minEmbeddingUpdateDuration = 2.0f;  // seconds
    float minSilenceGap = 0.5f;               // seconds
    int numClusters = -1;
    float minActiveFramesCount = 10.0f;
    bool debugMode = false;
    float chunkDuration = 10.0f;  // seconds
    float chunkOverlap = 0.0f;    // seconds

    static const DiarizerConfig& defaultConfig();

    // Throws DiarizerError (processingFailed) naming the field: the chunk duration and overlap must be
    // finite, and after rounding to whole seconds the overlap must be shorter than the chunk, so that
    // consecutive chunks move forward.
    void validate() const;

    bool operator==(const DiarizerConfig&) const = default;
};

// Where the chunked diarizer's two models are.
struct ModelPaths {
    std::filesystem::path segmentationPath;
    std::filesystem::path embeddingPath;

    bool operator==(const ModelPaths&) const = default;
};

// What the chunked diarizer's audio checks found: one readable line per problem.
struct AudioValidationResult {
    bool isValid = false;
    float durationSeconds = 0;
    std::vector<std::string> issues;

    bool operator==(const AudioValidationResult&) const = default;
};

}  // namespace DuzudAdeve
