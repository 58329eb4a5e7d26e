#pragma once
// Checks the grammar tests share: a table of written forms, each read through its language's entry and
// by the class that must read it, and a text read piece by piece as it reads whole.
#include <string>
#include <utility>
#include <vector>

#include "textnorm/src/fst/languages.h"

namespace textnorm::testing {

struct Tables {
    const fst::GrammarTable* classify;
    const fst::GrammarTable* verbalize;
};
Tables tables(const std::string& language);

// Cut into pieces, every few words and at the library's own bounds, the text reads as it does whole.
void expect_pieces_read_as_whole(const std::string& language, const std::string& text);

// The recognised blocks of the classifier's reading of `text`, each with whether some field order of it
// is read by the verbalizer into words.
std::vector<std::pair<std::string, bool>> blocks(const std::string& language, const std::string& text);

struct ClassCase {
    const char* text;
    const char* spoken;
    const char* cls;  // the class that must read it; empty when no class may read the whole form
};

// Each form reads as the table says through the language's entry; a form with a class is one block of that
// class that the verbalizer reads, and the forms joined into one sentence read as each reads alone.
void check_classes(const std::string& language, const std::vector<ClassCase>& cases, const std::string& joiner);

}  // namespace textnorm::testing
