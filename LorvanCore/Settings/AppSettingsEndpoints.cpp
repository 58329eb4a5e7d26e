/*
 * Keeps the saved endpoints, the active endpoint's ID and the working cloud fields in step. Edits
 * to those fields flow back into the active entry through syncActiveEndpoint, while selectEndpoint
 * copies an entry the other way. Speech endpoints have their own list and active ID and no working
 * fields. Model lists are kept per host, and a newly adopted one may replace the working model.
 */
#include <algorithm>

#include "LorvanCore/Models/ModelDirectory.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/foundation/Trimming.h"

namespace LorvanCore {

void AppSettings::syncActiveEndpoint() {
    auto id = platform::UUID::parse(activeEndpointID());
    // An ID that does not parse, or that the list lacks, leaves everything as it is, so the cloud
    // fields also work with no saved entry.
    if (!id) return;
    auto list = savedEndpoints_.value_;
    auto it = std::find_if(list.begin(), list.end(), [&](const SavedEndpoint& e) { return e.id == *id; });
    if (it == list.end()) return;
    SavedEndpoint copy = *it;
    copy.name = endpointName();
    copy.url = cloudEndpoint();
    copy.model = cloudModel();
    copy.formatRaw = cloudFormatRaw();
    copy.presetID = cloudPresetID();
    // Nothing is stored when an assignment leaves the entry as it was.
    if (copy == *it) return;
    *it = std::move(copy);
    setSavedEndpoints(std::move(list));
}

void AppSettings::selectEndpoint(const platform::UUID& id) {
    const auto& list = savedEndpoints();
    auto it = std::find_if(list.begin(), list.end(), [&](const SavedEndpoint& e) { return e.id == id; });
    if (it == list.end()) return;
    // Values come from this copy: each assignment below re-synchronises the entry as it goes.
    const SavedEndpoint copy = *it;
    // The ID goes first so that the synchronising done by the later setters lands in the new
    // entry; with the old ID still set, it would overwrite the previous one. The id may refer into
    // the list itself, as when removeEndpoint passes front().id, so it is used before a setter can
    // replace that list.
    setActiveEndpointID(id.uuidString());
    setEndpointName(copy.name);
    setCloudEndpoint(copy.url);
    setCloudModel(copy.model);
    setCloudFormatRaw(copy.formatRaw);
    setCloudPresetID(copy.presetID);
}

SavedEndpoint AppSettings::addEndpoint(const EndpointPreset& preset) {
    SavedEndpoint endpoint = SavedEndpoint::fromPreset(preset);
    auto list = savedEndpoints();
    list.push_back(endpoint);
    setSavedEndpoints(std::move(list));
    // The entry must be in the list by now, since selectEndpoint returns silently for an unknown
    // ID.
    selectEndpoint(endpoint.id);
    return endpoint;
}

void AppSettings::removeEndpoint(const platform::UUID& id) {
    auto list = savedEndpoints();
    std::erase_if(list, [&](const SavedEndpoint& e) { return e.id == id; });
    setSavedEndpoints(std::move(list));
    // Removing an inactive entry leaves the working fields alone; removing the active one moves
    // the choice to the first remaining entry.
    if (activeEndpointID() != id.uuidString()) return;
    if (!savedEndpoints().empty()) {
        selectEndpoint(savedEndpoints().front().id);
        return;
    }
    setActiveEndpointID("");
    setEndpointName("");
    setCloudEndpoint("");
    setCloudModel("");
    setCloudPresetID(EndpointPreset::customID);
}

void AppSettings::applyPreset(const EndpointPreset& preset) {
    setCloudPresetID(preset.id);
    setCloudEndpoint(preset.url);
    setCloudModel(preset.model);
    setCloudFormatRaw(CloudAPIFormats::rawValue(preset.format));
}

std::optional<SavedEndpoint> AppSettings::speechEndpoint() const {
    if (activeSpeechEndpointID().empty()) return std::nullopt;
    for (const auto& e : savedSpeechEndpoints()) {
        if (e.id.uuidString() == activeSpeechEndpointID()) return e;
    }
    return std::nullopt;
}

bool AppSettings::transcribesRemotely() const {
    auto endpoint = speechEndpoint();
    return endpoint && !endpoint->endpoint().problem();
}

SavedEndpoint AppSettings::addSpeechEndpoint(const EndpointPreset& preset) {
    SavedEndpoint endpoint = SavedEndpoint::fromPreset(preset);
    auto list = savedSpeechEndpoints();
    list.push_back(endpoint);
    setSavedSpeechEndpoints(std::move(list));
    setActiveSpeechEndpointID(endpoint.id.uuidString());
    return endpoint;
}

void AppSettings::updateSpeechEndpoint(const SavedEndpoint& endpoint) {
    auto list = savedSpeechEndpoints();
    auto it = std::find_if(list.begin(), list.end(), [&](const SavedEndpoint& e) { return e.id == endpoint.id; });
    if (it == list.end() || *it == endpoint) return;
    *it = endpoint;
    setSavedSpeechEndpoints(std::move(list));
}

void AppSettings::removeSpeechEndpoint(const platform::UUID& id) {
    auto list = savedSpeechEndpoints();
    std::erase_if(list, [&](const SavedEndpoint& e) { return e.id == id; });
    setSavedSpeechEndpoints(std::move(list));
    // Unlike in removeEndpoint, no other entry takes over: speechEndpoint() then finds none and
    // transcribesRemotely() is false.
    if (activeSpeechEndpointID() == id.uuidString()) setActiveSpeechEndpointID("");
}

std::optional<std::vector<std::string>> AppSettings::models(const std::string& forURL) const {
    auto host = hostOfURL(forURL);
    if (!host) return std::nullopt;
    auto it = endpointModels().find(*host);
    if (it == endpointModels().end() || it->second.empty()) return std::nullopt;
    return it->second;
}

void AppSettings::adoptModels(const std::vector<std::string>& list, const std::string& forURL) {
    auto host = hostOfURL(forURL);
    if (!host || list.empty()) return;
    auto all = endpointModels();
    all[*host] = list;
    setEndpointModels(std::move(all));
    // The list is stored for its host in any case, but the working model can change only when the
    // URL is exactly the current one; sharing the host is not enough.
    if (forURL != cloudEndpoint()) return;

    std::optional<std::string> presetModel;
    for (const auto& preset : EndpointPreset::all()) {
        if (hostOfURL(preset.url) == host) {
            presetModel = preset.model;
            break;
        }
    }
    std::string current = platform::text::trimmingSpacesAndTabs(cloudModel());
    if (!current.empty()) {
        bool listed = std::find(list.begin(), list.end(), current) != list.end();
        // With preset model a and a list of b and c, a current a is replaced, while a current x
        // stays because it differs from the preset's. A listed model, or a host with no preset,
        // also keeps the current value.
        if (listed || !presetModel || current != *presetModel) return;
    }
    if (auto choice = ModelDirectory::dictationModel(list, presetModel)) setCloudModel(*choice);
}

void AppSettings::migrateEndpointsIfNeeded() {
    if (!savedEndpoints().empty()) return;
    if (platform::text::trimmingSpacesAndTabs(cloudEndpoint()).empty()) return;
    const EndpointPreset& preset = EndpointPreset::preset(cloudPresetID());
    std::string name = preset.id == EndpointPreset::customID ? "" : preset.name;
    SavedEndpoint entry;
    entry.id = platform::UUID::random();
    entry.name = name;
    entry.url = cloudEndpoint();
    entry.model = cloudModel();
    entry.formatRaw = cloudFormatRaw();
    entry.presetID = cloudPresetID();
    setSavedEndpoints({entry});
    // The entry and its ID are in place before the name is set, so the synchronising that follows
    // finds an equal entry and stores nothing more.
    setActiveEndpointID(entry.id.uuidString());
    setEndpointName(name);
}

}  // namespace LorvanCore
