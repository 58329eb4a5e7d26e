/*
 * Turns recognised tokens into timed words, copies a result with a rescored text, and converts
 * tokens, words and results to and from JSON. The JSON of a result relies on the converters of its
 * nested token timings and metrics.
 */
#include "DuzudAdeve/ASR/ASRResult.h"

#include "DuzudAdeve/ASR/ASRConstants.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Trimming.h"

namespace DuzudAdeve {

namespace {}  // namespace

// Works on a copy, so the original result stays as it was. Token timings and confidence are
// carried over unchanged and still describe the earlier text.
ASRResult ASRResult::withRescoring(std::string newText, std::optional<std::vector<std::string>> detected,
                                   std::optional<std::vector<std::string>> applied) const {
    ASRResult copy = *this;
    copy.text = std::move(newText);
    copy.ctcDetectedTerms = std::move(detected);
    copy.ctcAppliedTerms = std::move(applied);
    return copy;
}

// Joins tokens into words: a leading mark or space opens a word, and other tokens extend it. For
// example " hel" (0.0 to 0.2), "lo" (0.2 to 0.4) and " you" (0.5 to 0.7) give "hello" from 0.0 to
// 0.4 and "you" from 0.5 to 0.7.
std::vector<WordTiming> buildWordTimings(const std::vector<TokenTiming>& tokens) {
    const std::string_view mark = ASRConstants::sentencePieceWordBoundary;
    std::vector<WordTiming> words;
    std::string current;
    double start = 0, end = 0;
    // Leaves current as it is, so the caller must overwrite it before going on. It has to run
    // before start and end change, because it reads them by reference.
    const auto flush = [&] {
        if (current.empty()) return;
        std::string trimmed(platform::text::trimming(current, " \t"));
        if (!trimmed.empty()) words.push_back({std::move(trimmed), start, end});
    };
    for (const auto& timing : tokens) {
        const std::string& token = timing.token;
        if (token.empty() || token == "<blank>" || token == "<pad>") continue;
        const bool startsWithMark = token.starts_with(mark);
        if (startsWithMark || token.front() == ' ') {
            flush();
            current = token.substr(startsWithMark ? mark.size() : 1);
            start = timing.startTime;
            end = timing.endTime;
        } else if (!current.empty()) {
            current += token;
            end = timing.endTime;
        } else {
            // Reached by a first token without a mark, and after a token that was nothing but the
            // mark. In the second case the word starts at this token's time, not at the mark's.
            current = token;
            start = timing.startTime;
            end = timing.endTime;
        }
    }
    // No later token closes the last word, so it is written here.
    flush();
    return words;
}

void to_json(nlohmann::json& j, const TokenTiming& t) {
    j = nlohmann::json{{"token", t.token},
                       {"tokenId", t.tokenId},
                       {"startTime", t.startTime},
                       {"endTime", t.endTime},
                       {"confidence", t.confidence}};
}

void from_json(const nlohmann::json& j, TokenTiming& t) {
    j.at("token").get_to(t.token);
    j.at("tokenId").get_to(t.tokenId);
    j.at("startTime").get_to(t.startTime);
    j.at("endTime").get_to(t.endTime);
    j.at("confidence").get_to(t.confidence);
}

void to_json(nlohmann::json& j, const WordTiming& w) {
    j = nlohmann::json{{"word", w.word}, {"startTime", w.startTime}, {"endTime", w.endTime}};
}

void from_json(const nlohmann::json& j, WordTiming& w) {
    j.at("word").get_to(w.word);
    j.at("startTime").get_to(w.startTime);
    j.at("endTime").get_to(w.endTime);
}

void to_json(nlohmann::json& j, const ASRResult& r) {
    j = nlohmann::json{
        {"text", r.text}, {"confidence", r.confidence}, {"duration", r.duration}, {"processingTime", r.processingTime}};
    platform::setOptional(j, "tokenTimings", r.tokenTimings);
    platform::setOptional(j, "performanceMetrics", r.performanceMetrics);
    platform::setOptional(j, "ctcDetectedTerms", r.ctcDetectedTerms);
    platform::setOptional(j, "ctcAppliedTerms", r.ctcAppliedTerms);
}

void from_json(const nlohmann::json& j, ASRResult& r) {
    j.at("text").get_to(r.text);
    j.at("confidence").get_to(r.confidence);
    j.at("duration").get_to(r.duration);
    j.at("processingTime").get_to(r.processingTime);
    platform::getOptional(j, "tokenTimings", r.tokenTimings);
    platform::getOptional(j, "performanceMetrics", r.performanceMetrics);
    platform::getOptional(j, "ctcDetectedTerms", r.ctcDetectedTerms);
    platform::getOptional(j, "ctcAppliedTerms", r.ctcAppliedTerms);
}

}  // namespace DuzudAdeve
