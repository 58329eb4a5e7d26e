#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/Echo/EchoSettings.h"

namespace platform {
class SerialQueue;
}

namespace LorvanAudio {

// Removes the call's echo from the microphone while a meeting records. The call-audio thread feeds
// pushReference(), the microphone thread process(); the canceller measures the delay between the two
// itself (passing the microphone through meanwhile), then filters, and re-measures every 10 s; a new
// delay is taken only from windows where the far end dominates, and only when the next such recheck
// finds it again.
// Alignments run on the serial queue "com.lorvan.echo.align" without holding the lock.
class LiveEchoCanceller {
public:
    static constexpr int quickProbeSeconds = 8;
    static constexpr int fullProbeSeconds = 12;
    static constexpr double maximumDelaySeconds = 1.5;

    // Throws std::invalid_argument when a setting is out of range (EchoSettings::validate).
    explicit LiveEchoCanceller(const EchoSettings& settings = {});
    ~LiveEchoCanceller();
    LiveEchoCanceller(const LiveEchoCanceller&) = delete;
    LiveEchoCanceller& operator=(const LiveEchoCanceller&) = delete;

    void pushReference(std::span<const float> samples);
    // Returns the samples to use in place of the microphone block.
    std::vector<float> process(std::span<const float> samples);
    // Ends the canceller and returns what it still owes.
    std::vector<float> finish();
    // Forgets the delay and the filter and starts measuring again (after an output-route change).
    void restart();

    bool searching() const;
    int corrections() const;
    double erleDB() const;
    bool gaveUp() const;
    // The measured lag (the filter's delay plus the margin), none while no delay is known.
    std::optional<int64_t> measuredDelaySamples() const;
    // Far-end-active samples the current filter has judged double talk (0 while there is none).
    int64_t doubleTalkSamples() const;

    // Waits until every alignment or recheck queued so far has finished (for tests and tools).
    void waitUntilIdle();

    // Sizes of the internal buffers, so their bounds can be checked.
    struct BufferSizes {
        std::size_t probeReference = 0, probeMicrophone = 0, reference = 0, recentMicrophone = 0, outputQueue = 0,
                    carry = 0;
    };
    BufferSizes bufferSizes() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace LorvanAudio
