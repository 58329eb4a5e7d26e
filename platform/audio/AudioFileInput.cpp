#include "platform/audio/AudioFileInput.h"

#include "platform/audio/FfmpegFileInput.h"
#include "platform/audio/WavFileInput.h"

#include <string>

#include "platform/foundation/PlatformError.h"

namespace platform {

void AudioFileInput::checkSampleRate(double rate, const std::filesystem::path& path) {
    if (rate >= minSampleRate && rate <= maxSampleRate) return;
    throw PlatformError(PlatformError::Domain::file, static_cast<int>(FileErrorCode::fileReadCorruptFile),
                        "open " + path.string() + ": unsupported sample rate " + std::to_string(rate) + " Hz");
}

std::unique_ptr<AudioFileInput> AudioFileInput::open(const std::filesystem::path& path) {
    if (auto wav = WavFileInput::openIfSupported(path)) return wav;
    return openWithFfmpeg(path);
}

}  // namespace platform
