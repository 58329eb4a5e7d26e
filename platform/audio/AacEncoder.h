#pragma once
#include <filesystem>

#include "platform/audio/AudioFileInput.h"

namespace platform {

// Encodes everything `source` still has to read as AAC at `bitRate` bits per second, with the
// source's rate and channels, through libavcodec's encoder. The container follows the destination's
// extension (.m4a/.mp4: MPEG-4, .aac: ADTS). Throws PlatformError; a failed run can leave a partial
// file behind.
void encodeAAC(AudioFileInput& source, const std::filesystem::path& destination, int bitRate);

}  // namespace platform
