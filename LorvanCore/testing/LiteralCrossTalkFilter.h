#pragma once
#include <vector>

#include "LorvanCore/Live/CrossTalkFilter.h"

namespace LorvanCore::testing {

// The cross-talk decision exactly as written: every microphone candidate against every call-side item
// in input order, each pair's texts split into words afresh. The oracle and the reference of the fast one.
std::vector<bool> literalRepeats(const CrossTalkFilter& filter, const std::vector<CrossTalkFilter::Item>& items);
std::vector<TurnRecord> literalFilter(const CrossTalkFilter& filter, const std::vector<TurnRecord>& turns,
                                      const MicrophoneTimeline* microphone);

}  // namespace LorvanCore::testing
