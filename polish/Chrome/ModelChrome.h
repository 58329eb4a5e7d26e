#pragma once
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace LorvanPolish {

// Cleans a language model's rewrite of a dictation: removes what the model wrapped around it (a
// code fence, a shape label, a subject line, surrounding quotes) and then lays out letters, lists
// and paragraphs the same way whichever model wrote them. Every rule is a pure function that returns
// its input unchanged, character for character, when its conditions are not met.
struct ModelChrome {
    ModelChrome() = delete;

    // The whole clean-up, in its fixed order.
    static std::string strip(std::string_view reply);

    // Letters: salutation, body start and sign-off (German and English conventions at once).
    static const std::unordered_set<std::string>& englishSignOffs();
    static const std::unordered_set<std::string>& germanSignOffs();
    // Words that never start a German noun, so a body may start with them in lower case.
    static const std::unordered_set<std::string>& neverNouns();

    static std::string chatLineAfterBareGreeting(std::string_view text);
    static std::string blankLineAfterSalutation(std::string_view text);
    static std::string signOffBlock(std::string_view text);
    static std::string lowercaseGermanBodyStart(std::string_view text);
    // When the dictation ends on a sign-off, a name the model put under it was never dictated.
    static std::string dropUndictatedClosingName(std::string_view reply, std::string_view dictation);

    // Lists, paragraphs and line starts.
    // Group k (from 1) holds the words that name position k.
    static const std::vector<std::vector<std::string>>& ordinals();

    static std::string splitLongParagraphs(std::string_view text);
    static std::string roundBullets(std::string_view text);
    static std::string numberOrdinalBullets(std::string_view text);
    static std::string capitaliseLineStarts(std::string_view text);

    // Euro and dollar words after a number become their signs.
    static std::string currencySigns(std::string_view text);
};

}  // namespace LorvanPolish
