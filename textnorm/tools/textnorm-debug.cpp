// Tries the library's rules on one text from the command line:
//   textnorm-debug tn RULE TEXT   the rule's answer, or "(none)"
//   textnorm-debug tn all TEXT    every rule's answer in the order a sentence span meets them, with scores
//   textnorm-debug fst LANG TEXT  the text normalized through the language's grammars
//   textnorm-debug tags LANG TEXT the language's classifier output for the text, or "(none)"
#include <cstdio>
#include <string>
#include <string_view>

#include "textnorm/src/fst/languages.h"
#include "textnorm/src/tn/en/rules.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: textnorm-debug tn RULE TEXT\n       textnorm-debug tn all TEXT\n"
                 "       textnorm-debug fst LANG TEXT\n       textnorm-debug tags LANG TEXT\n"
                 "LANG: de en es fr hi ja zh\nRULE: ");
    for (const auto& rule : textnorm::tn::en::span_rules()) std::fprintf(stderr, "%.*s ", int(rule.name.size()), rule.name.data());
    std::fprintf(stderr, "\n");
    return 2;
}

void print(const std::optional<std::string>& answer) {
    std::printf("%s\n", answer ? answer->c_str() : "(none)");
}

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
    const auto normalize = textnorm::fst::normalizer(code);
    if (!normalize) {
        std::fprintf(stderr, "textnorm-debug: no grammars for %.*s\n", int(code.size()), code.data());
        return usage();
    }
    if (command == "fst") {
        std::printf("%s\n", normalize(text).c_str());
    } else {
        print(textnorm::fst::engine::apply(classifier(code)->get(), text));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && (std::string_view(argv[1]) == "fst" || std::string_view(argv[1]) == "tags"))
        return grammars(argv[1], argv[2], argv[3]);
    if (argc != 4 || std::string_view(argv[1]) != "tn") return usage();
    const std::string_view rule_name = argv[2];
    const std::string_view text = argv[3];
    if (rule_name == "all") {
        for (const auto& rule : textnorm::tn::en::span_rules()) {
            const auto answer = rule.parse(text);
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
