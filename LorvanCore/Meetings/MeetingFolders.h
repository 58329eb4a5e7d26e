#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "LorvanCore/Meetings/ObsidianFiling.h"
#include "platform/foundation/UUID.h"

namespace LorvanCore {

// The user's folders of the meeting library: the folders, which meeting sits in which, and the
// meetings taken out of every folder.
struct MeetingFolders {
    struct Folder {
        platform::UUID id;
        std::string name;
        bool operator==(const Folder&) const = default;
    };
    std::vector<Folder> folders;
    std::map<std::string, platform::UUID> placed;
    std::set<std::string> loose;
    bool operator==(const MeetingFolders&) const = default;

    // Meetings are named by their key: the stored transcript's id. Names are kept cleaned (trimmed,
    // "/" as "-"); two names clash when they are equal ignoring case and accents.

    // By name as a file browser sorts (case-insensitive, numbers by value: "Client 2" before
    // "Client 10"); equal names keep their creation order.
    std::vector<Folder> ordered() const;
    // The placed folder; else, unless the meeting is loose, the first folder named like the customer.
    std::optional<Folder> folder(const std::string& key, const std::optional<std::string>& customer) const;
    // The meeting's folder with the customer its Obsidian filing names (none when it is skipped).
    std::optional<Folder> folder(const std::string& key, const std::map<std::string, ObsidianFiling>& filings) const;
    // The new folder, the one whose name clashes, or nothing for a blank name.
    std::optional<Folder> create(const std::string& name);
    bool rename(const platform::UUID& id, const std::string& name);
    void remove(const platform::UUID& id);  // delete(_:)
    // Into a folder, or loose (out of every folder) without one or for an id no folder has.
    void move(const std::string& key, const std::optional<platform::UUID>& folder);
    void forget(const std::string& key);
};

void to_json(nlohmann::json& j, const MeetingFolders::Folder& f);
void from_json(const nlohmann::json& j, MeetingFolders::Folder& f);
void to_json(nlohmann::json& j, const MeetingFolders& m);
void from_json(const nlohmann::json& j, MeetingFolders& m);

}  // namespace LorvanCore
