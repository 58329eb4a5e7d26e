/*
 * Creates saved endpoints, picks the name to show for them and converts them to and from JSON. The
 * format is held as text, so an unknown value survives loading and saving unchanged and is
 * interpreted only when format() is called.
 */
#include "LorvanCore/Endpoints/SavedEndpoint.h"

#include "platform/foundation/JsonLibrary.h"

#include "platform/foundation/Trimming.h"

namespace LorvanCore {

SavedEndpoint::SavedEndpoint(platform::UUID id, std::string name, std::string url, std::string model,
                             CloudAPIFormat format, std::string presetID)
    : id(id),
      name(std::move(name)),
      url(std::move(url)),
      model(std::move(model)),
      formatRaw(CloudAPIFormats::rawValue(format)),
      presetID(std::move(presetID)) {}

std::string SavedEndpoint::displayName() const {
    // Falls from name to model to host. An endpoint fresh from the custom text preset has none of
    // them and shows as "New endpoint".
    if (auto trimmed = platform::text::trimmingSpacesAndTabs(name); !trimmed.empty()) return trimmed;
    if (!platform::text::trimmingSpacesAndTabs(model).empty()) return model;
    if (auto host = hostOfURL(url)) return *host;
    return "New endpoint";
}

SavedEndpoint SavedEndpoint::fromPreset(const EndpointPreset& preset) {
    // A custom endpoint starts unnamed so that displayName can follow the model or host entered
    // later. The random id keeps two endpoints from one preset apart.
    return SavedEndpoint(platform::UUID::random(), preset.id == EndpointPreset::customID ? "" : preset.name, preset.url,
                         preset.model, preset.format, preset.id);
}

void to_json(nlohmann::json& j, const SavedEndpoint& e) {
    j = nlohmann::json{{"id", e.id},       {"name", e.name},           {"url", e.url},
                       {"model", e.model}, {"formatRaw", e.formatRaw}, {"presetID", e.presetID}};
}

void from_json(const nlohmann::json& j, SavedEndpoint& e) {
    // at() throws on a missing key and get on a value that is not text. Members read before the
    // throw are already overwritten, so the target must not be used after a failure.
    auto text = [&](const char* key) { return j.at(key).get<std::string>(); };
    e.id = j.at("id").get<platform::UUID>();
    e.name = text("name");
    e.url = text("url");
    e.model = text("model");
    e.formatRaw = text("formatRaw");
    e.presetID = text("presetID");
}

}  // namespace LorvanCore
