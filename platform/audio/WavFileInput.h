#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/AudioFileInput.h"

namespace platform {

// Our own reader of RIFF/WAVE files with integer PCM (8, 16, 24, 32 bits) or float (32, 64 bits)
// samples, plain or in the extensible wrapper. Other WAV codings are left to FFmpeg.
class WavFileInput final : public AudioFileInput {
public:
    // Nothing when the file is not a WAV this reader handles; throws PlatformError when it cannot
    // be opened or read at all.
    static std::unique_ptr<WavFileInput> openIfSupported(const std::filesystem::path& path);
    ~WavFileInput() override;

    double sampleRate() const override { return sampleRate_; }
    int channels() const override { return channels_; }
    std::int64_t length() const override { return length_; }
    std::int64_t position() const override { return position_; }
    void seek(std::int64_t frame) override;
    PcmBlock read(std::int64_t maxFrames) override;

private:
    enum class Coding { unsignedInt, signedInt, floatingPoint };
    explicit WavFileInput(const std::filesystem::path& path) : AudioFileInput(path) {}

    int fd_ = -1;
    double sampleRate_ = 0;
    int channels_ = 0;
    int bitsPerSample_ = 0;
    int blockAlign_ = 0;
    Coding coding_ = Coding::signedInt;
    std::int64_t dataOffset_ = 0;
    std::int64_t length_ = 0;
    std::int64_t position_ = 0;
    std::vector<unsigned char> scratch_;
};

}  // namespace platform
