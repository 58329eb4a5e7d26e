/*
 * Keeps the newest samples of a track in a fixed circular store, where absolute position p lives
 * in slot p % capacity_. Appending advances writtenSamples_, and that one counter decides which
 * positions can still be read: the last capacity_ of them. Reads copy out under the same lock as
 * appends, and a window that isn't wholly held is refused rather than shortened.
 */
#include "audio/Buffers/AudioRingBuffer.h"

#include <algorithm>
#include <cstring>

namespace LorvanAudio {

// For example, 1 ms at 44100 Hz is 44.1 and gives position 44.
std::int64_t samplePosition(std::int64_t ms, double sampleRate) {
    return static_cast<std::int64_t>(static_cast<double>(ms) / 1000.0 * sampleRate);
}

namespace {
// The result is at least 1, since append and read take positions modulo the capacity.
std::int64_t ringCapacity(double seconds, double sampleRate) {
    const double product = seconds * sampleRate;
    return product < 2 ? 1 : static_cast<std::int64_t>(product);
}
}  // namespace

AudioRingBuffer::AudioRingBuffer(double seconds, double sampleRate)
    : capacity_(ringCapacity(seconds, sampleRate)),
      sampleRate_(sampleRate),
      storage_(static_cast<std::size_t>(capacity_), 0.0f) {}

void AudioRingBuffer::append(std::span<const float> samples) {
    if (samples.empty()) return;
    const auto n = static_cast<std::int64_t>(samples.size());
    std::lock_guard guard(lock_);
    // A block longer than the ring keeps only its tail; the head would be overwritten at once.
    const std::int64_t stored = std::min(n, capacity_);
    const float* source = samples.data() + (n - stored);
    // Slot of the first stored sample. With capacity 10, 7 written and a block of 5, copying
    // starts at slot 7: three samples fill slots 7 to 9, then two go to slots 0 and 1.
    std::int64_t index = (writtenSamples_ + n - stored) % capacity_;
    std::int64_t left = stored;
    while (left > 0) {
        const std::int64_t run = std::min(left, capacity_ - index);
        std::memcpy(storage_.data() + index, source, static_cast<std::size_t>(run) * sizeof(float));
        source += run;
        left -= run;
        index = 0;
    }
    // Counts the skipped head too, so positions stay absolute even after a block longer than the
    // ring.
    writtenSamples_ += n;
}

std::optional<std::vector<float>> AudioRingBuffer::read(std::int64_t start, std::int64_t count) {
    if (count < 1 || start < 0) return std::nullopt;
    std::lock_guard guard(lock_);
    const std::int64_t oldest = std::max<std::int64_t>(0, writtenSamples_ - capacity_);
    // With capacity 10 and 12 written, positions 2 to 11 are held: read(2, 10) succeeds, while
    // read(1, 3) is refused and counted.
    if (start < oldest || start + count > writtenSamples_) {
        ++missedReads_;
        return std::nullopt;
    }
    std::vector<float> out(static_cast<std::size_t>(count));
    float* dst = out.data();
    std::int64_t index = start % capacity_;
    std::int64_t left = count;
    while (left > 0) {
        const std::int64_t run = std::min(left, capacity_ - index);
        std::memcpy(dst, storage_.data() + index, static_cast<std::size_t>(run) * sizeof(float));
        dst += run;
        left -= run;
        index = 0;
    }
    return out;
}

std::optional<std::vector<float>> AudioRingBuffer::readMilliseconds(std::int64_t fromMs, std::int64_t toMs) {
    const std::int64_t first = samplePosition(fromMs, sampleRate_);
    // The count is a difference of two truncated positions, so windows that share a boundary time
    // neither overlap nor leave a gap.
    return read(first, samplePosition(toMs, sampleRate_) - first);
}

AudioRingBuffer::Range AudioRingBuffer::availableRange() const {
    std::lock_guard guard(lock_);
    return {std::max<std::int64_t>(0, writtenSamples_ - capacity_), writtenSamples_};
}

// Tests the lower bound only: a position not yet written also counts as resident.
bool AudioRingBuffer::isResident(std::int64_t position) const {
    std::lock_guard guard(lock_);
    return position >= std::max<std::int64_t>(0, writtenSamples_ - capacity_);
}

double AudioRingBuffer::secondsBehind(std::int64_t position) const {
    std::lock_guard guard(lock_);
    // A position ahead of the newest sample gives 0, not a negative delay.
    return static_cast<double>(std::max<std::int64_t>(0, writtenSamples_ - position)) / sampleRate_;
}

std::int64_t AudioRingBuffer::writtenSamples() const {
    std::lock_guard guard(lock_);
    return writtenSamples_;
}

std::int64_t AudioRingBuffer::missedReads() const {
    std::lock_guard guard(lock_);
    return missedReads_;
}

}  // namespace LorvanAudio
