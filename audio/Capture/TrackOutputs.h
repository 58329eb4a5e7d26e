#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "audio/Buffers/AudioRingBuffer.h"
#include "audio/Files/AudioFileWriter.h"

namespace LorvanAudio {

// Where a recorder's samples go, taken under the recorder's lock and written outside it: the track's
// file, the ring the live transcriber reads and the owner's callback, each in the same order.
struct TrackOutputs {
    std::shared_ptr<AudioFileWriter> writer;
    std::shared_ptr<AudioRingBuffer> ring;
    std::function<void(const std::vector<float>&)> onSamples;

    void write(const std::vector<float>& samples) const {
        if (writer) writer->append(samples);
        if (ring) ring->append(samples);
        if (onSamples) onSamples(samples);
    }
    void writeSilence(std::size_t count) const {
        if (count > 0) write(std::vector<float>(count, 0.0f));
    }
};

}  // namespace LorvanAudio
