#include "DuzudAdeve/TTS/FrontEnd/SSMLProcessor.h"
#include "DuzudAdeve/TTS/FrontEnd/SayAsInterpreter.h"
#include "DuzudAdeve/src/TTS/FrontEnd/SSML/SSMLTagParser.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace DuzudAdeve {

namespace SSMLProcessorSteps {

namespace {
bool isPhoneticApostrophe(std::string_view character) {
    return character == "'" || character == "\u02BC" || character == "\u201B" || character == "\u2035" ||
           character == "\u2032";
}
}  // namespace

std::size_t countWordsBeforeIndex(std::string_view text, std::size_t position) {
    bool inWord = false;
    std::size_t count = 0;
    for (const auto& character : platform::text::graphemes(text.substr(0, std::min(position, text.size())))) {
        if (SSMLProcessor::isWordCharacter(character)) {
            inWord = true;
        } else if (inWord) {
            ++count;
            inWord = false;
        }
    }
    return count;
}

std::vector<std::size_t> countWordsBeforeIndices(std::string_view text, const std::vector<std::size_t>& positions) {
    std::vector<std::size_t> counts;
    counts.reserve(positions.size());
    if (!platform::text::isValidUTF8(text)) {
        // Graphemes of text that is not UTF-8 do not keep its byte lengths: each prefix on its own.
        for (std::size_t position : positions) counts.push_back(countWordsBeforeIndex(text, position));
        return counts;
    }
    // One pass for all positions. A prefix of the text has the text's grapheme boundaries up to its end,
    // where the part of a grapheme it cuts through is read on its own.
    const std::vector<std::string> characters = platform::text::graphemes(text);
    bool inWord = false;
    std::size_t count = 0, offset = 0, next = 0;
    for (std::size_t position : positions) {
        position = std::min(position, text.size());
        for (; next < characters.size() && offset + characters[next].size() <= position; ++next) {
            if (SSMLProcessor::isWordCharacter(characters[next])) {
                inWord = true;
            } else if (inWord) {
                ++count;
                inWord = false;
            }
            offset += characters[next].size();
        }
        std::size_t here = count;
        bool word = inWord;
        if (offset < position) {
            for (const auto& character : platform::text::graphemes(text.substr(offset, position - offset))) {
                if (SSMLProcessor::isWordCharacter(character)) {
                    word = true;
                } else if (word) {
                    ++here;
                    word = false;
                }
            }
        }
        counts.push_back(here);
    }
    return counts;
}

std::vector<std::string> tokenizePhonemes(std::string_view ph) {
    const std::string trimmed = platform::text::trimmingSpacesAndTabs(ph);
    if (trimmed.find(' ') == std::string::npos) return {trimmed};
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (start < trimmed.size()) {
        auto at = trimmed.find(' ', start);
        if (at == std::string::npos) at = trimmed.size();
        if (at > start) tokens.push_back(trimmed.substr(start, at - start));
        start = at + 1;
    }
    return tokens;
}

}  // namespace SSMLProcessorSteps

bool SSMLProcessor::isWordCharacter(std::string_view character) {
    return platform::text::isLetterCharacter(character) || platform::text::isNumberCharacter(character) ||
           SSMLProcessorSteps::isPhoneticApostrophe(character) || platform::text::isEmojiCharacter(character);
}

SSMLProcessingResult SSMLProcessor::process(std::string_view text) {
    if (text.find('<') == std::string_view::npos) return {std::string(text), {}};
    auto tags = SSMLTagParser::parse(text);  // latest first
    std::reverse(tags.begin(), tags.end());
    // Build the text front to back, so each override's place is known in the finished text.
    std::string out;
    std::vector<std::pair<std::size_t, const SSMLParsedTag*>> phonemes;  // content start in `out`
    std::size_t copied = 0;
    for (const auto& tag : tags) {
        out.append(text.substr(copied, tag.begin - copied));
        if (const auto* sub = std::get_if<SSMLParsedTag::Sub>(&tag.type)) {
            out += sub->alias;
        } else if (const auto* sayAs = std::get_if<SSMLParsedTag::SayAs>(&tag.type)) {
            out += SayAsInterpreter::interpret(sayAs->content, sayAs->interpretAs, sayAs->format);
        } else {
            phonemes.emplace_back(out.size(), &tag);
            out += std::get<SSMLParsedTag::Phoneme>(tag.type).content;
        }
        copied = tag.end;
    }
    out.append(text.substr(copied));

    // The contents' starts, front to back, counted in one pass over the finished text.
    std::vector<std::size_t> starts;
    starts.reserve(phonemes.size());
    for (const auto& [start, tag] : phonemes) starts.push_back(start);
    const std::vector<std::size_t> wordIndices = SSMLProcessorSteps::countWordsBeforeIndices(out, starts);

    std::vector<TtsPhoneticOverride> overrides;
    // In the order the tags are applied, latest first; the stable sort keeps that order among equals.
    for (std::size_t k = phonemes.size(); k-- > 0;) {
        const auto& phoneme = std::get<SSMLParsedTag::Phoneme>(phonemes[k].second->type);
        TtsPhoneticOverride override;
        override.wordIndex = wordIndices[k];
        override.tokens = SSMLProcessorSteps::tokenizePhonemes(phoneme.ph);
        for (char32_t scalar : platform::text::scalars(phoneme.ph)) {
            override.scalarTokens.push_back(platform::text::utf8(scalar));
        }
        override.raw = phoneme.ph;
        override.word = platform::text::trimmingSpacesAndTabs(phoneme.content);
        overrides.push_back(std::move(override));
    }
    std::stable_sort(overrides.begin(), overrides.end(),
                     [](const auto& a, const auto& b) { return a.wordIndex < b.wordIndex; });
    return {std::move(out), std::move(overrides)};
}

}  // namespace DuzudAdeve
