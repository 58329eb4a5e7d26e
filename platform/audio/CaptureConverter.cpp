#include "platform/audio/CaptureConverter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace platform {

CaptureConverter::CaptureConverter(CaptureFormat source, double targetRate) : source_(source), targetRate_(targetRate) {
    if (!(source.sampleRate > 0) || !std::isfinite(source.sampleRate) || source.channels == 0 || !(targetRate > 0))
        throw AudioBackendError(AudioBackendError::Kind::failed, "Unusable capture format.");
    if (source.sampleRate == targetRate) return;
    try {
        resampler_ = std::make_unique<Resampler>(source.sampleRate, targetRate, Resampler::Quality::high);
    } catch (const std::exception& e) {
        throw AudioBackendError(AudioBackendError::Kind::failed,
                                std::string("Could not create a resampler: ") + e.what());
    }
}

CaptureConverter::~CaptureConverter() = default;

bool CaptureConverter::convert(const float* interleaved, uint32_t frames, std::vector<float>& out) {
    out.clear();
    if (frames == 0 || interleaved == nullptr) return true;
    const uint32_t channels = source_.channels;
    const float* mono = interleaved;
    if (channels > 1) {
        // The code base's one down-mix rule: channels added in order, then averaged.
        mono_.resize(frames);
        for (uint32_t f = 0; f < frames; ++f) {
            const float* frame = interleaved + std::size_t(f) * channels;
            float sum = 0;
            for (uint32_t c = 0; c < channels; ++c) sum += frame[c];
            mono_[f] = sum / static_cast<float>(channels);
        }
        mono = mono_.data();
    }
    if (!resampler_) {
        out.assign(mono, mono + frames);
        return true;
    }
    try {
        resampler_->process(std::span<const float>(mono, frames), out);
    } catch (const std::exception&) {
        out.clear();
        return false;
    }
    return true;
}

bool CaptureConverter::convertSilence(uint64_t frames, std::vector<float>& out) {
    out.clear();
    constexpr uint32_t kChunk = 8192;
    const std::vector<float> zeros(std::size_t(std::min<uint64_t>(frames, kChunk)) * source_.channels, 0.0f);
    std::vector<float> part;
    for (uint64_t done = 0; done < frames;) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(kChunk, frames - done));
        if (!convert(zeros.data(), n, part)) {
            out.clear();
            return false;
        }
        out.insert(out.end(), part.begin(), part.end());
        done += n;
    }
    return true;
}

}  // namespace platform
