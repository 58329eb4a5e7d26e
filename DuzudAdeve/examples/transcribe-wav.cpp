// Transcribes a recording with one of the package's offline recognisers, as a library user would:
//
//   transcribe-wav --engine canary[:int4|fp16|int8] RECORDING.wav
//   transcribe-wav --engine cohere[:v2|v1] [--language en] [--max-new-tokens N] [--repetition-penalty P]
//                  [--no-repeat-ngram N] [--long] [--ids] RECORDING.wav
//   transcribe-wav --engine unified[:fp16] [--timings] [--vocabulary TERMS --ctc ctc110m] RECORDING.wav
//   transcribe-wav --engine paraformer[:fp16|int8] [--timestamps] RECORDING.wav
//   transcribe-wav --engine sensevoice[:fp16|int8|fp32] [--language N] [--textnorm N] RECORDING.wav
//
// makes the models present in the models root through the hub (progress on standard error; a complete
// folder makes no request), then prints the text. Cohere also prints the encoder, decoder and total
// seconds, and with --ids the token ids; without --long it reads the first 35 s only. The unified
// Parakeet recogniser (int8 encoder unless :fp16) prints with --timings each token's times, and with
// --vocabulary rescores the text against the terms of TERMS over the CTC model named by --ctc.
// Paraformer prints with --timestamps one line per word instead: start and end in seconds, then the text.
// SenseVoice takes the encoder's language and text-normalisation ids (0 and 15 by default) and prints
// the text, then the language and the tags the model wrote.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "DuzudAdeve/ASR/Canary/CanaryConfig.h"
#include "DuzudAdeve/ASR/Canary/CanaryManager.h"
#include "DuzudAdeve/ASR/Cohere/CoherePipeline.h"
#include "DuzudAdeve/ASR/Paraformer/ParaformerManager.h"
#include "DuzudAdeve/ASR/ParakeetUnified/UnifiedAsrManager.h"
#include "DuzudAdeve/ASR/SenseVoice/SenseVoiceConfig.h"
#include "DuzudAdeve/ASR/SenseVoice/SenseVoiceManager.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelCache.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/Shared/TextValue.h"

using namespace DuzudAdeve;

