#pragma once
// The incremental log-mel front end every streaming diarizer pays before its model: audio in blocks,
// each 128-band frame computed as soon as its audio is complete, with the pre-emphasis carry. What the
// streaming diarizers' benchmarks compare their own cost with.
#include <algorithm>
#include <chrono>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "DuzudAdeve/Audio/AudioMelSpectrogram.h"

namespace miravo::bench {

// Wall seconds of one pass over `audio` in blocks of `block` samples.
inline double incrementalFrontEndSeconds(const std::vector<float>& audio, std::size_t block) {
    DuzudAdeve::AudioMelSpectrogram mel;
    const auto start = std::chrono::steady_clock::now();
    std::vector<float> buffer(256, 0.0f), features;
    float last = 0;
    long received = 0, emitted = 0;
    for (std::size_t at = 0; at < audio.size(); at += block) {
        const auto piece = std::span<const float>(audio).subspan(at, std::min(block, audio.size() - at));
        buffer.insert(buffer.end(), piece.begin(), piece.end());
        received += static_cast<long>(piece.size());
        const long ready = received < 200 ? 0 : (received - 200) / 160 + 1;
        if (ready <= emitted) continue;
        const int n = static_cast<int>(ready - emitted);
        const auto frames =
            mel.computeFlatTransposed(buffer, last, DuzudAdeve::AudioMelSpectrogram::PaddingMode::prePadded, n);
        features.insert(features.end(), frames.mel.begin(), frames.mel.begin() + n * 128);
        last = buffer[static_cast<std::size_t>(n) * 160 - 1];
        buffer.erase(buffer.begin(), buffer.begin() + n * 160);
        emitted = ready;
        if (features.size() > 1 << 20) features.clear();  // a consumer takes them
    }
    benchmark::DoNotOptimize(features.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace miravo::bench
