// Tries the library's rules on one text from the command line:
//   textnorm-debug tn RULE TEXT   the rule's answer, or "(none)"
//   textnorm-debug tn all TEXT    every rule's answer in the order a sentence span meets them, with scores
//   textnorm-debug fst LANG TEXT  the text normalized through the language's grammars
//   textnorm-debug tags LANG TEXT the language's classifier output for the text, or "(none)"
//   textnorm-debug itn RULE TEXT  a spoken-to-written rule's answer, or "(none)"
//   textnorm-debug itn all TEXT   every spoken-to-written rule's answer, in the whole-text order
#include <cstdio>
#include <string>
#include <string_view>

#include "textnorm/src/custom_rules.h"
#include "textnorm/src/fst/languages.h"
#include "textnorm/src/itn/en/cardinal.h"
#include "textnorm/src/itn/en/date.h"
#include "textnorm/src/itn/en/decimal.h"
#include "textnorm/src/itn/en/electronic.h"
#include "textnorm/src/itn/en/fraction.h"
#include "textnorm/src/itn/en/measure.h"
#include "textnorm/src/itn/en/money.h"
#include "textnorm/src/itn/en/ordinal.h"
#include "textnorm/src/itn/en/punctuation.h"
#include "textnorm/src/itn/en/telephone.h"
#include "textnorm/src/itn/en/time.h"
#include "textnorm/src/itn/en/whitelist.h"
#include "textnorm/src/itn/en/word.h"
#include "textnorm/src/tn/en/rules.h"

namespace {

namespace itn = textnorm::itn::en;

// Pairs the name typed on the command line with the function it selects. The pointer takes the
// text and nothing else, so a parser with further arguments needs a wrapper to fit. The names are
// views of string literals, which last as long as the program.
struct InverseRule {
    std::string_view name;
    std::optional<std::string> (*parse)(std::string_view);
};

// Both cardinal wrappers call the same parser and differ only in the function they pass for
// turning words into a number.
std::optional<std::string> plain_cardinal(std::string_view t) {
    return itn::cardinal::parse_with_reading(t, itn::cardinal::words_to_number);
}
std::optional<std::string> aviation_cardinal(std::string_view t) {
    return itn::cardinal::parse_with_reading(t, itn::cardinal::words_to_number_aviation);
}

// In the order the whole-text mode offers a text to them; aviation is the sentence mode's option.
constexpr InverseRule kInverseRules[] = {
    {"custom", &textnorm::custom_rules::parse}, {"whitelist", &itn::whitelist::parse},
    {"punctuation", &itn::punctuation::parse},  {"word", &itn::word::parse},
    {"time", &itn::time::parse},                {"date", &itn::date::parse},
    {"money", &itn::money::parse},              {"measure", &itn::measure::parse},
    {"decimal", &itn::decimal::parse},          {"telephone", &itn::telephone::parse},
    {"electronic", &itn::electronic::parse},    {"fraction", &itn::fraction::parse},
    {"ordinal", &itn::ordinal::parse},          {"cardinal", &plain_cardinal},
    {"aviation", &aviation_cardinal},
};

// Writes to stderr, so that stdout carries answers only, and returns 2 for the caller to hand on
// as the exit status. The rule names are taken from the tables the commands search, so a new rule
// appears in the list by itself.
int usage() {
    std::fprintf(stderr,
                 "usage: textnorm-debug tn RULE TEXT\n       textnorm-debug tn all TEXT\n"
                 "       textnorm-debug fst LANG TEXT\n       textnorm-debug tags LANG TEXT\n"
                 "       textnorm-debug itn RULE TEXT\n       textnorm-debug itn all TEXT\n"
                 "LANG: de en es fr hi ja zh\nitn RULE: ");
    // A string_view need not end in a null byte, so its length is passed as the precision, which
    // printf expects as an int.
    for (const auto& rule : kInverseRules) std::fprintf(stderr, "%.*s ", int(rule.name.size()), rule.name.data());
    std::fprintf(stderr, "\ntn RULE: ");
    for (const auto& rule : textnorm::tn::en::span_rules()) std::fprintf(stderr, "%.*s ", int(rule.name.size()), rule.name.data());
    std::fprintf(stderr, "\n");
    return 2;
}

// An answer that is present but empty prints a blank line, so it can be told from a refusal.
void print(const std::optional<std::string>& answer) {
    std::printf("%s\n", answer ? answer->c_str() : "(none)");
}

// Must know each code that normalizer accepts, because the caller tests only the normalizer before
// it uses this pointer. A language added there has to be added here too.
const textnorm::fst::GrammarTable* classifier(std::string_view code) {
    namespace f = textnorm::fst;
    if (code == "de") return &f::de::CLASSIFY;
    if (code == "en") return &f::en::CLASSIFY;
    if (code == "es") return &f::es::CLASSIFY;
    if (code == "fr") return &f::fr::CLASSIFY;
    if (code == "hi") return &f::hi::CLASSIFY;
    if (code == "ja") return &f::ja::CLASSIFY;
    if (code == "zh") return &f::zh::CLASSIFY;
    return nullptr;
}

int grammars(std::string_view command, std::string_view code, std::string_view text) {
    // Looked up for "tags" as well, which never calls it: an empty result is how an unknown
    // language code is caught, before the classifier is asked for.
    const auto normalize = textnorm::fst::normalizer(code);
    if (!normalize) {
        std::fprintf(stderr, "textnorm-debug: no grammars for %.*s\n", int(code.size()), code.data());
        return usage();
    }
    if (command == "fst") {
        std::printf("%s\n", normalize(text).c_str());
    } else {
        // Any command other than "fst" ends up here; main lets only "tags" through besides it.
        print(textnorm::fst::engine::apply(classifier(code)->get(), text));
    }
    return 0;
}

}  // namespace

