#pragma once
// The lexical class of an English word from the words around it, for telling an ordinary word ("the
// period of waiting") from a spoken punctuation name ("hello world period"). A small rule tagger: it knows
// nouns after determiners and before "of", and verbs after "to", modals and subject pronouns; it never
// answers adjective or adverb, and every other word is "other".
#include <cstddef>
#include <optional>
#include <string_view>

namespace platform {

enum class LexicalClass { noun, verb, adjective, adverb, other };

class LexicalClassTagger {
public:
    // The class of the word that starts at `byteOffset` of `text`, or none when no word starts there.
    // Words are runs of letters, digits and apostrophes; context stops at a sentence's end (. ! ?).
    static std::optional<LexicalClass> lexicalClass(std::string_view text, std::size_t byteOffset);
};

}  // namespace platform
