#include "LorvanCore/Services/PlatformWording.h"

namespace LorvanCore {

const std::vector<PlatformWording>& platformWordings() {
    static const std::vector<PlatformWording> table{
        {"No ggml compute backend could be loaded. Reinstall with: brew reinstall ggml whisper.cpp",
         "No ggml compute backend could be loaded. Reinstall Miravo, or set GGML_BACKEND_PATH to the folder of "
         "the ggml backend libraries."},
        {"llama.cpp is not installed. Run: brew install llama.cpp",
         "llama.cpp is not installed. Install llama.cpp so that llama-server is in /usr/local/bin or /usr/bin."},
        {"brew install llama.cpp", "install llama.cpp so that llama-server is in /usr/local/bin or /usr/bin"},
    };
    return table;
}

std::string_view platformWording(std::string_view original) {
    for (const auto& row : platformWordings())
        if (row.original == original) return row.replacement;
    return original;
}

}  // namespace LorvanCore
