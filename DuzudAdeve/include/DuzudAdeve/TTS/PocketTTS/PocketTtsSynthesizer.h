#pragma once
// What PocketTTS synthesis hands its callers: frames as they are made, and whole results.
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "DuzudAdeve/Shared/AsyncThrowingStream.h"

namespace DuzudAdeve::PocketTtsSynthesizer {

struct AudioFrame {
    std::vector<float> samples;  // 1920 at 24 kHz
    std::int64_t frameIndex = 0;  // the step that made it, from 0 within its chunk
    std::int64_t chunkIndex = 0;
    std::int64_t chunkCount = 0;
    std::optional<std::int64_t> utteranceIndex;  // set by sessions only
};

struct SynthesisResult {
    std::vector<std::uint8_t> audio;  // a WAV file: mono, 16-bit, 24 kHz, peak-normalised
    std::vector<float> samples;       // the frames joined, not normalised
    std::int64_t frameCount = 0;
    std::optional<std::int64_t> eosStep;
};

// The frames of one synthesis while they are made. Generation runs on a thread of its own and never
// waits for the reader; dropping the stream stops it (before its next step) and waits for it to end.
// `owner`, when given, is what makes the frames (a session) and lives as long as the stream.
class FrameStream {
public:
    using Stream = AsyncThrowingStream<AudioFrame>;
    FrameStream() = default;
    FrameStream(std::shared_ptr<Stream> stream, std::jthread producer, std::shared_ptr<const void> owner = {})
        : stream_(std::move(stream)), producer_(std::move(producer)), owner_(std::move(owner)) {}
    FrameStream(FrameStream&&) noexcept = default;
    FrameStream& operator=(FrameStream&& other) noexcept {
        release();
        stream_ = std::move(other.stream_);
        producer_ = std::move(other.producer_);
        owner_ = std::move(other.owner_);
        return *this;
    }
    ~FrameStream() { release(); }

    // The next frame; none at the end; the generation's error once every frame before it was read.
    std::optional<AudioFrame> next(std::stop_token stop = {}) { return stream_ ? stream_->next(stop) : std::nullopt; }

private:
    void release() {
        if (stream_) stream_->release();
        if (producer_.joinable()) {
            producer_.request_stop();
            producer_.join();
        }
        owner_.reset();
    }
    std::shared_ptr<Stream> stream_;
    std::jthread producer_;
    std::shared_ptr<const void> owner_;
};

}  // namespace DuzudAdeve::PocketTtsSynthesizer
