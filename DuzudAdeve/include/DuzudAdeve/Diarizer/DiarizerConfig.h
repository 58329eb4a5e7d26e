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
