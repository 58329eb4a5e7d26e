/*
 * Turns down empty names, "." and "..", and names holding a slash or NUL byte.
 */
#include "LorvanCore/Models/ModelFileName.h"

namespace LorvanCore {

bool isSafeModelFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace LorvanCore
