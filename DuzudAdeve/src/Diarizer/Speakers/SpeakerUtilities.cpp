/*
 * Judges and combines speaker embeddings: cosine distance, quality checks, the decision to assign,
 * creation, blending and the upkeep of a speaker's raw history. Histories are taken by value and
 * handed back in the result, so a caller's speaker changes only when the caller stores what is
 * returned. Distances meet in distanceFromSums, and unusable input comes out as an infinite
 * distance, false, an empty optional or a failure with its reason. Blends and means are normalised
 * again at the end, since a weighted sum of unit vectors is generally shorter than unit length.
 */
#include "DuzudAdeve/Diarizer/Speakers/SpeakerUtilities.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "DuzudAdeve/Diarizer/VDSPOperations.h"
#include "DuzudAdeve/Shared/NumberText.h"
#include "DuzudAdeve/src/Diarizer/Speakers/SpeakerSupport.h"

namespace DuzudAdeve {

namespace speakers {

// Built on first use, so it is ready even for a call made while other static objects are still
// being initialised.
const AppLogger& utilitiesLogger() {
    static const AppLogger logger("SpeakerUtilities");
    return logger;
}

// Runs from 0 for the same direction through 1 for a right angle to 2 for opposite directions. A
// dot of 3 with squares 4 and 9 gives a similarity of 3 / (2 * 3) = 0.5 and so a distance of 0.5.
float distanceFromSums(float dot, float aSquares, float bSquares) {
    // The negated tests also catch NaN sums, and infinity keeps such a pair from passing a finite
    // threshold.
    if (!(aSquares > 0.0f) || !(bSquares > 0.0f)) {
        utilitiesLogger().warning("Zero magnitude embedding detected");
        return std::numeric_limits<float>::infinity();
    }
    // Stored speaker embeddings are unit length: the common case needs no root and no division.
    const bool unitLength = std::fabs(aSquares - 1.0f) <= 0.001f && std::fabs(bSquares - 1.0f) <= 0.001f;
    // Within that tolerance, leaving out the division alters the similarity by only about 0.1
    // percent.
    const float similarity = unitLength ? dot : dot / (std::sqrt(aSquares) * std::sqrt(bSquares));
    // Rounding can push the similarity slightly past 1 or -1; clamping keeps the distance between
    // 0 and 2.
    if (similarity <= -1.0f) return 2.0f;
    return 1.0f - std::min(similarity, 1.0f);
}

}  // namespace speakers

namespace SpeakerUtilities {

namespace {
using speakers::utilitiesLogger;
constexpr float infinity = std::numeric_limits<float>::infinity();
}  // namespace

// The values are positional, and the two presets differ only in the first, 0.65 against 0.55.
const AssignmentConfig AssignmentConfig::macOS{0.65f, 0.45f, 4.0f, 1.0f};
const AssignmentConfig AssignmentConfig::iOS{0.55f, 0.45f, 4.0f, 1.0f};

SpeakerCreationParams::SpeakerCreationParams(std::string id, std::optional<std::string> name, float duration,
                                             std::vector<float> embedding, SpeakerTime createdAt,
                                             SpeakerTime updatedAt)
    : id(std::move(id)), duration(duration), embedding(std::move(embedding)), createdAt(createdAt),
      updatedAt(updatedAt) {
    // The parameters hide the members of the same name, and the id parameter has already been
    // moved from, so the default name must be built from this->id.
    this->name = name ? std::move(*name) : "Speaker " + this->id;
}

float cosineDistance(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.empty() || a.size() != b.size()) {
        utilitiesLogger().error("Invalid embeddings: a.count=" + std::to_string(a.size()) +
                                ", b.count=" + std::to_string(b.size()));
        return infinity;
    }
    float dot = 0, aSquares = 0, bSquares = 0;
    platform::dotAndSumsOfSquares(a.data(), b.data(), a.size(), dot, aSquares, bSquares);
    return speakers::distanceFromSums(dot, aSquares, bSquares);
}

// The magnitude must lie strictly above minMagnitude. A NaN element makes the sum NaN and is
// refused there as a low magnitude, while an infinite element passes that step and is caught by
// the element check.
bool validateEmbedding(const std::vector<float>& embedding, float minMagnitude) {
    if (embedding.empty()) {
        utilitiesLogger().error("Empty embedding");
        return false;
    }
    const float magnitude = std::sqrt(speakers::sumOfSquares(embedding));
    if (!(minMagnitude < magnitude)) {
        utilitiesLogger().warning("Low magnitude embedding: " + shortestText(magnitude));
        return false;
    }
    if (!std::all_of(embedding.begin(), embedding.end(), [](float x) { return std::isfinite(x); })) {
        utilitiesLogger().error("Embedding contains NaN or Inf");
        return false;
    }
    return true;
}

// Below a distance of 0.2 the segment is assigned however short it is; farther out it also needs
// minSegmentDuration. The second flag asks for minSpeakerDuration in both cases, but for
// maxDistanceForUpdate only in the farther one.
AssignmentDecision shouldAssignSpeaker(float distance, float duration, const AssignmentConfig& config) {
    // Can be negative: a distance of 1.4 gives -0.4.
    const float confidence = 1.0f - distance;
    if (distance < 0.2f) {
        return {true, duration >= config.minSpeakerDuration, confidence, "Very high confidence match"};
    }
    if (distance < config.maxDistanceForAssignment && duration >= config.minSegmentDuration) {
        return {true, duration >= config.minSpeakerDuration && distance <= config.maxDistanceForUpdate, confidence,
                "Sufficient confidence and duration"};
    }
    if (distance < config.maxDistanceForAssignment) return {false, false, confidence, "Duration too short"};
    return {false, false, confidence, "Distance too far"};
}

ClosestSpeaker findClosestSpeaker(const std::vector<float>& embedding, const std::vector<Speaker>& candidates) {
    // Pointing at the leader avoids copying a Speaker at each improvement; the one copy is made on
    // return. Without a candidate at a usable distance the speaker is empty and the distance
    // infinite.
    const Speaker* best = nullptr;
    float bestDistance = infinity;
    for (const auto& candidate : candidates) {
        const float distance = cosineDistance(embedding, candidate.currentEmbedding);
        if (distance < bestDistance) {
            best = &candidate;
            bestDistance = distance;
        }
    }
    if (!best) return {std::nullopt, bestDistance};
    return {*best, bestDistance};
}

// Checks the duration, then the embedding, and reports only the first obstacle. A success carries
// the normalised embedding, which createSpeaker uses as it stands.
SpeakerCreationResult validateSpeakerCreation(const std::string& id, const std::optional<std::string>& name,
                                              float duration, const std::vector<float>& embedding,
                                              const AssignmentConfig& config) {
    if (duration < config.minSpeakerDuration) {
        return SpeakerCreationFailure{"Duration " + shortestText(duration) + " < minimum " +
                                      shortestText(config.minSpeakerDuration)};
    }
    if (!validateEmbedding(embedding)) return SpeakerCreationFailure{"Invalid embedding: failed quality checks"};
    const SpeakerTime createdAt = std::chrono::system_clock::now();
    const SpeakerTime updatedAt = std::chrono::system_clock::now();
    return SpeakerCreationParams(id, name, duration, VDSPOperations::l2Normalize(embedding), createdAt, updatedAt);
}

// The reason for a failure goes to the log, as the empty optional cannot carry it.
std::optional<Speaker> createSpeaker(const std::string& id, const std::optional<std::string>& name, float duration,
                                     const std::vector<float>& embedding, const AssignmentConfig& config) {
    auto result = validateSpeakerCreation(id, name, duration, embedding, config);
    if (const auto* failure = std::get_if<SpeakerCreationFailure>(&result)) {
        utilitiesLogger().error("Failed to create speaker: " + failure->reason);
        return std::nullopt;
    }
    auto& params = std::get<SpeakerCreationParams>(result);
    return Speaker(params.id, params.name, params.embedding, params.duration, params.createdAt, params.updatedAt,
                   false);
}

// Alpha is the weight of the current embedding. With alpha 0.9, current [1, 0] and new [0, 2]
// become unit vectors, blend to [0.9, 0.1] and are normalised to about [0.994, 0.110]. Normalising
// both first lets direction count and not length.
std::optional<std::vector<float>> updateEmbedding(const std::vector<float>& current,
                                                  const std::vector<float>& newEmbedding, float alpha) {
    if (current.empty() || current.size() != newEmbedding.size() || !validateEmbedding(newEmbedding)) {
        utilitiesLogger().error("Invalid embeddings for update");
        return std::nullopt;
    }
    const auto a = VDSPOperations::l2Normalize(current);
    std::vector<float> blend = VDSPOperations::l2Normalize(newEmbedding);
    platform::scale(blend.data(), 1.0f - alpha, blend.data(), blend.size());
    platform::multiplyScalarAdd(a.data(), alpha, blend.data(), blend.data(), blend.size());
    return VDSPOperations::l2Normalize(blend);
}

// At capacity the entry at the front gives way to the new one: a full list of 50 loses its first
// and still holds 50.
std::optional<RawEmbeddingAddition> addRawEmbedding(std::vector<RawEmbedding> to, const platform::UUID& segmentId,
                                                    const std::vector<float>& embedding, SpeakerTime timestamp,
                                                    std::ptrdiff_t maxCapacity) {
    if (!validateEmbedding(embedding)) {
        utilitiesLogger().warning("Invalid embedding for segment " + segmentId.uuidString());
        return std::nullopt;
    }
    // One entry goes whatever the excess; a capacity below 1 on an empty list simply appends.
    if (!to.empty() && static_cast<std::ptrdiff_t>(to.size()) >= maxCapacity) to.erase(to.begin());
    to.emplace_back(segmentId, embedding, timestamp);
    // Read before the list is moved into the result.
    const bool shouldRecalculate = to.size() >= 3;
    return RawEmbeddingAddition{std::move(to), shouldRecalculate};
}

// Takes out the first entry with this segment id; when there is none, the list comes back
// unchanged.
RawEmbeddingRemoval removeRawEmbedding(std::vector<RawEmbedding> from, const platform::UUID& segmentId) {
    const auto found =
        std::find_if(from.begin(), from.end(), [&](const RawEmbedding& raw) { return raw.segmentId == segmentId; });
    if (found == from.end()) return {std::move(from), std::nullopt, false};
    RawEmbedding removed = std::move(*found);
    from.erase(found);
    // Worked out after the erase and before `from` is moved away. Once the last entry has gone,
    // there is nothing left to recalculate from.
    const bool shouldRecalculate = !from.empty();
    return {std::move(from), std::move(removed), shouldRecalculate};
}

// Refuses a short or weak segment before anything is built. The new main embedding is itself
// optional: if the current one is empty or of another length it comes back empty, while the
// history and the duration still advance.
std::optional<SpeakerUpdateResult> updateSpeakerWithSegment(const std::vector<float>& currentMainEmbedding,
                                                            std::vector<RawEmbedding> currentRawEmbeddings,
                                                            float currentDuration, float segmentDuration,
                                                            const std::vector<float>& segmentEmbedding,
                                                            const platform::UUID& segmentId, float alpha,
                                                            float minSegmentDuration) {
    if (segmentDuration < minSegmentDuration) return std::nullopt;
    if (!validateEmbedding(segmentEmbedding)) return std::nullopt;
    const auto normalized = VDSPOperations::l2Normalize(segmentEmbedding);
    auto added = addRawEmbedding(std::move(currentRawEmbeddings), segmentId, normalized,
                                 std::chrono::system_clock::now(), Speaker::maxRawEmbeddings);
    if (!added) return std::nullopt;
    return SpeakerUpdateResult{updateEmbedding(currentMainEmbedding, normalized, alpha), std::move(added->updated),
                               currentDuration + segmentDuration, added->shouldRecalculate};
}

// Keeps the newest entries when the joined histories exceed the capacity: 30 and 30 with room for
// 50 lose the ten oldest. Within capacity the order stays speaker 1, then speaker 2; beyond it the
// list comes back newest first.
SpeakerMerge mergeSpeakers(std::vector<RawEmbedding> speaker1Raw, float speaker1Duration,
                           std::vector<RawEmbedding> speaker2Raw, float speaker2Duration,
                           std::ptrdiff_t maxCapacity) {
    std::vector<RawEmbedding> merged = std::move(speaker1Raw);
    merged.insert(merged.end(), std::make_move_iterator(speaker2Raw.begin()),
                  std::make_move_iterator(speaker2Raw.end()));
    // A negative capacity is raised to 0, as the cast would otherwise turn it into a huge number.
    // At 0 no entry is kept and the mean is empty.
    const auto capacity = static_cast<std::size_t>(std::max<std::ptrdiff_t>(maxCapacity, 0));
    if (merged.size() > capacity) {
        std::stable_sort(merged.begin(), merged.end(),
                         [](const RawEmbedding& a, const RawEmbedding& b) { return a.timestamp > b.timestamp; });
        merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(capacity), merged.end());
    }
    // Covers only the entries that were kept, and is taken before `merged` is moved into the
    // result.
    auto main =
        speakers::normalizedMean(merged, [](const RawEmbedding& raw) -> const auto& { return raw.embedding; });
    return {std::move(merged), speaker1Duration + speaker2Duration, std::move(main)};
}

std::optional<std::vector<float>> averageEmbeddings(const std::vector<std::vector<float>>& embeddings) {
    // The explicit reference return keeps the lambda from copying each vector. [1, 0] and [0, 1]
    // average to [0.5, 0.5], returned as about [0.707, 0.707].
    return speakers::normalizedMean(embeddings, [](const std::vector<float>& vector) -> const auto& { return vector; });
}

}  // namespace SpeakerUtilities

}  // namespace DuzudAdeve
