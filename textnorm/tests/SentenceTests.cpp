// Real English sentences, already cut into tokens, each token offered alone to the rules in span order:
// the written forms are read and the ordinary words, names and marks around them are left alone.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "textnorm/src/tn/en/rules.h"

namespace {

// Each token goes to read_span by itself, so a form written with a blank inside reaches the rules
// in pieces. The results are joined by single blanks, whatever white space parted the tokens.
std::string readTokens(const std::string& sentence) {
    std::istringstream tokens(sentence);
    std::string token, out;
    while (tokens >> token) {
        const auto reading = textnorm::tn::en::read_span(token);
        if (!out.empty()) out += ' ';
        // A token that gets no reading is kept exactly as written, which is how names and ordinary
        // words pass through.
        out += reading ? reading->text : token;
    }
    return out;
}

}  // namespace

// Reading one token at a time shows in the expected text: "-5 °C" is two tokens, so the unit is
// the singular "degree C" without sight of its number, and "St" is "saint" even after a street
// name. The full stops stand apart because "noon." would reach the rules as a single token.
TEST(TnRules, SentencesReadOnlyTheirWrittenForms) {
    const std::pair<const char*, const char*> rows[] = {
        {"Dr. Smith paid $5.50 for 2 apples on 25/12/2024 .",
         "doctor Smith paid five dollars fifty cents for two apples on the twenty fifth of december twenty twenty "
         "four ."},
        {"Call me at (555)123-4567 or write to john.smith@example.com before 5pm .",
         "Call me at five five five, one two three, four five six seven or write to john dot smith at example dot "
         "com before five PM ."},
        {"The 1980s were loud , and in 1984 a ticket cost £2.50 .",
         "The nineteen eighties were loud , and in nineteen eighty four a ticket cost two pounds fifty pence ."},
        {"She finished 3rd of 12 runners in 1:02:05 at -5 °C .",
         "She finished third of twelve runners in one hour two minutes and five seconds at minus five degree C ."},
        {"Prices rose 3.5 % , or 1,250 dollars , between 2010-15 .",
         "Prices rose three point five percent , or one thousand two hundred and fifty dollars , between twenty ten to "
         "fifteen ."},
        {"Our R&D team moved to 221B Baker St on the 4th floor .",
         "Our R and D team moved to two two one B Baker saint on the fourth floor ."},
        {"I think it is a good idea , so we will go there tomorrow at noon .",
         "I think it is a good idea , so we will go there tomorrow at noon ."},
    };
    for (const auto& [sentence, spoken] : rows) EXPECT_EQ(readTokens(sentence), spoken) << sentence;
}
