/*
 * Rescores a finished transcript against a custom vocabulary, using CTC log probabilities computed
 * from the same audio. Construction prepares everything once: terms without CTC tokens are
 * encoded, and the spotter, the rescorer and the size-dependent settings are built around the
 * resulting vocabulary. Each rescore call then spots the terms, passes the log probabilities and
 * token timings to the rescorer, and reports the detected terms along with any new text. Problems
 * during construction reach the caller as exceptions, while rescore turns them into an empty
 * result.
 */
#include "DuzudAdeve/ASR/CustomVocabulary/VocabularyBoostingSession.h"

#include <algorithm>
#include <exception>
#include <set>

#include "DuzudAdeve/ASR/CTC/CtcTokenizer.h"
#include "DuzudAdeve/Shared/TextValue.h"
#include "DuzudAdeve/src/ASR/CustomVocabulary/VocabularyBoostingSessionInternals.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

// Carries the logger and the tokenized vocabulary from the public constructor to the private one,
// so that the members can be initialized directly from the finished vocabulary.
struct VocabularyBoostingSession::Built {
    AppLogger logger;
    CustomVocabularyContext vocabulary;
};

// Takes the encoder as a function, so the step does not depend on a particular tokenizer. Each
// dropped term is logged by name, since it can no longer be boosted.
CustomVocabularyContext VocabularyBoostingSessionInternals::tokenizeVocabulary(
    const CustomVocabularyContext& vocabulary, const std::function<std::vector<int>(const std::string&)>& encode,
    const AppLogger& logger) {
    auto tokenized = vocabulary.tokenizingMissingCtcTokens(encode);
    logger.info("Tokenized " + std::to_string(tokenized.tokenized) + " vocabulary term(s) with the CTC tokenizer");
    for (const auto& text : tokenized.dropped)
        logger.warning("Vocabulary term '" + text + "' produced no CTC tokens; dropped");
    return std::move(tokenized.context);
}

// The stricter of the two similarity limits wins: 0.5 from the vocabulary and 0.6 from the size
// settings give 0.6.
VocabularyBoostingSessionInternals::Arguments VocabularyBoostingSessionInternals::arguments(
    const VocabularyBoostingSession& session) {
    // Half a second either side of a span, whatever the default margin of the constants says.
    return {std::max(session.vocabulary_.minSimilarity, session.vocabSizeConfig_.minSimilarity),
            session.vocabSizeConfig_.cbw, 0.5};
}

std::vector<std::string> VocabularyBoostingSessionInternals::detectedTerms(std::vector<KeywordDetection> detections) {
    // The detections are taken by value so they can be sorted here. The stable sort leaves those
    // with the same start time in the order the spotter gave.
    std::stable_sort(detections.begin(), detections.end(),
                     [](const KeywordDetection& a, const KeywordDetection& b) { return a.startTime < b.startTime; });
    std::vector<std::string> terms;
    std::set<std::string> seen;
    // Terms differing only in case are listed once, in the spelling of the earliest detection.
    for (const auto& detection : detections)
        if (seen.insert(detection.term.textLowercased()).second) terms.push_back(detection.term.text());
    return terms;
}

VocabularyBoostingSession::VocabularyBoostingSession(const CustomVocabularyContext& vocabulary,
                                                     const CtcModels& ctcModels,
                                                     const std::optional<VocabularyRescorer::Config>& config,
                                                     AppLogger logger)
    : VocabularyBoostingSession(
          [&] {
              const auto directory = CtcModels::defaultCacheDirectory(ctcModels.variant);
              // An empty token list counts as missing, just like an absent one.
              const bool missing = std::any_of(vocabulary.terms.begin(), vocabulary.terms.end(), [](const auto& t) {
                  return !t.ctcTokenIds() || t.ctcTokenIds()->empty();
              });
              CustomVocabularyContext tokenized = vocabulary;
              // The tokenizer is loaded only when some term needs it, so a fully tokenized
              // vocabulary does not require its files.
              if (missing) {
                  const auto tokenizer = CtcTokenizer::load(directory);
                  tokenized = VocabularyBoostingSessionInternals::tokenizeVocabulary(
                      vocabulary, [&](const std::string& text) { return tokenizer->encode(text); }, logger);
              }
              // An empty vocabulary is allowed and only logged; the session is still built.
              if (tokenized.terms.empty())
                  logger.warning("Vocabulary boosting configured with no usable terms; rescoring will be a no-op");
              return Built{logger, std::move(tokenized)};
          }(),
          ctcModels, config) {}

