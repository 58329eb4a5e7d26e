// Streams a recording into the package's streaming recognisers as a live source would, as a library
// user would:
//
//   stream-wav [--engine sliding-window] [--block-ms N] [--realtime] [--vad] [--chunk-seconds S]
//              [--second OTHER.wav] [--compare-offline] [--vocabulary FILE] RECORDING.wav
//   stream-wav --engine VARIANT [--block-ms N] [--realtime] [--no-process] [--commit [--debounce-ms N]]
//              [--word-timings] [--second OTHER.wav [--second-engine VARIANT]] RECORDING.wav
//
// feeds the recording in N-ms blocks (20 by default; paced in real time with --realtime) to the
// sliding-window recogniser over the Parakeet v3 models (fetched through the hub), and with --second a
// second recording as the system-audio source beside it, over the same models. Prints every window's
// update (confirmed or volatile, its confidence and its tokens with their times on the stream), with
// --vad the speech start and end times of the voice activity detector over the same audio, and at the
// end each source's final text; --compare-offline also prints the offline transcription of the file.
// --vocabulary boosts every window with the terms of FILE over the CTC 110M model (fetched through the
// hub), printing the terms each window heard and applied.
//
// VARIANT is a streaming engine of the package's catalogue by its raw value (parakeet-eou-160ms,
// nemotron-560ms, …; eou-160ms stands for parakeet-eou-160ms), made and loaded through the session. The
// cache-aware engines (end of utterance, English Nemotron; fetched through the hub) print the partial
// transcript each time it grows, each end of utterance with its time, then every token's time and the
// final text; the unified engines print every token's time, or with --word-timings every word's.
// --no-process appends the whole recording and only finishes. --commit puts the partial transcripts
// through a punctuation commit layer (a quiet period of N ms, 1000 by default, commits the ghost
// text) and prints the committed and the ghost text as they change, with the reason of each commit.
// --second streams OTHER.wav as the system audio at the same time through an engine of its own (VARIANT's
// kind unless --second-engine names another), each line behind "[microphone] " or "[system] ".
//
//   stream-wav --engine multilingual [--language CODE] [--chunk-ms N] [--forced-prefix] [--punctuation]
//              [--model-dir FOLDER] [--block-ms N] [--realtime] [--vocabulary FILE] [--streams [COUNT]]
//              RECORDING.wav [MORE.wav …]
//
// streams through the multilingual recogniser: the variant of CODE's language group and N-ms chunks (1120 by
// default) is fetched through the hub unless cached (or FOLDER is loaded as it is), the encoder is prompted
// with CODE, --forced-prefix also seeds the decoder with the language's tag, --vocabulary favours the terms
// of FILE while decoding (each flipped step on standard error with DUZUDADEVE_BIAS_LOG=1) and --punctuation
// tidies the final text. Prints the partial text as it grows, the final text, the detected language, every
// token's time, the three stage timers, the speculative windows and the blank spans found and rescued; the
// recogniser's log lines go to standard error behind "[log] ". --streams decodes every recording at once
// (COUNT of them, when given), each by its own recogniser over one preloaded model set, its lines behind
// "[<file name>] ".
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DuzudAdeve/ASR/NemotronMultilingual/NemotronMultilingualFamily.h"
#include "DuzudAdeve/ASR/NemotronStreaming/StreamingNemotronAsrManager.h"
#include "DuzudAdeve/ASR/ParakeetEOU/StreamingEouAsrManager.h"
#include "DuzudAdeve/ASR/ParakeetUnified/StreamingUnifiedAsrManager.h"
#include "DuzudAdeve/ASR/Streaming/PunctuationCommitLayer.h"
#include "DuzudAdeve/ASR/Streaming/StreamingModelVariant.h"
#include "DuzudAdeve/ASR/Streaming/SlidingWindowAsrSession.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Shared/TextValue.h"
#include "DuzudAdeve/VAD/VadManager.h"

using namespace DuzudAdeve;

