#pragma once
// A long recording for the generated Parakeet model set, with the tokens it holds, shaped like
// ordinary speech: sentences of loud frames with a token every one to three frames, common tokens
// ("▁the", "s", ".", "ing") coming back within a second, each sentence ending on a token that lasts
// two to four frames; pauses at the quiet level or of digital silence between sentences; and a tail
// that is quiet, digitally silent, or no tail at all (the recording cut mid-sentence).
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

enum class SpeechTail { quiet, digitalSilence, cutMidSentence };

// About `frames` encoder frames (a cut recording stops a little earlier, inside a sentence), plus a
// part of a frame; the same for the same seed and tail.
inline GeneratedSpeech generatedSpeech(int frames, std::uint32_t seed = 7, SpeechTail tail = SpeechTail::quiet) {
    constexpr int frameLength = 1280;
    constexpr int blank = 15;
    constexpr int durationBase = 16;
    constexpr int commonIds[] = {0, 6, 11, 9};  // ▁the, s, ".", ing
    GeneratedSpeech speech;
    std::uint32_t state = seed * 2654435761u + 12345u;
    const auto next = [&](std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    speech.samples.assign(static_cast<std::size_t>(frames + 2) * frameLength, 0.0f);
    const auto write = [&](int frame, int cls, int durationClass, float level) {
        float* base = speech.samples.data() + static_cast<std::ptrdiff_t>(frame) * frameLength;
        base[cls] = level;
        base[durationBase + durationClass] = level;
    };

    // Where the recording stops: inside the last sentence when cut, else after a tail of 0.5-3 s.
    const int tailFrames = tail == SpeechTail::cutMidSentence ? 0 : 6 + static_cast<int>(next(32));
    const int speechEnd = frames - tailFrames;
    int frame = 0;
    int end = frames;
    bool cut = false;
    while (!cut) {
        const int sentenceTokens = 4 + static_cast<int>(next(20));
        // A sentence that would not fit before the tail is not started, unless the recording is cut.
        if (tail != SpeechTail::cutMidSentence && frame + sentenceTokens * 4 + 4 > speechEnd) break;
        for (int k = 0; k < sentenceTokens; ++k) {
            const bool last = k + 1 == sentenceTokens;
            const int id = next(3) == 0 ? commonIds[next(4)] : static_cast<int>(next(15));
            const int duration = last ? 2 + static_cast<int>(next(3)) : 1 + static_cast<int>(next(2));
            if (tail == SpeechTail::cutMidSentence && frame + duration >= frames) {
                // The recording stops here, after this token's first frame at the latest.
                end = frame + 1;
                write(frame, id, duration, 1.0f);
                speech.tokens.push_back({id, frame});
                cut = true;
                break;
            }
            write(frame, id, duration, 1.0f);
            speech.tokens.push_back({id, frame});
            // The token's sound goes on over the frames its duration covers, and up to two loud
            // frames may follow before the next token.
            const int loudAfter = duration - 1 + (last ? 0 : static_cast<int>(next(3)));
            for (int j = 1; j <= loudAfter; ++j) write(frame + j, blank, 1, 1.0f);
            frame += 1 + loudAfter;
        }
        if (cut) break;
        const bool silentPause = next(2) == 0;
        const int pause = 6 + static_cast<int>(next(9));
        for (int k = 0; k < pause && frame < speechEnd; ++k, ++frame)
            if (!silentPause) write(frame, blank, 1, 0.01f);
    }
    if (tail == SpeechTail::quiet)
        for (int f = frame; f < end; ++f) write(f, blank, 1, 0.01f);
    // A part of a frame after the last whole one, in the tail's kind (speech goes on when cut).
    const int partial = 1 + static_cast<int>(next(frameLength - 1));
    speech.samples.resize(static_cast<std::size_t>(end) * frameLength + static_cast<std::size_t>(partial), 0.0f);
    if (tail != SpeechTail::digitalSilence && partial > durationBase + 1) {
        float* base = speech.samples.data() + static_cast<std::ptrdiff_t>(end) * frameLength;
        const float level = tail == SpeechTail::quiet ? 0.01f : 1.0f;
        base[blank] = level;
        base[durationBase + 1] = level;
    }
    return speech;
}

}  // namespace DuzudAdeve::testing
