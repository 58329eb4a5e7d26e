/*
 * Keeps a database of known voices and matches new embeddings against it by cosine distance,
 * either joining the closest stored speaker or creating one under the next free number. A lookup
 * first tries a matrix that holds the embeddings side by side, and compares speaker by speaker
 * when the matrix cannot answer. The matrix is rebuilt lazily, once its generation no longer
 * equals the database's. The number counters are derived from the stored ids, so loading and
 * resetting end by recounting them, and creation advances them before the speaker is stored.
 */
#include "DuzudAdeve/Diarizer/Speakers/SpeakerManager.h"

#include <algorithm>
#include <limits>

#include "DuzudAdeve/Diarizer/Speakers/SpeakerUtilities.h"
#include "DuzudAdeve/Diarizer/VDSPOperations.h"
#include "DuzudAdeve/Shared/NumberText.h"
#include "DuzudAdeve/src/Diarizer/Speakers/SpeakerSupport.h"

namespace DuzudAdeve {

namespace {
constexpr std::int64_t largestNumber = std::numeric_limits<std::int64_t>::max();

// The cosine distance from a query whose sum of squares is known: one pass over the stored embedding.
float distanceFrom(const std::vector<float>& query, float querySquares, const std::vector<float>& stored) {
    // Mismatched lengths are refused (and logged) as the utilities' distance refuses them.
    if (query.empty() || query.size() != stored.size()) return SpeakerUtilities::cosineDistance(query, stored);
    float dot = 0, storedSquares = 0;
    platform::dotAndSumOfSquares(query.data(), stored.data(), query.size(), dot, storedSquares);
    return speakers::distanceFromSums(dot, querySquares, storedSquares);
}
}

SpeakerManager::SpeakerManager(float speakerThreshold, float embeddingThreshold, float minSpeechDuration,
                               float minEmbeddingUpdateDuration, AppLogger logger)
    : speakerThreshold(speakerThreshold), embeddingThreshold(embeddingThreshold),
      minSpeechDuration(minSpeechDuration), minEmbeddingUpdateDuration(minEmbeddingUpdateDuration),
      logger_(std::move(logger)) {}

// Moves the counters past a numeric id and leaves them alone for other text. From fresh counters,
// "7" gives highest 7 and next 8, while "-3" changes nothing, because the maximum keeps them at 0
// and 1.
void SpeakerManager::noteNumericId(const std::string& id) {
    const auto number = speakers::speakerNumber(id);
    if (!number) return;
    highestSpeakerId_ = std::max(highestSpeakerId_, *number);
    // Adding 1 to the largest 64-bit number would overflow, which is undefined for signed
    // integers, so this id sets a flag instead.
    if (*number == largestNumber) {
        numbersExhausted_ = true;
    } else {
        nextSpeakerId_ = std::max(nextSpeakerId_, *number + 1);
    }
}

// Starts from empty counters, so the numbers of removed speakers can become free again: if only
// "2" is left, the next id is 3 even when 9 had been given out before.
void SpeakerManager::recountNumbers() {
    highestSpeakerId_ = 0;
    nextSpeakerId_ = 1;
    numbersExhausted_ = false;
    for (const auto& [id, speaker] : speakerDatabase_.read()) noteNumericId(id);
}

// An id that occurs twice in the list meets its own first copy the second time and is then handled
// by the mode like any stored speaker.
void SpeakerManager::initializeKnownSpeakers(const std::vector<Speaker>& speakers, SpeakerInitializationMode mode,
                                             bool preserveIfPermanent) {
    // Clearing comes before the loop, so in reset mode only kept permanent speakers and repeats
    // within the list can collide; they fall to the overwriting branch below.
    if (mode == SpeakerInitializationMode::reset) reset(preserveIfPermanent);
    auto& database = speakerDatabase_.edit();
    for (const auto& known : speakers) {
        // Turned away here because a single embedding of another length would make the matrix
        // unusable for the whole database.
        if (known.currentEmbedding.size() != embeddingSize) {
            logger_.warning("Skipping speaker " + known.id +
                            " - invalid embedding size: " + std::to_string(known.currentEmbedding.size()));
            continue;
        }
        const auto stored = database.find(known.id);
        if (stored == database.end()) {
            database.emplace(known.id, known);
        } else if (mode == SpeakerInitializationMode::skip) {
            logger_.warning("Speaker " + known.id + " is already initialized. Skipping new speaker.");
            continue;
        } else if (mode == SpeakerInitializationMode::merge) {
            if (stored->second.isPermanent && preserveIfPermanent) {
                logger_.warning("Failed to merge Speaker " + known.id + " into Speaker " + stored->second.id +
                                " because the existing speaker is permanent. Skipping");
                continue;
            }
            logger_.warning("Speaker " + known.id + " is already initialized. Merging with old speaker.");
            stored->second.mergeWith(known, known.name);
        } else {
            if (stored->second.isPermanent && preserveIfPermanent) {
                logger_.warning("Failed to overwrite Speaker " + known.id + " because it is permanent. Skipping");
                continue;
            }
            logger_.warning("Speaker " + known.id + " is already initialized. Overwriting old speaker.");
            stored->second = known;
        }
        logger_.info("Initialized known speaker: " + known.id + " with " +
                     std::to_string(known.rawEmbeddings.size()) + " raw embeddings");
    }
    // Counted over the whole database, not only the speakers taken over: a speaker that was already
    // stored (or kept by the reset) must never have its number handed out again.
    recountNumbers();
    logger_.info("Initialized with " + std::to_string(database.size()) + " known speakers, next ID will be: " +
                 (numbersExhausted_ ? std::string("none") : std::to_string(nextSpeakerId_)));
}

void SpeakerManager::reset(bool keepIfPermanent) {
    if (keepIfPermanent) {
        std::erase_if(speakerDatabase_.edit(), [](const auto& entry) { return !entry.second.isPermanent; });
    } else {
        speakerDatabase_.edit().clear();
    }
    recountNumbers();
    logger_.info("Speaker database reset");
}

// Copies the embeddings into one block, a row per speaker; ids_ leads from row to id and rowOf_
// from id to row. ids_ points at the map's own keys, so an entry must not be followed after its
// speaker has been erased.
void SpeakerManager::SpeakerTable::rebuild() const {
    rows_.clear();
    ids_.clear();
    rowOf_.clear();
    uniform_ = true;
    rows_.reserve(speakers_.size() * embeddingSize);
    ids_.reserve(speakers_.size());
    for (const auto& [id, speaker] : speakers_) {
        if (speaker.currentEmbedding.size() != embeddingSize) {
            // Another length would shift the rows after it, so the build stops; closest does not
            // read the partly filled rows while uniform_ is false.
            uniform_ = false;
            break;
        }
        rowOf_.emplace(id, ids_.size());
        ids_.push_back(&id);
        rows_.insert(rows_.end(), speaker.currentEmbedding.begin(), speaker.currentEmbedding.end());
    }
    // Recorded for an abandoned build too, so the attempt is not repeated until the generation
    // changes.
    builtFor_ = generation_;
}

// Overwrites one speaker's row, which spares a rebuild. Marking the table current vouches for the
// other rows as well, so they must already match the database. The early return leaves builtFor_
// alone, and a stale table is then rebuilt by the next lookup.
void SpeakerManager::SpeakerTable::refreshRow(const std::string& id, const Speaker& speaker) {
    const auto row = rowOf_.find(id);
    if (!uniform_ || row == rowOf_.end() || speaker.currentEmbedding.size() != embeddingSize) return;
    std::copy(speaker.currentEmbedding.begin(), speaker.currentEmbedding.end(),
              rows_.begin() + static_cast<std::ptrdiff_t>(row->second * embeddingSize));
    builtFor_ = generation_;
}

// An empty optional means that the matrix cannot answer and the caller must compare one by one; a
// Match without an id means that no stored speaker has a usable distance.
std::optional<SpeakerManager::Match> SpeakerManager::SpeakerTable::closest(const std::vector<float>& query,
                                                                           float querySquares) const {
    if (query.size() != embeddingSize) return std::nullopt;
    if (builtFor_ != generation_) rebuild();
    if (!uniform_) return std::nullopt;
    // The same sums as the distance to a speaker's own vector, over rows side by side in memory.
    float bestDistance = std::numeric_limits<float>::infinity();
    const std::string* bestId = nullptr;
    for (std::size_t row = 0; row < ids_.size(); ++row) {
        float dot = 0, storedSquares = 0;
        platform::dotAndSumOfSquares(query.data(), rows_.data() + row * embeddingSize, embeddingSize, dot,
                                     storedSquares);
        const float distance = speakers::distanceFromSums(dot, querySquares, storedSquares);
        // The strict comparison lets the first row win a tie and never takes an infinite or NaN
        // distance.
        if (distance < bestDistance) bestDistance = distance, bestId = ids_[row];
    }
    if (!bestId) return Match{std::nullopt, bestDistance};
    return Match{*bestId, bestDistance};
}

// The fallback covers a query or a stored embedding of unusual length; a pair whose lengths differ
// has an infinite distance and cannot win.
SpeakerManager::Match SpeakerManager::findClosestSpeaker(const std::vector<float>& query) const {
    const float querySquares = speakers::sumOfSquares(query);
    if (auto fromMatrix = speakerDatabase_.closest(query, querySquares)) return *std::move(fromMatrix);
    Match best{std::nullopt, std::numeric_limits<float>::infinity()};
    for (const auto& [id, speaker] : speakerDatabase_.read()) {
        const float distance = distanceFrom(query, querySquares, speaker.currentEmbedding);
        if (distance < best.distance) best = {id, distance};
    }
    return best;
}

// Looks for a match before it checks the duration, so a short segment can still join a known voice
// but not found a new one. The result is empty for a wrong embedding size, for short unmatched
// speech and when the numbers have run out.
std::optional<Speaker> SpeakerManager::assignSpeaker(const std::vector<float>& embedding, float speechDuration,
                                                     float /*confidence*/, std::optional<float> threshold,
                                                     std::optional<std::string> /*newName*/) {
    if (embedding.size() != embeddingSize) {
        logger_.error("Invalid embedding size: " + std::to_string(embedding.size()));
        return std::nullopt;
    }
    const auto query = VDSPOperations::l2Normalize(embedding);
    const float limit = threshold.value_or(speakerThreshold);
    const auto closest = findClosestSpeaker(query);
    if (closest.id && closest.distance < limit) {
        updateExistingSpeaker(*closest.id, query, speechDuration, closest.distance);
        return getSpeaker(*closest.id);
    }
    // Written as a negation so that a NaN duration is refused as well.
    if (!(speechDuration >= minSpeechDuration)) {
        logger_.debug("Audio segment too short (" + shortestText(speechDuration) + "s) to create new speaker");
        return std::nullopt;
    }
    if (numbersExhausted_) {
        logger_.error("No speaker number left after " + std::to_string(highestSpeakerId_) +
                      ": the new voice is not stored");
        return std::nullopt;
    }
    const std::int64_t number = nextSpeakerId_;
    const std::string id = std::to_string(number);
    // Counting the id first keeps the next number ahead of it: with nextSpeakerId_ at 4 the
    // speaker becomes "4", named "Speaker 4", and the counter moves to 5. The largest number can
    // still be given out once, which then sets numbersExhausted_.
    noteNumericId(id);
    const SpeakerTime now = std::chrono::system_clock::now();
    Speaker speaker(id, "Speaker " + id, query, speechDuration, now, now, false);
    speaker.addRawEmbedding(RawEmbedding(platform::UUID::random(), speaker.currentEmbedding,
                                         std::chrono::system_clock::now()));
    speakerDatabase_.edit().insert_or_assign(id, std::move(speaker));
    logger_.info("Created new speaker " + id + " (distance to closest: " + shortestText(closest.distance) + ")");
    return getSpeaker(id);
}

// Below embeddingThreshold the segment may shape the speaker's embedding; a match farther off only
// adds its duration and a new update time. With a speaker threshold of 0.65 and an embedding
// threshold of 0.45, a distance of 0.5 joins the speaker without touching its embedding.
void SpeakerManager::updateExistingSpeaker(const std::string& id, const std::vector<float>& embedding, float duration,
                                           float distance) {
    const bool found = speakerDatabase_.editSpeaker(id, [&](Speaker& speaker) {
        if (distance < embeddingThreshold) {
            // A weak or NaN embedding leaves the speaker entirely unchanged, duration included.
            if (!(speakers::sumOfSquares(embedding) > speakers::minimumHistorySquares)) return;
            speaker.updateMainEmbedding(duration, embedding, platform::UUID::random(), 0.9f);
            return;
        }
        speaker.duration += duration;
        speaker.updatedAt = std::chrono::system_clock::now();
    });
    if (!found) logger_.error("Speaker " + id + " not found in database");
}

// The limit is inclusive here and strict in assignSpeaker: at a distance equal to the threshold
// this finds the speaker, while assignSpeaker does not join it. A miss reports infinity, not the
// distance of the nearest speaker.
SpeakerManager::Match SpeakerManager::findSpeaker(const std::vector<float>& embedding,
                                                  std::optional<float> threshold) const {
    const auto closest = findClosestSpeaker(embedding);
    if (closest.id && closest.distance <= threshold.value_or(speakerThreshold)) return closest;
    return {std::nullopt, std::numeric_limits<float>::infinity()};
}

std::vector<std::pair<std::string, float>> SpeakerManager::findMatchingSpeakers(
    const std::vector<float>& embedding, std::optional<float> threshold) const {
    const float limit = threshold.value_or(speakerThreshold);
    std::vector<std::pair<std::string, float>> matches;
    const float querySquares = speakers::sumOfSquares(embedding);
    for (const auto& [id, speaker] : speakerDatabase_.read()) {
        const float distance = distanceFrom(embedding, querySquares, speaker.currentEmbedding);
        if (distance <= limit) matches.emplace_back(id, distance);
    }
    // Nearest first; equal distances stay in the order in which the database was walked.
    std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return matches;
}

std::vector<std::string> SpeakerManager::findSpeakers(const std::function<bool(const Speaker&)>& predicate) const {
    std::vector<std::string> ids;
    for (const auto& [id, speaker] : speakerDatabase_.read())
        if (predicate(speaker)) ids.push_back(id);
    return ids;
}

}  // namespace DuzudAdeve
