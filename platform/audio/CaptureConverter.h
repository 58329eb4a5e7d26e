#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/Resampler.h"

namespace platform {

// Turns captured blocks into mono float at one target rate, block by block: the channels are
// averaged, then resampled with state kept across blocks (a block may leave a few frames behind
// for the next one, so output counts vary). Runs on a capture worker, never on the audio thread.
class CaptureConverter {
public:
    // Throws AudioBackendError (failed) when the format is unusable or the resampler cannot be made.
    CaptureConverter(CaptureFormat source, double targetRate);
    ~CaptureConverter();
    CaptureConverter(const CaptureConverter&) = delete;
    CaptureConverter& operator=(const CaptureConverter&) = delete;

    const CaptureFormat& source() const { return source_; }
    double targetRate() const { return targetRate_; }

    // Replaces `out` with the converted samples of this block (possibly none); false when the
    // resampler failed, leaving `out` empty.
    bool convert(const float* interleaved, uint32_t frames, std::vector<float>& out);
    // Replaces `out` with the conversion of `frames` frames of silence, in step with the blocks
    // around them: what stands in for frames that were lost.
    bool convertSilence(uint64_t frames, std::vector<float>& out);

private:
    CaptureFormat source_;
    double targetRate_;
    std::unique_ptr<Resampler> resampler_;  // none when the rates are equal
    std::vector<float> mono_;
};

}  // namespace platform
