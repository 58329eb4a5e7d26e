#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace DuzudAdeve {

// The configuration an LS-EEND model carries in its metadata: every size of the front end, the
// recurrent state and the tensors comes from it.
struct LSEENDMetadata {
    std::int64_t chunkSize = 0;       // output frames per model step
    float frameDurationSeconds = 0;   // one output frame
    std::int64_t maxSpeakers = 0;     // speaker slots of the output
    std::int64_t sampleRate = 0;      // Hz the audio is resampled to
    std::int64_t maxNspks = 0;        // speaker rows of the decoder state
    std::int64_t hopLength = 0;       // mel hop, samples
    std::int64_t winLength = 0;       // mel window, samples
    std::int64_t nMels = 0;           // mel bands
    std::int64_t contextSize = 0;     // mel frames before each chunk
    std::int64_t subsampling = 0;     // mel frames per output frame
    std::int64_t convDelay = 0;       // leading output frames of a stream that are warm-up
    std::int64_t nUnits = 0;          // model width
    std::int64_t nHeads = 0;          // attention heads
    std::int64_t encNLayers = 0;      // encoder layers
    std::int64_t decNLayers = 0;      // decoder layers
    std::int64_t convKernelSize = 0;  // third dimension of the encoder convolution cache

    // Mel frames of one model input: (chunkSize − 1) × subsampling + 2 × contextSize + 1.
    std::int64_t melFrames() const;
    // The smallest power of two at least winLength.
    std::int64_t nFFT() const;
    std::int64_t headDim() const { return nHeads == 0 ? 0 : nUnits / nHeads; }

    // Throws LSEENDError(initializationFailed) naming the first key whose value no session can run
    // with: the sizes below 1, a frame duration that is not positive, nUnits not a multiple of nHeads,
    // contexts around a chunk that add up to less than nothing, or a negative count.
    void validate() const;

    // The JSON object of the sixteen keys, in snake case or as the fields are spelled; every key is
    // required. A malformed text or a missing key throws std::invalid_argument naming it.
    static LSEENDMetadata decode(std::string_view json);
    std::string encode() const;  // the sixteen keys as spelled above, in field order

    bool operator==(const LSEENDMetadata&) const = default;
};

// "max_nspks" → "maxNspks", "enc_n_layers" → "encNLayers"; leading and trailing underscores stay.
std::string convertFromSnakeCase(std::string_view key);

}  // namespace DuzudAdeve
