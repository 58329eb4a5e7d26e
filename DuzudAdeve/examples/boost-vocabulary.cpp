// Boosts a recording's transcript with a custom vocabulary, as a library user would:
//
//   boost-vocabulary --vocabulary FILE [--evidence] [--canary "TRANSCRIPT"] RECORDING.wav
//
// makes the Parakeet v3 and CTC 110M models present through the hub (progress on standard error),
// transcribes the recording and prints the raw text, the boosted text and the terms detected and
// applied. --evidence also lists every candidate the rescorer weighed (origin, phrase, term, scores,
// outcome and the byte range of its words in the raw text); --canary runs the keyword booster on the
// given transcript instead of transcribing.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "DuzudAdeve/ASR/CTC/CtcKeywordSpotter.h"
#include "DuzudAdeve/ASR/CTC/CtcModels.h"
#include "DuzudAdeve/ASR/CTC/CtcTokenizer.h"
#include "DuzudAdeve/ASR/CustomVocabulary/CanaryKeywordBooster.h"
#include "DuzudAdeve/ASR/ContextBiasingConstants.h"
#include "DuzudAdeve/ASR/CustomVocabularyContext.h"
#include "DuzudAdeve/ASR/CustomVocabulary/VocabularyBoostingSession.h"
#include "DuzudAdeve/ASR/CustomVocabulary/VocabularyRescorer.h"
#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"
#include "DuzudAdeve/ASR/Parakeet/AsrModels.h"
#include "DuzudAdeve/Audio/AudioConverter.h"

using namespace DuzudAdeve;

namespace {

// Exit code 2 marks a wrong command line, as against 1 for a failure while running.
int usage() {
    std::cerr << "usage: boost-vocabulary --vocabulary FILE [--evidence] [--canary \"TRANSCRIPT\"] RECORDING.wav\n";
    return 2;
}

// The separator is added once out holds something: "a" and "b" give "a, b", and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

// A score that was not computed prints as "-", which keeps it apart from a real 0.00. snprintf
// cuts a number too long for the buffer instead of writing past it.
std::string score(const std::optional<float>& value) {
    if (!value) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", *value);
    return text;
}

// The carriage return redraws the same line on each report, so the caller has to print the line
// break once the download is over. A fraction of 0.5 shows as " 50%".
void progress(const char* what, const DownloadProgress& p) {
    std::fprintf(stderr, "\rdownloading %s: %3.0f%%", what, p.fractionCompleted * 100);
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> vocabularyFile;
    std::optional<std::string> canary;
    std::optional<std::string> recording;
    bool evidence = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option given last, with no value after it, fails this test and the ones below and
        // ends in usage().
        if (argument == "--vocabulary" && i + 1 < argc) {
            vocabularyFile = argv[++i];
        } else if (argument == "--canary" && i + 1 < argc) {
            // Advancing i consumes the value, so a transcript that itself begins with "--" is
            // accepted. A repeated option replaces the earlier value.
            canary = argv[++i];
        } else if (argument == "--evidence") {
            evidence = true;
        } else if (!argument.starts_with("--") && !recording) {
            // Only the first free argument is the recording; a second one leads to usage().
            recording = argument;
        } else {
            return usage();
        }
    }
    if (!recording || !vocabularyFile) return usage();

