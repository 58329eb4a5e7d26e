#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace LorvanAudio {

// The most recent stretch of one track in memory, addressed by absolute sample positions counted
// from the start of the recording. Appends come from real-time threads, reads from transcription
// tasks; each append and each read is one critical section, so a reader sees all of a block or none.
class AudioRingBuffer {
public:
    struct Range {
        std::int64_t lowerBound;
        std::int64_t upperBound;  // one past the newest sample
        bool operator==(const Range&) const = default;
    };

    // capacity = seconds × sampleRate truncated, or 1 when that is below 2.
    AudioRingBuffer(double seconds, double sampleRate);

    void append(std::span<const float> samples);

    // Samples at positions start ..< start + count, or nothing (a refused window counts as missed,
    // a count below 1 or a negative start does not).
    std::optional<std::vector<float>> read(std::int64_t start, std::int64_t count);
    // The window between two times in milliseconds (the `read(fromMs:toMs:)` of the design).
    std::optional<std::vector<float>> readMilliseconds(std::int64_t fromMs, std::int64_t toMs);

    Range availableRange() const;
    bool isResident(std::int64_t position) const;
    double secondsBehind(std::int64_t position) const;

    std::int64_t writtenSamples() const;
    std::int64_t missedReads() const;
    std::int64_t capacity() const { return capacity_; }
    double sampleRate() const { return sampleRate_; }

private:
    const std::int64_t capacity_;
    const double sampleRate_;
    mutable std::mutex lock_;
    std::vector<float> storage_;
    std::int64_t writtenSamples_ = 0;
    std::int64_t missedReads_ = 0;
};

// Milliseconds to a sample position: ms / 1000 × rate, truncated toward zero.
std::int64_t samplePosition(std::int64_t ms, double sampleRate);

}  // namespace LorvanAudio
