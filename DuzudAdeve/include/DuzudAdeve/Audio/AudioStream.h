#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <span>
#include <utility>
#include <vector>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "platform/audio/PcmBlock.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

enum class AudioStreamChunkingStrategy { useFixedSkip, useMostRecent };
enum class AudioStreamStartupStrategy { startSilent, rampUpChunkSize, waitForFullChunk };

// Carries no texts of its own: the generic description of an error without one.
class AudioStreamError : public platform::LocalizedError {
public:
    enum class Kind { bufferTooSmall, invalidChunkSkip, invalidChunkDuration };
    explicit AudioStreamError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Cuts a live stream of blocks of any size into chunks of a fixed duration whose starts lie a fixed
// skip apart, each with the stream time of its first sample. Chunks are pushed to a bound consumer
// from inside each write, or pulled by polling. A time stamp on a write (the stream time just after
// its last sample) leaves a gap, filled with silence, or rewrites recent audio.
class AudioStream {
public:
    // A synchronous consumer runs on the writing thread; what it throws fails the write.
    using Consumer = std::function<void(const std::vector<float>& chunk, double startTime)>;
    // An asynchronous consumer gets each chunk in a task of its own that nobody awaits.
    using AsyncConsumer = std::function<void(std::vector<float> chunk, double startTime)>;

    struct Chunk {
        std::vector<float> chunk;
        double chunkStartTime;
    };

    // Throws AudioStreamError: invalidChunkDuration, invalidChunkSkip, bufferTooSmall (in that order).
    AudioStream(double chunkDuration, std::optional<double> chunkSkip, double streamStartTime,
                AudioStreamChunkingStrategy chunkingStrategy, AudioStreamStartupStrategy startupStrategy,
                double sampleRate, std::optional<double> bufferCapacitySeconds = std::nullopt);

    void write(std::span<const float> samples, std::optional<double> atTime = std::nullopt);
    // A PCM block: taken as it is when already in the stream's format, converted otherwise.
    void write(const platform::PcmBlock& buffer, std::optional<double> atTime = std::nullopt);
    // A capture block: always through the converter.
    void writeSampleBuffer(const platform::PcmBlock& sampleBuffer, std::optional<double> atTime = std::nullopt);

    void bind(Consumer consumer);
    template <typename C>
    void bindAs(std::function<void(C, double)> consumer) {
        bind([consumer = std::move(consumer)](const std::vector<float>& chunk, double start) {
            consumer(C(chunk.begin(), chunk.end()), start);
        });
    }
    // The task priority of the original interface has no counterpart in our pool; it is accepted
    // and ignored.
    void bindAsync(AsyncConsumer consumer, int priority = 0);
    void unbind();

    std::optional<Chunk> readChunkIfAvailable();
    template <typename C, typename Body>
    auto withChunkIfAvailable(Body&& body) -> std::optional<decltype(body(std::declval<C>(), 0.0))> {
        auto c = readChunkIfAvailable();
        if (!c) return std::nullopt;
        return body(C(c->chunk.begin(), c->chunk.end()), c->chunkStartTime);
    }

    bool hasNewChunk() const;
    double sampleRate() const { return sampleRate_; }
    double chunkDuration() const { return chunkDuration_; }
    double chunkSkip() const { return chunkSkip_; }
    std::int64_t chunkSize() const { return chunkSize_; }
    std::int64_t skipSize() const { return skipSize_; }
    double chunkOverlap() const { return chunkDuration_ - chunkSkip_; }
    std::int64_t overlapSize() const { return chunkSize_ - skipSize_; }
    AudioStreamChunkingStrategy chunkingStrategy() const { return chunkingStrategy_; }

private:
    void writeContiguousSamples(std::span<const float> x, std::optional<double> atTime);
    void adjustForTimeStamp(std::int64_t n, double t);
    void forgetOldest(std::int64_t m);
    void appendZeros(std::int64_t count, std::int64_t beforeAdding);
    void append(const float* samples, std::int64_t count);
    std::int64_t prepareToAppendAndReturnNumAdded(std::int64_t count, std::int64_t cap, std::int64_t keep);
    std::optional<Chunk> takeChunk();  // exclusive; nothing when too few samples remain
    void deliver();
    std::int64_t capacity() const { return static_cast<std::int64_t>(buffer_.size()); }
    std::int64_t keepBase() const;

    const double sampleRate_;
    const double chunkDuration_;
    const double chunkSkip_;
    std::int64_t chunkSize_ = 0;
    std::int64_t skipSize_ = 0;
    const AudioStreamChunkingStrategy chunkingStrategy_;

    mutable std::shared_mutex queue_;
    std::int64_t writeIndex_ = 0;
    Consumer callback_;
    std::int64_t temporaryChunkSize_ = 0;
    double bufferStartTime_ = 0;
    std::vector<float> buffer_;
    AudioConverter converter_;
};

}  // namespace DuzudAdeve
