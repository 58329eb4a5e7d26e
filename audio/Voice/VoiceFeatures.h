#pragma once
#include <optional>
#include <span>
#include <vector>

namespace LorvanAudio {

// Describes a voice without any model: MFCCs of the voiced frames, summarised into means and
// standard deviations and scaled to unit length. Stateless; input is taken as 16 kHz.
struct VoiceFeatures {
    VoiceFeatures() = delete;

    static constexpr float sampleRate = 16000;
    static constexpr int melBands = 32;
    static constexpr int coefficients = 13;

    // A unit-length voice vector: 26 MFCC statistics, or 256 values of the neural speaker model.
    struct Embedding {
        std::vector<float> values;
        // A voiceprint: compared by the Euclidean distance of its values, which are not scaled.
        bool euclidean = false;

        // The dot product when both have the same non-zero length, else 0.
        float similarity(const Embedding& other) const;
        // 1 minus that dot product under the same condition, else 1; for two voiceprints the Euclidean
        // distance of their values.
        float distance(const Embedding& other) const;
        // Element by element; a NaN is never equal.
        bool operator==(const Embedding&) const = default;
    };

    // The first and second moments of one slice's frames (c1 … c13, normalised over the recording, and
    // for a piece its pitch after them): what a Gaussian of a voice needs, and what adds up when slices
    // are pooled.
    struct Moments {
        double frames = 0;
        double seconds = 0;            // of the slices the frames were taken from
        std::vector<double> sum;       // coefficients
        std::vector<double> products;  // coefficients × coefficients, row by row
        Moments& operator+=(const Moments& other);
        // Takes a part pooled into these moments out again.
        Moments& operator-=(const Moments& part);
        // The moments of `factor` times these frames: the same mean and covariance, weighed as more or fewer.
        Moments& scale(double factor);
        // Log-determinant of the covariance, each variance raised by a twentieth of the recording's
        // first (a slice of few frames spans fewer directions than there are coefficients).
        double logDeterminant() const;
    };
    // One slice summarised on its own.
    static std::optional<Embedding> embedding(std::span<const float> slice);
    // One result per slice, the coefficients normalised over the frames of all slices together.
    static std::vector<std::optional<Embedding>> embeddings(const std::vector<std::span<const float>>& slices);
    // One result per slice, for telling the voices of one recording apart: the frames of all slices
    // (their loudest, where a noisier line changes little) are modelled by a mixture of Gaussians, and
    // each slice is described by how it moves the mixture's means, each component scaled by its spread
    // and weight, so a voice is compared with a voice over like sounds rather than over whatever words
    // each slice happens to hold; two MFCC summaries follow, weighted: of its frames within 12 dB of its
    // loudest, floored as the mixture's are (which noise in some turns does not move), and, lighter, of
    // all its voiced frames (embeddings()). Compared by Euclidean distance; none for a slice with too few
    // such frames. With too little speech in all for a mixture, the summaries alone. With `moments`, each
    // slice's moments of those same frames there too (none for a slice with too few).
    // How voiceprints() normalised a recording's coefficients: each one's mean and deviation over the
    // frames of all its slices.
    struct Normalisation {
        std::vector<float> mean, deviation;
    };
    static std::vector<std::optional<Embedding>> voiceprints(const std::vector<std::span<const float>>& slices,
                                                             std::vector<std::optional<Moments>>* moments = nullptr,
                                                             Normalisation* normalisation = nullptr);
    // The moments of a piece of a recording (a second of it, say) read as voiceprints() reads a slice's:
    // its own loudest frames, their quiet bands floored, normalised as that recording's were. None for a
    // piece with too few such frames.
    static std::optional<Moments> pieceMoments(std::span<const float> piece, const Normalisation& normalisation);
    // The loudest frame's energy in a slice.
    static float loudestFrame(std::span<const float> slice);
    // The ln fundamental frequency of the 40 ms of a recording around sample `centre`; none where no
    // period between 60 and 400 Hz stands out (noise, a breath) or the 40 ms do not fit in it.
    static std::optional<float> pitchAt(std::span<const float> recording, std::size_t centre);
    // Samples `from` … `to` of a recording read as pieceMoments() reads a piece, each frame's ln pitch
    // after its coefficients (the frames in which no period stands out left out). `sliceFrames`: those of
    // its frames that a slice whose loudest frame has `sliceLoudest` counts (voiceprints() describes the
    // slice by them). `pitch`: the median of its frames' ln pitch. No moments for too few frames.
    static constexpr int pitchedCoefficients = coefficients + 1;
    struct Piece {
        std::optional<Moments> moments, sliceFrames;
        std::optional<float> pitch;
    };
    static Piece readPiece(std::span<const float> recording, std::size_t from, std::size_t to,
                           const Normalisation& normalisation, float sliceLoudest);
    // 32 rows of 256 weights.
    static std::vector<std::vector<float>> melFilterBank();
    // c1 … c13 of every frame whose energy reaches 2 % of the slice's loudest frame, in time order.
    static std::vector<std::vector<float>> mfccFrames(std::span<const float> slice);
};

}  // namespace LorvanAudio
