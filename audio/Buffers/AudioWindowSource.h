#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "audio/Buffers/AudioRingBuffer.h"
#include "platform/foundation/LocalizedError.h"

namespace LorvanAudio {

// The samples of one track between two times: from the ring while the window is in memory, from the
// track's WAV file (which may still be growing) otherwise, or from both when the window straddles
// the ring's oldest sample. A plain value its owner rebuilds as needed.
class AudioWindowSource {
public:
    enum class Origin { memory, file };
    static constexpr std::array<Origin, 2> allOrigins{Origin::memory, Origin::file};
    static constexpr std::string_view rawValue(Origin o) { return o == Origin::memory ? "memory" : "file"; }

    class WindowError : public platform::LocalizedError {
    public:
        enum class Kind { unavailable };
        WindowError(std::int64_t startMs, std::int64_t endMs);
        Kind kind() const { return Kind::unavailable; }
        std::int64_t startMs() const { return startMs_; }
        std::int64_t endMs() const { return endMs_; }

    private:
        std::int64_t startMs_, endMs_;
    };

    struct Window {
        std::vector<float> samples;
        Origin origin;
    };

    AudioWindowSource(std::shared_ptr<AudioRingBuffer> ring, std::optional<std::filesystem::path> fileURL,
                      double sampleRate)
        : ring_(std::move(ring)), fileURL_(std::move(fileURL)), sampleRate_(sampleRate) {}

    // Throws WindowError when neither memory nor the file holds the window. `silentLead` zeros come
    // first in the same buffer (a track that had not begun yet): a long window is not copied to add them.
    Window samples(std::int64_t fromMs, std::int64_t toMs, std::size_t silentLead = 0) const;
    double secondsBehind(std::int64_t positionMs) const;

    const std::shared_ptr<AudioRingBuffer>& ring() const { return ring_; }
    const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }
    double sampleRate() const { return sampleRate_; }

private:
    // After `silentLead` zeros, with room for `spare` more samples.
    std::optional<std::vector<float>> fromFile(std::int64_t fromMs, std::int64_t toMs, std::size_t silentLead,
                                               std::size_t spare) const;

    std::shared_ptr<AudioRingBuffer> ring_;
    std::optional<std::filesystem::path> fileURL_;
    double sampleRate_;
};

}  // namespace LorvanAudio
