#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/audio/AudioBackend.h"

namespace platform {

// Hand-off from an audio thread to one consumer: a single-producer, single-consumer ring of
// preallocated slots. The producer never blocks, locks or allocates; when the ring is full the block
// is dropped and counted.
class CaptureRing {
public:
    CaptureRing(std::size_t slotCount, std::size_t samplesPerSlot);

    // Producer side. A block larger than one slot is split over several; false when any part was
    // dropped for lack of room.
    bool push(const float* interleaved, uint32_t frames, CaptureFormat format,
              std::chrono::system_clock::time_point capturedAt) noexcept;

    // Consumer side: the oldest block, or none when the ring is empty. Valid until pop().
    const CapturedBlock* front() noexcept;
    void pop() noexcept;

    // Consumer waits until a block is ready or `stop` holds. `stop` is tested after the wait's
    // snapshot of the wake-up count, so a wake() that comes between the test and the wait is not lost.
    template <class Stop>
    void wait(Stop stop) const noexcept {
        const uint32_t seen = signal_.load(std::memory_order_acquire);
        if (tail_.load(std::memory_order_relaxed) != head_.load(std::memory_order_acquire) || stop()) return;
        signal_.wait(seen, std::memory_order_acquire);
    }
    void wake() noexcept;

    uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    struct Slot {
        std::vector<float> samples;
        CapturedBlock block;
    };
    std::vector<Slot> slots_;
    std::size_t samplesPerSlot_;
    std::atomic<uint64_t> head_{0};  // next slot to write (producer)
    std::atomic<uint64_t> tail_{0};  // next slot to read (consumer)
    std::atomic<uint32_t> signal_{0};
    std::atomic<uint64_t> dropped_{0};
    uint64_t pendingGapFrames_ = 0;  // producer only: dropped frames the next stored block reports
};

// A CaptureRing with its consumer thread, which hands every block to `onBlock` in order.
// Destruction stops the thread after the blocks already in the ring.
class CaptureWorker {
public:
    explicit CaptureWorker(std::function<void(const CapturedBlock&)> onBlock, std::size_t slotCount = 64,
                           std::size_t samplesPerSlot = 8192);
    ~CaptureWorker();
    CaptureWorker(const CaptureWorker&) = delete;
    CaptureWorker& operator=(const CaptureWorker&) = delete;

    bool push(const float* interleaved, uint32_t frames, CaptureFormat format,
              std::chrono::system_clock::time_point capturedAt) noexcept {
        return ring_.push(interleaved, frames, format, capturedAt);
    }
    uint64_t dropped() const noexcept { return ring_.dropped(); }

private:
    void run();

    CaptureRing ring_;
    std::function<void(const CapturedBlock&)> onBlock_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace platform
