/*
 * Turns a model's JSON metadata into a config, and turns token ids back into text with a detected
 * language. Parsing is lenient and checking is separate: fromFile fills in a default for a missing
 * or unusable field, and validate then throws on values out of range, so a config should pass
 * through validate before its numbers are relied on. promptId reads the finished config and falls
 * back step by step from the given language code to the default prompt. The tokenizer half works
 * from a vocabulary and a set of language tag ids fixed at construction; decode uses that set to
 * separate tags from text, and langTagTokenId searches it in the other direction.
 */
#include "DuzudAdeve/ASR/NemotronMultilingual/NemotronMultilingualStreamingConfig.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/NemotronMultilingual/NemotronMultilingualTokenizer.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "platform/foundation/JsonLibrary.h"

namespace DuzudAdeve {

namespace {

// The unsigned case has to come first, because is_number_integer is also true for unsigned values
// and would let one above the signed maximum through to a wrapping conversion. Floating-point
// numbers give nullopt even when whole, so 128.0 is not accepted as 128.
std::optional<std::int64_t> multilingualWholeNumber(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (!value.is_number_integer()) return std::nullopt;
    return value.get<std::int64_t>();
}

std::string multilingualLowered(std::string text) {
    // Taking each byte as unsigned char keeps the call defined for bytes of 0x80 and up, which
    // would be negative in a signed char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string multilingualUppered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

bool multilingualFitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

NemotronMultilingualStreamingConfig NemotronMultilingualStreamingConfig::fromFile(const std::filesystem::path& metadataJson) {
    const std::string bytes = readFileBytes(metadataJson);
    const auto root = nlohmann::json::parse(bytes);
    if (!root.is_object()) throw ASRError::processingFailed("Invalid multilingual metadata.json format");

    // A missing key and a value of the wrong type look the same to the caller, so "mel_features":
    // "80" ends up as the default 128 and raises no error.
    const auto number = [&](const char* key) -> std::optional<std::int64_t> {
        const auto found = root.find(key);
        if (found == root.end()) return std::nullopt;
        return multilingualWholeNumber(*found);
    };
    // One element that is not an integer discards the whole list. An empty array counts as
    // present, so it gives an empty list and not the default.
    const auto numbers = [&](const char* key) -> std::optional<std::vector<std::int64_t>> {
        const auto found = root.find(key);
        if (found == root.end() || !found->is_array()) return std::nullopt;
        std::vector<std::int64_t> values;
        for (const auto& element : *found) {
            const auto value = multilingualWholeNumber(element);
            if (!value) return std::nullopt;
            values.push_back(*value);
        }
        return values;
    };

    NemotronMultilingualStreamingConfig config;
    // "chunk_mel_frames" first: two defaults follow from it.
    config.chunkMelFrames = number("chunk_mel_frames").value_or(112);
    // Keeps chunkMelFrames * 160 within 64 bits for both signs. The same bound covers the smaller
    // * 10 and + 9 used for the defaults below, so this check must stay ahead of them. Zero and
    // negative counts pass here and are left to validate.
    if (config.chunkMelFrames > std::numeric_limits<std::int64_t>::max() / 160 ||
        config.chunkMelFrames < std::numeric_limits<std::int64_t>::min() / 160) {
        throw ASRError::processingFailed("metadata.json: chunk_mel_frames " + std::to_string(config.chunkMelFrames) +
                                         " is too large for a chunk of samples");
    }
    config.sampleRate = number("sample_rate").value_or(16000);
    config.melFeatures = number("mel_features").value_or(128);
    // With the default of 112 frames this gives 1120 ms, and the default for totalMelFrames below
    // becomes 121.
    config.chunkMs = number("chunk_ms").value_or(config.chunkMelFrames * 10);
    config.preEncodeCache = number("pre_encode_cache").value_or(9);
    config.totalMelFrames = number("total_mel_frames").value_or(config.chunkMelFrames + 9);
    // Kept as an optional because the blank index defaults to the vocabulary size actually read: a
    // file with vocab_size 5000 and no blank_idx gets blank 5000, just after ids 0 to 4999.
    const auto vocabSize = number("vocab_size");
    config.vocabSize = vocabSize.value_or(13087);
    config.blankIdx = number("blank_idx").value_or(vocabSize.value_or(13087));
    config.encoderDim = number("encoder_dim").value_or(1024);
    config.decoderHidden = number("decoder_hidden").value_or(640);
    config.decoderLayers = number("decoder_layers").value_or(2);
    config.cacheChannelShape = numbers("cache_channel_shape").value_or(std::vector<std::int64_t>{1, 24, 56, 1024});
    config.cacheTimeShape = numbers("cache_time_shape").value_or(std::vector<std::int64_t>{1, 24, 1024, 8});
    config.numPrompts = number("num_prompts").value_or(128);
    config.defaultPromptId = number("default_prompt_id").value_or(101);
    if (const auto found = root.find("prompt_dictionary"); found != root.end() && found->is_object()) {
        // Filled separately and moved in only when each value is an integer, so one bad entry
        // leaves the config's dictionary as it was constructed, not half loaded.
        std::map<std::string, std::int64_t> prompts;
        bool whole = true;
        for (const auto& [code, value] : found->items()) {
            const auto id = multilingualWholeNumber(value);
            if (!id) {
                whole = false;
                break;
            }
            prompts[code] = *id;
        }
        if (whole) config.promptDictionary = std::move(prompts);
    }
    if (const auto tags = numbers("lang_tag_token_ids")) config.langTagTokenIds = {tags->begin(), tags->end()};
    return config;
}

// Throws at the first rule broken. fromFile doesn't call it, so a file with chunk_mel_frames 0
// still parses and is refused only here.
void NemotronMultilingualStreamingConfig::validate() const {
    const auto refuse = [](const std::string& what) { throw ASRError::processingFailed("metadata.json: " + what); };
    if (!multilingualFitsInt32(blankIdx)) refuse("blank_idx " + std::to_string(blankIdx) + " is outside the 32-bit range");
    if (!multilingualFitsInt32(defaultPromptId)) {
        refuse("default_prompt_id " + std::to_string(defaultPromptId) + " is outside the 32-bit range");
    }
    for (const auto& [code, id] : promptDictionary) {
        if (!multilingualFitsInt32(id)) refuse("prompt_dictionary \"" + code + "\" " + std::to_string(id) + " is outside the 32-bit range");
    }
    if (chunkMelFrames < 1) refuse("chunk_mel_frames " + std::to_string(chunkMelFrames) + " is below 1");
    if (preEncodeCache < 0) refuse("pre_encode_cache " + std::to_string(preEncodeCache) + " is negative");
    // Comes after the check for a negative cache, so passing both also proves totalMelFrames is
    // not negative. Equal values are accepted; a total of 8 with a cache of 9 is refused.
    if (totalMelFrames < preEncodeCache) {
        refuse("total_mel_frames " + std::to_string(totalMelFrames) + " is below pre_encode_cache " +
               std::to_string(preEncodeCache));
    }
    if (melFeatures < 1) refuse("mel_features " + std::to_string(melFeatures) + " is below 1");
}

// Tries the code from most to least specific and returns the first hit. For "pt_br" the keys tried
// are "pt_br", "pt-br", "pt-BR" and "pt", then defaultPromptId is returned. The spelling as given
// goes first so that dictionary keys with unusual case or underscores can still be reached.
std::int64_t NemotronMultilingualStreamingConfig::promptId(const std::optional<std::string>& language) const {
    if (!language || language->empty()) return defaultPromptId;
    const auto lookup = [&](const std::string& code) -> std::optional<std::int64_t> {
        const auto found = promptDictionary.find(code);
        if (found == promptDictionary.end()) return std::nullopt;
        return found->second;
    };
    if (const auto id = lookup(*language)) return *id;
    std::string hyphenated = *language;
    std::replace(hyphenated.begin(), hyphenated.end(), '_', '-');
    if (const auto id = lookup(hyphenated)) return *id;
    // Split at the first "-", empty parts dropped: at most two parts, the second keeps later hyphens.
    std::vector<std::string> parts;
    const auto dash = hyphenated.find('-');
    if (dash == std::string::npos) {
        if (!hyphenated.empty()) parts.push_back(hyphenated);
    } else {
        if (dash > 0) parts.push_back(hyphenated.substr(0, dash));
        if (dash + 1 < hyphenated.size()) parts.push_back(hyphenated.substr(dash + 1));
    }
    // All of the second part is upper-cased, later hyphens included: "zh-hans-cn" is looked up as
    // "zh-HANS-CN".
    if (parts.size() == 2) {
        if (const auto id = lookup(multilingualLowered(parts[0]) + "-" + multilingualUppered(parts[1]))) return *id;
    }
    // Also serves codes with no hyphen, so "EN" finds "en". With a leading hyphen the only part
    // left is the text after it, and "-" alone leaves no parts and gets the default.
    if (!parts.empty()) {
        if (const auto id = lookup(multilingualLowered(parts[0]))) return *id;
    }
    return defaultPromptId;
}

NemotronMultilingualTokenizer::NemotronMultilingualTokenizer(const std::filesystem::path& vocabPath,
                                                             std::set<std::int64_t> langTagTokenIds)
    : base_(vocabPath), langTagTokenIds_(std::move(langTagTokenIds)) {}

std::string NemotronMultilingualTokenizer::stripAngleBrackets(const std::string& piece) {
    // The size test runs first because front and back are undefined on an empty string. "<>"
    // becomes an empty string.
    if (piece.size() >= 2 && piece.front() == '<' && piece.back() == '>') return piece.substr(1, piece.size() - 2);
    return piece;
}

std::optional<std::string> NemotronMultilingualTokenizer::rawToken(std::int64_t id) const {
    // Checked before the narrowing cast, which could otherwise turn a huge id into a different,
    // valid one.
    if (id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max()) return std::nullopt;
    return base_.piece(static_cast<int>(id));
}

// Tag ids never reach the text. The first tag that has a piece sets detectedLanguage and later
// ones are dropped; ids without a piece add nothing. Pieces are joined before the word marks
// become spaces, so "▁hello", "▁wor", "ld" gives " hello world" and, once trimmed, "hello world".
NemotronMultilingualDecoded NemotronMultilingualTokenizer::decode(const std::vector<std::int64_t>& ids) const {
    NemotronMultilingualDecoded decoded;
    std::string joined;
    for (const auto id : ids) {
        if (langTagTokenIds_.contains(id)) {
            if (!decoded.detectedLanguage) {
                if (const auto piece = rawToken(id)) decoded.detectedLanguage = stripAngleBrackets(*piece);
            }
            continue;
        }
        if (const auto piece = rawToken(id)) joined += *piece;
    }
    static const std::string mark = "\u2581";
    std::string spaced;
    spaced.reserve(joined.size());
    for (std::size_t i = 0; i < joined.size();) {
        // The mark takes several bytes in UTF-8, so a match skips its full length while other
        // bytes are copied one at a time, which carries multi-byte characters over intact.
        if (joined.compare(i, mark.size(), mark) == 0) {
            spaced += ' ';
            i += mark.size();
        } else {
            spaced += joined[i++];
        }
    }
    // White space other than line breaks off both ends, then runs of spaces made one.
    const auto trimmed = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    std::size_t begin = 0;
    std::size_t end = spaced.size();
    while (begin < end && trimmed(spaced[begin])) ++begin;
    while (end > begin && trimmed(spaced[end - 1])) --end;
    for (std::size_t i = begin; i < end; ++i) {
        // Only the plain space is collapsed; tabs and line breaks inside the text are kept as they
        // are.
        if (spaced[i] == ' ' && !decoded.text.empty() && decoded.text.back() == ' ') continue;
        decoded.text += spaced[i];
    }
    return decoded;
}

// Case matters, and the set is walked in ascending order, so the lowest id wins if several share a
// piece. An id without a piece compares unequal and is passed over.
std::optional<std::int64_t> NemotronMultilingualTokenizer::langTagTokenId(const std::string& language) const {
    const std::string wanted = "<" + language + ">";
    for (const auto id : langTagTokenIds_) {
        if (rawToken(id) == wanted) return id;
    }
    return std::nullopt;
}

}  // namespace DuzudAdeve
