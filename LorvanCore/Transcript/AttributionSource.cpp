/*
 * Stores an attribution source in JSON as its raw string and reads it back by searching the
 * header's list of sources.
 */
#include "LorvanCore/Transcript/AttributionSource.h"

#include "platform/foundation/JsonLibrary.h"

#include "platform/foundation/JsonFields.h"

namespace LorvanCore {

void to_json(nlohmann::json& j, AttributionSource source) {
    j = rawValue(source);
}

void from_json(const nlohmann::json& j, AttributionSource& source) {
    source = platform::json::rawValueCase(j, attributionSourceFromRawValue, "attribution source");
}

}  // namespace LorvanCore