// With "all" the loop visits the whole table and prints refusals too. With a rule's name it stops
// at the match and prints the bare answer, without the name in front.
int inverse(std::string_view rule_name, std::string_view text) {
    for (const auto& rule : kInverseRules) {
        if (rule_name == "all") {
            const auto answer = rule.parse(text);
            // Eleven columns fit "punctuation", the longest name in the table; a longer one would
            // push its answer out of line.
            std::printf("%-11.*s %s\n", int(rule.name.size()), rule.name.data(), answer ? answer->c_str() : "(none)");
        } else if (rule.name == rule_name) {
            print(rule.parse(text));
            return 0;
        }
    }
    // The loop runs to its end both for "all" and for an unknown name. Without this line a
    // complete listing would be followed by an error.
    if (rule_name == "all") return 0;
    std::fprintf(stderr, "textnorm-debug: no rule named %.*s\n", int(rule_name.size()), rule_name.data());
    return usage();
}

// A command takes exactly three arguments, so a text with blanks has to be quoted in the shell. A
// rule that refuses the text still ends with status 0; 2 is kept for a wrong call.
int main(int argc, char** argv) {
    // The count is tested first, so that argv[1] is not turned into a view when it is absent: a
    // string_view cannot be built from a null pointer.
    if (argc == 4 && (std::string_view(argv[1]) == "fst" || std::string_view(argv[1]) == "tags"))
        return grammars(argv[1], argv[2], argv[3]);
    if (argc == 4 && std::string_view(argv[1]) == "itn") return inverse(argv[2], argv[3]);
    if (argc != 4 || std::string_view(argv[1]) != "tn") return usage();
    const std::string_view rule_name = argv[2];
    const std::string_view text = argv[3];
    if (rule_name == "all") {
        for (const auto& rule : textnorm::tn::en::span_rules()) {
            const auto answer = rule.parse(text);
            // The score is printed because it cannot be told from the position: the list is not
            // sorted by it.
            std::printf("%-10.*s %3d  %s\n", int(rule.name.size()), rule.name.data(), rule.score,
                        answer ? answer->c_str() : "(none)");
        }
        return 0;
    }
    for (const auto& rule : textnorm::tn::en::span_rules()) {
        if (rule.name != rule_name) continue;
        print(rule.parse(text));
        return 0;
    }
    std::fprintf(stderr, "textnorm-debug: no rule named %.*s\n", int(rule_name.size()), rule_name.data());
    return usage();
}
