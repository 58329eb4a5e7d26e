#pragma once
// The front doors' table rows and their lookup of a family by id. Private to the package.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DuzudAdeve {

// One row of a front door's table: a registry id and the factory of its family's `Door`.
template <class Door, class Options>
struct Family {
    std::string id;
    std::function<std::unique_ptr<Door>(const Options&)> make;
};

template <class Row>
std::vector<std::string> familyIds(const std::vector<Row>& table) {
    std::vector<std::string> ids;
    for (const auto& family : table) ids.push_back(family.id);
    return ids;
}

// The row with the id, or null; `known` then holds the registered ids for the caller's error.
template <class Row>
const Row* findFamily(const std::vector<Row>& table, const std::string& id, std::string& known) {
    for (const auto& family : table) {
        if (family.id == id) return &family;
        known += (known.empty() ? "" : ", ") + family.id;
    }
    return nullptr;
}

}  // namespace DuzudAdeve
