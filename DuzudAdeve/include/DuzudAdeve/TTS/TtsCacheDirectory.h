#pragma once
#include <filesystem>

namespace DuzudAdeve::TtsCacheDirectory {

// The synthesizers' cache root, "duzudadeve" in the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache), made with its missing parents when nothing stands there; an existing item of any kind
// counts as present. Throws std::filesystem::filesystem_error when it cannot be made.
std::filesystem::path ensure();

}  // namespace DuzudAdeve::TtsCacheDirectory
