#pragma once
#include <vector>

namespace DuzudAdeve {

// Settings of the token-and-duration transducer decoder. Below the families: the recogniser
// configuration carries them, and every family with a transducer decoder reads them.
struct TdtConfig {
    bool includeTokenDuration = true;              // carried along; the decoder does not read it
    int maxSymbolsPerStep = 10;                    // tokens at one frame before time is forced on; flush steps
    std::vector<int> durationBins{0, 1, 2, 3, 4};  // frames to advance per duration class
    int blankId = 8192;
    int boundarySearchFrames = 20;  // read by the recogniser's duplicate search, not the decoder
    int maxTokensPerChunk = 150;    // non-blank tokens one decode call records at most
    int consecutiveBlankLimit = 5;  // blanks that end the end-of-audio flush

    static const TdtConfig& standard() {
        static const TdtConfig config;
        return config;
    }

    bool operator==(const TdtConfig&) const = default;
};

}  // namespace DuzudAdeve
