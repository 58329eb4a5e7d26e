#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/audio/AudioBackend.h"
#include "platform/foundation/LocalizedError.h"

namespace LorvanAudio {

// Listens to the whole output mix (the default output's monitor) and keeps its peak, sum of squares
// and frame count since the last reset, so that phases of a test can be compared: does recording make
// what the user hears quieter? The counters change once per buffer without a lock, so the capture's
// thread never waits for a reader.
class OutputProbe {
public:
    class ProbeError : public platform::LocalizedError {
    public:
        enum class Kind { tap, device };
        static ProbeError tap(std::int32_t status) {
            return {Kind::tap, "could not create the global tap (" + std::to_string(status) + ")", status};
        }
        static ProbeError device(std::int32_t status) {
            return {Kind::device, "could not read the global tap (" + std::to_string(status) + ")", status};
        }
        Kind kind() const { return kind_; }
        std::int32_t status() const { return status_; }

    private:
        ProbeError(Kind kind, const std::string& description, std::int32_t status)
            : LocalizedError(description), kind_(kind), status_(status) {}
        Kind kind_;
        std::int32_t status_;
    };

    // The peak and RMS of one phase.
    struct Level {
        float peak = 0;
        float rms = 0;
    };
    struct Counters {
        float peak = 0;
        double sumOfSquares = 0;
        std::int64_t frames = 0;
        // The sum over all channels' samples divided by the frames (by 1 without any).
        float rms() const;
    };

    explicit OutputProbe(platform::AudioBackend& backend = platform::AudioBackend::system());
    ~OutputProbe();
    OutputProbe(const OutputProbe&) = delete;
    OutputProbe& operator=(const OutputProbe&) = delete;

    // Throws ProbeError (tap) with the sound server's result code when the output cannot be recorded.
    void start();
    // Safe after a failed start and when stopped.
    void stop();

    void reset();
    Counters counters() const;

    // One buffer: its byte size over 4 samples as 32-bit floats; the frames grow by the byte size over
    // the bytes per frame (1 when that is 0 or 1).
    void accumulate(const float* samples, std::size_t byteSize, std::uint32_t bytesPerFrame);

private:
    platform::AudioBackend& backend_;
    std::unique_ptr<platform::CaptureStream> stream_;
    // Shared with the capture's handler, which may outlive a stop by one block.
    struct State {
        std::atomic<float> peak{0};
        std::atomic<double> sumOfSquares{0};
        std::atomic<std::int64_t> frames{0};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    static void accumulate(State& state, const float* samples, std::size_t byteSize, std::uint32_t bytesPerFrame);
};

}  // namespace LorvanAudio
