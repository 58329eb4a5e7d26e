#pragma once
// Reads back speech that generated synthesizer models spelled as tones: every frame of `frame`
// samples is one sinusoid whose frequency names a symbol (symbol s at (s + firstBin) * hertzPerBin Hz)
// and whose amplitude carries a second value (a voice row, say).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace DuzudAdeve::testing {

struct ToneRun {
    int symbol = 0;
    int frames = 0;
    double amplitude = 0;  // of the run's first frame
    bool operator==(const ToneRun&) const = default;
};

struct ToneSpelling {
    int sampleRate = 24000;
    int frame = 600;
    double hertzPerBin = 40;
    int firstBin = 5;
};

// One run per stretch of frames with the same symbol, in order. A trailing partial frame is ignored.
std::vector<ToneRun> readTones(std::span<const float> samples, const ToneSpelling& spelling = {});
// The same runs made from symbols and their frame counts (neighbours with one symbol merged), to
// compare with what readTones found.
std::vector<ToneRun> toneRuns(std::span<const std::int32_t> symbols, std::span<const std::int32_t> frames);
// The samples of a mono 16-bit PCM WAV image (the 44-byte header the package writes), as floats.
std::vector<float> wavSamples(std::span<const std::uint8_t> wav);

}  // namespace DuzudAdeve::testing
