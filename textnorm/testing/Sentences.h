#pragma once
// Generated sentences for the sentence driver's benchmarks, and the plain pass the driver makes when no
// rule answers (tokenise, then re-join every token), which benchmarks of other modules cannot reach.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace textnorm::testing {

struct SentenceCorpus {
    std::vector<std::string> spoken;   // for spoken-to-written normalization
    std::vector<std::string> written;  // for written-to-spoken normalization
    std::size_t spokenWords = 0;
    std::size_t writtenWords = 0;
};

// `count` sentences of 15 to 30 words in each direction; one in three holds numbers, dates, money, times,
// measures or addresses, and with `ambiguousEvery` > 0 every such sentence of the spoken side also holds
// an ordinary use of a punctuation word ("the dot", "a dash of").
SentenceCorpus makeSentenceCorpus(std::size_t count, unsigned seed, std::size_t ambiguousEvery = 0);

// The sentence tokenised and re-joined as the driver does with no rule answering.
std::string rejoinTokens(std::string_view text);

}  // namespace textnorm::testing
