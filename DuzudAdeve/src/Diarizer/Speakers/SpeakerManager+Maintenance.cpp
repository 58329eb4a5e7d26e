// The speaker database's maintenance: permanence, merges, removals, upserts, segment moves, lists.
#include <algorithm>
#include <cstdio>

#include "DuzudAdeve/Diarizer/Speakers/SpeakerManager.h"
#include "DuzudAdeve/Diarizer/Speakers/SpeakerUtilities.h"
#include "DuzudAdeve/Diarizer/VDSPOperations.h"

namespace DuzudAdeve {

// Exempts a speaker from the removals and merges that are asked to respect permanence. An unknown
// id is only logged, so the caller can't tell that nothing happened.
void SpeakerManager::makeSpeakerPermanent(const std::string& id) {
    auto& database = speakerDatabase_.edit();
    const auto stored = database.find(id);
    if (stored == database.end()) {
        logger_.warning("Failed to mark speaker " + id + " as permanent (speaker not found).");
        return;
    }
    logger_.info("Marking speaker " + id + " as permanent.");
    stored->second.isPermanent = true;
}

// The only way here to clear a single speaker's flag, since upsertSpeaker can set it but not take
// it away. An unknown id leads to a warning and no change.
void SpeakerManager::revokePermanence(const std::string& id) {
    auto& database = speakerDatabase_.edit();
    const auto stored = database.find(id);
    if (stored == database.end()) {
        logger_.warning("Failed to revoke permanence from speaker " + id + " (speaker not found).");
        return;
    }
    logger_.info("Revoking permanence from speaker " + id + ".");
    stored->second.isPermanent = false;
}

// Only the flags change; no speaker is removed, but each becomes open to the next cleanup.
void SpeakerManager::resetPermanentFlags() {
    auto& database = speakerDatabase_.edit();
    for (auto& [id, speaker] : database) speaker.isPermanent = false;
}

// Folds the source into the destination and deletes the source. Unknown ids, equal ids and a
// protected source all end the call silently, with both speakers unchanged.
void SpeakerManager::mergeSpeaker(const std::string& sourceId, const std::string& destinationId,
                                  std::optional<std::string> mergedName, bool stopIfPermanent) {
    auto& database = speakerDatabase_.edit();
    // Without this check a speaker would be merged with itself and then erased.
    if (sourceId == destinationId) return;
    const auto source = database.find(sourceId);
    const auto destination = database.find(destinationId);
    if (source == database.end() || destination == database.end()) return;
    // Only the source's flag counts, because the destination survives anyway. When a permanent
    // source is merged with stopIfPermanent off, the destination keeps its own flag and doesn't
    // inherit permanence.
    if (stopIfPermanent && source->second.isPermanent) return;
    destination->second.mergeWith(source->second, std::move(mergedName));
    // Must follow the merge, which still reads the source's history and totals from the database
    // entry.
    database.erase(source);
}

// Lists pairs of speakers whose voices are closer than the threshold, and changes nothing. One
// speaker may appear in several pairs, so an id can be gone by the time a later pair is merged;
// mergeSpeaker then does nothing.
std::vector<SpeakerManager::MergeablePair> SpeakerManager::findMergeablePairs(std::optional<float> threshold,
                                                                              bool excludeIfBothPermanent) const {
    const auto& database = speakerDatabase_.read();
    // Without an explicit threshold, the manager's own speakerThreshold decides.
    const float limit = threshold.value_or(speakerThreshold);
    std::vector<std::string> keys;
    keys.reserve(database.size());
    for (const auto& [id, speaker] : database) keys.push_back(id);
    std::vector<MergeablePair> pairs;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Starting at i + 1 visits each unordered pair once and never compares a speaker with
        // itself: 4 speakers make 6 comparisons. The work grows with the square of the number of
        // speakers.
        for (std::size_t j = i + 1; j < keys.size(); ++j) {
            const auto first = database.find(keys[i]);
            const auto second = database.find(keys[j]);
            if (first == database.end() || second == database.end()) {
                logger_.error("ID " + (first == database.end() ? keys[i] : keys[j]) +
                              " not found in speakerDatabase");
                continue;
            }
            const Speaker& earlier = first->second;
            const Speaker& later = second->second;
            if (excludeIfBothPermanent && earlier.isPermanent && later.isPermanent) {
                logger_.info("findMergeablePairs: Skipping " + earlier.id + " and " + later.id +
                             " as both are permanent");
                continue;
            }
            // A distance equal to the limit doesn't qualify, and the negated test also drops a NaN
            // distance.
            if (!(SpeakerUtilities::cosineDistance(earlier.currentEmbedding, later.currentEmbedding) < limit)) continue;
            // The ids are in mergeSpeaker's argument order, source first and destination second. A
            // permanent speaker therefore comes second and survives; if neither is permanent, the
            // earlier in database order survives, and if both are, the later one does.
            if (later.isPermanent) {
                pairs.push_back({earlier.id, later.id});
            } else {
                pairs.push_back({later.id, earlier.id});
            }
        }
    }
    return pairs;
}

