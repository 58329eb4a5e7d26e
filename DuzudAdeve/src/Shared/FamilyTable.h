#pragma once
// The front doors' lookup of a family by id in their tables. Private to the package.
#include <string>
#include <vector>

namespace DuzudAdeve {

template <class Family>
std::vector<std::string> familyIds(const std::vector<Family>& table) {
    std::vector<std::string> ids;
    for (const auto& family : table) ids.push_back(family.id);
    return ids;
}

// The row with the id, or null; `known` then holds the registered ids for the caller's error.
template <class Family>
const Family* findFamily(const std::vector<Family>& table, const std::string& id, std::string& known) {
    for (const auto& family : table) {
        if (family.id == id) return &family;
        known += (known.empty() ? "" : ", ") + family.id;
    }
    return nullptr;
}

}  // namespace DuzudAdeve
