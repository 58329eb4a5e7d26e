// The JSON records the application stores: each kind read from the input as its store reads it, and
// what the store writes of the result read back equal (after the first write, which may normalise).
#include <cstdint>
#include <exception>
#include <optional>

#include "LorvanCore/Dictation/DictationRecord.h"
#include "LorvanCore/Dictation/DictationStats.h"
#include "LorvanCore/Dictation/Vocabulary.h"
#include "LorvanCore/Endpoints/SavedEndpoint.h"
#include "LorvanCore/Meetings/MeetingConfiguration.h"
#include "LorvanCore/Meetings/MeetingFolders.h"
#include "LorvanCore/Meetings/ObsidianFiling.h"
#include "LorvanCore/Models/LocalLLM.h"
#include "LorvanCore/Models/SpeechModel.h"
#include "LorvanCore/Questions/WeeklyReview.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "LorvanCore/Sync/SyncLedger.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "fuzz/FuzzInput.h"
#include "platform/foundation/JsonLibrary.h"

using namespace LorvanCore;

namespace {

template <class Json, class T>
std::optional<T> read(std::string_view text) {
    try {
        return Json::parse(text).template get<T>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

template <class T, class Json = nlohmann::json>
void roundTrip(std::string_view text) {
    const auto first = read<Json, T>(text);
    if (!first) return;
    const std::string written = Json(*first).dump();
    const auto second = read<Json, T>(written);
    if (!second) __builtin_trap();  // the store wrote what it cannot read
    if constexpr (requires { *second == *second; }) {
        const auto third = read<Json, T>(Json(*second).dump());
        if (!third || !(*third == *second)) __builtin_trap();
    }
}

void weeklyReview(std::string_view text) {
    static const platform::Calendar utc("UTC");
    static const auto week = WeeklyReview::week(std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000)), utc);
    const auto file = fuzzinput::file(text, WeeklyReview::key(week, utc) + ".json");
    const WeeklyReview::Store store{file.parent_path()};
    // The application saves a review only under the key of its own week; a file's "week" is just text.
    if (const auto saved = store.load(week, utc); saved && saved->week == WeeklyReview::key(week, utc)) {
        store.save(*saved);
        if (store.load(week, utc) != saved) __builtin_trap();
    }
}

// The ledger has a reader of its own rather than the JSON library's typed conversions.
void syncLedger(std::string_view text) {
    const auto first = SyncLedger::parse(text);
    if (!first) return;
    const auto second = SyncLedger::parse(first->document());
    if (!second) __builtin_trap();
    const auto third = SyncLedger::parse(second->document());
    if (!third || !(*third == *second)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto choice = fuzzinput::choose(fuzzinput::text(data, size), 13);
    switch (choice.branch) {
        case 0: return roundTrip<DictationRecord, nlohmann::ordered_json>(choice.rest), 0;
        case 1: return roundTrip<DictationStats, nlohmann::ordered_json>(choice.rest), 0;
        case 2: return roundTrip<MeetingTranscript>(choice.rest), 0;
        case 3: return roundTrip<Vocabulary>(choice.rest), 0;
        case 4: return roundTrip<RecordingSession>(choice.rest), 0;
        case 5: return roundTrip<MeetingConfiguration>(choice.rest), 0;
        case 6: return roundTrip<ObsidianFiling>(choice.rest), 0;
        case 7: return roundTrip<MeetingFolders>(choice.rest), 0;
        case 8: return roundTrip<SavedEndpoint>(choice.rest), 0;
        case 9: return roundTrip<LocalLLM>(choice.rest), 0;
        case 10: return roundTrip<SpeechModel>(choice.rest), 0;
        case 11: return weeklyReview(choice.rest), 0;
        default: return syncLedger(choice.rest), 0;
    }
}
