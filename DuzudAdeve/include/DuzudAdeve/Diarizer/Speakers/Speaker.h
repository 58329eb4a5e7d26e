#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/foundation/UUID.h"

namespace DuzudAdeve {

// Time stamps of the speaker records: wall-clock times. In JSON they are ISO 8601 texts in UTC with
// milliseconds ("2026-12-15T04:10:00.123Z"), which read back to the same millisecond.
using SpeakerTime = std::chrono::system_clock::time_point;

// One entry of a speaker's history: the embedding of one diarized segment, kept at unit length.
struct RawEmbedding {
    RawEmbedding(platform::UUID segmentId, const std::vector<float>& embedding, SpeakerTime timestamp);

    platform::UUID segmentId;
    std::vector<float> embedding;
    SpeakerTime timestamp;
};

// Written with the keys in the record's order.
void to_json(nlohmann::ordered_json& json, const RawEmbedding& raw);
// Every key is required; the embedding is taken as written. Throws the JSON library's error.
RawEmbedding rawEmbeddingFromJSON(const nlohmann::json& json);

struct SendableSpeaker;

// One known voice: its main embedding, the speech time attributed to it and a bounded history of
// per-segment embeddings. Equal (and hashed) by id alone.
struct Speaker {
    // The history length the operations below keep to (a merge keeps the newest entries).
    static constexpr std::size_t maxRawEmbeddings = 50;

    // An absent id becomes a new random UUID text, an absent name the id; the embedding is stored at
    // unit length; absent times become one reading of the clock.
    explicit Speaker(std::optional<std::string> id = std::nullopt, std::optional<std::string> name = std::nullopt,
                     const std::vector<float>& currentEmbedding = {}, float duration = 0,
                     std::optional<SpeakerTime> createdAt = std::nullopt,
                     std::optional<SpeakerTime> updatedAt = std::nullopt, bool isPermanent = false);

    // Appends one history entry (dropping the oldest at the bound) and recomputes the main embedding;
    // an entry of length 0.1 or less (or holding NaN) is ignored.
    void addRawEmbedding(const RawEmbedding& raw);
    // Folds one segment in: history entry, then a moving average keeping `alpha` of the old main
    // embedding, the duration added and the update counted. A weak embedding changes nothing.
    void updateMainEmbedding(float segmentDuration, const std::vector<float>& embedding,
                             platform::UUID segmentId, float alpha);
    std::optional<RawEmbedding> removeRawEmbedding(const platform::UUID& segmentId);
    // The main embedding becomes the normalised mean of the history entries of the first entry's length.
    void recalculateMainEmbedding();
    // Absorbs `other` (unchanged): histories joined (the newest 50 kept), durations and counts added.
    void mergeWith(const Speaker& other, std::optional<std::string> keepName = std::nullopt);

    SendableSpeaker toSendable() const;

    bool operator==(const Speaker& other) const { return id == other.id; }

    std::string id;
    std::string name;
    std::vector<float> currentEmbedding;
    float duration = 0;
    SpeakerTime createdAt;
    SpeakerTime updatedAt;
    std::int64_t updateCount = 1;
    std::vector<RawEmbedding> rawEmbeddings;
    bool isPermanent = false;
};

// Written with the keys in the record's order.
void to_json(nlohmann::ordered_json& json, const Speaker& speaker);
// Every key is required and taken as written (nothing normalised or defaulted). Throws the JSON
// library's error for a missing key or a value of the wrong type.
Speaker speakerFromJSON(const nlohmann::json& json);

// A flat, unchanging snapshot of a speaker with an integer id, for handing speakers to other threads.
// Equal by id and name, hashed by id.
struct SendableSpeaker {
    SendableSpeaker(std::int64_t id, std::string name, float duration, std::vector<float> mainEmbedding,
                    SpeakerTime createdAt, SpeakerTime updatedAt);
    // The id is the speaker's id read as a decimal number ("+42", "007"); any other id text is
    // replaced by the absolute value of its hash (not stable between runs).
    explicit SendableSpeaker(const Speaker& speaker);

    // The name, or "Speaker #<id>" when the name is empty.
    std::string label() const;

    bool operator==(const SendableSpeaker& other) const { return id == other.id && name == other.name; }

    std::int64_t id;
    std::string name;
    float duration;
    std::vector<float> mainEmbedding;
    SpeakerTime createdAt;
    SpeakerTime updatedAt;
};

// How known speakers are loaded into a speaker database whose ids they may already hold.
enum class SpeakerInitializationMode { reset, merge, overwrite, skip };

}  // namespace DuzudAdeve

template <>
struct std::hash<DuzudAdeve::Speaker> {
    std::size_t operator()(const DuzudAdeve::Speaker& speaker) const noexcept {
        return std::hash<std::string>{}(speaker.id);
    }
};

template <>
struct std::hash<DuzudAdeve::SendableSpeaker> {
    std::size_t operator()(const DuzudAdeve::SendableSpeaker& speaker) const noexcept {
        return std::hash<std::int64_t>{}(speaker.id);
    }
};
