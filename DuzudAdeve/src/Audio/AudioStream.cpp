/*
 * Cuts a running series of samples into chunks, which may overlap, and hands each out with its
 * start time. A write converts its input if needed, aligns it to its timestamp, appends it to
 * buffer_ and calls deliver(), which feeds the bound consumer; without one, chunks wait for
 * readChunkIfAvailable(). buffer_[0] lies at bufferStartTime_ and writeIndex_ ends the valid
 * samples, so dropping old samples shifts both. queue_ guards this state and is not held while a
 * consumer runs.
 */
#include "DuzudAdeve/Audio/AudioStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/foundation/ThreadPool.h"

namespace DuzudAdeve {

namespace {
// x rounded to the nearest integer, halves away from zero.
std::int64_t roundToPosition(double x) {
    return static_cast<std::int64_t>(std::llround(x));
}
}  // namespace

// The message contains the enumerator's number, so reordering Kind changes the text.
AudioStreamError::AudioStreamError(Kind kind)
    : LocalizedError("The operation couldn't be completed. (DuzudAdeve.AudioStreamError error " +
                     std::to_string(static_cast<int>(kind)) + ".)"),
      kind_(kind) {}

AudioStream::AudioStream(double chunkDuration, std::optional<double> chunkSkip, double streamStartTime,
                         AudioStreamChunkingStrategy chunkingStrategy, AudioStreamStartupStrategy startupStrategy,
                         double sampleRate, std::optional<double> bufferCapacitySeconds)
    : sampleRate_(sampleRate),
      chunkDuration_(chunkDuration),
      chunkSkip_(chunkSkip.value_or(chunkDuration)),
      chunkingStrategy_(chunkingStrategy),
      converter_(sampleRate, false) {
    // Durations become whole samples: 0.5 s at 16 kHz gives 8000.
    chunkSize_ = roundToPosition(chunkDuration_ * sampleRate_);
    skipSize_ = roundToPosition(chunkSkip_ * sampleRate_);
    if (chunkSize_ < 1) throw AudioStreamError(AudioStreamError::Kind::invalidChunkDuration);
    if (skipSize_ < 1 || skipSize_ > chunkSize_) throw AudioStreamError(AudioStreamError::Kind::invalidChunkSkip);
    const std::int64_t capacity =
        roundToPosition(sampleRate_ * bufferCapacitySeconds.value_or(chunkDuration_ + chunkSkip_));
    // A buffer smaller than one chunk could never fill a chunk.
    if (capacity < chunkSize_) throw AudioStreamError(AudioStreamError::Kind::bufferTooSmall);
    buffer_.assign(static_cast<std::size_t>(capacity), 0.0f);

    switch (startupStrategy) {
        case AudioStreamStartupStrategy::startSilent:
            // The overlap starts out as zeros: with chunk 10 and skip 4, six zeros are in place
            // and four written samples complete the first chunk. The start time moves back to
            // match.
            writeIndex_ = chunkSize_ - skipSize_;
            temporaryChunkSize_ = chunkSize_;
            bufferStartTime_ = streamStartTime - (chunkDuration_ - chunkSkip_);
            break;
        case AudioStreamStartupStrategy::rampUpChunkSize:
            // Chunks grow by one skip up to full size: with chunk 10 and skip 4 they hold 4, 8,
            // then 10 samples.
            temporaryChunkSize_ = skipSize_;
            bufferStartTime_ = streamStartTime;
            break;
        case AudioStreamStartupStrategy::waitForFullChunk:
            temporaryChunkSize_ = chunkSize_;
            bufferStartTime_ = streamStartTime;
            break;
    }
}

void AudioStream::write(std::span<const float> samples, std::optional<double> atTime) {
    writeContiguousSamples(samples, atTime);
}

void AudioStream::write(const platform::PcmBlock& buffer, std::optional<double> atTime) {
    const auto samples = converter_.resampleBuffer(buffer);
    writeContiguousSamples(samples, atTime);
}

void AudioStream::writeSampleBuffer(const platform::PcmBlock& sampleBuffer, std::optional<double> atTime) {
    const auto samples = converter_.resampleSampleBuffer(sampleBuffer);
    writeContiguousSamples(samples, atTime);
}

void AudioStream::writeContiguousSamples(std::span<const float> x, std::optional<double> atTime) {
    const auto n = static_cast<std::int64_t>(x.size());
    if (n == 0) return;
    {
        // Released before deliver(), which locks queue_ again.
        std::unique_lock exclusive(queue_);
        if (atTime) adjustForTimeStamp(n, *atTime);
        append(x.data(), n);
    }
    deliver();
}

// t is the time at which the incoming block ends. At 16 kHz with start time 0, writeIndex_ 1000
// and n 500, t = 0.1 gives blockEnd 1600 against 1500, so 100 zeros go in first; t = 0.09 gives
// 1440, so the last 60 samples are overwritten.
void AudioStream::adjustForTimeStamp(std::int64_t n, double t) {
    const std::int64_t blockEnd = roundToPosition(t * sampleRate_);
    const std::int64_t end = roundToPosition(bufferStartTime_ * sampleRate_) + writeIndex_;
    const std::int64_t gap = blockEnd - (end + n);
    if (gap > 0) {
        appendZeros(gap, n);
    } else if (gap < 0) {
        writeIndex_ += gap;
        if (writeIndex_ < 0) {
            // The block begins before the buffer does, so the start time moves back and the old
            // content is dropped.
            bufferStartTime_ += static_cast<double>(writeIndex_) / sampleRate_;
            writeIndex_ = 0;
        }
    }
}

// Samples left after an overflow, new ones included: one chunk for useMostRecent, otherwise a full
// buffer.
std::int64_t AudioStream::keepBase() const {
    return chunkingStrategy_ == AudioStreamChunkingStrategy::useMostRecent ? temporaryChunkSize_ : capacity();
}

// Makes room for count samples and returns how many of them, taken from the end, are to be stored.
// With cap 10, keep 4, writeIndex_ 8 and count 5, newEnd is 13, nine are forgotten, writeIndex_
// becomes -1 and the last 4 are stored from index 0.
std::int64_t AudioStream::prepareToAppendAndReturnNumAdded(std::int64_t count, std::int64_t cap, std::int64_t keep) {
    std::int64_t newEnd = writeIndex_ + count;
    if (newEnd > cap) {
        forgetOldest(newEnd - keep);
        newEnd = keep;
    }
    if (newEnd <= 0) {
        // Happens when the block after a gap fills keep by itself. The negative index tells the
        // following append() how many leading samples to leave out.
        writeIndex_ = newEnd;
        return 0;
    }
    if (writeIndex_ >= 0) return count;
    const std::int64_t w = writeIndex_;  // more was forgotten than the buffer held
    writeIndex_ = 0;
    return count + w;
}

// m may exceed writeIndex_; the index then turns negative and nothing is moved.
void AudioStream::forgetOldest(std::int64_t m) {
    if (m < writeIndex_ && m > 0)
        std::memmove(buffer_.data(), buffer_.data() + m, static_cast<std::size_t>(writeIndex_ - m) * sizeof(float));
    writeIndex_ -= m;
    bufferStartTime_ += static_cast<double>(m) / sampleRate_;
}

void AudioStream::append(const float* samples, std::int64_t n) {
    const std::int64_t k = prepareToAppendAndReturnNumAdded(n, capacity(), keepBase());
    if (k <= 0) return;
    std::memcpy(buffer_.data() + writeIndex_, samples + (n - k), static_cast<std::size_t>(k) * sizeof(float));
    writeIndex_ += k;
}

// Leaves room for the beforeAdding samples that follow, so the next append() does not overflow.
void AudioStream::appendZeros(std::int64_t z, std::int64_t beforeAdding) {
    const std::int64_t k = prepareToAppendAndReturnNumAdded(z, capacity() - beforeAdding, keepBase() - beforeAdding);
    if (k <= 0) return;
    std::fill_n(buffer_.data() + writeIndex_, k, 0.0f);
    writeIndex_ += k;
}

std::optional<AudioStream::Chunk> AudioStream::takeChunk() {
    std::unique_lock exclusive(queue_);
    const std::int64_t t = temporaryChunkSize_;
    // The readiness test ran in its own step; a back-dated write may have shrunk the buffer since.
    if (writeIndex_ < t) return std::nullopt;
    if (chunkingStrategy_ == AudioStreamChunkingStrategy::useFixedSkip) {
        Chunk c{std::vector<float>(buffer_.begin(), buffer_.begin() + t), bufferStartTime_};
        // While chunks still grow nothing is forgotten, so they share one start time; full chunks
        // then advance by one skip.
        if (t == chunkSize_) forgetOldest(skipSize_);
        else temporaryChunkSize_ = std::min(chunkSize_, t + skipSize_);
        return c;
    }
    Chunk c{std::vector<float>(buffer_.begin() + (writeIndex_ - t), buffer_.begin() + writeIndex_),
            bufferStartTime_ + static_cast<double>(writeIndex_ - t) / sampleRate_};
    // Keeps just overlapSize() samples; any older backlog is dropped.
    if (t == chunkSize_) forgetOldest(writeIndex_ - overlapSize());
    else temporaryChunkSize_ = std::min(chunkSize_, t + skipSize_);
    return c;
}

bool AudioStream::hasNewChunk() const {
    std::shared_lock shared(queue_);
    return writeIndex_ >= temporaryChunkSize_;
}

void AudioStream::deliver() {
    Consumer consumer;
    {
        std::shared_lock shared(queue_);
        consumer = callback_;
    }
    while (consumer && hasNewChunk()) {
        auto chunk = takeChunk();
        if (!chunk) return;
        consumer(chunk->chunk, chunk->chunkStartTime);
        // Read again so that bind() or unbind() called meanwhile, even by the consumer, takes
        // effect before the next chunk. This lock ends with the loop body, before hasNewChunk()
        // takes its own.
        std::shared_lock shared(queue_);
        consumer = callback_;
    }
}

void AudioStream::bind(Consumer consumer) {
    std::unique_lock exclusive(queue_);
    callback_ = std::move(consumer);
}

void AudioStream::bindAsync(AsyncConsumer consumer, int /*priority*/) {
    bind([consumer = std::move(consumer)](const std::vector<float>& chunk, double start) {
        // The task copies chunk, because the reference is valid only during the call.
        platform::ThreadPool::shared().post([consumer, chunk, start] { consumer(chunk, start); });
    });
}

void AudioStream::unbind() {
    std::unique_lock exclusive(queue_);
    callback_ = nullptr;
}

std::optional<AudioStream::Chunk> AudioStream::readChunkIfAvailable() {
    if (!hasNewChunk()) return std::nullopt;
    // May still be empty if another thread took the chunk in between.
    return takeChunk();
}

}  // namespace DuzudAdeve