namespace {

// Returns the exit code as well as printing, so main can write `return usage()` wherever the
// command line is rejected. Code 2 means a bad command line, 1 means an exception caught in main,
// and 0 means the run finished.
int usage() {
    std::cerr << "usage: transcribe-wav --engine canary[:int4|fp16|int8] RECORDING.wav\n"
                 "       transcribe-wav --engine cohere[:v2|v1] [--language en] [--max-new-tokens N]\n"
                 "                      [--repetition-penalty P] [--no-repeat-ngram N] [--long] [--ids] RECORDING.wav\n"
                 "       transcribe-wav --engine unified[:fp16] [--timings] [--vocabulary TERMS --ctc ctc110m] RECORDING.wav\n"
                 "       transcribe-wav --engine paraformer[:fp16|int8] [--timestamps] RECORDING.wav\n"
                 "       transcribe-wav --engine sensevoice[:fp16|int8|fp32] [--language N] [--textnorm N] RECORDING.wav\n";
    return 2;
}

// Builds the handler that the run functions pass to the loaders. Progress goes to standard error,
// so standard output carries only the results and can be piped.
DownloadProgressHandler progressOnStandardError(const std::string& what) {
    // `what` is captured by copy because callers pass temporary strings that are gone before a
    // download first calls the handler.
    return [what](const DownloadProgress& progress) {
        // The carriage return redraws the same terminal line on each call; a fraction of 0.5 shows
        // as " 50%".
        std::fprintf(stderr, "\rdownloading %s: %3.0f%%", what.c_str(), progress.fractionCompleted * 100);
        // The line feed depends on the fraction, not on the rounded figure: 0.996 already prints
        // 100% but leaves the line open until 1 is reported.
        if (progress.fractionCompleted >= 1) std::fprintf(stderr, "\n");
    };
}

// The defaults stand for options the user leaves out. main fills in the limits and flags while it
// walks the arguments, but the variant and language only once it knows the engine is cohere.
struct CohereOptions {
    CohereDecoderVariant variant = CohereDecoderVariant::v2;
    CohereAsrConfig::Language language = CohereAsrConfig::Language::english;
    int maxNewTokens = CohereAsrConfig::maxSeqLen;
    float repetitionPenalty = 1.0f;
    int noRepeatNgram = 0;
    bool longAudio = false;
    bool ids = false;
};

// Checks for the models, downloads them if needed, loads them, reads the recording and prints.
// Errors leave as exceptions for main to report.
int runCohere(const CohereOptions& options, const std::string& recording) {
    const auto root = MLModelConfigurationUtils::defaultModelsDirectory();
    const auto folder = root / folderName(Repo::cohereTranscribeCoreml);
    namespace Names = ModelNames::CohereTranscribe;
    // The decoder variant picks the file list, and the same list serves the completeness check and
    // the download, so the two can't disagree about what has to be present.
    const auto& required =
        options.variant == CohereDecoderVariant::v2 ? Names::requiredModels() : Names::requiredModelsLegacy();
    // The check takes the model's own folder, while the download takes the models root above it.
    if (!ModelCache::isCacheComplete(folder, required)) {
        ModelHub::download(ModelHub::hubRepository(Repo::cohereTranscribeCoreml), root, required,
                           DownloadConfig::standard(), progressOnStandardError("cohere"));
    }
    // The one downloaded folder serves for all three folder arguments. The variant must be the one
    // that chose the file list above, or the loader would look for a decoder that was not asked
    // for.
    const auto models =
        CoherePipeline::loadModels(folder, folder, folder, options.variant, platform::ComputeUnits::all);
    CoherePipeline pipeline{CohereMelSpectrogram(CohereMelConfig::forCohereModels())};
    const auto audio = AudioConverter().resampleAudioFile(recording);
    // Both calls take the same arguments and give the same result type, so the printing below
    // doesn't depend on --long.
    const auto result = options.longAudio
                            ? pipeline.transcribeLong(audio, models, options.language, options.maxNewTokens,
                                                      options.repetitionPenalty, options.noRepeatNgram)
                            : pipeline.transcribe(audio, models, options.language, options.maxNewTokens,
                                                  options.repetitionPenalty, options.noRepeatNgram);
    std::cout << result.text << "\n";
    if (options.ids) {
        std::cout << "ids:";
        for (const int id : result.tokenIds) std::cout << " " << id;
        std::cout << "\n";
    }
    // printf follows std::cout here; the lines keep their order because the C++ streams stay
    // synchronised with stdio unless that is switched off.
    std::printf("encoder: %.3f s\ndecoder: %.3f s\ntotal: %.3f s\n", result.encoderSeconds, result.decoderSeconds,
                result.totalSeconds);
    return 0;
}

// The manager is handed the path and reads the recording itself, unlike the Cohere, SenseVoice and
// unified runs, which pass it samples from AudioConverter.
int runCanary(CanaryPrecision precision, const std::string& recording) {
    auto manager = CanaryManager::load(precision, progressOnStandardError("canary " + std::string(rawValue(precision))));
    std::cout << manager.transcribe(std::filesystem::path(recording)) << "\n";
    return 0;
}

int runParaformer(ParaformerPrecision precision, bool timestamps, const std::string& recording) {
    auto manager =
        ParaformerManager::load(precision, progressOnStandardError("paraformer " + std::string(rawValue(precision))));
    // The plain text and the timed words come from separate manager calls, so the recording is
    // transcribed once in either mode.
    if (!timestamps) {
        std::cout << manager.transcribe(std::filesystem::path(recording)) << "\n";
        return 0;
    }
    for (const auto& segment : manager.transcribeWithTimestamps(std::filesystem::path(recording))) {
        // Fixed widths keep the columns aligned: a start of 1.5 prints as "1.50" padded on the
        // left to eight characters.
        std::printf("%8.2f %8.2f %s\n", segment.startTime, segment.endTime, segment.text.c_str());
    }
    return 0;
}

struct SenseVoiceOptions {
    SenseVoiceEncoderPrecision precision = SenseVoiceEncoderPrecision::fp16;
    std::int32_t language = SenseVoiceConfig::defaultLanguage;
    std::int32_t textNorm = SenseVoiceConfig::defaultTextNorm;
};

// Downloads and loads the models first, then hands them to the manager together with the two ids,
// which hold for every transcription it makes.
int runSenseVoice(const SenseVoiceOptions& options, const std::string& recording) {
    const auto progress = progressOnStandardError("sensevoice " + std::string(rawValue(options.precision)));
    SenseVoiceManager manager(SenseVoiceModels::downloadAndLoad(options.precision, progress), options.language,
                              options.textNorm);
    const auto result = manager.transcribeDetailed(AudioConverter().resampleAudioFile(recording));
    // A result without a language still prints the "language:" label with nothing after it, so the
    // output always has the same three parts.
    std::cout << result.text << "\nlanguage: " << result.language.value_or("") << "\ntags:";
    for (const auto& tag : result.tags) std::cout << " " << tag;
    std::cout << "\n";
    return 0;
}

// `ctc` stays optional so that runUnified can tell an omitted --ctc from a chosen model. It is
// read only when a vocabulary is given.
struct UnifiedOptions {
    UnifiedEncoderPrecision precision = UnifiedEncoderPrecision::int8;
    bool timings = false;
    std::optional<std::string> vocabulary;
    std::optional<CtcModelVariant> ctc;
};

// The order matters: load the recogniser, set up vocabulary boosting if asked, then transcribe, so
// that the terms are in place before the text is produced.
int runUnified(const UnifiedOptions& options, const std::string& recording) {
    UnifiedAsrManager manager(std::nullopt, UnifiedConfig::published(70, 13, 13), options.precision);
    manager.loadModels(std::nullopt, std::nullopt, progressOnStandardError("the unified Parakeet models"));
    if (options.vocabulary) {
        // --vocabulary without --ctc falls back to ctc110m; --ctc without --vocabulary has no
        // effect and downloads nothing.
        const auto variant = options.ctc.value_or(CtcModelVariant::ctc110m);
        // The variant used here must also go to the load below, since the folder holds that
        // variant's files.
        const auto folder = CtcModels::download(std::nullopt, variant, false);
        manager.configureVocabularyBoosting(CustomVocabularyContext::loadVocabularyFile(*options.vocabulary),
                                            CtcModels::load(folder, variant));
    }
    // The timed call is used even without --timings; the flag decides only whether the tokens are
    // printed.
    const auto result = manager.transcribeWithTimings(AudioConverter().resampleAudioFile(recording));
    std::cout << result.text << "\n";
    if (options.timings) {
        for (const auto& timing : result.tokenTimings) {
            std::printf("%8.2f %8.2f %s\n", timing.startTime, timing.endTime, timing.token.c_str());
        }
    }
    return 0;
}

}  // namespace

