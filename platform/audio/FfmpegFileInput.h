#pragma once
#include <memory>

#include "platform/audio/AudioFileInput.h"

namespace platform {

// Any container and codec FFmpeg decodes, read through its first audio stream.
std::unique_ptr<AudioFileInput> openWithFfmpeg(const std::filesystem::path& path);

}  // namespace platform
