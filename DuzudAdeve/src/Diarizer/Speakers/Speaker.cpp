/*
 * Keeps one speaker's voice profile and converts it to and from JSON. New embeddings pass through
 * updateMainEmbedding or addRawEmbedding into a bounded history, and the main embedding is
 * recalculated from that history whenever it changes through these methods. Loading from JSON
 * bypasses this path and restores the stored values as they are. SendableSpeaker is a reduced
 * snapshot with a numeric id.
 */
#include "DuzudAdeve/Diarizer/Speakers/Speaker.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <stdexcept>

#include "DuzudAdeve/Diarizer/VDSPOperations.h"
#include "DuzudAdeve/src/Diarizer/Speakers/SpeakerSupport.h"
#include "platform/foundation/JsonLibrary.h"

namespace DuzudAdeve {

namespace {

SpeakerTime now() { return std::chrono::system_clock::now(); }

// Writes UTC with exactly three millisecond digits, the form timeFromJSON reads back. Anything
// finer than a millisecond is lost.
std::string isoText(SpeakerTime time) {
    using namespace std::chrono;
    const auto ms = time_point_cast<milliseconds>(time);
    // Rounds down rather than toward zero, so the millisecond part stays between 0 and 999 even
    // before 1970: -0.25 s becomes second -1 plus 750 ms.
    auto seconds = floor<std::chrono::seconds>(ms);
    const auto millis = (ms - seconds).count();
    const std::time_t t = system_clock::to_time_t(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return text;
}

// Accepts only the full UTC form ending in Z. Any mismatch is reported as a JSON type error, so
// callers see one family of exceptions for bad input.
SpeakerTime timeFromJSON(const nlohmann::json& value) {
    const std::string text = value.get<std::string>();
    std::tm utc{};
    int millis = 0;
    char zone = 0;
    int read = 0;
    // Eight fields must convert; %n is not counted but records how far the scan got, which is how
    // trailing characters after the Z are caught.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%n", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                    &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &millis, &zone, &read) != 8 ||
        zone != 'Z' || static_cast<std::size_t>(read) != text.size()) {
        throw nlohmann::json::type_error::create(302, "time stamp expected, got \"" + text + "\"", &value);
    }
    // std::tm counts years from 1900 and months from 0, so the parsed 2024-03 becomes 124 and 2.
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return std::chrono::system_clock::from_time_t(timegm(&utc)) + std::chrono::milliseconds(millis);
}

const nlohmann::json& required(const nlohmann::json& json, const char* key) {
    return json.at(key);  // throws out_of_range for a missing key
}

// The mean of the history entries of the first entry's length, or none when there is nothing to average.
std::optional<std::vector<float>> historyMean(const std::vector<RawEmbedding>& history) {
    return speakers::normalizedMean(history, [](const RawEmbedding& raw) -> const auto& { return raw.embedding; });
}

}  // namespace

// Normalizes on construction, so history entries built this way weigh the same in the mean
// whatever their original length.
RawEmbedding::RawEmbedding(platform::UUID segmentId, const std::vector<float>& embedding, SpeakerTime timestamp)
    : segmentId(segmentId), embedding(VDSPOperations::l2Normalize(embedding)), timestamp(timestamp) {}

void to_json(nlohmann::ordered_json& json, const RawEmbedding& raw) {
    json = nlohmann::ordered_json::object();
    json["segmentId"] = raw.segmentId.uuidString();
    json["embedding"] = raw.embedding;
    json["timestamp"] = isoText(raw.timestamp);
}

RawEmbedding rawEmbeddingFromJSON(const nlohmann::json& json) {
    const auto& idText = required(json, "segmentId");
    const auto segmentId = platform::UUID::parse(idText.get<std::string>());
    if (!segmentId) throw nlohmann::json::type_error::create(302, "UUID expected", &idText);
    // Built with an empty embedding that is filled in afterwards, so the stored values are taken
    // exactly as saved and not normalized a second time.
    RawEmbedding raw(*segmentId, {}, timeFromJSON(required(json, "timestamp")));
    raw.embedding = required(json, "embedding").get<std::vector<float>>();
    return raw;
}

Speaker::Speaker(std::optional<std::string> id, std::optional<std::string> name,
                 const std::vector<float>& currentEmbedding, float duration, std::optional<SpeakerTime> createdAt,
                 std::optional<SpeakerTime> updatedAt, bool isPermanent)
    : duration(duration), isPermanent(isPermanent) {
    // Read once, so a speaker created without dates gets identical creation and update times.
    const SpeakerTime clock = now();
    this->id = id ? std::move(*id) : platform::UUID::random().uuidString();
    // Falls back to the member, not the parameter: `id` may have been moved from on the line
    // above, or may never have been given.
    this->name = name ? std::move(*name) : this->id;
    this->currentEmbedding = VDSPOperations::l2Normalize(currentEmbedding);
    this->createdAt = createdAt.value_or(clock);
    this->updatedAt = updatedAt.value_or(clock);
}

// With nothing to average, the main embedding and updatedAt stay as they were, so a speaker whose
// history runs empty keeps its last known voice.
void Speaker::recalculateMainEmbedding() {
    auto mean = historyMean(rawEmbeddings);
    if (!mean) return;
    currentEmbedding = std::move(*mean);
    updatedAt = now();
}

// Ignores embeddings that are too close to zero to carry a direction; the caller gets no signal.
void Speaker::addRawEmbedding(const RawEmbedding& raw) {
    // Written so that NaN fails too.
    if (!(speakers::sumOfSquares(raw.embedding) > speakers::minimumHistorySquares)) return;
    // Makes room before adding, so a history that is at its limit doesn't grow past it.
    if (rawEmbeddings.size() >= maxRawEmbeddings) rawEmbeddings.erase(rawEmbeddings.begin());
    rawEmbeddings.push_back(raw);
    recalculateMainEmbedding();
}

// Blends a new segment into the profile. A rejected embedding leaves everything unchanged, the
// duration and update count included.
void Speaker::updateMainEmbedding(float segmentDuration, const std::vector<float>& embedding,
                                  platform::UUID segmentId, float alpha) {
    if (!(speakers::sumOfSquares(embedding) > speakers::minimumHistorySquares)) return;
    RawEmbedding raw(segmentId, embedding, now());
    // Comes before the blend because it resets currentEmbedding to the history's mean, which
    // already includes this segment. The blend then starts from that mean, not from the previous
    // main embedding.
    addRawEmbedding(raw);
    const std::vector<float>& normalized = raw.embedding;
    // If the lengths differ the blend is skipped, yet the segment still counts toward duration and
    // updateCount.
    if (currentEmbedding.size() == normalized.size()) {
        std::vector<float> blend(normalized.size());
        platform::scale(normalized.data(), 1.0f - alpha, blend.data(), blend.size());
        // Computes alpha × mean + (1 - alpha) × new. With alpha 0.9, a mean component of 0.5 and a
        // new one of 1.0 give 0.45 + 0.1 = 0.55 before normalizing. A higher alpha makes the voice
        // change more slowly.
        platform::multiplyScalarAdd(currentEmbedding.data(), alpha, blend.data(), blend.data(), blend.size());
        currentEmbedding = VDSPOperations::l2Normalize(blend);
    }
    duration += segmentDuration;
    updatedAt = now();
    ++updateCount;
}

// Removes only the first entry with this segment id and hands it to the caller. Duration and
// update count are not reduced.
std::optional<RawEmbedding> Speaker::removeRawEmbedding(const platform::UUID& segmentId) {
    const auto found = std::find_if(rawEmbeddings.begin(), rawEmbeddings.end(),
                                    [&](const RawEmbedding& raw) { return raw.segmentId == segmentId; });
    if (found == rawEmbeddings.end()) return std::nullopt;
    // Has to be moved out first, since erasing invalidates `found`.
    RawEmbedding removed = std::move(*found);
    rawEmbeddings.erase(found);
    recalculateMainEmbedding();
    return removed;
}

// Takes over the other speaker's history, duration and update count; id, creation time and
// permanence remain this speaker's own. The name changes only if keepName is given.
void Speaker::mergeWith(const Speaker& other, std::optional<std::string> keepName) {
    std::vector<RawEmbedding> merged;
    merged.reserve(rawEmbeddings.size() + other.rawEmbeddings.size());
    merged.insert(merged.end(), std::make_move_iterator(rawEmbeddings.begin()),
                  std::make_move_iterator(rawEmbeddings.end()));
    merged.insert(merged.end(), other.rawEmbeddings.begin(), other.rawEmbeddings.end());
    if (merged.size() > maxRawEmbeddings) {
        // Sorted newest first so that cutting the tail drops the oldest entries. Entries with
        // equal times keep their order, this speaker's before the other's. Below the limit no
        // sorting takes place.
        std::stable_sort(merged.begin(), merged.end(),
                         [](const RawEmbedding& a, const RawEmbedding& b) { return a.timestamp > b.timestamp; });
        merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(maxRawEmbeddings), merged.end());
    }
    rawEmbeddings = std::move(merged);
    duration += other.duration;
    if (keepName) name = std::move(*keepName);
    recalculateMainEmbedding();
    // Set here as well, because the recalculation leaves the time alone when it finds no mean.
    updatedAt = now();
    updateCount += other.updateCount;
}

