/*
 * Swaps a known user-visible text for its Linux wording by looking it up in a fixed table. The
 * table is built on first use and not changed afterwards, and its views point at string literals,
 * so a replacement stays valid for the whole run.
 */
#include "LorvanCore/Services/PlatformWording.h"

namespace LorvanCore {

// Each original must match the text passed in byte for byte, so a change on either side silently
// turns the replacement off. The two rows that end in "error " hold only the beginning of a
// message: look that part up before the rest is appended, and keep the trailing space.
const std::vector<PlatformWording>& platformWordings() {
    static const std::vector<PlatformWording> table{
        {"No ggml compute backend could be loaded. Reinstall with: brew reinstall ggml whisper.cpp",
         "No ggml compute backend could be loaded. Reinstall Miravo, or set GGML_BACKEND_PATH to the folder of "
         "the ggml backend libraries."},
        {"llama.cpp is not installed. Run: brew install llama.cpp",
         "llama.cpp is not installed. Install llama.cpp so that llama-server is in /usr/local/bin or /usr/bin."},
        {"brew install llama.cpp", "install llama.cpp so that llama-server is in /usr/local/bin or /usr/bin"},
        {"Microphone access denied. Grant it in System Settings > Privacy & Security > Microphone.",
         "Microphone access denied. PipeWire refused the recording stream; allow microphone access for Miravo "
         "in your desktop's privacy settings (or the sandbox's PipeWire permission)."},
        {"Miravo needs permission to record this computer's audio. Grant it in System Settings > Privacy & Security > "
         "Audio Recording, or use the meeting app's own audio.",
         "Miravo needs permission to record this computer's audio. PipeWire refused to connect the call's "
         "audio; allow it in your desktop's privacy settings (or the sandbox's PipeWire permission), or use the "
         "meeting app's own audio."},
        {"Recording another app's audio directly needs macOS 14.2 or later.",
         "Recording another app's audio directly needs a running PipeWire sound server."},
        {"Could not tap the meeting's audio (Core Audio error ", "Could not tap the meeting's audio (PipeWire error "},
        {"Could not open the tapped audio for reading (Core Audio error ",
         "Could not open the tapped audio for reading (PipeWire error "},
    };
    return table;
}

// Compares whole texts, not parts: "brew install llama.cpp" is replaced when it stands alone, but
// not inside a longer sentence. Without a match the caller's own view comes back, so its storage
// must outlive the result.
std::string_view platformWording(std::string_view original) {
    for (const auto& row : platformWordings())
        if (row.original == original) return row.replacement;
    return original;
}

}  // namespace LorvanCore
