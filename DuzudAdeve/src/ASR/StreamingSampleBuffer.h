#pragma once
#include <algorithm>
#include <mutex>
#include <span>
#include <vector>

#include "DuzudAdeve/Audio/AudioIntake.h"
#include "platform/audio/PcmBlock.h"

namespace DuzudAdeve {

// The pending 16 kHz samples of a chunk-based streaming recogniser. Its own short lock lets an audio
// thread append while the recogniser's processing loop decodes a chunk; the loop reads a chunk, decodes
// it without the lock, and drops the samples only once the chunk succeeded. Blocks at other rates pass
// the stream's one resampler, which holds its filter's delay back until `finishIntake()`.
class StreamingSampleBuffer {
public:
    // A block in any layout and at any rate. The conversion runs outside the samples' lock, so the
    // decoding loop never waits for it.
    void append(const platform::PcmBlock& block) {
        std::lock_guard intake(intakeLock_);
        converted_.clear();
        intake_.push(block, converted_);
        append(converted_);
    }
    // What the resampler still holds: the stream's last audio, taken in before its rest is decoded.
    void finishIntake() {
        std::lock_guard intake(intakeLock_);
        converted_.clear();
        intake_.finish(converted_);
        append(converted_);
    }
    // A new stream: the samples and what the resampler holds are dropped.
    void reset() {
        {
            std::lock_guard intake(intakeLock_);
            intake_.reset();
        }
        clear();
    }

    void append(std::span<const float> samples) {
        std::lock_guard guard(lock_);
        samples_.insert(samples_.end(), samples.begin(), samples.end());
    }
    // Silence after everything appended so far, what the resampler holds back included.
    void appendZeros(std::size_t count) {
        std::lock_guard intake(intakeLock_);
        converted_.clear();
        intake_.finish(converted_);
        converted_.resize(converted_.size() + count, 0.0f);
        append(converted_);
    }
    std::size_t size() const {
        std::lock_guard guard(lock_);
        return samples_.size();
    }
    void clear() {
        std::lock_guard guard(lock_);
        samples_.clear();
    }

    // Decodes every whole chunk at the front, moving on by `shift` after each; a chunk whose decoding
    // throws stays at the front. More audio appended meanwhile is taken by the same loop.
    template <class Decode>
    void decodeWholeChunks(std::size_t chunk, std::size_t shift, Decode&& decode) {
        std::vector<float> window(chunk);
        while (true) {
            {
                std::lock_guard guard(lock_);
                if (samples_.size() < chunk) return;
                std::copy_n(samples_.begin(), chunk, window.begin());
            }
            decode(window);
            std::lock_guard guard(lock_);
            samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(std::min(shift, samples_.size())));
        }
    }

    // Decodes what is left, zero-padded to one chunk, then empties the buffer; nothing when empty. When
    // the decoding throws the samples stay.
    template <class Decode>
    void decodePaddedRest(std::size_t chunk, Decode&& decode) {
        std::vector<float> rest;
        {
            std::lock_guard guard(lock_);
            if (samples_.empty()) return;
            rest.assign(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(std::min(chunk, samples_.size())));
        }
        rest.resize(chunk, 0.0f);
        decode(rest);
        clear();
    }

private:
    mutable std::mutex lock_;
    std::vector<float> samples_;
    std::mutex intakeLock_;  // taken before lock_, never after it
    AudioIntake intake_{16000};
    std::vector<float> converted_;
};

}  // namespace DuzudAdeve
