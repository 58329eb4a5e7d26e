/*
 * Passes audio blocks from one producer thread to one consumer thread through preallocated slots,
 * and runs the consumer that feeds them to a callback. push() copies samples into the slot at
 * head_ and publishes it; run() takes blocks with front(), calls the callback and frees the slot
 * with pop(). The two indexes only grow, so their difference is the number of filled slots, and
 * each side writes its own index, so no lock is needed.
 */
#include "platform/audio/CaptureRing.h"

#include <algorithm>
#include <cstring>

namespace platform {

CaptureRing::CaptureRing(std::size_t slotCount, std::size_t samplesPerSlot)
    : slots_(std::max<std::size_t>(slotCount, 2)), samplesPerSlot_(std::max<std::size_t>(samplesPerSlot, 1)) {
    for (auto& slot : slots_) slot.samples.resize(samplesPerSlot_);
}

bool CaptureRing::push(const float* interleaved, uint32_t frames, CaptureFormat format,
                       std::chrono::system_clock::time_point capturedAt) noexcept {
    if (frames == 0 || format.channels == 0) return true;
    // Slots hold whole frames only: 8192 samples at 3 channels give 2730 frames and leave 2
    // samples unused.
    const uint32_t framesPerSlot = static_cast<uint32_t>(samplesPerSlot_ / format.channels);
    if (framesPerSlot == 0) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        pendingGapFrames_ += frames;
        return false;
    }
    bool complete = true;
    uint32_t done = 0;
    while (done < frames) {
        uint32_t part = std::min(framesPerSlot, frames - done);
        uint64_t head = head_.load(std::memory_order_relaxed);
        // Acquire pairs with the release in pop(), so a slot counts as free only once the consumer
        // has finished with it.
        if (head - tail_.load(std::memory_order_acquire) >= slots_.size()) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            pendingGapFrames_ += frames - done;
            complete = false;
            break;
        }
        Slot& slot = slots_[head % slots_.size()];
        std::memcpy(slot.samples.data(), interleaved + std::size_t(done) * format.channels,
                    std::size_t(part) * format.channels * sizeof(float));
        slot.block = CapturedBlock{slot.samples.data(), part, format, capturedAt, pendingGapFrames_};
        pendingGapFrames_ = 0;
        // Release publishes the samples and block written above; stored earlier, front() could
        // return a half-written slot.
        head_.store(head + 1, std::memory_order_release);
        done += part;
    }
    // atomic notify is a futex wake: it neither blocks nor allocates.
    signal_.fetch_add(1, std::memory_order_release);
    signal_.notify_one();
    return complete;
}

const CapturedBlock* CaptureRing::front() noexcept {
    uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return nullptr;
    return &slots_[tail % slots_.size()].block;
}

void CaptureRing::pop() noexcept {
    tail_.fetch_add(1, std::memory_order_release);
}

void CaptureRing::wake() noexcept {
    signal_.fetch_add(1, std::memory_order_release);
    signal_.notify_all();
}

CaptureWorker::CaptureWorker(std::function<void(const CapturedBlock&)> onBlock, std::size_t slotCount,
                             std::size_t samplesPerSlot)
    : ring_(slotCount, samplesPerSlot), onBlock_(std::move(onBlock)), thread_([this] { run(); }) {}

CaptureWorker::~CaptureWorker() {
    stopping_.store(true, std::memory_order_release);
    ring_.wake();
    thread_.join();
}

void CaptureWorker::run() {
    for (;;) {
        while (const CapturedBlock* block = ring_.front()) {
            if (onBlock_) onBlock_(*block);
            // Popped only after the callback returns, because the block points into the slot's
            // samples.
            ring_.pop();
        }
        if (stopping_.load(std::memory_order_acquire)) return;
        ring_.wait([this] { return stopping_.load(std::memory_order_acquire); });
    }
}

}  // namespace platform
