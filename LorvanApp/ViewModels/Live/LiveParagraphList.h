#pragma once
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "LorvanApp/ViewModels/Live/LiveMeetingRules.h"

namespace LorvanApp {

// The live transcript's paragraphs kept up to date as the meeting changes. A change derives again only
// from the group that holds the last unchanged item on, so a new turn or a growing preview at the end of
// a two-hour meeting does not merge the 1,500 turns before it again; the list always equals a derivation
// of the whole meeting.
class LiveParagraphList {
public:
    // How many turns from the first on the two meetings have in common.
    static std::size_t sameTurns(const LiveMeetingSnapshot& before, const LiveMeetingSnapshot& after);
    // The first item (the turns, then the previews) in which `after` may read differently from
    // `before`, given their `sameTurns`; 0 when what every paragraph reads changed (recording or not,
    // the mode, live clean-up). Equal meetings give their item count.
    static std::size_t firstDifference(const LiveMeetingSnapshot& before, const LiveMeetingSnapshot& after,
                                       std::size_t sameTurns);

    // `firstChanged` is the first item that may differ from the meeting of the last call (0 derives
    // everything, as a new vocabulary needs). Returns the first paragraph that may differ from the
    // list before the call.
    std::size_t update(const LiveMeetingSnapshot& m, const LorvanCore::Vocabulary::Compiled& vocabulary,
                       std::size_t firstChanged);
    const std::vector<LiveParagraph>& paragraphs() const { return paragraphs_; }

private:
    // The items a paragraph was made of, first and last.
    struct Span {
        std::size_t first = 0;
        std::size_t last = 0;
    };
    std::vector<LiveParagraph> paragraphs_;
    std::vector<Span> spans_;
    std::size_t turnCount_ = 0;
    std::size_t itemCount_ = 0;
    std::set<std::string> overlaps_;
};

}  // namespace LorvanApp
