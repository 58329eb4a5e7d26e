#pragma once
#include <string>
#include <vector>

#include "DuzudAdeve/src/ASR/Parakeet/ChunkProcessor.h"

namespace DuzudAdeve {

// The first chunks of a long recording decoded in three candidate layouts: A (silence-aligned, no
// warm-up), B (silence-aligned with warm-up) and C (regular grid). The readings pick one layout
// for the whole recording.
struct DualDecodeProbe {
    enum class Layout { A, B, C };

    // One token list per probe chunk, in chunk order, per layout.
    std::vector<std::vector<ChunkToken>> a;
    std::vector<std::vector<ChunkToken>> b;
    std::vector<std::vector<ChunkToken>> c;

    struct Metrics {
        int nA = 0, nB = 0, nC = 0;
        float confA = 0, confB = 0, confC = 0;  // negative infinity without tokens
        float ratioB = 1, ratioC = 1;           // B/A and C/A
        float agreementC = 1;                   // share of A's tokens echoed by C
        bool compareC = false;
    };

    Metrics metrics(double overlapSeconds) const;
    static Layout choose(const Metrics& metrics);
    // The probe's debug line, ending with the chosen layout's letter.
    static std::string logLine(const Metrics& metrics, Layout chosen);
    static char letter(Layout layout);
};

}  // namespace DuzudAdeve
