#pragma once
// Helpers shared by the model-name catalogue's sources (not part of the public interface).
#include <initializer_list>
#include <string_view>

#include "DuzudAdeve/ModelHub/ModelNames.h"

namespace DuzudAdeve::ModelNames::detail {

inline FileSet files(std::initializer_list<std::string_view> names) {
    FileSet set;
    for (std::string_view n : names) set.emplace(n);
    return set;
}

inline FileSet unite(FileSet set, std::initializer_list<std::string_view> more) {
    for (std::string_view n : more) set.emplace(n);
    return set;
}

}  // namespace DuzudAdeve::ModelNames::detail
