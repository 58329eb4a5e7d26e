#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform {

enum class SampleFormat { float32, int16, int32 };

std::size_t bytesPerSample(SampleFormat format);

// How the samples of a block are laid out. Integer samples are signed, native byte order.
struct PcmFormat {
    SampleFormat sampleFormat = SampleFormat::float32;
    bool interleaved = false;
    int channels = 1;
    double sampleRate = 16000;

    bool operator==(const PcmFormat&) const = default;

    // At least one channel and a positive, finite rate.
    bool isValid() const;
    static PcmFormat monoFloat(double sampleRate) { return {SampleFormat::float32, false, 1, sampleRate}; }
};

// A block of captured or decoded audio: the plain stand-in for the platform's PCM and capture
// buffers. Interleaved blocks hold frames × channels samples frame by frame; planar blocks hold each
// channel's `frames` samples one channel after another.
struct PcmBlock {
    PcmFormat format;
    std::int64_t frames = 0;
    // Monotonic-clock seconds of the first frame, when the producer knows it.
    std::optional<double> hostTime;
    std::vector<unsigned char> bytes;

    // A zero-filled block of the given shape.
    static PcmBlock make(const PcmFormat& format, std::int64_t frames);
    // A planar 32-bit float mono block holding a copy of the samples.
    static PcmBlock mono(std::span<const float> samples, double sampleRate);

    std::size_t expectedByteCount() const;
    // True when `bytes` holds exactly frames × channels samples of the format (and the shape is valid).
    bool isConsistent() const;

    // Sample of one channel at one frame, as a float in −1…1 (int16 / 32768, int32 / 2^31).
    float sample(std::int64_t frame, int channel) const;

    // Typed access to the raw samples (the element type must match the format).
    template <typename T>
    T* data() {
        return reinterpret_cast<T*>(bytes.data());
    }
    template <typename T>
    const T* data() const {
        return reinterpret_cast<const T*>(bytes.data());
    }

    // Float copy of one channel.
    std::vector<float> channel(int index) const;
    // The channels averaged into one, in single precision, channels added in order. The one
    // down-mix rule of the code base, whatever the channel count.
    std::vector<float> mixedToMono() const;
    // Appends the mono mix to `out` without an intermediate array.
    void appendMonoMix(std::vector<float>& out) const;
};

}  // namespace platform