// Deletes one speaker. Both refusals, a permanent speaker with keepIfPermanent set and an unknown
// id, leave the database as it was and differ only in the warning.
void SpeakerManager::removeSpeaker(const std::string& id, bool keepIfPermanent) {
    auto& database = speakerDatabase_.edit();
    const auto stored = database.find(id);
    // The iterator is compared with end() before the flag is read, because an unknown id has no
    // entry to look at.
    if (keepIfPermanent && stored != database.end() && stored->second.isPermanent) {
        logger_.warning("Failed to remove speaker: " + id + " (Speaker is permanent)");
        return;
    }
    if (stored == database.end()) {
        logger_.warning("Failed to remove speaker: " + id + " (Speaker not found)");
        return;
    }
    database.erase(stored);
    logger_.info("Removing speaker: " + id);
}

// Removes speakers last updated before `since`. Since updatedAt also moves on merges and history
// changes, those count as activity too.
void SpeakerManager::removeSpeakersInactive(SpeakerTime since, bool keepIfPermanent) {
    auto& database = speakerDatabase_.edit();
    std::erase_if(database, [&](const auto& entry) {
        const Speaker& speaker = entry.second;
        // Strictly earlier: a speaker updated exactly at `since` stays.
        if (!(speaker.updatedAt < since) || (keepIfPermanent && speaker.isPermanent)) return false;
        logger_.info("Removing speaker " + entry.first + " due to inactivity");
        return true;
    });
}

void SpeakerManager::removeSpeakersInactive(double forSeconds, bool keepIfPermanent) {
    // Turns an age into a point in time and leaves the work to the other overload. With 90.5,
    // speakers untouched for more than 90.5 seconds go. The duration_cast is needed because a
    // floating-point duration doesn't convert implicitly to the clock's integer ticks.
    const auto limit = std::chrono::system_clock::now() -
                       std::chrono::duration_cast<std::chrono::system_clock::duration>(
                           std::chrono::duration<double>(forSeconds));
    removeSpeakersInactive(limit, keepIfPermanent);
}

// Removes the speakers the predicate selects. The predicate runs while std::erase_if walks the
// database, so it must not add or remove speakers itself.
void SpeakerManager::removeSpeakers(const std::function<bool(const Speaker&)>& predicate, bool keepIfPermanent) {
    auto& database = speakerDatabase_.edit();
    std::erase_if(database, [&](const auto& entry) {
        const Speaker& speaker = entry.second;
        // Permanence is tested first, so with keepIfPermanent set the predicate is never called
        // for a permanent speaker. A predicate that counts or collects will miss those.
        if ((keepIfPermanent && speaker.isPermanent) || !predicate(speaker)) return false;
        logger_.info("Removing speaker " + entry.first + " based on predicate");
        return true;
    });
}

// Without the flag, permanent speakers are kept.
void SpeakerManager::removeSpeakers(const std::function<bool(const Speaker&)>& predicate) {
    removeSpeakers(predicate, true);
}

// Hands over every field, so for a known id the name and updatedAt are always replaced, unlike in
// the longer overload, where both may be left out.
void SpeakerManager::upsertSpeaker(const Speaker& speaker) {
    upsertSpeaker(speaker.id, speaker.name, speaker.currentEmbedding, speaker.duration, speaker.rawEmbeddings,
                  speaker.updateCount, speaker.createdAt, speaker.updatedAt, speaker.isPermanent);
}

// Inserts a speaker or overwrites a known one. History and main embedding are stored
// independently, with no recalculation, so the caller has to pass values that belong together.
void SpeakerManager::upsertSpeaker(const std::string& id, std::optional<std::string> name,
                                   const std::vector<float>& currentEmbedding, float duration,
                                   std::vector<RawEmbedding> rawEmbeddings, std::int64_t updateCount,
                                   std::optional<SpeakerTime> createdAt, std::optional<SpeakerTime> updatedAt,
                                   bool isPermanent) {
    auto& database = speakerDatabase_.edit();
    // Read once, so a new speaker without dates gets the same creation and update time.
    const SpeakerTime now = std::chrono::system_clock::now();
    const auto stored = database.find(id);
    if (stored == database.end()) {
        // A missing name becomes the id here, while on the update path below it leaves the current
        // name in place.
        Speaker speaker(id, name ? std::move(name) : std::optional<std::string>(id), currentEmbedding, duration,
                        createdAt.value_or(now), updatedAt.value_or(now), isPermanent);
        speaker.rawEmbeddings = std::move(rawEmbeddings);
        speaker.updateCount = updateCount;
        database.emplace(id, std::move(speaker));
        // Needed only for an insertion, since an update brings no new id into the database.
        noteNumericId(id);
        logger_.info("Inserted new speaker: " + id);
        return;
    }
    // From here on a known speaker is updated. Its creation time is kept and a createdAt argument
    // is ignored.
    Speaker& speaker = stored->second;
    speaker.currentEmbedding = currentEmbedding;
    speaker.duration = duration;
    // Replaces the history instead of adding to it, so entries not passed in are lost.
    speaker.rawEmbeddings = std::move(rawEmbeddings);
    speaker.updateCount = updateCount;
    speaker.updatedAt = updatedAt.value_or(now);
    if (name) speaker.name = std::move(*name);
    // The flag can only be raised: passing false, which may just be a default, doesn't strip an
    // existing speaker of permanence.
    if (isPermanent) speaker.isPermanent = true;
    logger_.info("Updated existing speaker: " + id);
}

