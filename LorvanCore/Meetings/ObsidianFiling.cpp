/*
 * Maps a filing record to JSON and back, passing the three optional texts through shared helpers.
 */
#include "LorvanCore/Meetings/ObsidianFiling.h"

#include "platform/foundation/JsonLibrary.h"

#include "platform/foundation/Json.h"

namespace LorvanCore {

void to_json(nlohmann::json& j, const ObsidianFiling& f) {
    // Makes the value an object before the helpers add to it.
    j = nlohmann::json::object();
    platform::setOptional(j, "customer", f.customer);
    platform::setOptional(j, "path", f.path);
    platform::setOptional(j, "digest", f.digest);
    j["skipped"] = f.skipped;
}

void from_json(const nlohmann::json& j, ObsidianFiling& f) {
    platform::getOptional(j, "customer", f.customer);
    platform::getOptional(j, "path", f.path);
    platform::getOptional(j, "digest", f.digest);
    // Required, unlike the optional texts: at() throws when the key is absent.
    f.skipped = j.at("skipped").get<bool>();
}

}  // namespace LorvanCore
