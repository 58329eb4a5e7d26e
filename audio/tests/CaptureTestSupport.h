/*
 * Gives tests a sine generator and a fixture whose fake backend runs on the fixture's virtual
 * clock, with a scratch directory lasting from SetUp to TearDown.
 */
#pragma once
// Shared set-up of the recorder and tap tests: a fake server, virtual time and scratch files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include "platform/audio/testing/FakeAudioBackend.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/TestPaths.h"

namespace capturetest {

// Samples are interleaved, each channel of a frame getting the same value. The offset counts
// frames: after 480 frames, offset 480 continues the wave without a phase jump.
inline std::vector<float> tone(double rate, uint32_t channels, std::size_t frames, double hz, float amplitude,
                               std::size_t offset = 0) {
    std::vector<float> out(frames * channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c)
            out[f * channels + c] = amplitude * float(std::sin(2 * std::numbers::pi * hz * double(f + offset) / rate));
    return out;
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent runs of one test apart.
        scratch_ = std::filesystem::path(MIRAVO_BINARY_DIR) / "test-scratch" /
                   ("capture-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run skips TearDown, and its process id can come round again.
        std::filesystem::remove_all(scratch_);
        std::filesystem::create_directories(scratch_);
    }
    void TearDown() override { std::filesystem::remove_all(scratch_); }

    double absoluteNow() { return std::chrono::duration<double>(clock_.absolute().now().time_since_epoch()).count(); }

    platform::VirtualClock clock_;
    // Must stay declared after clock_, since members are initialised in declaration order.
    platform::FakeAudioBackend backend_{clock_.absolute()};
    std::filesystem::path scratch_;
};

}  // namespace capturetest
