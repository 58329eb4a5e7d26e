#pragma once
#include <string>
#include <vector>

namespace DuzudAdeve {

// One scored request. The three arrays hold one value per option, in the caller's order; the choice
// follows `probabilities` (the softmax of `logits`), `rawProbabilities` is the model's own answer.
struct CuaS1FormsResult {
    int selectedIndex = 0;
    std::string selectedOption;  // exactly as the caller gave it
    std::vector<float> probabilities;
    std::vector<float> rawProbabilities;
    std::vector<float> logits;
    bool contextWasTruncated = false;
    std::vector<int> truncatedOptionIndices;  // increasing
};

}  // namespace DuzudAdeve
