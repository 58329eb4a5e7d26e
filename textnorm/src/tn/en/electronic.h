#pragma once
// Electronic addresses read aloud: e-mail addresses, URLs, bare domains, IPv4 addresses and slash words.
// Letter case is part of the answer: every word comes out lower case or in capitals (read letter by letter).
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace textnorm::tn::en::electronic {

using WordSet = std::unordered_set<std::string_view>;

// The vocabulary, each set built on first use and only read afterwards.
const WordSet& protocol_upper();
const WordSet& gtld();
const WordSet& cctld();
const WordSet& brand();
const WordSet& ext_upper();
const WordSet& words();

// "zero" to "nine" for an ASCII digit, empty for any other character.
std::string_view digit_word(char c);

std::optional<std::string> parse(std::string_view text);
std::optional<std::string> parse_email(std::string_view text);
std::optional<std::string> parse_ipv4(std::string_view text);
std::optional<std::string> parse_slash_words(std::string_view text);
bool is_bare_domain(std::string_view text);
// `address`: inside an e-mail address or after a protocol or "www."; `last`: the domain's top label.
std::string render_domain_path(std::string_view text, bool address);
std::string render_remainder(std::string_view text, bool address);
std::string render_label(std::string_view label, bool address, bool last);
std::string case_word(std::string_view word, bool address, bool last);

}  // namespace textnorm::tn::en::electronic
