#pragma once
#include <optional>
#include <string>

namespace DuzudAdeve {

// The geometry of one compiled Nemotron 3 diarizer variant (chunk, context, FIFO and speaker cache in
// 80-ms encoder frames), the constants of the speaker-cache compression and the bundle's name. The
// fixed fields are the model's own; the presets are the published variants.
struct Nemotron3Config {
    Nemotron3Config(int chunkLen, int chunkLeftContext, int chunkRightContext, int fifoLen, int spkcacheLen,
                    int spkcacheUpdatePeriod, std::string modelFileName, bool splitGraph);

    static constexpr int numSpeakers = 8;
    static constexpr int preEncoderDims = 512;
    static constexpr int subsamplingFactor = 8;
    static constexpr int melFeatures = 128;
    static constexpr int sampleRate = 16000;
    static constexpr int upsampleFactor = 8;
    static constexpr int maxIndex = 99999;
    // Mel frames of one pre-encoded row of the split graph's projection (8 frames of 128 bands).
    static constexpr int projectionRowWidth = subsamplingFactor * melFeatures;

    int chunkLen;
    int chunkLeftContext;
    int chunkRightContext;
    int fifoLen;
    int spkcacheLen;
    int spkcacheUpdatePeriod;
    float silenceThreshold = 0.2f;  // kept with the configuration; no step reads it
    float predScoreThreshold = 0.25f;
    float scoresBoostLatest = 0.05f;
    float strongBoostRate = 0.75f;
    float weakBoostRate = 1.5f;
    float minPosScoresRate = 0.5f;
    int spkcacheSilFramesPerSpk = 1;
    bool debugMode = false;  // kept with the configuration; no step reads it
    std::string modelFileName;
    bool splitGraph;

    int chunkEncFrames() const { return chunkLen + chunkLeftContext + chunkRightContext; }
    int chunkMelFrames() const { return chunkEncFrames() * subsamplingFactor; }
    int packedFrames() const { return fifoLen + spkcacheLen + chunkEncFrames(); }
    // The variant's folder in the repository: "split" or "monolithic/v2".
    std::string hubSubdirectory() const { return splitGraph ? "split" : "monolithic/v2"; }
    float outputFrameSeconds() const { return 0.01f; }
    double chunkSeconds() const { return chunkLen * subsamplingFactor * 0.01; }
    double latencySeconds() const { return (chunkLen + chunkRightContext) * subsamplingFactor * 0.01; }

    // Throws Nemotron3Error(invalidState) naming the first bad field: a chunk of no frames, a negative
    // context, FIFO, cache or update period, or a bundle name that is not one plain folder name.
    void validate() const;

    // The preset of that name ("fast", "c128-split", ...; "-int8" once at the end names the int8
    // bundle of the same geometry); none for any other name.
    static std::optional<Nemotron3Config> preset(const std::string& name);

    static const Nemotron3Config& offline();
    static const Nemotron3Config& low();
    static const Nemotron3Config& veryLow();
    static const Nemotron3Config& ultraLow();
    static const Nemotron3Config& fast();
    static const Nemotron3Config& efficient();
    static const Nemotron3Config& fast24();
    static const Nemotron3Config& fast32();
    static const Nemotron3Config& fast128();

    bool operator==(const Nemotron3Config&) const = default;
};

}  // namespace DuzudAdeve