SendableSpeaker Speaker::toSendable() const { return SendableSpeaker(*this); }

// These keys are all required by speakerFromJSON, so a key renamed or dropped here must change
// there too.
void to_json(nlohmann::ordered_json& json, const Speaker& speaker) {
    json = nlohmann::ordered_json::object();
    json["id"] = speaker.id;
    json["name"] = speaker.name;
    json["currentEmbedding"] = speaker.currentEmbedding;
    json["duration"] = speaker.duration;
    json["createdAt"] = isoText(speaker.createdAt);
    json["updatedAt"] = isoText(speaker.updatedAt);
    json["updateCount"] = speaker.updateCount;
    json["rawEmbeddings"] = speaker.rawEmbeddings;
    json["isPermanent"] = speaker.isPermanent;
}

Speaker speakerFromJSON(const nlohmann::json& json) {
    Speaker speaker(required(json, "id").get<std::string>(), required(json, "name").get<std::string>());
    // Assigned directly to replace what the constructor set, so the saved embedding comes back
    // without being normalized again.
    speaker.currentEmbedding = required(json, "currentEmbedding").get<std::vector<float>>();
    speaker.duration = required(json, "duration").get<float>();
    speaker.createdAt = timeFromJSON(required(json, "createdAt"));
    speaker.updatedAt = timeFromJSON(required(json, "updatedAt"));
    const auto& count = required(json, "updateCount");
    // A plain get would quietly convert 2.5 to 2, so non-integers are refused explicitly.
    if (!count.is_number_integer()) throw nlohmann::json::type_error::create(302, "integer expected", &count);
    speaker.updateCount = count.get<std::int64_t>();
    // get_ref throws for anything but an array. Entries are appended directly, not through
    // addRawEmbedding, which would recalculate the main embedding and overwrite the restored
    // updatedAt.
    for (const auto& raw : required(json, "rawEmbeddings").get_ref<const nlohmann::json::array_t&>()) {
        speaker.rawEmbeddings.push_back(rawEmbeddingFromJSON(raw));
    }
    speaker.isPermanent = required(json, "isPermanent").get<bool>();
    return speaker;
}