namespace {

std::mutex printing;

void say(const std::string& line) {
    std::lock_guard guard(printing);
    std::cout << line << std::endl;
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

int usage() {
    std::cerr << "usage: stream-wav [--engine sliding-window] [--block-ms N] [--realtime] [--vad] [--chunk-seconds S]\n"
                 "                  [--second OTHER.wav] [--compare-offline] [--vocabulary FILE] RECORDING.wav\n"
                 "       stream-wav --engine VARIANT (parakeet-eou-160ms, nemotron-560ms, parakeet-unified-2080ms, …)\n"
                 "                  [--block-ms N] [--realtime] [--no-process] [--commit [--debounce-ms N]] [--word-timings]\n"
                 "                  [--second OTHER.wav [--second-engine VARIANT]] RECORDING.wav\n"
                 "       stream-wav --engine multilingual [--language CODE] [--chunk-ms N] [--forced-prefix] [--punctuation]\n"
                 "                  [--model-dir FOLDER] [--block-ms N] [--realtime] [--vocabulary FILE] [--streams [COUNT]]\n"
                 "                  RECORDING.wav [MORE.wav ...]\n";
    return 2;
}

// The catalogue's raw value for a command-line engine name ("eou-160ms" is "parakeet-eou-160ms"); none
// for a name that is not a streaming variant.
std::optional<std::string> variantName(const std::string& name) {
    const auto raw = name.starts_with("eou-") ? "parakeet-" + name : name;
    if (!fromRawValue<StreamingModelVariant>(raw)) return std::nullopt;
    return raw;
}

// Puts a growing transcript through a commit layer: each time only the text after what was committed,
// printing the committed and the ghost text whenever they change, with the reason of each commit.
class CommitPrinter {
public:
    CommitPrinter(double debounceSeconds, std::string prefix)
        : layer_(PunctuationCommitLayer::create(debounceSeconds, {".", "?", "!"}, true)), prefix_(std::move(prefix)) {
        layer_->setUpdateCallback([this](const CommitLayerUpdate& update) {
            std::lock_guard guard(lock_);
            if (update.lastCommitReason &&
                (update.lastCommitReason->kind == CommitReason::Kind::debounceTimeout ||
                 update.lastCommitReason->kind == CommitReason::Kind::endOfUtterance)) {
                consumed_ = seen_;  // the whole ghost is committed
            }
            if (update.committedText == shownCommitted_ && update.ghostText == shownGhost_) return;
            shownCommitted_ = update.committedText;
            shownGhost_ = update.ghostText;
            say(prefix_ + "[commit] " + reasonName(update.lastCommitReason) + " | " + update.committedText + " | " + update.ghostText);
        });
    }
    void partial(const std::string& transcript) {
        std::string rest;
        {
            std::lock_guard guard(lock_);
            seen_ = transcript.size();
            // The space that starts the next word after a committed mark is the layer's gap already.
            while (consumed_ < transcript.size() && transcript[consumed_] == ' ') ++consumed_;
            rest = transcript.substr(std::min(consumed_, transcript.size()));
        }
        const auto update = layer_->processPartialText(rest);
        if (update.lastCommitReason) {
            std::lock_guard guard(lock_);
            consumed_ += rest.size() - update.ghostText.size();
        }
    }
    void finish(const std::string& transcript) {
        partial(transcript);
        layer_->processEOU();
    }

private:
    static std::string reasonName(const std::optional<CommitReason>& reason) {
        if (!reason) return "ghost";
        switch (reason->kind) {
            case CommitReason::Kind::punctuation:
                return "punctuation " + reason->mark;
            case CommitReason::Kind::debounceTimeout:
                return "quiet period";
            case CommitReason::Kind::manualCommit:
                return "manual";
            case CommitReason::Kind::endOfUtterance:
                break;
        }
        return "end of utterance";
    }

    std::shared_ptr<PunctuationCommitLayer> layer_;
    const std::string prefix_;
    std::mutex lock_;
    std::size_t consumed_ = 0, seen_ = 0;
    std::string shownCommitted_, shownGhost_;
};

// Streams the recording through one cache-aware engine and prints what it recognises, each line behind
// `prefix` (the source's name when two run side by side).
void runCacheAware(StreamingAsrManager& engine, const std::vector<float>& samples, int blockMs, bool realtime,
                   bool process, std::optional<int> commitDebounceMs, bool wordTimings, const std::string& prefix = "") {
    const auto say = [prefix](const std::string& line) { ::say(prefix + line); };
    say("[engine] " + engine.displayName());
    auto* eou = dynamic_cast<StreamingEouAsrManager*>(&engine);
    std::unique_ptr<CommitPrinter> commits;
    if (commitDebounceMs) commits = std::make_unique<CommitPrinter>(*commitDebounceMs / 1000.0, prefix);
    engine.setPartialTranscriptCallback([&commits, say](const std::string& text) {
        say("[partial] " + text);
        if (commits) commits->partial(text);
    });
    if (eou) {
        eou->setEouCallback([eou, say](const std::string& text) {
            const auto times = eou->getEouTimestampsMs();
            say("[eou] end of utterance at " + (times.empty() ? std::string("?") : std::to_string(times.back())) +
                " ms: " + text);
        });
    }
    const auto block = static_cast<std::size_t>(16000) * static_cast<std::size_t>(blockMs) / 1000;
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t at = 0, n = 0; at < samples.size(); at += block, ++n) {
        const auto piece = std::span(samples).subspan(at, std::min(block, samples.size() - at));
        engine.appendAudio(platform::PcmBlock::mono(piece, 16000));
        if (process) engine.processBufferedAudio();
        if (realtime) std::this_thread::sleep_until(started + std::chrono::milliseconds(blockMs) * (n + 1));
    }
    if (eou) {
        if (process) {
            // finish() empties the token lists, so the recording's tail is decoded first: a window's worth
            // of silence behind it puts every recorded sample into a whole window.
            injectSilence(*eou, 1.28);
            eou->processBufferedAudio();
            const auto pieces = eou->getRawTokenStrings();
            const auto times = eou->getTokenTimestampsMs();
            std::string line = "[tokens]";
            for (std::size_t k = 0; k < pieces.size() && k < times.size(); ++k) {
                line += " " + pieces[k] + "@" + std::to_string(times[k]) + "ms";
            }
            say(line);
            for (const int end : eou->getEouTimestampsMs()) say("[eou] at " + std::to_string(end) + " ms");
        }
        const auto text = eou->finish();
        if (commits) commits->finish(text);
        say("[final] " + text);
        return;
    }
    if (auto* nemotron = dynamic_cast<StreamingNemotronAsrManager*>(&engine)) {
        const auto finished = nemotron->finishWithTokenTimings();
        std::string line = "[tokens]";
        for (const auto& timing : finished.timings) line += " " + timing.token + "@" + seconds(timing.startTime) + "s";
        say(line);
        if (commits) commits->finish(finished.text);
        say("[final] " + finished.text);
        return;
    }
    const auto text = engine.finish();
    if (auto* unified = dynamic_cast<StreamingUnifiedAsrManager*>(&engine)) {
        std::string line = "[tokens]";
        if (wordTimings) {
            for (const auto& word : unified->consumeWordTimings())
                line += " " + word.word + "@" + seconds(word.startTime) + "-" + seconds(word.endTime) + "s";
        } else {
            for (const auto& timing : unified->consumeTokenTimings())
                line += " " + timing.token + "@" + seconds(timing.startTime) + "s";
        }
        say(line);
    }
    if (commits) commits->finish(text);
    say("[final] " + text);
}

struct MultilingualChoices {
    std::optional<std::string> language;
    std::int64_t chunkMs = 1120;
    bool forcedPrefix = false;
    bool punctuation = false;
    std::optional<std::string> modelDir;
    std::vector<CustomVocabularyTerm> vocabulary;
};

const AppLogger::Sink multilingualLog = [](AppLogger::Level level, std::string_view line) {
    if (level < AppLogger::Level::info) return;
    std::lock_guard guard(printing);
    std::cerr << "[log] " << line << std::endl;
};

// Streams one recording through a loaded multilingual recogniser and prints what it recognises, each line
// behind `prefix`.
void streamMultilingual(StreamingNemotronMultilingualAsrManager& recogniser, const MultilingualChoices& choices,
                        const std::vector<float>& samples, int blockMs, bool realtime, const std::string& prefix = "") {
    const auto say = [prefix](const std::string& line) { ::say(prefix + line); };
    recogniser.setLanguage(choices.language);
    if (choices.forcedPrefix) recogniser.setForcedPrefix(true);
    recogniser.setAppendTerminalPunctuation(choices.punctuation);
    say("[engine] Nemotron multilingual (" + std::to_string(recogniser.status().config.chunkMs) + "ms)");
    recogniser.setPartialCallback([say](const std::string& text) { say("[partial] " + text); });
    const auto block = static_cast<std::size_t>(16000) * static_cast<std::size_t>(blockMs) / 1000;
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t at = 0, n = 0; at < samples.size(); at += block, ++n) {
        recogniser.process(std::span(samples).subspan(at, std::min(block, samples.size() - at)));
        if (realtime) std::this_thread::sleep_until(started + std::chrono::milliseconds(blockMs) * (n + 1));
    }
    const auto finished = recogniser.finishWithTokenTimings();
    recogniser.setPartialCallback({});
    const auto status = recogniser.status();
    say("[final] " + finished.text);
    say("[language] " + status.lastFinishDetectedLanguage.value_or("(none)"));
    std::string line = "[tokens]";
    for (const auto& timing : finished.timings) line += " " + timing.token + "@" + seconds(timing.startTime) + "s";
    say(line);
    const auto ms = [](std::uint64_t nanos) { return seconds(static_cast<double>(nanos) / 1e6); };
    say("[timers] mel " + ms(status.prepNanos) + " ms, encoder " + ms(status.encNanos) + " ms, decoder " +
        ms(status.decNanos) + " ms");
    say("[counters] speculative windows " + std::to_string(status.specWindowsTotal) + ", all blank " +
        std::to_string(status.specWindowsAllBlank) + ", hit " + std::to_string(status.specWindowsHitNonBlank) +
        "; blank spans detected " + std::to_string(status.detectedBlankSpanCount) + ", rescued " +
        std::to_string(status.blankRescueCount));
}

