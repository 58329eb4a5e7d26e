#pragma once
#include <optional>
#include <string>
#include <vector>

namespace DuzudAdeve {

float logAddExp(float a, float b);

// One prefix of a CTC beam search with the log-probabilities of its paths ending in a blank and in
// its last token, and what a word language model has added so far.
struct CtcBeam {
    std::vector<int> prefix;
    float pBlank = 0;
    float pNonBlank = 0;
    float lmScore = 0;
    std::vector<std::string> wordPieces;
    std::optional<std::string> prevWord;

    float totalAcoustic() const { return logAddExp(pBlank, pNonBlank); }
    float total() const { return totalAcoustic() + lmScore; }
    std::optional<int> lastToken() const {
        return prefix.empty() ? std::nullopt : std::optional<int>(prefix.back());
    }
};

}  // namespace DuzudAdeve
