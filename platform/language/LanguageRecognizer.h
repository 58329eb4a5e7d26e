#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct LanguageHypothesis {
    std::string language;  // two-letter code: "en", "de", ...
    double probability = 0;
    bool operator==(const LanguageHypothesis&) const = default;
};

// Guesses the language of a text over CLD2. CLD2 reports the share of the text each of its three
// best languages holds; those shares, kept to the allowed languages and scaled to sum to 1, are the
// probabilities. One recogniser per text; not shared between threads.
class LanguageRecognizer {
public:
    // The languages an answer may name; empty allows every language.
    void setLanguageConstraints(std::vector<std::string> languages) { constraints_ = std::move(languages); }
    void processString(std::string_view text) { text_.append(text); }
    void reset() { text_.clear(); }

    // At most `maximum` hypotheses, most probable first; empty when nothing was recognised.
    std::vector<LanguageHypothesis> languageHypotheses(std::size_t maximum) const;

private:
    std::vector<std::string> constraints_;
    std::string text_;
};

// The user's preferred languages as language tags ("en-GB"), most preferred first, from LANGUAGE,
// then LC_ALL, LC_MESSAGES and LANG as the C library orders them; "C" and "POSIX" name none.
std::vector<std::string> preferredLanguages();

}  // namespace platform
