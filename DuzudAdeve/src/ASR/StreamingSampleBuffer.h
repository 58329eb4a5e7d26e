#pragma once
#include <algorithm>
#include <mutex>
#include <span>
#include <vector>

namespace DuzudAdeve {

// The pending 16 kHz samples of a chunk-based streaming recogniser. Its own short lock lets an audio
// thread append while the recogniser's processing loop decodes a chunk; the loop reads a chunk, decodes
// it without the lock, and drops the samples only once the chunk succeeded.
class StreamingSampleBuffer {
public:
    void append(std::span<const float> samples) {
        std::lock_guard guard(lock_);
        samples_.insert(samples_.end(), samples.begin(), samples.end());
    }
    void appendZeros(std::size_t count) {
        std::lock_guard guard(lock_);
        samples_.insert(samples_.end(), count, 0.0f);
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
};

}  // namespace DuzudAdeve
