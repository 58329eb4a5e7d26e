#pragma once
#include <optional>
#include <string>
#include <vector>

namespace LorvanCore {

// Where the processing of a finished recording stands: the running step, its place among the steps
// that will run, and the words shown for it.
struct MeetingProgress {
    enum class Step { words, speakers, notes };

    Step step = Step::words;
    int number = 1;  // 1-based place of the step
    int total = 1;   // steps that will run

    // The step's place in `steps` (1 when it is missing); the total is never below that place.
    MeetingProgress(Step step, const std::vector<Step>& steps);

    std::string text() const { return label(step); }
    // "step 2 of 3"; nothing for a single step.
    std::optional<std::string> counter() const;

    static std::string label(Step step);
    // Turning a recording into a transcript: everything with a text model, else the words alone.
    static std::vector<Step> finishing(bool withTextModel);
    // Writing a summary again.
    static std::vector<Step> rewriting() { return {Step::speakers, Step::notes}; }

    bool operator==(const MeetingProgress&) const = default;
};

}  // namespace LorvanCore
