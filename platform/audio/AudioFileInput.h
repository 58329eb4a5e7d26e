#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/audio/PcmBlock.h"

namespace platform {

// Reading side of an audio file, decoded to planar 32-bit float at the file's own rate and channel
// count (its "processing format"). WAV files with PCM or float samples are read by our own code;
// every other container and codec goes through FFmpeg's libavformat/libavcodec.
// A WAV whose size fields are 0 or larger than the file (a track still being written, or one left by
// a crash) reads up to the file's current end.
class AudioFileInput {
public:
    // Files declaring a rate outside this range are refused on opening: no real recording uses one,
    // and converting, say, a 2 Hz file to 16 kHz would multiply its size by thousands.
    static constexpr double minSampleRate = 1000;
    static constexpr double maxSampleRate = 768000;
    // Throws PlatformError (a corrupt file) for a rate outside the range.
    static void checkSampleRate(double rate, const std::filesystem::path& path);

    // Throws PlatformError when the file cannot be opened or holds no decodable audio stream.
    static std::unique_ptr<AudioFileInput> open(const std::filesystem::path& path);

    virtual ~AudioFileInput() = default;

    const std::filesystem::path& path() const { return path_; }
    virtual double sampleRate() const = 0;
    virtual int channels() const = 0;
    PcmFormat processingFormat() const { return {SampleFormat::float32, false, channels(), sampleRate()}; }
    // Frames in the file: exact for WAV, the container's estimate for compressed formats.
    virtual std::int64_t length() const = 0;
    // Frames worth reserving room for before reading: the length, but no more than ten minutes or, past
    // that, as many frames as the file has bytes. The length comes from a header, and a 25-byte file may
    // claim hours; what is read beyond the reservation grows as it comes.
    std::int64_t believableLength() const;
    virtual std::int64_t position() const = 0;
    // Positions the next read at a frame (clamped to 0…length for WAV; past the end reads nothing).
    virtual void seek(std::int64_t frame) = 0;
    // Up to maxFrames frames in the processing format; 0 frames at the end of the audio.
    // Throws PlatformError when reading fails.
    virtual PcmBlock read(std::int64_t maxFrames) = 0;

protected:
    explicit AudioFileInput(std::filesystem::path path) : path_(std::move(path)) {}

private:
    std::filesystem::path path_;
};

}  // namespace platform
