#pragma once
#include <filesystem>
#include <stop_token>

#include "platform/audio/AudioFileInput.h"

namespace platform {

// Encodes everything `source` still has to read as AAC at `bitRate` bits per second, with the
// source's rate and channels, through libavcodec's encoder. The container follows the destination's
// extension (.m4a/.mp4: MPEG-4, .aac: ADTS). Throws PlatformError; a failed run can leave a partial
// file behind. `stop` is looked at before each block of 65536 frames: a stop throws CancellationError
// and removes the destination.
void encodeAAC(AudioFileInput& source, const std::filesystem::path& destination, int bitRate,
               std::stop_token stop = {});

}  // namespace platform