// Moves one history entry between speakers and returns whether it did. Both speakers and the
// segment must exist; otherwise nothing changes. Only the histories are touched: main embeddings,
// durations, update counts and update times stay as they are.
bool SpeakerManager::reassignSegment(const platform::UUID& segmentId, const std::string& fromId,
                                     const std::string& toId) {
    auto& database = speakerDatabase_.edit();
    const auto from = database.find(fromId);
    const auto to = database.find(toId);
    if (from == database.end() || to == database.end()) {
        logger_.warning("One or both speakers not found: from=" + fromId + ", to=" + toId);
        return false;
    }
    auto& history = from->second.rawEmbeddings;
    const auto found = std::find_if(history.begin(), history.end(),
                                    [&](const RawEmbedding& raw) { return raw.segmentId == segmentId; });
    if (found == history.end()) {
        logger_.warning("Segment " + segmentId.uuidString() + " not found in speaker " + fromId);
        return false;
    }
    // Taken out before the erase, which invalidates `found`. Erasing before appending also makes
    // the call work when both ids are the same; the entry then just moves to the end.
    RawEmbedding moved = std::move(*found);
    history.erase(found);
    to->second.rawEmbeddings.push_back(std::move(moved));
    logger_.info("Reassigned segment " + segmentId.uuidString() + " from " + fromId + " to " + toId);
    return true;
}

std::vector<std::string> SpeakerManager::speakerIds() const {
    std::vector<std::string> ids = findSpeakers([](const Speaker&) { return true; });
    // Sorted as text, so the result doesn't depend on the order in which the search finds
    // speakers. In this order "10" comes before "2".
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<std::string> SpeakerManager::permanentSpeakerIds() const {
    std::vector<std::string> ids = findSpeakers([](const Speaker& speaker) { return speaker.isPermanent; });
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Returns full copies, histories included, in the database's own order and not sorted by id as
// speakerIds does.
std::vector<Speaker> SpeakerManager::getSpeakerList() const {
    const auto& database = speakerDatabase_.read();
    std::vector<Speaker> speakers;
    speakers.reserve(database.size());
    for (const auto& [id, speaker] : database) speakers.push_back(speaker);
    return speakers;
}

// The result is a copy, so changing it doesn't alter the stored speaker; upsertSpeaker writes
// changes back.
std::optional<Speaker> SpeakerManager::getSpeaker(const std::string& id) const {
    const auto& database = speakerDatabase_.read();
    const auto stored = database.find(id);
    if (stored == database.end()) return std::nullopt;
    return stored->second;
}

// Sums up all speakers, and logs the totals as a side effect unless the database is empty.
SpeakerManager::GlobalStats SpeakerManager::getGlobalSpeakerStats() const {
    const auto& database = speakerDatabase_.read();
    // Returns early because the average below divides by the number of speakers.
    if (database.empty()) return {0, 0, 0, 0};
    float totalDuration = 0;
    std::int64_t totalUpdates = 0;
    std::size_t withHistory = 0;
    for (const auto& [id, speaker] : database) {
        totalDuration += speaker.duration;
        totalUpdates += speaker.updateCount;
        if (!speaker.rawEmbeddings.empty()) ++withHistory;
    }
    const auto count = database.size();
    // The "confidence" is the mean number of updates per speaker divided by 10. With 3 speakers
    // and 45 updates it is 15 / 10 = 1.5; the log shows 1.50, while the returned value is capped
    // at 1.0.
    const float ratio = static_cast<float>(totalUpdates) / static_cast<float>(count) / 10.0f;
    char line[200];
    // snprintf cuts an overlong line to the buffer's size rather than writing past it.
    std::snprintf(line, sizeof line, "Global stats - Speakers: %zu, Duration: %.1fs, Avg confidence: %.2f, With history: %zu",
                  count, static_cast<double>(totalDuration), static_cast<double>(ratio), withHistory);
    logger_.info(line);
    return {count, totalDuration, std::min(ratio, 1.0f), withHistory};
}

}  // namespace DuzudAdeve
