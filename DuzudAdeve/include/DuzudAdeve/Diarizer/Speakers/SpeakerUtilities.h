#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "DuzudAdeve/Diarizer/Speakers/Speaker.h"

namespace DuzudAdeve {

// Stateless operations on speaker embeddings and speaker records. They never throw: a failure is a
// result (positive infinity, false, a failure reason, none), most with one line in the
// "SpeakerUtilities" log.
namespace SpeakerUtilities {

// When a segment joins a speaker and when it may refine the speaker. The presets keep the names of the
// devices they were tuned on; `current` is the desktop's, the `macOS` values.
struct AssignmentConfig {
    float maxDistanceForAssignment;
    float maxDistanceForUpdate;
    float minSpeakerDuration;
    float minSegmentDuration;

    static const AssignmentConfig macOS;
    static const AssignmentConfig iOS;
    static const AssignmentConfig& current() { return macOS; }
};

struct AssignmentDecision {
    bool shouldAssign;
    bool shouldUpdate;
    float confidence;
    std::string reason;
};

struct SpeakerCreationParams {
    // An absent name becomes "Speaker <id>".
    SpeakerCreationParams(std::string id, std::optional<std::string> name, float duration,
                          std::vector<float> embedding, SpeakerTime createdAt, SpeakerTime updatedAt);

    std::string id;
    std::string name;
    float duration;
    std::vector<float> embedding;
    SpeakerTime createdAt;
    SpeakerTime updatedAt;
};

struct SpeakerCreationFailure {
    std::string reason;
};
// success (the parameters) or failure (a reason).
using SpeakerCreationResult = std::variant<SpeakerCreationParams, SpeakerCreationFailure>;

struct SpeakerUpdateResult {
    std::optional<std::vector<float>> updatedMainEmbedding;  // none when the moving average failed
    std::vector<RawEmbedding> updatedRawEmbeddings;
    float updatedDuration;
    bool shouldRecalculate;
};

struct ClosestSpeaker {
    std::optional<Speaker> speaker;
    float distance;
};

struct RawEmbeddingAddition {
    std::vector<RawEmbedding> updated;
    bool shouldRecalculate;
};

struct RawEmbeddingRemoval {
    std::vector<RawEmbedding> updated;
    std::optional<RawEmbedding> removed;
    bool shouldRecalculate;
};

struct SpeakerMerge {
    std::vector<RawEmbedding> mergedRaw;
    float mergedDuration;
    std::optional<std::vector<float>> newMainEmbedding;
};

// 1 − cosine similarity, in [0, 2]; positive infinity for an empty or mismatched pair or a vector
// without magnitude. Unit-length vectors (within 0.001 in sum of squares) skip the division.
float cosineDistance(const std::vector<float>& a, const std::vector<float>& b);
// Not empty, magnitude strictly above the minimum, every value finite.
bool validateEmbedding(const std::vector<float>& embedding, float minMagnitude = 0.1f);
AssignmentDecision shouldAssignSpeaker(float distance, float duration,
                                       const AssignmentConfig& config = AssignmentConfig::current());
// The first candidate strictly closest to the embedding; none and infinity when none compares.
ClosestSpeaker findClosestSpeaker(const std::vector<float>& embedding, const std::vector<Speaker>& candidates);
SpeakerCreationResult validateSpeakerCreation(const std::string& id, const std::optional<std::string>& name,
                                              float duration, const std::vector<float>& embedding,
                                              const AssignmentConfig& config = AssignmentConfig::current());
std::optional<Speaker> createSpeaker(const std::string& id, const std::optional<std::string>& name, float duration,
                                     const std::vector<float>& embedding,
                                     const AssignmentConfig& config = AssignmentConfig::current());
// alpha · current + (1 − alpha) · new, both normalised first, the result normalised.
std::optional<std::vector<float>> updateEmbedding(const std::vector<float>& current, const std::vector<float>& newEmbedding,
                                                  float alpha = 0.9f);
// Appends a normalised entry, dropping the first when the list holds maxCapacity or more.
std::optional<RawEmbeddingAddition> addRawEmbedding(std::vector<RawEmbedding> to, const platform::UUID& segmentId,
                                                    const std::vector<float>& embedding, SpeakerTime timestamp,
                                                    std::ptrdiff_t maxCapacity = 50);
RawEmbeddingRemoval removeRawEmbedding(std::vector<RawEmbedding> from, const platform::UUID& segmentId);
std::optional<SpeakerUpdateResult> updateSpeakerWithSegment(const std::vector<float>& currentMainEmbedding,
                                                            std::vector<RawEmbedding> currentRawEmbeddings,
                                                            float currentDuration, float segmentDuration,
                                                            const std::vector<float>& segmentEmbedding,
                                                            const platform::UUID& segmentId, float alpha = 0.9f,
                                                            float minSegmentDuration = 1.0f);
// Both histories joined; above maxCapacity the newest entries, newest first.
SpeakerMerge mergeSpeakers(std::vector<RawEmbedding> speaker1Raw, float speaker1Duration,
                           std::vector<RawEmbedding> speaker2Raw, float speaker2Duration,
                           std::ptrdiff_t maxCapacity = 50);
// The normalised mean of the embeddings of the first one's length; none for no (or an empty first) one.
std::optional<std::vector<float>> averageEmbeddings(const std::vector<std::vector<float>>& embeddings);

}  // namespace SpeakerUtilities

}  // namespace DuzudAdeve
