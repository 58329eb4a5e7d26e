#include "platform/audio/AudioFileInput.h"

#include "platform/audio/FfmpegFileInput.h"
#include "platform/audio/WavFileInput.h"

namespace platform {

std::unique_ptr<AudioFileInput> AudioFileInput::open(const std::filesystem::path& path) {
    if (auto wav = WavFileInput::openIfSupported(path)) return wav;
    return openWithFfmpeg(path);
}

}  // namespace platform
