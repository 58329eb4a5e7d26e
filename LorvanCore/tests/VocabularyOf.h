#pragma once
#include <initializer_list>
#include <string>
#include <utility>

#include "LorvanCore/Dictation/Vocabulary.h"

namespace LorvanCore::testing {

// A vocabulary of (heard, written) pairs in the given order, each with a fresh id.
inline Vocabulary vocabularyOf(std::initializer_list<std::pair<std::string, std::string>> terms) {
    Vocabulary v;
    for (const auto& [heard, written] : terms) v.terms.push_back({platform::UUID::random(), heard, written});
    return v;
}

}  // namespace LorvanCore::testing
