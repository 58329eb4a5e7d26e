/*
 * Places a processing step within the list of steps that will run and turns that place into
 * display text; the lists come from the static builders, the position from the constructor.
 */
#include "LorvanCore/Reading/MeetingProgress.h"

#include <algorithm>

namespace LorvanCore {

MeetingProgress::MeetingProgress(Step step, const std::vector<Step>& steps) : step(step) {
    const auto found = std::find(steps.begin(), steps.end(), step);
    // Notes in a list of speakers and notes gives 2 of 2. A missing step with an empty list gives
    // 1 of 1, for which counter() returns nothing.
    number = found == steps.end() ? 1 : static_cast<int>(found - steps.begin()) + 1;
    total = std::max(static_cast<int>(steps.size()), number);
}

std::optional<std::string> MeetingProgress::counter() const {
    if (total < 2) return std::nullopt;
    return "step " + std::to_string(number) + " of " + std::to_string(total);
}

std::string MeetingProgress::label(Step step) {
    switch (step) {
        case Step::words:
            return "Getting every word down\u2026";
        case Step::speakers:
            return "Working out who said what\u2026";
        case Step::notes:
            break;
    }
    return "Writing your notes\u2026";
}

std::vector<MeetingProgress::Step> MeetingProgress::finishing(bool withTextModel) {
    if (!withTextModel) return {Step::words};
    return {Step::words, Step::speakers, Step::notes};
}

}  // namespace LorvanCore
