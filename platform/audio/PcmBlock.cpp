/*
 * Holds the arithmetic of PCM blocks: how many bytes a shape needs, where a sample lies, how it
 * becomes a float, and how channels are averaged to mono. sample() handles each layout and format;
 * channel() and appendMonoMix() take faster paths for planar float and fall back to it otherwise.
 * Apart from isConsistent(), the readers trust the shape and do not compare it with the size of
 * bytes.
 */
#include "platform/audio/PcmBlock.h"

#include <cmath>
#include <cstring>

namespace platform {

std::size_t bytesPerSample(SampleFormat format) {
    switch (format) {
        case SampleFormat::int16:
            return 2;
        case SampleFormat::float32:
        case SampleFormat::int32:
            return 4;
    }
    return 4;
}

bool PcmFormat::isValid() const {
    return channels >= 1 && std::isfinite(sampleRate) && sampleRate > 0;
}

// A negative frame count is stored as 0, and the byte buffer follows the stored shape, so the two
// agree.
PcmBlock PcmBlock::make(const PcmFormat& format, std::int64_t frames) {
    PcmBlock block;
    block.format = format;
    block.frames = frames < 0 ? 0 : frames;
    block.bytes.assign(block.expectedByteCount(), 0);
    return block;
}

PcmBlock PcmBlock::mono(std::span<const float> samples, double sampleRate) {
    PcmBlock block = make(PcmFormat::monoFloat(sampleRate), static_cast<std::int64_t>(samples.size()));
    if (!samples.empty()) std::memcpy(block.bytes.data(), samples.data(), samples.size() * sizeof(float));
    return block;
}

std::size_t PcmBlock::expectedByteCount() const {
    if (frames <= 0 || format.channels <= 0) return 0;
    // Widened before multiplying, so that long blocks do not overflow int: 480 frames of 2 int16
    // channels need 1920 bytes.
    return static_cast<std::size_t>(frames) * static_cast<std::size_t>(format.channels) *
           bytesPerSample(format.sampleFormat);
}

bool PcmBlock::isConsistent() const {
    return format.isValid() && frames >= 0 && bytes.size() == expectedByteCount();
}

// Does no bounds checks; frame and channelIndex must lie inside the block. With 2 channels and 100
// frames, frame 3 of channel 1 is at index 7 when interleaved and 103 when planar.
float PcmBlock::sample(std::int64_t frame, int channelIndex) const {
    const std::size_t index = format.interleaved ? static_cast<std::size_t>(frame) * format.channels + channelIndex
                                                 : static_cast<std::size_t>(channelIndex) * frames + frame;
    switch (format.sampleFormat) {
        case SampleFormat::float32:
            return data<float>()[index];
        case SampleFormat::int16:
            // Full scale is 32768, so -32768 maps to exactly -1 and 32767 to just under 1.
            return static_cast<float>(data<std::int16_t>()[index]) / 32768.0f;
        case SampleFormat::int32:
            return static_cast<float>(data<std::int32_t>()[index]) / 2147483648.0f;
    }
    return 0.0f;
}

std::vector<float> PcmBlock::channel(int index) const {
    std::vector<float> out(static_cast<std::size_t>(frames));
    if (!format.interleaved && format.sampleFormat == SampleFormat::float32) {
        if (frames > 0)
            std::memcpy(out.data(), data<float>() + static_cast<std::size_t>(index) * frames,
                        out.size() * sizeof(float));
        return out;
    }
    for (std::int64_t f = 0; f < frames; ++f) out[f] = sample(f, index);
    return out;
}

std::vector<float> PcmBlock::mixedToMono() const {
    std::vector<float> out;
    appendMonoMix(out);
    return out;
}

// Samples already in out are kept; the mix starts at the old end.
void PcmBlock::appendMonoMix(std::vector<float>& out) const {
    const std::size_t base = out.size();
    out.resize(base + static_cast<std::size_t>(frames));
    float* dst = out.data() + base;
    const int c = format.channels;
    if (c == 1) {
        if (format.sampleFormat == SampleFormat::float32) {
            if (frames > 0) std::memcpy(dst, data<float>(), static_cast<std::size_t>(frames) * sizeof(float));
            return;
        }
        for (std::int64_t f = 0; f < frames; ++f) dst[f] = sample(f, 0);
        return;
    }
    const float inverse = 1.0f / static_cast<float>(c);
    if (!format.interleaved && format.sampleFormat == SampleFormat::float32) {
        const float* src = data<float>();
        const auto n = static_cast<std::size_t>(frames);
        // Channel 0 is copied and the others added to it in order, the same order of additions as
        // the per-sample loop below, since float sums depend on order.
        std::memcpy(dst, src, n * sizeof(float));
        for (int ch = 1; ch < c; ++ch) {
            const float* s = src + static_cast<std::size_t>(ch) * n;
            for (std::size_t i = 0; i < n; ++i) dst[i] += s[i];
        }
        for (std::size_t i = 0; i < n; ++i) dst[i] *= inverse;
        return;
    }
    for (std::int64_t f = 0; f < frames; ++f) {
        float s = 0.0f;
        for (int ch = 0; ch < c; ++ch) s += sample(f, ch);
        // Scaled after summing: 0.5 and -0.1 in stereo give 0.4 * 0.5 = 0.2.
        dst[f] = s * inverse;
    }
}

}  // namespace platform
