/*
 * Stores a turn's state in JSON as its raw text and bounds how far a turn's times may lie from
 * zero.
 */
#include "LorvanCore/Meetings/TurnRecord.h"

#include "platform/foundation/JsonLibrary.h"

#include "platform/foundation/JsonFields.h"

namespace LorvanCore {

void to_json(nlohmann::json& j, TurnState state) {
    j = rawValue(state);
}

void from_json(const nlohmann::json& j, TurnState& state) {
    state = platform::json::rawValueCase(j, turnStateFromRawValue, "turn state");
}

bool TurnRecord::hasPlausibleTimes() const {
    // 366-day years give about 3.16e12 ms, far below the int64 limit, so the difference between
    // two accepted times fits.
    constexpr std::int64_t century = std::int64_t{100} * 366 * 24 * 3600 * 1000;
    const auto plausible = [](std::int64_t ms) { return ms >= -century && ms <= century; };
    return plausible(startMs) && plausible(endMs);
}

}  // namespace LorvanCore
