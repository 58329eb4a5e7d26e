#pragma once
#include <optional>
#include <string>
#include <vector>

#include "LorvanCore/Endpoints/CloudEndpoint.h"

namespace LorvanCore {

// A ready-made endpoint the models pane offers: one table for text models, one for speech.
struct EndpointPreset {
    std::string id;
    std::string name;
    std::string url;
    std::string model;
    CloudAPIFormat format = CloudAPIFormat::openAICompatible;
    std::string note;
    std::optional<std::string> tokenURL;
    std::optional<std::string> notesModel;

    bool operator==(const EndpointPreset&) const = default;

    static const std::vector<EndpointPreset>& all();
    static const std::vector<EndpointPreset>& speechAll();
    static const EndpointPreset& custom();
    static constexpr const char* customID = "custom";

    // The text preset with that id, else `custom()`.
    static const EndpointPreset& preset(const std::string& id);
    // The speech preset with that id, else the speech table's own "custom" row.
    static const EndpointPreset& speechPreset(const std::string& id);
    // The meeting-notes model a preset's host prefers, matched by host alone.
    static std::optional<std::string> notesModelForURL(const std::string& url);
};

}  // namespace LorvanCore
