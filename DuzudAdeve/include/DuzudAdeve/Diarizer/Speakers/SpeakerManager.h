#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DuzudAdeve/Diarizer/Speakers/Speaker.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

// The in-memory register of voices a diarizer keeps across the chunks of a recording: each segment's
// embedding joins the closest speaker or starts a numbered one ("1", "2", …). A plain value: copying
// it copies the database; one instance is used by one caller at a time. Nothing throws: bad input is
// logged under "SpeakerManager" and changes nothing.
class SpeakerManager {
public:
    static constexpr std::size_t embeddingSize = 256;

    struct Match {
        std::optional<std::string> id;
        float distance;
    };
    struct MergeablePair {
        std::string speakerToMerge;
        std::string destination;
        bool operator==(const MergeablePair&) const = default;
    };
    struct GlobalStats {
        std::size_t totalSpeakers;
        float totalDuration;
        float averageConfidence;
        std::size_t speakersWithHistory;
    };

    // `logger`: where its lines go (a test hands one with a sink to read the debug and info lines).
    SpeakerManager(float speakerThreshold, float embeddingThreshold, float minSpeechDuration,
                   float minEmbeddingUpdateDuration, AppLogger logger = AppLogger("SpeakerManager"));

    // Seeding and reset. After seeding the next number lies above every numeric id stored.
    void initializeKnownSpeakers(const std::vector<Speaker>& speakers, SpeakerInitializationMode mode,
                                 bool preserveIfPermanent);
    void reset(bool keepIfPermanent);

    // The speaker the embedding (256 values) now belongs to: the closest one strictly within the
    // threshold (refined when within the embedding threshold), else a new one when the speech lasts at
    // least minSpeechDuration. The confidence and name are accepted and unused.
    std::optional<Speaker> assignSpeaker(const std::vector<float>& embedding, float speechDuration,
                                         float confidence, std::optional<float> speakerThreshold,
                                         std::optional<std::string> newName);

    // Searches (a distance equal to the threshold matches here).
    Match findSpeaker(const std::vector<float>& embedding, std::optional<float> speakerThreshold) const;
    std::vector<std::pair<std::string, float>> findMatchingSpeakers(const std::vector<float>& embedding,
                                                                     std::optional<float> speakerThreshold) const;
    std::vector<std::string> findSpeakers(const std::function<bool(const Speaker&)>& predicate) const;

    // Permanence, merges and removals.
    void makeSpeakerPermanent(const std::string& id);
    void revokePermanence(const std::string& id);
    void resetPermanentFlags();
    void mergeSpeaker(const std::string& sourceId, const std::string& destinationId,
                      std::optional<std::string> mergedName, bool stopIfPermanent);
    std::vector<MergeablePair> findMergeablePairs(std::optional<float> speakerThreshold,
                                                  bool excludeIfBothPermanent) const;
    void removeSpeaker(const std::string& id, bool keepIfPermanent);
    void removeSpeakersInactive(SpeakerTime since, bool keepIfPermanent);
    void removeSpeakersInactive(double forSeconds, bool keepIfPermanent);
    void removeSpeakers(const std::function<bool(const Speaker&)>& predicate, bool keepIfPermanent);
    void removeSpeakers(const std::function<bool(const Speaker&)>& predicate);

    // Insertion or update from outside; an update keeps the name and permanence unless given.
    void upsertSpeaker(const Speaker& speaker);
    void upsertSpeaker(const std::string& id, std::optional<std::string> name,
                       const std::vector<float>& currentEmbedding, float duration,
                       std::vector<RawEmbedding> rawEmbeddings, std::int64_t updateCount,
                       std::optional<SpeakerTime> createdAt, std::optional<SpeakerTime> updatedAt, bool isPermanent);
    bool reassignSegment(const platform::UUID& segmentId, const std::string& fromId, const std::string& toId);

    // Lists ("sorted": by the id text, so "10" comes before "2") and statistics.
    bool hasSpeaker(const std::string& id) const { return speakerDatabase_.read().contains(id); }
    std::size_t speakerCount() const { return speakerDatabase_.read().size(); }
    std::vector<std::string> speakerIds() const;
    std::vector<std::string> permanentSpeakerIds() const;
    std::unordered_map<std::string, Speaker> getAllSpeakers() const { return speakerDatabase_.read(); }
    std::vector<Speaker> getSpeakerList() const;
    std::optional<Speaker> getSpeaker(const std::string& id) const;
    std::vector<std::string> getCurrentSpeakerNames() const { return speakerIds(); }
    GlobalStats getGlobalSpeakerStats() const;

    float speakerThreshold;
    float embeddingThreshold;
    float minSpeechDuration;
    float minEmbeddingUpdateDuration;

private:
    friend struct SpeakerManagerInternals;

    // The speakers by id, their current embeddings mirrored in one matrix (a row each, in the map's order)
    // for the search every attribution makes. Writes go through edit(), which retires the matrix, or
    // editSpeaker(), which also rewrites that speaker's row; a search rebuilds a retired matrix first, so
    // it never reads a stale row. A copy builds its own.
    class SpeakerTable {
    public:
        using Map = std::unordered_map<std::string, Speaker>;
        SpeakerTable() = default;
        SpeakerTable(const SpeakerTable& other) : speakers_(other.speakers_) {}
        SpeakerTable& operator=(const SpeakerTable& other) {
            speakers_ = other.speakers_;
            ++generation_;
            return *this;
        }
        SpeakerTable(SpeakerTable&& other) noexcept : speakers_(std::move(other.speakers_)) { ++other.generation_; }
        SpeakerTable& operator=(SpeakerTable&& other) noexcept {
            speakers_ = std::move(other.speakers_);
            ++generation_;
            ++other.generation_;
            return *this;
        }

        const Map& read() const { return speakers_; }
        Map& edit() {
            ++generation_;
            return speakers_;
        }
        // Applies `change` to the stored speaker (false when there is none), keeping the matrix current.
        template <class Change>
        bool editSpeaker(const std::string& id, Change&& change) {
            const auto stored = speakers_.find(id);
            if (stored == speakers_.end()) return false;
            const bool wasCurrent = builtFor_ == generation_;
            ++generation_;
            change(stored->second);
            if (wasCurrent) refreshRow(stored->first, stored->second);
            return true;
        }
        // The closest stored speaker to a unit query of embeddingSize values; none when some stored
        // embedding has another length (the caller searches the map then).
        std::optional<Match> closest(const std::vector<float>& query, float querySquares) const;

    private:
        void rebuild() const;
        void refreshRow(const std::string& id, const Speaker& speaker);

        Map speakers_;
        std::uint64_t generation_ = 1;
        mutable std::uint64_t builtFor_ = 0;
        mutable bool uniform_ = true;  // every stored embedding has embeddingSize values
        mutable std::vector<float> rows_;
        mutable std::vector<const std::string*> ids_;
        mutable std::unordered_map<std::string, std::size_t> rowOf_;
    };

    Match findClosestSpeaker(const std::vector<float>& query) const;
    void updateExistingSpeaker(const std::string& id, const std::vector<float>& embedding, float duration,
                               float distance);
    // Raises the counters above a numeric id that is stored or kept.
    void noteNumericId(const std::string& id);
    // The counters afresh: above every numeric id stored (at least 0 and 1).
    void recountNumbers();

    AppLogger logger_;
    SpeakerTable speakerDatabase_;
    std::int64_t nextSpeakerId_ = 1;
    std::int64_t highestSpeakerId_ = 0;
    // Set once the largest 64-bit number is in use: no number is left for a new speaker.
    bool numbersExhausted_ = false;
};

}  // namespace DuzudAdeve
