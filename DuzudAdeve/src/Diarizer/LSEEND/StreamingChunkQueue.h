#pragma once
// A growing float buffer handed out in fixed windows that overlap by a fixed context: the LS-EEND
// session's audio samples (stride 1) and mel frames (stride nMels).
#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace DuzudAdeve {

struct StreamingChunkQueue {
    std::ptrdiff_t stride = 1;
    std::ptrdiff_t contextFloats = 0;
    std::ptrdiff_t chunkFloats = 0;
    std::ptrdiff_t paddedChunkFloats = 0;
    std::ptrdiff_t leftContextFloats = 0;
    std::ptrdiff_t head = 0;
    std::vector<float> buffer;

    StreamingChunkQueue() = default;
    // The buffer starts with the left context as zeros.
    StreamingChunkQueue(std::ptrdiff_t chunkLength, std::ptrdiff_t leftContextLength,
                        std::ptrdiff_t rightContextLength, std::ptrdiff_t floatsPerStep)
        : stride(floatsPerStep),
          contextFloats(floatsPerStep * (leftContextLength + rightContextLength)),
          chunkFloats(floatsPerStep * chunkLength),
          paddedChunkFloats(chunkFloats + contextFloats),
          leftContextFloats(floatsPerStep * leftContextLength) {
        buffer.reserve(static_cast<std::size_t>(2 * paddedChunkFloats));
        buffer.assign(static_cast<std::size_t>(leftContextFloats), 0.0f);
    }

    // The consumed prefix is dropped only when the new floats would not fit otherwise, so steady
    // streaming does not reallocate.
    void append(std::span<const float> floats) {
        if (buffer.capacity() < buffer.size() + floats.size() && head > 0) {
            buffer.erase(buffer.begin(), buffer.begin() + head);
            head = 0;
        }
        buffer.insert(buffer.end(), floats.begin(), floats.end());
    }
    void appendZeros(std::ptrdiff_t count) {
        if (count <= 0) return;
        if (buffer.capacity() < buffer.size() + static_cast<std::size_t>(count) && head > 0) {
            buffer.erase(buffer.begin(), buffer.begin() + head);
            head = 0;
        }
        buffer.insert(buffer.end(), static_cast<std::size_t>(count), 0.0f);
    }

    std::ptrdiff_t unreadFloats() const { return static_cast<std::ptrdiff_t>(buffer.size()) - head; }
    bool hasChunk() const { return unreadFloats() >= paddedChunkFloats; }
    bool isEmpty() const { return buffer.empty(); }
    std::ptrdiff_t readyChunks() const {
        return chunkFloats <= 0 ? 0 : std::max<std::ptrdiff_t>(0, (unreadFloats() - contextFloats) / chunkFloats);
    }

    // One window; valid until the queue changes again.
    std::optional<std::span<const float>> popNextChunk() {
        if (unreadFloats() < paddedChunkFloats) return std::nullopt;
        const std::span<const float> window(buffer.data() + head, static_cast<std::size_t>(paddedChunkFloats));
        head += chunkFloats;
        return window;
    }
    // Every whole window at once, as one span of n chunks plus the context.
    std::optional<std::span<const float>> popAllChunks() {
        if (unreadFloats() < paddedChunkFloats) return std::nullopt;
        const auto n = (unreadFloats() - contextFloats) / chunkFloats;
        const std::span<const float> window(buffer.data() + head,
                                            static_cast<std::size_t>(n * chunkFloats + contextFloats));
        head += n * chunkFloats;
        return window;
    }

    void reset() {
        head = 0;
        buffer.clear();
        buffer.insert(buffer.end(), static_cast<std::size_t>(leftContextFloats), 0.0f);
    }
};

}  // namespace DuzudAdeve
