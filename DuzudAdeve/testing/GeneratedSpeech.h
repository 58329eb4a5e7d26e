#pragma once
// A long recording for the generated Parakeet model set, with the tokens it holds: sentences of
// loud frames (a token every other frame, loud blanks between) separated by pauses of quiet blank
// frames, so chunk seams have pauses to fall into.
#include <cstdint>
#include <vector>

namespace DuzudAdeve::testing {

struct SpokenToken {
    int id = 0;
    int frame = 0;
};

struct GeneratedSpeech {
    std::vector<float> samples;
    std::vector<SpokenToken> tokens;
};

// `frames` whole encoder frames plus half a quiet frame, the same for the same seed.
inline GeneratedSpeech generatedSpeech(int frames, std::uint32_t seed = 7) {
    constexpr int frameLength = 1280;
    constexpr int blank = 15;
    constexpr int durationOne = 17;  // duration class 1: the decoder moves on by one frame
    GeneratedSpeech speech;
    speech.samples.assign(static_cast<std::size_t>(frames) * frameLength + frameLength / 2, 0.0f);
    const auto write = [&](int frame, int cls, float level) {
        float* base = speech.samples.data() + static_cast<std::ptrdiff_t>(frame) * frameLength;
        base[cls] = level;
        base[durationOne] = level;
    };
    std::uint32_t state = seed;
    const auto next = [&](std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };

    // Whole sentences only, and a quiet second at the end: recordings rarely stop mid-word.
    constexpr int tail = 12;
    int frame = 0;
    while (true) {
        // Even lengths: a sentence ends on a loud blank, as speech trails off after its last word.
        const int sentence = 20 + 2 * static_cast<int>(next(21));
        if (frame + sentence > frames - tail) break;
        for (int k = 0; k < sentence; ++k, ++frame) {
            if (k % 2 == 1) {
                write(frame, blank, 1.0f);
                continue;
            }
            // No id comes back within seven tokens (about a second): fifteen ids are few, and
            // closer repeats would let the chunk join pair a token with a neighbour's twin.
            int id = static_cast<int>(next(15));
            const auto recent = [&](int candidate) {
                const std::size_t n = speech.tokens.size();
                for (std::size_t k = n > 7 ? n - 7 : 0; k < n; ++k)
                    if (speech.tokens[k].id == candidate) return true;
                return false;
            };
            while (recent(id)) id = (id + 1) % 15;
            write(frame, id, 1.0f);
            speech.tokens.push_back({id, frame});
        }
        const int pause = 6 + static_cast<int>(next(9));
        for (int k = 0; k < pause && frame < frames; ++k, ++frame) write(frame, blank, 0.01f);
    }
    for (; frame < frames; ++frame) write(frame, blank, 0.01f);
    // The trailing half frame is quiet, never digital silence: a silent frame would read as a token.
    speech.samples[static_cast<std::size_t>(frames) * frameLength + blank] = 0.01f;
    speech.samples[static_cast<std::size_t>(frames) * frameLength + durationOne] = 0.01f;
    return speech;
}

}  // namespace DuzudAdeve::testing