    try {
        // Vocabulary and recording are read before any download, so a wrong path fails at once and
        // not after the models have been fetched.
        const auto vocabulary = CustomVocabularyContext::loadVocabularyFile(*vocabularyFile);
        const auto audio = AudioConverter().resampleAudioFile(*recording);
        // Fetched ahead of the branch because both modes score against the CTC model; the Parakeet
        // model is fetched only when the recording has to be transcribed.
        const auto ctcFolder = CtcModels::download(std::nullopt, CtcModelVariant::ctc110m, false,
                                                   [](const DownloadProgress& p) { progress("CTC 110M", p); });
        std::fprintf(stderr, "\n");

        // The transcript replaces recognition only: the booster still takes the audio, which is
        // why a recording is required here too. This branch returns before the evidence listing,
        // so --evidence adds nothing to it.
        if (canary) {
            const auto booster = CanaryKeywordBooster::load(ContextBiasingConstants::defaultMinSpotterScore,
                                                            ContextBiasingConstants::minSimilarityFloor, true,
                                                            ContextBiasingConstants::defaultMinSpotterScore);
            const auto result = booster.boost(*canary, audio, vocabulary);
            // Prints the same four labels as the transcribing path, so the output of both can be
            // read alike.
            std::cout << "raw: " << *canary << "\n";
            std::cout << "boosted: " << result.text << "\n";
            std::cout << "detected: " << joined(result.detected) << "\n";
            std::cout << "applied: " << joined(result.applied) << "\n";
            return 0;
        }

        const auto parakeetFolder =
            AsrModels::download(std::nullopt, false, AsrModelVersion::v3, ParakeetEncoderPrecision::int8,
                                [](const DownloadProgress& p) { progress("Parakeet v3", p); });
        std::fprintf(stderr, "\n");
        AsrManager manager(ASRConfig::standard(), AsrModels::load(parakeetFolder, std::nullopt, AsrModelVersion::v3,
                                                                  ParakeetEncoderPrecision::int8));
        // Sized by the layer count of the loaded decoder, so it can only be made once the manager
        // exists.
        TdtDecoderState state = TdtDecoderState::make(manager.decoderLayerCount());
        const ASRResult raw = manager.transcribe(audio, state);
        // A result without timings becomes an empty list, since the session and the evidence
        // listing both take a plain vector.
        const auto timings = raw.tokenTimings.value_or(std::vector<TokenTiming>{});

        const CtcModels ctc = CtcModels::load(ctcFolder, CtcModelVariant::ctc110m);
        const VocabularyBoostingSession session(vocabulary, ctc, std::nullopt);
        // The result may be empty. The raw text is then printed again as the boosted one, and the
        // detected and applied lines stay blank.
        const auto boosted = session.rescore(raw.text, timings, audio);
        std::cout << "raw: " << raw.text << "\n";
        std::cout << "boosted: " << (boosted ? boosted->text : raw.text) << "\n";
        std::vector<std::string> applied;
        // A replacement that was weighed and turned down is also in the list, so both the decision
        // and the presence of the word are tested before the word is read.
        if (boosted)
            for (const auto& replacement : boosted->replacements)
                if (replacement.shouldReplace && replacement.replacementWord) applied.push_back(*replacement.replacementWord);
        std::cout << "detected: " << (boosted ? joined(boosted->detectedTerms) : "") << "\n";
        std::cout << "applied: " << joined(applied) << "\n";

        // This is a second evaluation for display; the texts above are already printed and do not
        // change with it.
        if (evidence) {
            // The rescorer the session runs, asked for its reasons with the same arguments.
            const CtcKeywordSpotter spotter(ctc, static_cast<int>(ctc.vocabulary.size()));
            // Uses the session's own vocabulary, not the one read from the file, so the terms
            // weighed here are those the session worked with.
            const auto spotted = spotter.spotKeywordsWithLogProbs(audio, session.vocabulary());
            const auto rescorer = VocabularyRescorer::create(spotter, session.vocabulary(),
                                                             VocabularyRescorer::Config::standard(), std::nullopt);
            // The settings depend on how many terms there are, so the count too must come from the
            // session's vocabulary.
            const auto size = ContextBiasingConstants::rescorerConfig(static_cast<int>(session.vocabulary().terms.size()));
            // The stricter of the two similarity floors applies: 0.5 from the vocabulary and 0.6
            // from the size settings give 0.6.
            const auto output = rescorer.ctcTokenEvaluateCandidates(
                raw.text, timings, spotted.logProbs, spotted.frameDuration, size.cbw, 0.5,
                std::max(session.vocabulary().minSimilarity, size.minSimilarity));
            for (const auto& candidate : output.candidates) {
                // Stays "-" for a candidate with no place in the raw text; bounds of 4 and 9 print
                // as "4..9". The offsets count UTF-8 bytes, not characters.
                std::string range = "-";
                if (candidate.baseTextUTF8Range)
                    range = std::to_string(candidate.baseTextUTF8Range->lowerBound) + ".." +
                            std::to_string(candidate.baseTextUTF8Range->upperBound);
                // Fields are separated by tabs, so phrases and terms that contain blanks still
                // stay in their columns.
                std::cout << "candidate " << candidate.candidateID << ": "
                          << VocabularyRescorer::rawValue(candidate.origin) << "\t'" << candidate.basePhrase << "' -> '"
                          << candidate.canonicalTerm << "'\tvocab " << score(candidate.rawVocabularyCTCScore)
                          << "\toriginal " << score(candidate.rawOriginalCTCScore) << "\tboost "
                          << score(candidate.effectiveBoost) << "\t"
                          << VocabularyRescorer::rawValue(candidate.legacyOutcome) << "\tbytes " << range << "\n";
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "boost-vocabulary: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
