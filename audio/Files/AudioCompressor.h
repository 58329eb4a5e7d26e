#pragma once
#include <filesystem>
#include <stop_token>

namespace LorvanAudio {

// Re-encodes a finished track as compact AAC for backup.
struct AudioCompressor {
    AudioCompressor() = delete;
    static constexpr int bitRate = 16000;

    // Writes an AAC copy of `source` (same rate and channels) at `destination`, replacing any file
    // there; the container follows the destination's extension. Platform errors pass through; a
    // failed run can leave a partial file. A stop ends the work within a block with
    // platform::CancellationError and leaves no file at the destination.
    static void speechAAC(const std::filesystem::path& source, const std::filesystem::path& destination,
                          std::stop_token stop = {});
};

}  // namespace LorvanAudio
