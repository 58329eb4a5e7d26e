#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
};

inline void to_json(nlohmann::json& j, const MeetingFolders::Folder& f) {
    j = nlohmann::json{{"id", f.id}, {"name", f.name}};
}
inline void from_json(const nlohmann::json& j, MeetingFolders::Folder& f) {
    f.id = j.at("id").get<platform::UUID>();
    f.name = j.at("name").get<std::string>();
}
inline void to_json(nlohmann::json& j, const MeetingFolders& m) {
    j = nlohmann::json{{"folders", m.folders}, {"placed", m.placed}, {"loose", m.loose}};
}
inline void from_json(const nlohmann::json& j, MeetingFolders& m) {
    m.folders = j.at("folders").get<std::vector<MeetingFolders::Folder>>();
    m.placed = j.at("placed").get<std::map<std::string, platform::UUID>>();
    m.loose = j.at("loose").get<std::set<std::string>>();
}

}  // namespace LorvanCore
