/*
 * Finds phoneme, sub and say-as elements in a text with regular expressions and returns them with
 * their byte ranges. The parser makes one pass per element name; in each, a callback turns the
 * captured attributes and content into the matching variant, or rejects the element. Element and
 * attribute expressions come from one shared table. The results of the three passes are then
 * merged into a single order by start position.
 */
#include "DuzudAdeve/src/TTS/FrontEnd/SSML/SSMLTagParser.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "platform/foundation/Regex.h"

namespace DuzudAdeve::SSMLTagParser {

namespace {

// Looks an expression up by its short name; a name missing from the table aborts the process, so a
// new element or attribute needs an entry here first. In the element patterns group 1 is the
// attribute text and group 2 the content, which cannot hold an opening angle bracket, so an
// element wrapping another tag does not match.
const platform::Regex& compiled(const char* source) {
    // One compiled expression per pattern text, made once on first use.
    struct Entry {
        const char* source;
        platform::Regex regex;
    };
    static const Entry entries[] = {
        {"phoneme", platform::Regex("<phoneme\\s+([^>]+)>([^<]*)</phoneme>", {.caseInsensitive = true})},
        {"sub", platform::Regex("<sub\\s+([^>]+)>([^<]*)</sub>", {.caseInsensitive = true})},
        {"say-as", platform::Regex("<say-as\\s+([^>]+)>([^<]*)</say-as>", {.caseInsensitive = true})},
        {"ph", platform::Regex("\\bph\\s*=\\s*[\"']([^\"']*)[\"']", {.caseInsensitive = true})},
        {"alphabet", platform::Regex("\\balphabet\\s*=\\s*[\"']([^\"']*)[\"']", {.caseInsensitive = true})},
        {"alias", platform::Regex("\\balias\\s*=\\s*[\"']([^\"']*)[\"']", {.caseInsensitive = true})},
        {"interpret-as", platform::Regex("\\binterpret-as\\s*=\\s*[\"']([^\"']*)[\"']", {.caseInsensitive = true})},
        {"format", platform::Regex("\\bformat\\s*=\\s*[\"']([^\"']*)[\"']", {.caseInsensitive = true})},
    };
    for (const auto& entry : entries) {
        if (std::string_view(entry.source) == source) return entry.regex;
    }
    std::abort();
}

std::optional<std::string> attribute(const char* name, std::string_view attributes) {
    auto match = compiled(name).firstMatch(attributes);
    if (!match || !match->groups[1]) return std::nullopt;
    return *match->groups[1];
}

using Build = std::function<std::optional<decltype(SSMLParsedTag::type)>(const std::string& attributes,
                                                                         const std::string& content)>;

void enumerateMatches(std::string_view text, const char* element, const Build& build,
                      std::vector<SSMLParsedTag>& tags) {
    for (const auto& match : compiled(element).allMatches(text)) {
        if (!match.groups[1] || !match.groups[2]) continue;
        auto type = build(*match.groups[1], *match.groups[2]);
        if (!type) continue;
        // Counts back from the end because the closing tag has a known length: for a sub element
        // ending at byte 23 with the content ab, 23 - 2 - 6 gives 15.
        const std::size_t contentBegin = match.end - match.groups[2]->size() - (std::string_view("</>").size() +
                                                                                 std::string_view(element).size());
        tags.push_back({std::move(*type), match.begin, match.end, contentBegin});
    }
}
}  // namespace

std::vector<SSMLParsedTag> parse(std::string_view text) {
    std::vector<SSMLParsedTag> tags;
    enumerateMatches(text, "phoneme", [](const std::string& attributes, const std::string& content)
                         -> std::optional<decltype(SSMLParsedTag::type)> {
        auto ph = attribute("ph", attributes);
        // Without ph the element is left out of the result, whereas a missing alphabet falls back
        // to ipa.
        if (!ph) return std::nullopt;
        return SSMLParsedTag::Phoneme{attribute("alphabet", attributes).value_or("ipa"), *ph, content};
    }, tags);
    enumerateMatches(text, "sub", [](const std::string& attributes, const std::string& content)
                         -> std::optional<decltype(SSMLParsedTag::type)> {
        auto alias = attribute("alias", attributes);
        if (!alias) return std::nullopt;
        return SSMLParsedTag::Sub{*alias, content};
    }, tags);
    enumerateMatches(text, "say-as", [](const std::string& attributes, const std::string& content)
                         -> std::optional<decltype(SSMLParsedTag::type)> {
        auto interpretAs = attribute("interpret-as", attributes);
        if (!interpretAs) return std::nullopt;
        return SSMLParsedTag::SayAs{*interpretAs, attribute("format", attributes), content};
    }, tags);
    // With the latest start first, a caller can replace elements in this order without shifting
    // the offsets of those still to come.
    std::stable_sort(tags.begin(), tags.end(),
                     [](const SSMLParsedTag& a, const SSMLParsedTag& b) { return a.begin > b.begin; });
    return tags;
}

}  // namespace DuzudAdeve::SSMLTagParser
