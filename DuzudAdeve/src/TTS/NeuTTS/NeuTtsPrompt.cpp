/*
 * Builds the token prompt for the NeuTTS language model and turns generated ids back into codec
 * codes. A prompt joins a speaker's reference transcript, the text to speak and the reference's
 * codes, framed by special tokens. Both directions rely on the speech tokens having consecutive
 * ids, starting at "<|speech_0|>". The error types and the voice check live here too, and they
 * share the speaker and emotion lists with the prompt code.
 */
#include "DuzudAdeve/src/TTS/NeuTTS/NeuTtsPrompt.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "DuzudAdeve/TTS/NeuTTS/NeuTtsConstants.h"
#include "DuzudAdeve/TTS/NeuTTS/NeuTtsVoice.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

template <std::size_t N>
std::string neuJoined(const std::array<std::string_view, N>& names) {
    std::string text;
    for (std::string_view name : names) text += (text.empty() ? "" : ", ") + std::string(name);
    return text;
}

void straighten(std::string& text, std::string_view find, std::string_view with) {
    for (std::size_t at = 0; (at = text.find(find, at)) != std::string::npos; at += with.size()) {
        text.replace(at, find.size(), with);
    }
}

// Straight quotes, then NFKC.
std::string normalized(std::string text) {
    straighten(text, "\u2018", "'");
    straighten(text, "\u2019", "'");
    straighten(text, "\u201C", "\"");
    straighten(text, "\u201D", "\"");
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) return text;
    const icu::UnicodeString folded = nfkc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    folded.toUTF8String(out);
    return out;
}

}  // namespace

namespace NeuTtsPrompt {

PromptError::PromptError(Kind kind, std::string text, const std::string& description, int length, int limit)
    : LocalizedError(description), kind_(kind), text_(std::move(text)), length_(length), limit_(limit) {}

PromptError PromptError::unknownSpeaker(const std::string& name) {
    return {Kind::unknownSpeaker, name, "Unknown speaker '" + name + "'. Available: " + neuJoined(NeuTtsConstants::speakers)};
}

PromptError PromptError::unknownEmotion(const std::string& name) {
    return {Kind::unknownEmotion, name, "Unknown emotion '" + name + "'. Available: " + neuJoined(NeuTtsConstants::emotions)};
}

PromptError PromptError::missingSpecialToken(const std::string& token) {
    return {Kind::missingSpecialToken, token, "Special token " + token + " missing from tokenizer vocabulary"};
}

// The one factory here that passes a length and a limit; the others leave them at their defaults.
// For 800 and 768 the message reads "Prompt is 800 tokens; prefill window is 768. Use shorter
// text."
PromptError PromptError::promptTooLong(int length, int limit) {
    return {Kind::promptTooLong, {},
            "Prompt is " + std::to_string(length) + " tokens; prefill window is " + std::to_string(limit) +
                ". Use shorter text.",
            length, limit};
}

SpeakerReference SpeakerReference::read(const std::filesystem::path& file) {
    const nlohmann::json root = nlohmann::json::parse(readFileBytes(file));
    SpeakerReference reference;
    // at() throws when a key is missing and get() when the type doesn't fit, so both cases surface
    // as JSON exceptions.
    reference.codes = root.at("codes").get<std::vector<int>>();
    reference.text = root.at("text").get<std::string>();
    for (int code : reference.codes) {
        // buildIds adds each code to the first speech id without another check, so it depends on
        // this range. The message spells the range out and has to change together with
        // codebookSize.
        if (code < 0 || code >= NeuTtsConstants::codebookSize) {
            throw nlohmann::json::other_error::create(
                599, file.filename().string() + ": code " + std::to_string(code) + " out of range 0...65535", &root);
        }
    }
    return reference;
}

int specialTokenId(const NeuTtsBpeTokenizer& tokenizer, const std::string& token) {
    const auto id = tokenizer.tokenId(token);
    if (!id) throw PromptError::missingSpecialToken(token);
    return *id;
}

std::vector<int> buildIds(const NeuTtsBpeTokenizer& tokenizer, const std::string& text,
                          const SpeakerReference& reference, const std::string& emotion) {
    // Checked before any encoding, so an unknown emotion is reported ahead of a missing token or
    // an overlong prompt.
    if (std::find(NeuTtsConstants::emotions.begin(), NeuTtsConstants::emotions.end(), emotion) ==
        NeuTtsConstants::emotions.end()) {
        throw PromptError::unknownEmotion(emotion);
    }
    const std::string transcript = normalized(reference.text);
    const std::string spoken = normalized(text);
    std::vector<int> textPart;
    if (emotion == NeuTtsConstants::defaultEmotion) {
        // Encoded as one string, so the joining space can become part of the first spoken word's
        // piece: "Hi." and "Go" are encoded as "Hi. Go".
        textPart = tokenizer.encode(transcript + " " + spoken);
    } else {
        // An emotion spelled "abc" looks up "<|ABC|>". Its id is inserted by hand because encode()
        // would split the name like ordinary text. The two texts are encoded apart, with no space
        // added between them.
        const int emotionId = specialTokenId(tokenizer, "<|" + platform::text::uppercased(emotion) + "|>");
        textPart = tokenizer.encode(transcript);
        textPart.push_back(emotionId);
        const std::vector<int> rest = tokenizer.encode(spoken);
        textPart.insert(textPart.end(), rest.begin(), rest.end());
    }
    const int base = specialTokenId(tokenizer, "<|speech_0|>");
    const int start = specialTokenId(tokenizer, "<|TEXT_PROMPT_START|>");
    const int end = specialTokenId(tokenizer, "<|TEXT_PROMPT_END|>");
    const int speech = specialTokenId(tokenizer, "<|SPEECH_GENERATION_START|>");
    std::vector<int> ids{start};
    ids.insert(ids.end(), textPart.begin(), textPart.end());
    ids.push_back(end);
    ids.push_back(speech);
    // With a base id of 1000, code 7 becomes id 1007.
    for (int code : reference.codes) ids.push_back(base + code);
    // Counts everything, markers and reference codes included: 500 text ids, 3 markers and 300
    // codes make 803 and are refused, while exactly 768 passes. Nothing is cut to fit.
    if (static_cast<int>(ids.size()) > NeuTtsConstants::prefillLength) {
        throw PromptError::promptTooLong(static_cast<int>(ids.size()), NeuTtsConstants::prefillLength);
    }
    return ids;
}

// Reverses the offset added in buildIds: with a base id of 1000, the ids 999, 1000 and 1005 give
// the codes 0 and 5. The base token is looked up first, so a tokenizer without it throws even for
// an empty list.
std::vector<int> extractCodes(const NeuTtsBpeTokenizer& tokenizer, const std::vector<int>& ids) {
    const int base = specialTokenId(tokenizer, "<|speech_0|>");
    std::vector<int> codes;
    for (int id : ids) {
        // The wider type keeps the subtraction from overflowing for extreme ids.
        const long long code = static_cast<long long>(id) - base;
        if (code >= 0 && code < NeuTtsConstants::codebookSize) codes.push_back(static_cast<int>(code));
    }
    return codes;
}

}  // namespace NeuTtsPrompt

