/*
 * Keeps the library's folders and decides which one a meeting belongs to. A meeting is in one of
 * three states: explicitly placed, explicitly loose, or in neither collection, in which case its
 * folder is derived from the customer's name at each lookup. Moving switches between the first two
 * and keeps them exclusive, while forgetting returns a meeting to the derived state. Creating and
 * renaming compare folded names, so that a customer's name leads to one folder.
 */
#include "LorvanCore/Meetings/MeetingFolders.h"

#include <algorithm>

#include "platform/foundation/JsonLibrary.h"

#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace {

std::string cleanedFolderName(const std::string& name) {
    std::string text = platform::text::trimmed(name);
    std::replace(text.begin(), text.end(), '/', '-');
    return text;
}

// The comparison form only; stored names keep their case and accents. "Café/Nord" and "cafe-nord"
// fold to the same text.
std::string foldedFolderName(const std::string& name) {
    return platform::text::foldCaseAndDiacritics(cleanedFolderName(name));
}

}  // namespace

std::vector<MeetingFolders::Folder> MeetingFolders::ordered() const {
    std::vector<std::string> names;
    for (const auto& f : folders) names.push_back(f.name);
    std::vector<Folder> result;
    // The sort yields positions in the names list, which match those in folders because both have
    // the same order.
    for (std::size_t i : platform::text::localizedStandardOrder(names)) result.push_back(folders[i]);
    return result;
}

std::optional<MeetingFolders::Folder> MeetingFolders::folder(const std::string& key,
                                                             const std::optional<std::string>& customer) const {
    if (const auto placement = placed.find(key); placement != placed.end()) {
        // An explicit placement decides alone: if its id matches no folder, the answer is nothing,
        // without trying the customer's name.
        const auto it =
            std::find_if(folders.begin(), folders.end(), [&](const Folder& f) { return f.id == placement->second; });
        return it == folders.end() ? std::nullopt : std::optional(*it);
    }
    if (loose.count(key) || !customer) return std::nullopt;
    const std::string wanted = foldedFolderName(*customer);
    // A customer name that is blank after cleaning must not match anything.
    if (wanted.empty()) return std::nullopt;
    const auto it = std::find_if(folders.begin(), folders.end(),
                                 [&](const Folder& f) { return foldedFolderName(f.name) == wanted; });
    return it == folders.end() ? std::nullopt : std::optional(*it);
}

std::optional<MeetingFolders::Folder> MeetingFolders::folder(
    const std::string& key, const std::map<std::string, ObsidianFiling>& filings) const {
    const auto filing = filings.find(key);
    // A skipped filing is treated like an absent one, so its customer is ignored even if set. An
    // explicit placement still counts.
    const bool named = filing != filings.end() && !filing->second.skipped;
    return folder(key, named ? filing->second.customer : std::nullopt);
}

std::optional<MeetingFolders::Folder> MeetingFolders::create(const std::string& name) {
    const std::string clean = cleanedFolderName(name);
    if (clean.empty()) return std::nullopt;
    const std::string wanted = foldedFolderName(clean);
    const auto it = std::find_if(folders.begin(), folders.end(),
                                 [&](const Folder& f) { return foldedFolderName(f.name) == wanted; });
    // A clash returns the existing folder with its own spelling, so creating the same name twice
    // adds nothing.
    if (it != folders.end()) return *it;
    folders.push_back({platform::UUID::random(), clean});
    return folders.back();
}

bool MeetingFolders::rename(const platform::UUID& id, const std::string& name) {
    const std::string clean = cleanedFolderName(name);
    if (clean.empty()) return false;
    const auto it = std::find_if(folders.begin(), folders.end(), [&](const Folder& f) { return f.id == id; });
    if (it == folders.end()) return false;
    const std::string wanted = foldedFolderName(clean);
    // The folder itself is left out of the clash check, which allows changing only the case of its
    // name, such as "acme" to "ACME".
    if (std::any_of(folders.begin(), folders.end(),
                    [&](const Folder& f) { return f.id != id && foldedFolderName(f.name) == wanted; }))
        return false;
    it->name = clean;
    return true;
}

void MeetingFolders::remove(const platform::UUID& id) {
    std::erase_if(folders, [&](const Folder& f) { return f.id == id; });
    // Placements go with the folder, but its meetings don't become loose: they fall back to the
    // folder named like their customer, if there is one.
    std::erase_if(placed, [&](const auto& placement) { return placement.second == id; });
}

void MeetingFolders::move(const std::string& key, const std::optional<platform::UUID>& folder) {
    // The id is checked first so that no placement points to a folder that doesn't exist.
    if (folder && std::any_of(folders.begin(), folders.end(), [&](const Folder& f) { return f.id == *folder; })) {
        placed[key] = *folder;
        loose.erase(key);
        return;
    }
    placed.erase(key);
    // Recorded even if the meeting was never placed, because this entry is what blocks the match
    // by customer name.
    loose.insert(key);
}

void MeetingFolders::forget(const std::string& key) {
    placed.erase(key);
    loose.erase(key);
}

void to_json(nlohmann::json& j, const MeetingFolders::Folder& f) {
    j = nlohmann::json{{"id", f.id}, {"name", f.name}};
}

void from_json(const nlohmann::json& j, MeetingFolders::Folder& f) {
    f.id = j.at("id").get<platform::UUID>();
    f.name = j.at("name").get<std::string>();
}

void to_json(nlohmann::json& j, const MeetingFolders& m) {
    j = nlohmann::json{{"folders", m.folders}, {"placed", m.placed}, {"loose", m.loose}};
}

void from_json(const nlohmann::json& j, MeetingFolders& m) {
    // The three parts are assigned in turn, so an exception from a later one leaves the earlier
    // ones replaced. The placements aren't checked against the folders here.
    m.folders = j.at("folders").get<std::vector<MeetingFolders::Folder>>();
    m.placed = j.at("placed").get<std::map<std::string, platform::UUID>>();
    m.loose = j.at("loose").get<std::set<std::string>>();
}

}  // namespace LorvanCore
