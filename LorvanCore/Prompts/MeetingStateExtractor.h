#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Meetings/MeetingStateItem.h"
#include "LorvanCore/Meetings/TurnRecord.h"
#include "LorvanCore/Prompts/MeetingTextModel.h"
#include "LorvanCore/Settings/TranscriptionLanguage.h"

namespace LorvanCore {

// Keeps the live record of a running meeting: the model gets the record so far and the newest turns and
// answers with the whole updated record as JSON.
class MeetingStateExtractor {
public:
    using SpeakerName = std::function<std::string(const std::string& speakerID)>;
    using Date = std::chrono::system_clock::time_point;

    explicit MeetingStateExtractor(MeetingTextModel& model) : model_(&model) {}

    // The updated record; `previous` unchanged when there are no new turns or the reply holds no item.
    std::vector<MeetingStateItem> update(const std::vector<MeetingStateItem>& previous,
                                         const std::vector<TurnRecord>& newTurns, const SpeakerName& speakerName,
                                         TranscriptionLanguage language, std::optional<Date> heldOn,
                                         std::stop_token stop = {},
                                         const std::optional<std::string>& timeZoneID = std::nullopt) const;

    static std::string instructions(TranscriptionLanguage language, std::optional<Date> heldOn,
                                    const std::optional<std::string>& timeZoneID = std::nullopt);
    static std::string input(const std::vector<MeetingStateItem>& previous, const std::vector<TurnRecord>& newTurns,
                             const SpeakerName& speakerName);
    // A live record holds at most this many items; a runaway reply adds no more.
    static constexpr std::size_t maxItems = 300;
    // Items of a reply that cite known turns, the first `maxItems` of them; anything malformed is
    // skipped, never an error.
    static std::vector<MeetingStateItem> parse(std::string_view reply, const std::set<std::string>& knownTurnIDs);

private:
    MeetingTextModel* model_;
};

}  // namespace LorvanCore
