#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/foundation/UUID.h"

namespace DuzudAdeve {

// One speaker turn of a recording, as every diarizer of the package hands it on.
struct TimedSpeakerSegment {
    platform::UUID id;  // drawn at construction: two turns with equal content still differ
    std::string speakerId;
    std::vector<float> embedding;
    float startTimeSeconds = 0;
    float endTimeSeconds = 0;
    float qualityScore = 0;

    TimedSpeakerSegment(std::string speakerId, std::vector<float> embedding, float startTimeSeconds,
                        float endTimeSeconds, float qualityScore);

    // Not clamped: a reversed turn has a negative duration.
    float durationSeconds() const { return endTimeSeconds - startTimeSeconds; }

    bool operator==(const TimedSpeakerSegment&) const = default;
};

// The embedding of one (chunk, local speaker) pair with the speaker it was assigned to.
struct ChunkEmbedding {
    std::string speakerId;
    int chunkIndex = 0;
    int speakerIndex = 0;
    double startTimeSeconds = 0;
    double endTimeSeconds = 0;
    std::vector<float> embedding256;
    std::vector<double> rho128;

    bool operator==(const ChunkEmbedding&) const = default;
};

// How long each stage of one diarization took, in seconds.
struct PipelineTimings {
    double modelCompilationSeconds = 0;
    double audioLoadingSeconds = 0;
    double segmentationSeconds = 0;
    double embeddingExtractionSeconds = 0;
    double speakerClusteringSeconds = 0;
    double postProcessingSeconds = 0;
    double totalInferenceSeconds = 0;   // segmentation + embedding extraction + speaker clustering
    double totalProcessingSeconds = 0;  // all six stages

    PipelineTimings() = default;
    // Computes the two totals once; a decoded value keeps the totals its document holds.
    PipelineTimings(double modelCompilationSeconds, double audioLoadingSeconds, double segmentationSeconds,
                    double embeddingExtractionSeconds, double speakerClusteringSeconds, double postProcessingSeconds);

    // The six stage labels, in their fixed order.
    static const std::vector<std::string>& stageLabels();
    // Each stage's share of the processing total in percent; empty unless that total is above 0.
    std::map<std::string, double> stagePercentages() const;
    // The slowest stage; a tie goes to the earlier stage, and a stage that is not a number never wins.
    std::string bottleneckStage() const;

    bool operator==(const PipelineTimings&) const = default;
};

// The result of one diarization run.
struct DiarizationResult {
    std::vector<TimedSpeakerSegment> segments;
    std::optional<std::map<std::string, std::vector<float>>> speakerDatabase;
    std::optional<std::vector<ChunkEmbedding>> chunkEmbeddings;
    std::optional<PipelineTimings> timings;
};

// JSON: one key per field, named as the field, in field order; every key is required when reading, and
// a missing key or a value of the wrong kind throws nlohmann's error.
void to_json(nlohmann::json& j, const PipelineTimings& t);
void to_json(nlohmann::ordered_json& j, const PipelineTimings& t);
void from_json(const nlohmann::json& j, PipelineTimings& t);
void to_json(nlohmann::json& j, const ChunkEmbedding& e);
void to_json(nlohmann::ordered_json& j, const ChunkEmbedding& e);
void from_json(const nlohmann::json& j, ChunkEmbedding& e);

}  // namespace DuzudAdeve
