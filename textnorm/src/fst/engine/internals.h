#pragma once
// Counters the tests read: how many grammar members were inflated and parsed so far.
#include <cstddef>

namespace textnorm::fst::internals {

void count_load();
std::size_t loads();

}  // namespace textnorm::fst::internals