// The initializers depend on each other: the rescorer needs the spotter and the vocabulary, and
// the size settings count the terms left after dropping. Members are initialized in the order the
// class declares them, so that order must not be changed carelessly.
VocabularyBoostingSession::VocabularyBoostingSession(Built built, const CtcModels& ctcModels,
                                                     const std::optional<VocabularyRescorer::Config>& config)
    : logger_(std::move(built.logger)),
      vocabulary_(std::move(built.vocabulary)),
      spotter_(ctcModels, static_cast<int>(ctcModels.vocabulary.size())),
      rescorer_(VocabularyRescorer::create(spotter_, vocabulary_, config.value_or(VocabularyRescorer::Config::standard()),
                                           CtcModels::defaultCacheDirectory(ctcModels.variant))),
      vocabSizeConfig_(ContextBiasingConstants::rescorerConfig(static_cast<int>(vocabulary_.terms.size()))) {}

// Built on the first call and kept for the life of the process, so a setting changed later has no
// effect. A setting without a usable value falls back to 1, 2.0 or true; the clamp fits a 64-bit
// pivot into an int instead of wrapping it.
const VocabularyRescorer::Config& VocabularyBoostingSession::itnDefaultConfig() {
    static const VocabularyRescorer::Config config{
        true,
        3,
        static_cast<int>(std::clamp<std::int64_t>(
            TextValue::integer(ContextBiasingConstants::taperPivotVariable).value_or(1), INT32_MIN, INT32_MAX)),
        TextValue::floatingPoint(ContextBiasingConstants::taperExponentVariable).value_or(2.0f),
        0.3f,
        0.5f,
        TextValue::switchValue(ContextBiasingConstants::spotterRescueVariable).value_or(true),
    };
    return config;
}

// An empty result means the caller should keep its own text. Being noexcept, the method has to
// catch everything itself, as an escaping exception would end the process.
std::optional<VocabularyRescorer::RescoreOutput> VocabularyBoostingSession::rescore(
    const std::string& text, const std::vector<TokenTiming>& tokenTimings,
    const std::vector<float>& audioSamples) const noexcept {
    try {
        // Without timings or samples there is nothing to align, so the spotter is not run at all.
        if (tokenTimings.empty() || audioSamples.empty()) return std::nullopt;
        SpotKeywordsResult spotted;
        try {
            spotted = spotter_.spotKeywordsWithLogProbs(audioSamples, vocabulary_, std::nullopt);
        } catch (const std::exception& error) {
            logger_.warning(std::string("Vocabulary rescoring failed: ") + error.what());
            return std::nullopt;
        }
        if (spotted.logProbs.empty()) {
            logger_.debug("Vocabulary rescoring skipped: no log probs from CTC");
            return std::nullopt;
        }
        const auto arguments = VocabularyBoostingSessionInternals::arguments(*this);
        auto output = rescorer_.ctcTokenRescore(text, tokenTimings, spotted.logProbs, spotted.frameDuration,
                                                arguments.cbw, arguments.marginSeconds, arguments.minSimilarity);
        // The detections can be moved out now because the rescorer has already used the log
        // probabilities, and the rest of `spotted` is no longer needed.
        auto detected = VocabularyBoostingSessionInternals::detectedTerms(std::move(spotted.detections));
        if (output.wasModified) {
            logger_.info("Vocabulary rescoring applied " + std::to_string(output.replacements.size()) +
                         " replacement(s)");
            for (const auto& replacement : output.replacements)
                if (replacement.shouldReplace)
                    logger_.debug("  '" + replacement.originalWord + "' → '" +
                                  replacement.replacementWord.value_or("") + "'");
            output.detectedTerms = std::move(detected);
            return output;
        }
        // Terms were heard but the text stands: the original text is returned with wasModified
        // false, so the caller still learns which terms were detected.
        if (!detected.empty()) return VocabularyRescorer::RescoreOutput{text, std::move(output.replacements), false,
                                                                        std::move(detected)};
        return std::nullopt;
    } catch (const std::exception& error) {
        // Whatever else fails (an allocation, say), the caller keeps its own text.
        try {
            // Building or writing the message may throw as well, for instance when memory has run
            // out, hence the inner try.
            logger_.warning(std::string("Vocabulary rescoring failed: ") + error.what());
        } catch (...) {
        }
        return std::nullopt;
    } catch (...) {
        // Catches exceptions not derived from std::exception, which carry no message to log.
        return std::nullopt;
    }
}

}  // namespace DuzudAdeve
