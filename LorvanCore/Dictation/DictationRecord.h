#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/foundation/UUID.h"

namespace LorvanCore {

// One finished dictation as the history keeps it.
struct DictationRecord {
    using Date = std::chrono::system_clock::time_point;

    platform::UUID id;
    Date date;
    std::string text;
    std::optional<std::string> targetApp;
    double latencyMs = 0;  // from the start of recording to the end of the last finished stage
    std::string timings;
    std::optional<std::string> language;  // "en" or "de"
    // A recording whose transcription did not finish, kept so it can be transcribed again: its file's
    // name. The text is empty while it is set.
    std::optional<std::string> audioFile;

    // Pieces between runs of white space and line breaks.
    std::int64_t wordCount() const;
    // User-perceived characters, spaces and punctuation included.
    std::int64_t characterCount() const;

    bool operator==(const DictationRecord&) const = default;
};

// The history files' dates: internet date-time in UTC to the whole second, ending in "Z". Reading
// takes any internet date-time (an offset instead of "Z", a fraction of a second); anything else,
// a number included, throws std::invalid_argument.
std::string formatInternetDate(DictationRecord::Date date);
DictationRecord::Date parseInternetDate(std::string_view text);

// Keys in field order (an ordered JSON keeps it), an absent optional without its key. Reading is
// strict: every required key with the right JSON type, else it throws.
template <class Json>
void to_json(Json& j, const DictationRecord& r) {
    j = Json::object();
    j["id"] = r.id.uuidString();
    j["date"] = formatInternetDate(r.date);
    j["text"] = r.text;
    if (r.targetApp) j["targetApp"] = *r.targetApp;
    j["latencyMs"] = r.latencyMs;
    j["timings"] = r.timings;
    if (r.language) j["language"] = *r.language;
    if (r.audioFile) j["audioFile"] = *r.audioFile;
}
void from_json(const nlohmann::json& j, DictationRecord& r);

}  // namespace LorvanCore
