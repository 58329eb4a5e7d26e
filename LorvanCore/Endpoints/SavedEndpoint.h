#pragma once
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "LorvanCore/Endpoints/CloudEndpoint.h"
#include "LorvanCore/Endpoints/EndpointPreset.h"
#include "platform/foundation/UUID.h"

namespace LorvanCore {

// An endpoint the user saved; kept in the settings' JSON arrays of text and speech endpoints.
struct SavedEndpoint {
    platform::UUID id;
    std::string name;
    std::string url;
    std::string model;
    std::string formatRaw;
    std::string presetID;

    SavedEndpoint() = default;
    SavedEndpoint(platform::UUID id, std::string name, std::string url, std::string model, CloudAPIFormat format,
                  std::string presetID);

    bool operator==(const SavedEndpoint&) const = default;

    CloudAPIFormat format() const { return CloudAPIFormats::reading(formatRaw); }
    void setFormat(CloudAPIFormat f) { formatRaw = CloudAPIFormats::rawValue(f); }
    CloudEndpoint endpoint() const { return {format(), url, model}; }
    std::string displayName() const;

    static SavedEndpoint fromPreset(const EndpointPreset& preset);
};

// All six members are required: one missing member fails the whole entry.
void to_json(nlohmann::json& j, const SavedEndpoint& e);
void from_json(const nlohmann::json& j, SavedEndpoint& e);

}  // namespace LorvanCore