NeuTtsSynthesisError::NeuTtsSynthesisError(Kind kind, const std::string& description)
    : LocalizedError(description), kind_(kind) {}

NeuTtsSynthesisError NeuTtsSynthesisError::missingOutput(const std::string& name) {
    return {Kind::missingOutput, "Model output '" + name + "' missing or has unexpected type"};
}

NeuTtsSynthesisError NeuTtsSynthesisError::noSpeechGenerated() {
    return {Kind::noSpeechGenerated, "The language model produced no speech tokens"};
}

NeuTtsTokenizerError::NeuTtsTokenizerError(const std::string& description) : LocalizedError(description) {}

// Adds the common prefix, so callers pass just the reason, such as "missing model.vocab".
NeuTtsTokenizerError NeuTtsTokenizerError::malformedTokenizerJson(const std::string& message) {
    return NeuTtsTokenizerError("Malformed tokenizer.json: " + message);
}

// Names must match a list entry exactly, including case. The speaker is checked first, so when
// both are unknown the error names the speaker.
void NeuTtsVoice::validate() const {
    if (std::find(NeuTtsConstants::speakers.begin(), NeuTtsConstants::speakers.end(), speaker) ==
        NeuTtsConstants::speakers.end()) {
        throw NeuTtsPrompt::PromptError::unknownSpeaker(speaker);
    }
    if (std::find(NeuTtsConstants::emotions.begin(), NeuTtsConstants::emotions.end(), emotion) ==
        NeuTtsConstants::emotions.end()) {
        throw NeuTtsPrompt::PromptError::unknownEmotion(emotion);
    }
}

}  // namespace DuzudAdeve
