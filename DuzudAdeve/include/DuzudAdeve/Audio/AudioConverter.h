#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/audio/PcmBlock.h"
#include "platform/foundation/LocalizedError.h"

namespace platform {
class AudioFileInput;
}

namespace DuzudAdeve {

class AudioConverterError : public platform::LocalizedError {
public:
    enum class Kind {
        conversionFailed,
        sampleBufferCopyFailed,
        failedToCreateConverter,
        failedToCreateBuffer,
        sampleBufferFormatMissing,
        failedToCreateSourceFormat,
        // A rate that is not finite or lies outside what any audio device gives (AudioIntake's range).
        invalidSampleRate,
    };

    static AudioConverterError conversionFailed(std::optional<std::string> underlying);
    static AudioConverterError sampleBufferCopyFailed(std::int32_t status);
    static AudioConverterError failedToCreateConverter();
    static AudioConverterError failedToCreateBuffer();
    static AudioConverterError sampleBufferFormatMissing();
    static AudioConverterError failedToCreateSourceFormat();
    static AudioConverterError invalidSampleRate(double rate);

    Kind kind() const { return kind_; }
    std::int32_t status() const { return status_; }

private:
    AudioConverterError(Kind kind, const std::string& description, std::int32_t status = 0)
        : LocalizedError(description), kind_(kind), status_(status) {}
    Kind kind_;
    std::int32_t status_;
};

// Turns audio in whatever form it arrives into one channel of 32-bit float samples at the target
// rate. Files are decoded by our WAV reader or FFmpeg, rates converted by libsoxr at its very-high
// quality, and channels averaged (one rule for every channel count). Holds no mutable state: calls
// may run on several threads at once.
//
// A PcmBlock stands in for both of the platform's inputs: `resampleBuffer` treats it as a PCM buffer
// (one already in the target format is copied, not converted); `resampleSampleBuffer` treats it as a
// capture buffer, which is checked (`extractPcmBlock`) and always converted.
class AudioConverter {
public:
    // No format: 32-bit float, one channel, non-interleaved, 16000 Hz.
    explicit AudioConverter(std::optional<platform::PcmFormat> targetFormat = std::nullopt, bool debug = false);
    AudioConverter(double sampleRate, bool debug);

    const platform::PcmFormat& targetFormat() const { return targetFormat_; }

    // Platform errors of opening and of a failed first read pass through; a read failure after
    // that ends the reading and the audio read so far is converted and returned.
    std::vector<float> resampleAudioFile(const std::filesystem::path& url) const;
    std::vector<float> resampleAudioFile(platform::AudioFileInput& file) const;
    // The same conversion handed to `sink` a block at a time as the file is read, so nothing of the
    // length of the file is held; the same errors. What the sink throws passes unchanged.
    using SampleSink = std::function<void(std::span<const float>)>;
    void streamAudioFile(platform::AudioFileInput& file, const SampleSink& sink) const;
    std::vector<float> resampleBuffer(const platform::PcmBlock& buffer) const;
    std::vector<float> resample(std::span<const float> samples, double sourceRate) const;
    std::vector<float> resampleSampleBuffer(const platform::PcmBlock& sampleBuffer) const;
    // A capture block's checked copy in its own format: sampleBufferFormatMissing for a block
    // without a usable format, sampleBufferCopyFailed when its bytes do not hold its frames.
    platform::PcmBlock extractPcmBlock(const platform::PcmBlock& sampleBuffer) const;

private:
    std::vector<float> convertBuffer(const platform::PcmBlock& buffer, const platform::PcmFormat& output) const;
    std::vector<float> linearResample(const platform::PcmBlock& buffer, const platform::PcmFormat& output) const;
    std::vector<float> resampleMono(std::span<const float> samples, double from, double to) const;
    bool isTargetFormat(const platform::PcmFormat& format) const;

    AppLogger logger_;
    platform::PcmFormat targetFormat_;
    bool debug_;
};

}  // namespace DuzudAdeve
