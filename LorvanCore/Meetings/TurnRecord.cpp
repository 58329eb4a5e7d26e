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

}  // namespace LorvanCore
