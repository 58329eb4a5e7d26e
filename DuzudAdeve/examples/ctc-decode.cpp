// Decodes a 16 kHz recording with a Parakeet CTC model, as a library user would:
//
//   ctc-decode [--variant ctc110m|ctc06b] [--vocabulary FILE] [--lm FILE.arpa] [--beam-width N]
//              [--lm-weight W] [--word-bonus B] RECORDING.wav
//
// makes the model present through the hub (progress on standard error), then prints the greedy text,
// the beam-search text (with the ARPA model when given) and every vocabulary term spotted, with its
// start and end time in seconds and its score.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "DuzudAdeve/ASR/CTC/CtcDecoding.h"
#include "DuzudAdeve/ASR/CTC/CtcKeywordSpotter.h"
#include "DuzudAdeve/ASR/CTC/CtcModels.h"
#include "DuzudAdeve/ASR/CTC/CtcTokenizer.h"
#include "DuzudAdeve/ASR/CustomVocabularyContext.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Shared/TextValue.h"

using namespace DuzudAdeve;

namespace {

int usage() {
    std::cerr << "usage: ctc-decode [--variant ctc110m|ctc06b] [--vocabulary FILE] [--lm FILE.arpa] [--beam-width N]\n"
                 "                  [--lm-weight W] [--word-bonus B] RECORDING.wav\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    CtcModelVariant variant = CtcModelVariant::ctc110m;
    std::optional<std::string> vocabularyFile;
    std::optional<std::string> lmFile;
    std::optional<std::string> recording;
    // These three hold unless an option replaces them. The weight is passed to the search even
    // when no language model is given.
    int beamWidth = 8;
    float lmWeight = 0.5f;
    float wordBonus = 1.0f;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Takes the argument after the option and moves i past it, so the loop does not see the
        // value as an argument of its own. Each call consumes one, so a branch must call it once
        // and keep the result. At the end of the line it returns nothing and leaves i alone.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (argument == "--variant") {
            const auto raw = value();
            // A missing value and an unknown variant name both end as an empty optional, so one
            // test covers them.
            const auto parsed = raw ? fromRawValue<CtcModelVariant>(*raw) : std::nullopt;
            if (!parsed) return usage();
            variant = *parsed;
        } else if (argument == "--vocabulary") {
            // The condition tests whether a value was there, not what it holds: an empty string
            // counts as given and fails later, when the file is loaded.
            if (!(vocabularyFile = value())) return usage();
        } else if (argument == "--lm") {
            if (!(lmFile = value())) return usage();
        } else if (argument == "--beam-width" || argument == "--lm-weight" || argument == "--word-bonus") {
            const auto raw = value();
            if (!raw) return usage();
            if (argument == "--beam-width") {
                const auto parsed = TextValue::parseInteger(*raw);
                // The range is checked before the cast to int: 3000000000 is refused here, where
                // the cast would otherwise turn it into another number.
                if (!parsed || *parsed < INT32_MIN || *parsed > INT32_MAX) return usage();
                beamWidth = static_cast<int>(*parsed);
            } else {
                // Only the two float options get this far, so whatever is not --lm-weight is
                // --word-bonus.
                const auto parsed = TextValue::parseFloat(*raw);
                if (!parsed) return usage();
                (argument == "--lm-weight" ? lmWeight : wordBonus) = *parsed;
            }
        } else if (!argument.starts_with("--") && !recording) {
            recording = argument;
        } else {
            return usage();
        }
    }
    if (!recording) return usage();

    try {
        const auto folder = CtcModels::download(std::nullopt, variant, false, [&](const DownloadProgress& progress) {
            // The string made from the display name lasts until the call ends, long enough for the
            // pointer from c_str.
            std::fprintf(stderr, "\rdownloading %s: %3.0f%%", std::string(displayName(variant)).c_str(),
                         progress.fractionCompleted * 100);
        });
        std::fprintf(stderr, "\nmodels in %s\n", folder.string().c_str());
        const CtcModels models = CtcModels::load(folder, variant);
        // The blank comes right after the last token id, so 1024 tokens give 1024. The spotter and
        // both decoders must get the same value, or blanks would be read as text.
        const int blankId = static_cast<int>(models.vocabulary.size());

        // Stays empty without --vocabulary. The spotter runs all the same, because its log
        // probabilities are what both decoders read.
        CustomVocabularyContext vocabulary;
        if (vocabularyFile) {
            // Loaded from the model's own folder, so the ids given to terms that lack them are ids
            // this model emits.
            const auto tokenizer = CtcTokenizer::load(folder);
            vocabulary = CustomVocabularyContext::loadVocabularyFile(*vocabularyFile)
                             .tokenizingMissingCtcTokens([&](const std::string& text) { return tokenizer->encode(text); })
                             .context;
        }
        // Empty unless --lm is given; the beam search then gets a null pointer and runs without a
        // language model. Otherwise the pointer refers to this local, which outlives the call.
        std::optional<ARPALanguageModel> lm;
        if (lmFile) lm = ARPALanguageModel::load(*lmFile);

        const auto audio = AudioConverter().resampleAudioFile(*recording);
        const CtcKeywordSpotter spotter(models, blankId);
        // A single pass over the audio yields both log probabilities and detections, so the greedy
        // text, the beam text and the terms all rest on the same model output.
        const auto result = spotter.spotKeywordsWithLogProbs(audio, vocabulary);
        std::cout << "greedy: " << ctcGreedyDecode(result.logProbs, models.vocabulary, blankId) << "\n";
        std::cout << "beam: "
                  << ctcBeamSearch(result.logProbs, models.vocabulary, lm ? &*lm : nullptr, beamWidth, lmWeight,
                                   wordBonus, blankId, 8)
                  << "\n";
        for (const auto& detection : result.detections) {
            // The buffer holds only the numbers; the term goes straight to the stream, so its
            // length has no limit here. A term from 1.234 to 1.876 s shows as 1.23-1.88 s.
            char line[256];
            std::snprintf(line, sizeof line, "\t%.2f-%.2f s\tscore %.3f", detection.startTime, detection.endTime,
                          detection.score);
            std::cout << "term: " << detection.term.text() << line << "\n";
        }
    } catch (const std::exception& error) {
        // Failures in downloading, loading or decoding that throw all arrive here and exit with 1;
        // a wrong command line has already left with 2.
        std::cerr << "ctc-decode: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
