#pragma once
#include <string_view>

namespace LorvanCore {

// Whether a model file name taken from a link or a setting names a file directly inside the models
// folder: not empty, no "/" or NUL, and not "." or "..".
bool isSafeModelFileName(std::string_view name);

}  // namespace LorvanCore