// One recording through a recogniser of its own (the variant fetched, or the folder loaded); with several
// recordings, each through its own recogniser on its own thread over one preloaded set.
void runMultilingual(const MultilingualChoices& choices, const std::vector<std::string>& recordings, int blockMs,
                     bool realtime) {
    const AudioConverter converter;
    if (recordings.size() == 1) {
        const std::filesystem::path folder =
            choices.modelDir ? std::filesystem::path(*choices.modelDir)
                             : NemotronMultilingualVariants::downloadVariant(choices.language.value_or(""), choices.chunkMs,
                                                                             std::nullopt, {}, multilingualLog);
        NemotronMultilingualStreamOptions options;
        options.logSink = multilingualLog;
        options.customVocabulary = choices.vocabulary;
        auto recogniser = makeNemotronMultilingualFamily({options});
        recogniser->loadModels(folder);
        streamMultilingual(*recogniser, choices, converter.resampleAudioFile(recordings.front()), blockMs, realtime);
        return;
    }
    const auto shared = choices.modelDir
                            ? NemotronMultilingualVariants::preloadShared(*choices.modelDir, std::nullopt, multilingualLog)
                            : NemotronMultilingualVariants::downloadAndPreloadShared(
                                  choices.language.value_or(""), choices.chunkMs, std::nullopt, std::nullopt, {},
                                  multilingualLog);
    std::vector<std::thread> streams;
    std::vector<std::exception_ptr> failures(recordings.size());
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        streams.emplace_back([&, i] {
            try {
                NemotronMultilingualStreamOptions options;
                options.logSink = multilingualLog;
                options.customVocabulary = choices.vocabulary;
                StreamingNemotronMultilingualAsrManager recogniser(options);
                recogniser.loadFromShared(shared);
                const auto name = std::filesystem::path(recordings[i]).filename().string();
                streamMultilingual(recogniser, choices, converter.resampleAudioFile(recordings[i]), blockMs, realtime,
                                   "[" + name + "] ");
            } catch (...) {
                failures[i] = std::current_exception();
            }
        });
    }
    for (auto& stream : streams) stream.join();
    for (const auto& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

// Prints the updates of one stream until it ends.
std::thread printUpdates(const std::string& name, std::shared_ptr<SlidingWindowAsrManager::Updates> updates) {
    return std::thread([name, updates] {
        while (const auto update = updates->next()) {
            std::string line = "[" + name + "] " + (update->isConfirmed ? "confirmed" : "volatile") + " " +
                               seconds(update->confidence) + ": " + update->text;
            if (!update->tokenTimings.empty()) {
                line += " |";
                for (const auto& timing : update->tokenTimings) line += " " + timing.token + "@" + seconds(timing.startTime);
            }
            const auto terms = [](const std::optional<std::vector<std::string>>& list) {
                std::string out;
                for (const auto& term : list.value_or(std::vector<std::string>{})) out += (out.empty() ? "" : ",") + term;
                return out;
            };
            if (update->ctcDetectedTerms) line += " | heard: " + terms(update->ctcDetectedTerms);
            if (update->ctcAppliedTerms) line += " | applied: " + terms(update->ctcAppliedTerms);
            say(line);
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    int blockMs = 20;
    bool realtime = false, vad = false, compareOffline = false, noProcess = false, commit = false, wordTimings = false;
    int debounceMs = 1000;
    std::string engineName = "sliding-window";
    std::optional<double> chunkSeconds;
    std::optional<std::string> recording, second, secondEngine, vocabularyFile;
    MultilingualChoices multilingual;
    bool multilingualOnly = false;  // an option only the multilingual engine takes
    bool streams = false;
    std::optional<std::int64_t> streamCount;
    std::vector<std::string> recordings;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (argument == "--engine") {
            const auto engine = value();
            if (!engine || (*engine != "sliding-window" && *engine != "multilingual" && !variantName(*engine))) {
                std::string names = "sliding-window, multilingual";
                for (const auto variant : allCases<StreamingModelVariant>()) names += ", " + std::string(rawValue(variant));
                std::cerr << "stream-wav: the engines are: " << names << "\n";
                return 2;
            }
            engineName = *engine;
        } else if (argument == "--block-ms") {
            const auto raw = value();
            const auto parsed = raw ? TextValue::parseInteger(*raw) : std::nullopt;
            if (!parsed || *parsed <= 0 || *parsed > 10000) return usage();
            blockMs = static_cast<int>(*parsed);
        } else if (argument == "--chunk-seconds") {
            const auto raw = value();
            const auto parsed = raw ? TextValue::parseDouble(*raw) : std::nullopt;
            if (!parsed) return usage();
            chunkSeconds = *parsed;
        } else if (argument == "--language") {
            if (!(multilingual.language = value())) return usage();
            multilingualOnly = true;
        } else if (argument == "--chunk-ms") {
            const auto raw = value();
            const auto parsed = raw ? TextValue::parseInteger(*raw) : std::nullopt;
            if (!parsed || *parsed <= 0 || *parsed > 600000) return usage();
            multilingual.chunkMs = *parsed;
            multilingualOnly = true;
        } else if (argument == "--forced-prefix") {
            multilingual.forcedPrefix = multilingualOnly = true;
        } else if (argument == "--punctuation") {
            multilingual.punctuation = multilingualOnly = true;
        } else if (argument == "--streams") {
            streams = multilingualOnly = true;
            // An optional count, which must then be the number of recordings.
            if (i + 1 < argc) {
                if (const auto count = TextValue::parseInteger(argv[i + 1])) {
                    if (*count < 1) return usage();
                    streamCount = *count;
                    ++i;
                }
            }
        } else if (argument == "--model-dir") {
            if (!(multilingual.modelDir = value())) return usage();
            multilingualOnly = true;
        } else if (argument == "--commit") {
            commit = true;
        } else if (argument == "--word-timings") {
            wordTimings = true;
        } else if (argument == "--debounce-ms") {
            const auto raw = value();
            const auto parsed = raw ? TextValue::parseInteger(*raw) : std::nullopt;
            if (!parsed || *parsed < 0 || *parsed > 600000) return usage();
            debounceMs = static_cast<int>(*parsed);
        } else if (argument == "--no-process") {
            noProcess = true;
        } else if (argument == "--realtime") {
            realtime = true;
        } else if (argument == "--vad") {
            vad = true;
        } else if (argument == "--compare-offline") {
            compareOffline = true;
        } else if (argument == "--second") {
            if (!(second = value())) return usage();
        } else if (argument == "--second-engine") {
            if (!(secondEngine = value()) || !variantName(*secondEngine)) return usage();
        } else if (argument == "--vocabulary") {
            if (!(vocabularyFile = value())) return usage();
        } else if (!argument.empty() && argument[0] == '-') {
            return usage();
        } else {
            recording = argument;
            recordings.push_back(argument);
        }
    }
    if (!recording) return usage();

    if (engineName == "multilingual") {
        if (vad || compareOffline || chunkSeconds || second || secondEngine || noProcess || commit || wordTimings ||
            (recordings.size() > 1 && !streams) ||
            (streamCount && *streamCount != static_cast<std::int64_t>(recordings.size()))) {
            return usage();
        }
        try {
            if (vocabularyFile) multilingual.vocabulary = CustomVocabularyContext::loadVocabularyFile(*vocabularyFile).terms;
            runMultilingual(multilingual, recordings, blockMs, realtime);
        } catch (const std::exception& error) {
            std::cerr << "stream-wav: " << error.what() << "\n";
            return 1;
        }
        return 0;
    }
    if (multilingualOnly) return usage();

    if (const auto variant = variantName(engineName)) {
        if (vad || vocabularyFile || compareOffline || chunkSeconds || (secondEngine && !second)) return usage();
        try {
            // The session makes each source's engine from the catalogue and loads it (fetching its models when
            // missing); with --second the system audio gets an engine of its own beside the microphone's.
            SlidingWindowAsrSession session;
            const AudioConverter converter;
            const auto samples = converter.resampleAudioFile(*recording);
            const auto engine = session.createEngine(*variant, AudioSource::microphone);
            const auto debounce = commit ? std::optional<int>(debounceMs) : std::nullopt;
            if (!second) {
                runCacheAware(*engine, samples, blockMs, realtime, !noProcess, debounce, wordTimings);
                return 0;
            }
            const auto otherSamples = converter.resampleAudioFile(*second);
            const auto other = session.createEngine(*variantName(secondEngine.value_or(engineName)), AudioSource::system);
            std::exception_ptr failed;
            std::thread system([&] {
                try {
                    runCacheAware(*other, otherSamples, blockMs, realtime, !noProcess, debounce, wordTimings, "[system] ");
                } catch (...) {
                    failed = std::current_exception();
                }
            });
            try {
                runCacheAware(*engine, samples, blockMs, realtime, !noProcess, debounce, wordTimings, "[microphone] ");
            } catch (...) {
                system.join();
                throw;
            }
            system.join();
            if (failed) std::rethrow_exception(failed);
        } catch (const std::exception& error) {
            std::cerr << "stream-wav: " << error.what() << "\n";
            return 1;
        }
        return 0;
    }
    if (noProcess || commit || wordTimings || secondEngine) return usage();

    try {
        const AudioConverter converter;
        std::vector<std::vector<float>> sources{converter.resampleAudioFile(*recording)};
        if (second) sources.push_back(converter.resampleAudioFile(*second));
        SlidingWindowAsrConfig config;
        if (chunkSeconds) config = SlidingWindowAsrConfig::custom(*chunkSeconds, config.confirmationThreshold);

        SlidingWindowAsrSession session;
        const std::vector<std::string> names{"microphone", "system"};
        std::vector<std::shared_ptr<SlidingWindowAsrManager>> streams;
        std::vector<std::thread> printers;
        for (std::size_t s = 0; s < sources.size(); ++s) {
            // The updates are read before the stream starts, so that the first window's is not missed.
            auto stream = session.createStream(s == 0 ? AudioSource::microphone : AudioSource::system, config);
            if (vocabularyFile) {
                const auto folder = CtcModels::download(std::nullopt, CtcModelVariant::ctc110m, false);
                stream->configureVocabularyBoosting(CustomVocabularyContext::loadVocabularyFile(*vocabularyFile),
                                                    CtcModels::load(folder, CtcModelVariant::ctc110m));
            }
            printers.push_back(printUpdates(names[s], stream->transcriptionUpdates()));
            streams.push_back(stream);
        }
        std::unique_ptr<VadManager> detector;
        VadStreamState vadState;
        std::vector<float> vadPending;
        if (vad) detector = std::make_unique<VadManager>();
        const auto vadStep = [&](std::span<const float> piece) {
            const auto step = detector->processStreamingChunk(piece, vadState, {}, true, 2);
            vadState = step.state;
            if (step.event)
                say(std::string("[vad] speech ") + (step.event->isStart() ? "start" : "end") + " at " +
                    seconds(*step.event->time) + " s");
        };

        const auto block = static_cast<std::size_t>(16000) * static_cast<std::size_t>(blockMs) / 1000;
        const auto started = std::chrono::steady_clock::now();
        std::size_t longest = 0;
        for (const auto& samples : sources) longest = std::max(longest, samples.size());
        for (std::size_t at = 0, n = 0; at < longest; at += block, ++n) {
            for (std::size_t s = 0; s < sources.size(); ++s) {
                if (at >= sources[s].size()) continue;
                const auto piece = std::span(sources[s]).subspan(at, std::min(block, sources[s].size() - at));
                streams[s]->streamAudio(platform::PcmBlock::mono(piece, 16000));
                if (s == 0 && detector) {
                    vadPending.insert(vadPending.end(), piece.begin(), piece.end());
                    if (vadPending.size() >= VadManager::chunkSize) {
                        vadStep(std::span(vadPending).first(VadManager::chunkSize));
                        vadPending.erase(vadPending.begin(), vadPending.begin() + VadManager::chunkSize);
                    }
                }
            }
            if (realtime) std::this_thread::sleep_until(started + std::chrono::milliseconds(blockMs) * (n + 1));
        }
        if (detector) {
            if (!vadPending.empty()) vadStep(vadPending);
            if (const auto end = detector->finishStreaming(vadState, {}, true, 2))
                say("[vad] speech end at " + seconds(*end->time) + " s");
        }
        std::vector<std::string> finals;
        for (std::size_t s = 0; s < streams.size(); ++s) finals.push_back(streams[s]->finish());
        session.cleanup();  // ends the update streams
        for (auto& printer : printers) printer.join();
        for (std::size_t s = 0; s < streams.size(); ++s) say("[" + names[s] + "] final: " + finals[s]);
        if (compareOffline) {
            AsrManager offline(ASRConfig::standard(), SlidingWindowAsrSession::loadDefaultModels());
            TdtDecoderState state(offline.decoderLayerCount());
            say("[offline] " + offline.transcribe(sources[0], state).text);
        }
    } catch (const std::exception& error) {
        std::cerr << "stream-wav: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
