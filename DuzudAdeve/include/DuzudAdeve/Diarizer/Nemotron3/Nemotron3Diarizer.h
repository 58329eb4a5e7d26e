#pragma once
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Config.h"
#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Models.h"

namespace DuzudAdeve {

// One step's speaker probabilities: row-major [frame][numSpeakers], one frame per 10 ms.
struct Nemotron3ChunkResult {
    std::vector<float> probabilities;
    int frameCount = 0;
    int numSpeakers = Nemotron3Config::numSpeakers;
};

struct Nemotron3Segment {
    int speakerIndex = 0;
    float startSeconds = 0;
    float endSeconds = 0;
    bool operator==(const Nemotron3Segment&) const = default;
};

// Eight speaker slots of 16 kHz mono audio, one row per 10 ms: a whole recording in one call, or a
// stream fed in pieces (appendAudio, processBufferedAudio, finishStream, then reset). One caller at
// a time; the streamed rows equal the whole recording's.
class Nemotron3Diarizer {
public:
    // Where a complete run spent its time; zero until one ends.
    struct PipelineProfile {
        double melSeconds = 0;
        double chunkSliceSeconds = 0;
        double inferenceSeconds = 0;
        double inputPrepSeconds = 0;
        double predictSeconds = 0;
        double readbackSeconds = 0;
        double stateUpdateSeconds = 0;
        double outputAppendSeconds = 0;
        double totalSeconds = 0;
        int chunkCount = 0;
        int skippedChunks = 0;
    };

    struct Probabilities {
        std::vector<float> probabilities;
        int frameCount = 0;
    };

    Nemotron3Diarizer(Nemotron3Config config, Nemotron3Models models);
    ~Nemotron3Diarizer();

    // A whole recording. Chunks whose core holds no true entry of `speechMask` (one per 10 ms) are
    // not run: their rows are zeros. Model errors pass through; no profile is kept then.
    Probabilities processComplete(std::span<const float> audio,
                                  const std::optional<std::vector<bool>>& speechMask = std::nullopt);

    // Refused with one warning after finishStream() until reset().
    void appendAudio(std::span<const float> samples);
    // Every chunk whose right context has arrived.
    std::vector<Nemotron3ChunkResult> processBufferedAudio();
    // The remaining chunks, cut to the stream's frames; a second call gives nothing.
    std::vector<Nemotron3ChunkResult> finishStream();
    void reset();

    // One step on a caller-made window (chunkMelFrames × 128 values), updating the state.
    Nemotron3ChunkResult step(std::span<const float> chunkFeatures, int chunkMelLength, int leftOffsetMel,
                              int rightOffsetMel);

    // Runs of frames above `threshold` lasting at least minDurationSeconds, by start time.
    static std::vector<Nemotron3Segment> segments(std::span<const float> probabilities, int frameCount,
                                                  int numSpeakers, float threshold, float frameSeconds,
                                                  float minDurationSeconds);

    const Nemotron3Config& config() const;
    int streamedFrameCount() const;
    const PipelineProfile& lastProfile() const;

private:
    friend struct Nemotron3Internals;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
