#pragma once

namespace DuzudAdeve {

// How the CTC family turns frames into text: greedy with a beam width of 0, else prefix beam search
// keeping that many prefixes and trying the most likely `tokenCandidates` classes of each frame.
struct CtcDecodingConfig {
    int beamWidth = 0;
    int tokenCandidates = 8;
    float lmWeight = 0.5f;
    float wordBonus = 1.0f;

    // Throws ASRError::invalidConfiguration naming the first field out of range.
    void validate() const;
    bool operator==(const CtcDecodingConfig&) const = default;
};

}  // namespace DuzudAdeve
