/*
 * Builds repeatable benchmark sentences as spoken and written pairs, drawing each piece from fixed
 * word lists with a seeded generator, and offers the tokenise and re-join pass by itself. Both
 * sides of a pair grow in the same loop, piece by piece, so equal indexes in the corpus belong
 * together.
 */
#include "textnorm/testing/Sentences.h"

#include <random>

#include "textnorm/src/lib/driver.h"
#include "textnorm/src/text.h"

namespace textnorm::testing {

namespace {

const std::vector<std::string_view> kWords = {
    "the",  "meeting", "moved",  "because", "our",   "budget", "review", "needs", "more", "time",  "and",
    "everyone", "agreed", "with", "that",   "plan",  "after",  "lunch",  "we",    "will", "send",  "notes",
    "about", "shipping", "costs", "from",  "last",  "week",   "please", "call",  "me",   "tomorrow", "team",
    "project", "report", "finished", "early", "client", "asked", "questions", "yesterday", "office"};

// Entry n here and entry n of kWrittenForms say the same thing. The index is drawn from this
// list's size, so both must keep the same length.
const std::vector<std::string_view> kSpokenForms = {
    "twenty five dollars and fifty cents", "the fifth of may nineteen ninety", "five thirty p m",
    "three point one four", "ten kilometers", "john dot smith at example dot com", "twenty first",
    "one hundred twenty three", "fifty percent", "quarter to one", "nineteen eighty four", "two thirds",
    "five five five one two three four", "january fifth twenty twenty"};
const std::vector<std::string_view> kWrittenForms = {
    "$25.50", "May 5, 1990", "5:30 pm", "3.14", "10 km", "john.smith@example.com", "21st", "123", "50%",
    "12:45", "1984", "2/3", "555-1234", "January 5, 2020"};
const std::vector<std::string_view> kAmbiguous = {"the dot on the map", "a dash of salt", "the period of waiting",
                                                  "to slash the costs"};

}  // namespace

SentenceCorpus makeSentenceCorpus(std::size_t count, unsigned seed, std::size_t ambiguousEvery) {
    SentenceCorpus corpus;
    // The standard fixes this generator's output, and plain remainders are used on it, so a seed
    // gives the same corpus on every platform. Adding or moving a draw changes the sentences that
    // follow.
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = 15 + rng() % 16;
        const bool forms = i % 3 == 0;
        const std::size_t at = rng() % length;
        const std::size_t form = rng() % kSpokenForms.size();
        std::string spoken, written;
        // Counts pieces, not words: with length 15, a six-word form makes a spoken sentence of 20
        // words.
        std::size_t words = 0;
        auto add = [](std::string& out, std::string_view piece) {
            if (!out.empty()) out += ' ';
            out += piece;
        };
        while (words < length) {
            if (forms && words == at) {
                add(spoken, kSpokenForms[form]);
                add(written, kWrittenForms[form]);
            } else if (ambiguousEvery > 0 && i % ambiguousEvery == 1 && words == at) {
                // A sentence with a form never gets here: with ambiguousEvery 4, sentences 1, 5
                // and 13 do, but 9 takes a form instead. The written side gets an ordinary word in
                // this place.
                add(spoken, kAmbiguous[rng() % kAmbiguous.size()]);
                add(written, kWords[rng() % kWords.size()]);
            } else {
                const std::string_view w = kWords[rng() % kWords.size()];
                add(spoken, w);
                add(written, w);
            }
            ++words;
        }
        // Counted from the finished text, before the strings are moved away.
        corpus.spokenWords += text::split_white_space(spoken).size();
        corpus.writtenWords += text::split_white_space(written).size();
        corpus.spoken.push_back(std::move(spoken));
        corpus.written.push_back(std::move(written));
    }
    return corpus;
}

// The result can differ from the input: "hello!world" comes back as "hello! world".
std::string rejoinTokens(std::string_view input) {
    std::string out;
    for (const auto& token : lib::pretokenize(text::trim(input))) lib::push_detokenized(out, token.separator, token.text);
    return out;
}

}  // namespace textnorm::testing