SendableSpeaker::SendableSpeaker(std::int64_t id, std::string name, float duration, std::vector<float> mainEmbedding,
                                 SpeakerTime createdAt, SpeakerTime updatedAt)
    : id(id), name(std::move(name)), duration(duration), mainEmbedding(std::move(mainEmbedding)),
      createdAt(createdAt), updatedAt(updatedAt) {}

namespace {
// Uses the number speakers::speakerNumber finds in the id, otherwise a non-negative hash of the
// text. std::hash promises equal results only within one run of the program, so such numbers
// shouldn't be stored, and two ids may share one.
std::int64_t snapshotId(const std::string& id) {
    if (const auto number = speakers::speakerNumber(id)) return *number;
    const auto hash = static_cast<std::int64_t>(std::hash<std::string>{}(id));
    // The one hash whose absolute value does not fit becomes the largest.
    if (hash == std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::max();
    return hash < 0 ? -hash : hash;
}
}  // namespace

// Copies the values, so later changes to the speaker don't reach the snapshot. History, update
// count and permanence are not passed on.
SendableSpeaker::SendableSpeaker(const Speaker& speaker)
    : SendableSpeaker(snapshotId(speaker.id), speaker.name, speaker.duration, speaker.currentEmbedding,
                      speaker.createdAt, speaker.updatedAt) {}

// An unnamed snapshot with id 7 is shown as "Speaker #7".
std::string SendableSpeaker::label() const { return name.empty() ? "Speaker #" + std::to_string(id) : name; }

}  // namespace DuzudAdeve