// Reads all arguments first, then splits the engine name and runs that engine, so options may come
// in any order. Options that belong to another engine are accepted and not used.
int main(int argc, char** argv) {
    std::optional<std::string> engine, recording;
    CohereOptions cohere;
    UnifiedOptions unified;
    SenseVoiceOptions senseVoice;
    // Kept as text because its meaning depends on the engine: a language code for cohere, a
    // numeric id for sensevoice. It is converted after the loop, when the engine is known.
    std::optional<std::string> language;
    bool timestamps = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Takes the next argument as the option's value and moves `i` past it. With "--engine
        // cohere" at 1 and 2, `i` becomes 2 and the loop goes on at 3. It gives nothing at the end
        // of the list, and a value that starts with dashes is still taken as a value.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (argument == "--engine") {
            // The assignment is tested for presence, not content, so an empty string counts as
            // given. A repeated option keeps its last value.
            if (!(engine = value())) return usage();
        } else if (argument == "--language") {
            if (!(language = value())) return usage();
        } else if (argument == "--textnorm") {
            const auto raw = value();
            const auto number = raw ? TextValue::parseInteger(*raw) : std::nullopt;
            // The missing-number test must come first, because the comparisons dereference the
            // optional. The range test keeps the cast below from changing the value.
            if (!number || *number < 0 || *number > INT32_MAX) return usage();
            senseVoice.textNorm = static_cast<std::int32_t>(*number);
        } else if (argument == "--max-new-tokens" || argument == "--no-repeat-ngram") {
            const auto raw = value();
            const auto number = raw ? TextValue::parseInteger(*raw) : std::nullopt;
            if (!number) return usage();
            (argument == "--max-new-tokens" ? cohere.maxNewTokens : cohere.noRepeatNgram) = static_cast<int>(*number);
        } else if (argument == "--repetition-penalty") {
            const auto raw = value();
            const auto number = raw ? TextValue::parseFloat(*raw) : std::nullopt;
            if (!number) return usage();
            cohere.repetitionPenalty = *number;
        } else if (argument == "--long") {
            cohere.longAudio = true;
        } else if (argument == "--ids") {
            cohere.ids = true;
        } else if (argument == "--timestamps") {
            timestamps = true;
        } else if (argument == "--timings") {
            unified.timings = true;
        } else if (argument == "--vocabulary") {
            if (!(unified.vocabulary = value())) return usage();
        } else if (argument == "--ctc") {
            const auto raw = value();
            // A missing value and an unknown model name both end in the usage text.
            if (!raw || !(unified.ctc = fromRawValue<CtcModelVariant>(*raw))) return usage();
        } else if (!argument.starts_with("--") && !recording) {
            // Only the first argument without leading dashes becomes the recording; a second one
            // falls through to the usage text, as does an unknown option.
            recording = argument;
        } else {
            return usage();
        }
    }
    if (!engine || !recording) return usage();
    // "cohere:v1" has its colon at 6 and splits into "cohere" and "v1". Without a colon, find
    // gives npos and the name is the whole string.
    const auto colon = engine->find(':');
    const std::string name = engine->substr(0, colon);
    // The npos test is needed because npos + 1 wraps to 0, which would make the variant the whole
    // engine name. "canary:" gives an empty variant, the same as no colon.
    const std::string variant = colon == std::string::npos ? "" : engine->substr(colon + 1);
    try {
        if (name == "canary") {
            // std::optional wraps the default so that both branches have one type; an unknown
            // variant comes back empty and is rejected next.
            const auto precision = variant.empty() ? std::optional(CanaryPrecision::int4)
                                                   : fromRawValue<CanaryPrecision>(variant);
            if (!precision) return usage();
            return runCanary(*precision, *recording);
        }
        if (name == "paraformer") {
            const auto precision = variant.empty() ? std::optional(ParaformerPrecision::fp16)
                                                   : fromRawValue<ParaformerPrecision>(variant);
            if (!precision) return usage();
            return runParaformer(*precision, timestamps, *recording);
        }
        if (name == "sensevoice") {
            if (!variant.empty()) {
                const auto precision = fromRawValue<SenseVoiceEncoderPrecision>(variant);
                if (!precision) return usage();
                senseVoice.precision = *precision;
            }
            if (language) {
                const auto number = TextValue::parseInteger(*language);
                if (!number || *number < 0 || *number > INT32_MAX) return usage();
                senseVoice.language = static_cast<std::int32_t>(*number);
            }
            return runSenseVoice(senseVoice, *recording);
        }
        if (name == "cohere") {
            if (language) {
                const auto code = CohereAsrConfig::language(*language);
                if (!code) return usage();
                cohere.language = *code;
            }
            // "v2" and an empty variant both leave the default from CohereOptions in place;
            // anything else but "v1" is refused.
            if (variant == "v1") cohere.variant = CohereDecoderVariant::v1;
            else if (!variant.empty() && variant != "v2") return usage();
            return runCohere(cohere, *recording);
        }
        if (name == "unified") {
            // Only "fp16" can be named; int8 is what an empty variant gives, and "unified:int8"
            // prints the usage text.
            if (variant == "fp16") unified.precision = UnifiedEncoderPrecision::fp16;
            else if (!variant.empty()) return usage();
            return runUnified(unified, *recording);
        }
    } catch (const std::exception& error) {
        std::cerr << "transcribe-wav: " << error.what() << "\n";
        return 1;
    }
    // Reached only when the engine name matches none of the branches above.
    return usage();
}
