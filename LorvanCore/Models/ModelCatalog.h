#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Models/SpeechModel.h"

namespace LorvanCore {

// The Whisper models the application knows, the page to find more, and the entries made for files
// found in the models folder or for links the user pastes.
struct ModelCatalog {
    ModelCatalog() = delete;

    static const std::vector<SpeechModel>& builtIn();
    static const std::string& browseURL();
    static VerbatimSupport verbatimSupport(std::string_view fileName);
    // An entry for a pasted link to a ".bin" file; nothing when the text is not such a link.
    static std::optional<SpeechModel> custom(std::string_view text);
    // The built-in entries, then the other ".bin" files of the folder sorted by name.
    static std::vector<SpeechModel> available(const std::filesystem::path& folder);
};

}  // namespace LorvanCore
