#pragma once
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/audio/testing/WavBytes.h"
#include "platform/foundation/testing/TestPaths.h"

// Test helpers: a scratch folder per test and 16-bit PCM WAV files of a tone.
namespace fixture {

inline std::filesystem::path scratch() {
    auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto dir = std::filesystem::path(MIRAVO_BINARY_DIR) / "test-scratch" /
               (std::string(info->test_suite_name()) + "-" + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline void writeToneWAV(const std::filesystem::path& path, int rate, int channels, double seconds) {
    wavtest::writeTone(path, 440, seconds, static_cast<uint32_t>(rate), static_cast<uint16_t>(channels),
                       8000.0 / 32767);
}

// A 16-bit PCM WAV of `frames` silent frames, written as a header over a sparse body: cheap at any
// length the size fields can describe.
inline void writeSilentWAVHeader(const std::filesystem::path& path, int rate, int channels, std::int64_t frames) {
    const auto dataBytes = static_cast<uint32_t>(frames * channels * 2);
    wavtest::WavSpec spec;
    spec.channels = static_cast<uint16_t>(channels);
    spec.rate = static_cast<uint32_t>(rate);
    spec.dataSizeField = dataBytes;
    const auto header = wavtest::wav(spec, {});
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    }
    std::filesystem::resize_file(path, header.size() + dataBytes);
}

}  // namespace fixture
