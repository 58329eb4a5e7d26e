#pragma once
#include <string>
#include <string_view>

namespace DuzudAdeve {

// The model configuration the repository ships as "tts.json": the audio framing and the latent layout.
// A latent frame spans baseChunkSize x chunkCompressFactor samples and carries latentDim x
// chunkCompressFactor channels.
struct Supertonic3Config {
    struct AEConfig {
        int sampleRate = 44100;
        int baseChunkSize = 512;
        bool operator==(const AEConfig&) const = default;
    };
    struct TTLConfig {
        int chunkCompressFactor = 6;
        int latentDim = 24;
        bool operator==(const TTLConfig&) const = default;
    };

    AEConfig ae;
    TTLConfig ttl;

    static Supertonic3Config defaults() { return {}; }
    // The JSON object with "ae" {"sample_rate", "base_chunk_size"} and "ttl" {"chunk_compress_factor",
    // "latent_dim"}, all integers and all required; other keys are ignored. Throws
    // Supertonic3Error::configLoadFailed with the decoder's description.
    static Supertonic3Config decode(std::string_view json);
    // Exactly those keys, nested the same way.
    std::string encode() const;
    // Throws Supertonic3Error::configLoadFailed naming the first value that is not positive (a latent
    // frame of no samples or channels cannot be spoken).
    void validate() const;
    bool operator==(const Supertonic3Config&) const = default;
};

}  // namespace DuzudAdeve
