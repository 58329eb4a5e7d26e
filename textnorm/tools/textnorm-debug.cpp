// Tries the library's rules on one text from the command line:
//   textnorm-debug tn RULE TEXT   the rule's answer, or "(none)"
//   textnorm-debug tn all TEXT    every rule's answer in the order a sentence span meets them, with scores
#include <cstdio>
#include <string>
#include <string_view>

#include "textnorm/src/tn/en/rules.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: textnorm-debug tn RULE TEXT\n       textnorm-debug tn all TEXT\nRULE: ");
    for (const auto& rule : textnorm::tn::en::span_rules()) std::fprintf(stderr, "%.*s ", int(rule.name.size()), rule.name.data());
    std::fprintf(stderr, "\n");
    return 2;
}

void print(const std::optional<std::string>& answer) {
    std::printf("%s\n", answer ? answer->c_str() : "(none)");
}

}  // namespace

int main(int argc, char** argv) {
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
