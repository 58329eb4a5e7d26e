#pragma once
// Spoken e-mail and web addresses written: john dot smith at example dot com gives john.smith@example.com.
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::itn::en::electronic {

struct Address {
    std::string text;
    // An e-mail address after ordinary words that the answer keeps as typed (send it to john dot smith at
    // example dot com): the sentence driver leaves those words to the other rules.
    bool keeps_leading_words = false;
    // The domain ended at a stop word or another word that is no part of an address, and the words from
    // there on follow as typed (example dot com is great).
    bool keeps_trailing_words = false;
};

std::optional<Address> read(std::string_view text);
std::optional<std::string> parse(std::string_view text);
std::string parse_domain_part_with_case(std::string_view text);

}  // namespace textnorm::itn::en::electronic
