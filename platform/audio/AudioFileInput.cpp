#include "platform/audio/AudioFileInput.h"

#include "platform/audio/FfmpegFileInput.h"
#include "platform/audio/WavFileInput.h"

#include <algorithm>
#include <limits>
#include <string>
#include <system_error>

#include "platform/foundation/PlatformError.h"

namespace platform {

void AudioFileInput::checkSampleRate(double rate, const std::filesystem::path& path) {
    if (rate >= minSampleRate && rate <= maxSampleRate) return;
    throw PlatformError(PlatformError::Domain::file, static_cast<int>(FileErrorCode::fileReadCorruptFile),
                        "open " + path.string() + ": unsupported sample rate " + std::to_string(rate) + " Hz");
}

std::int64_t AudioFileInput::believableLength() const {
    std::error_code sizeError;
    const auto bytes = std::filesystem::file_size(path_, sizeError);
    const double rate = sampleRate();
    const auto tenMinutes =
        static_cast<std::int64_t>(600 * (rate >= minSampleRate && rate <= maxSampleRate ? rate : maxSampleRate));
    const std::int64_t onDisk =
        sizeError ? 0 : static_cast<std::int64_t>(std::min<std::uintmax_t>(bytes, std::numeric_limits<std::int64_t>::max()));
    return std::clamp<std::int64_t>(length(), 0, std::max(tenMinutes, onDisk));
}

std::unique_ptr<AudioFileInput> AudioFileInput::open(const std::filesystem::path& path) {
    if (auto wav = WavFileInput::openIfSupported(path)) return wav;
    return openWithFfmpeg(path);
}

}  // namespace platform
