// Tells who spoke when in a recording, as a library user would:
//
//   diarize-wav --diarizer sortformer-offline|sortformer[:VARIANT[:palettized]]|lseend[:VARIANT:STEP]|chunked|
//                          nemotron3[:PRESET]
//               [--stream-ms N] [--realtime] [--complete] [--enroll NAME=FILE.wav]...
//               [--known NAME=FILE.wav]... [--block-seconds S] [--threshold P] [--min-duration S] [--profile]
//               [--reference FILE.rttm [--collar SECONDS]] RECORDING.wav
//
// makes the diarizer's model present through the hub (progress on standard error), diarizes the
// recording and prints one line per segment: speaker, start and end in seconds, mean activity. A
// streaming diarizer (Sortformer, or LS-EEND with its variant and step, dihard3:100ms unless given) is
// fed the file in N-ms blocks (20 unless given; paced as it would play with --realtime), printing each update's newly final segments ("+") and the current tentative ones ("~");
// --complete diarizes the file in one call instead; --enroll names voices before the recording. The
// chunked diarizer takes known voices (--known: the voice of the file seeded under NAME) and with
// --block-seconds is handed the recording in blocks of S seconds, each with its time; its activity
// column is the segment's quality score. The Nemotron 3 diarizer (preset `fast` unless named, "-int8"
// names included) diarizes the whole file, or with --stream-ms feeds it in N-ms blocks; its turns are
// the runs of a slot's 10-ms rows above --threshold (0.5) lasting --min-duration (0.05 s), and
// --profile prints where a whole run spent its time. With a
// reference it prints the diarization error rate, its three parts and which speaker is which
// (collar 0.25 s unless given).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Diarizer/ChunkedDiarizer/DiarizerManager.h"
#include "DuzudAdeve/Diarizer/LSEEND/LSEENDDiarizer.h"
#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Diarizer.h"
#include "DuzudAdeve/Diarizer/Scoring/DiarizationDER.h"
#include "DuzudAdeve/Diarizer/Sortformer/OfflineSortformerDiarizer.h"
#include "DuzudAdeve/Diarizer/Sortformer/SortformerDiarizer.h"
#include "DuzudAdeve/Shared/TextValue.h"

using namespace DuzudAdeve;

namespace {

// Returns 2 so that main can write `return usage()` from its argument checks. That keeps a bad
// command line (2) apart from a run that failed (1).
int usage() {
    std::cerr << "usage: diarize-wav --diarizer sortformer-offline|sortformer[:VARIANT[:palettized]]|\n"
                 "                              lseend[:VARIANT:STEP]|chunked|nemotron3[:PRESET]\n"
                 "                   [--stream-ms N] [--realtime] [--complete] [--enroll NAME=FILE.wav]...\n"
                 "                   [--known NAME=FILE.wav]... [--block-seconds S] [--threshold P]\n"
                 "                   [--min-duration S] [--profile]\n"
                 "                   [--reference FILE.rttm [--collar SECONDS]] RECORDING.wav\n";
    return 2;
}

// How the streaming diarizers are run.
struct StreamOptions {
    // Read by runStreaming and by the streamed path of nemotron3. The offline and chunked runs
    // never look at it.
    int blockMilliseconds = 20;
    bool realtime = false;
    // Read only in runStreaming, where it replaces the block loop and its "+" and "~" lines with a
    // single call.
    bool complete = false;
    std::vector<std::pair<std::string, std::string>> enrolments;  // name, file
    std::vector<std::pair<std::string, std::string>> known;       // name, file (chunked)
    // Empty means the whole recording goes in as one block.
    std::optional<double> blockSeconds;                            // chunked
    // blockMilliseconds holds 20 even when nobody asked for streaming, so its value cannot tell
    // whether the option was given. This flag can.
    bool streamGiven = false;                                      // --stream-ms (Nemotron 3 streams only then)
    float threshold = 0.5f;                                        // Nemotron 3
    float minDuration = 0.05f;                                     // Nemotron 3
    // Takes effect only in the whole-file run. With --stream-ms nothing is printed for it.
    bool profile = false;                                          // Nemotron 3
};

// The common result of every run function, which main sorts, prints and scores without knowing the
// diarizer. Turns are built by position from braces, so the field order matters: swapping two of
// the floats would still compile and silently mix up times and activity.
struct Turn {
    std::string speaker;
    float start = 0;
    float end = 0;
    float activity = 0;
};

// "S1" ... by slot; appended, not "S" + …: GCC 12 misreads that concatenation at -O3.
std::string slotLabel(int slot) {
    std::string label = "S";
    label += std::to_string(slot + 1);
    return label;
}

// The carriage return without a newline redraws one line, so a fraction of 0.42 shows as " 42%"
// over the previous figure. Each caller prints the closing newline itself once loading is over.
// Standard error keeps this out of the results on standard output.
void showProgress(const DownloadProgress& progress) {
    std::fprintf(stderr, "\rdownloading the model: %3.0f%%", progress.fractionCompleted * 100);
}

// The options parameter is unnamed because nothing here uses it. It is there so that the function
// fits the Run type of the table below.
std::vector<Turn> sortformerOffline(const std::string& recording, const StreamOptions&) {
    OfflineSortformerDiarizer diarizer;
    diarizer.initializeFromHuggingFace(platform::ComputeUnits::all, showProgress);
    std::fprintf(stderr, "\n");
    const auto timeline = diarizer.processComplete(std::filesystem::path(recording));
    std::vector<Turn> turns;
    // Segments are gathered speaker by speaker, so the turns leave here grouped by slot and not in
    // order of time. The sort in main puts them in order.
    for (const auto& [slot, speaker] : timeline->speakers())
        for (const auto& segment : speaker->finalizedSegments())
            turns.push_back({slotLabel(slot), segment.startTime(), segment.endTime(), segment.activity});
    return turns;
}

// Falls back to the slot's label both when there is no speaker object and when the speaker has no
// name, so slot 0 prints as "S1" until it is named.
std::string label(int slot, const std::shared_ptr<DiarizerSpeaker>& speaker) {
    const auto name = speaker ? speaker->name() : std::nullopt;
    return name.value_or(slotLabel(slot));
}

// The speakers are held in a local so that the lookup and the end test refer to the same
// container. A slot the timeline does not list is passed on as a null speaker, which `label`
// accepts.
std::string labelOf(const DiarizerTimeline& timeline, int slot) {
    const auto speakers = timeline.speakers();
    const auto found = speakers.find(slot);
    return label(slot, found == speakers.end() ? nullptr : found->second);
}

void printSegments(const char* mark, const DiarizerTimeline& timeline, const std::vector<DiarizerSegment>& segments) {
    for (const auto& segment : segments)
        std::printf("%s\t%s\t%.2f\t%.2f\n", mark, labelOf(timeline, segment.speakerIndex).c_str(), segment.startTime(),
                    segment.endTime());
    // Output sent to a pipe or a file is normally buffered in full. Flushing after each batch lets
    // a reader see the updates while the recording is still being processed, which matters most
    // with --realtime.
    std::fflush(stdout);
}

// Returns nothing for a specification that is not a known Sortformer one, and main then looks at
// what the other parsers made of it. The first part must equal "sortformer" exactly, so
// "sortformer-offline" is turned down here and found in the table of runs instead.
std::optional<SortformerConfig> sortformerConfig(const std::string& spec) {
    // "sortformer", "sortformer:VARIANT" or "sortformer:VARIANT:palettized".
    std::vector<std::string> parts;
    std::stringstream stream(spec);
    // A colon at the very end adds no part, so "sortformer:" counts as one part and gets the
    // default. In "sortformer::palettized" the middle part is empty, matches no preset and is
    // refused.
    for (std::string part; std::getline(stream, part, ':');) parts.push_back(part);
    if (parts.empty() || parts[0] != "sortformer" || parts.size() > 3) return std::nullopt;
    // Maps each name to the function that supplies the preset, so only the chosen preset's
    // function is called.
    const std::map<std::string, const SortformerConfig& (*)()> presets{
        {"fastV2", SortformerConfig::fastV2},
        {"fastV2_1", SortformerConfig::fastV2_1},
        {"balancedV2", SortformerConfig::balancedV2},
        {"balancedV2_1", SortformerConfig::balancedV2_1},
        {"highContextV2", SortformerConfig::highContextV2},
        {"highContextV2_1", SortformerConfig::highContextV2_1},
        {"efficientV2_1", SortformerConfig::efficientV2_1}};
    const auto preset = presets.find(parts.size() > 1 ? parts[1] : "fastV2_1");
    if (preset == presets.end()) return std::nullopt;
    // Only a reference to the preset is held. The return below copies it, so the caller owns its
    // configuration.
    const SortformerConfig& chosen = preset->second();
    if (parts.size() < 3) return chosen;
    if (parts[2] != "palettized") return std::nullopt;
    // The palettized form is built anew from arguments instead of changing the preset. Only the
    // fields copied here carry over and the rest keep the defaults of Arguments, so a further
    // setting that differs between presets has to be copied here too.
    SortformerConfig::Arguments arguments;
    arguments.modelVariant = chosen.modelVariant();
    arguments.precision = SortformerConfig::ModelPrecision::palettized;
    arguments.chunkLen = chosen.chunkLen;
    arguments.chunkRightContext = chosen.chunkRightContext;
    arguments.fifoLen = chosen.fifoLen;
    arguments.spkcacheUpdatePeriod = chosen.spkcacheUpdatePeriod;
    return SortformerConfig(arguments);
}

// A streaming diarizer (any of the interface's) on the recording: the voices to enrol first, then the
// file in blocks with what each update made final ("+") and what is tentative ("~"), or in one call.
std::vector<Turn> runStreaming(Diarizer& diarizer, const std::string& recording, const StreamOptions& options) {
    // One rate serves both the conversion and the block length, so a block lasts the requested
    // time whatever rate the diarizer wants. 16000 is used when it names none.
    const auto rate = diarizer.targetSampleRate().value_or(16000);
    const AudioConverter converter(static_cast<double>(rate), false);
    // Enrolment comes before any of the recording is processed. A voice that could not be enrolled
    // is reported and the run goes on without it. The slot is printed counting from 1, as in
    // slotLabel.
    for (const auto& [name, file] : options.enrolments) {
        const auto speaker = diarizer.enrollSpeaker(converter.resampleAudioFile(file), std::nullopt, name, false);
        if (speaker) std::printf("enrolled %s in slot S%d\n", name.c_str(), speaker->index() + 1);
        else std::printf("could not enroll %s\n", name.c_str());
    }
    std::shared_ptr<DiarizerTimeline> timeline;
    if (options.complete) {
        timeline = diarizer.processComplete(std::filesystem::path(recording), std::nullopt, true);
    } else {
        const auto audio = converter.resampleAudioFile(recording);
        // Milliseconds times samples per second over 1000: 20 ms at 16000 gives 320 samples. The
        // multiplication comes first, since dividing the rate first would drop a remainder for
        // rates such as 22050.
        const auto block = static_cast<std::size_t>(std::max(1, options.blockMilliseconds)) *
                           static_cast<std::size_t>(rate) / 1000;
        // Every block is timed from this one origin and not from the block before, so time spent
        // in the diarizer does not add up to a drift. At 16000 samples a second, the block
        // starting at sample 960 is released 60 ms after this point. If processing has fallen
        // behind, the sleep returns at once.
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < audio.size(); at += block) {
            if (options.realtime)
                std::this_thread::sleep_until(start + std::chrono::microseconds(at * 1000000 / rate));
            // The last block may be short: 1000 samples in blocks of 320 go in as 320, 320, 320
            // and 40.
            const auto samples = std::span<const float>(audio).subspan(at, std::min(block, audio.size() - at));
            // The update is optional, and a block that yields none prints nothing. Labels are
            // looked up in the diarizer's current timeline, so a named voice appears under its
            // name here as well.
            if (const auto update = diarizer.process(samples, std::nullopt)) {
                printSegments("+", *diarizer.timeline(), update->finalizedSegments);
                printSegments("~", *diarizer.timeline(), update->tentativeSegments);
            }
        }
        // Has to come after the last block and before the turns are collected, because the loop
        // below takes finalized segments only. Anything still tentative at that point would be
        // missing from the result and from the score.
        if (const auto update = diarizer.finalizeSession())
            printSegments("+", *diarizer.timeline(), update->finalizedSegments);
        timeline = diarizer.timeline();
    }
    // Built from the timeline and not from the printed updates, so the --complete path and the
    // block path share this code.
    std::vector<Turn> turns;
    for (const auto& [slot, speaker] : timeline->speakers())
        for (const auto& segment : speaker->finalizedSegments())
            turns.push_back({label(slot, speaker), segment.startTime(), segment.endTime(), segment.activity});
    return turns;
}

// The same configuration goes to the diarizer and to the model loader, so the variant and
// precision that were asked for decide both. The models must be in place before runStreaming
// enrols voices or feeds audio.
std::vector<Turn> streamingSortformer(const SortformerConfig& config, const std::string& recording,
                                      const StreamOptions& options) {
    SortformerDiarizer diarizer(config);
    diarizer.initialize(SortformerModels::loadFromHuggingFace(config, std::nullopt, std::nullopt, showProgress));
    std::fprintf(stderr, "\n");
    return runStreaming(diarizer, recording, options);
}

// "lseend" or "lseend:VARIANT:STEP" (dihard3 at 100ms when left out).
std::optional<std::pair<ModelNames::LSEEND::Variant, ModelNames::LSEEND::StepSize>> lseendChoice(
    const std::string& spec) {
    using V = ModelNames::LSEEND::Variant;
    // The bare name is handled first because the check further down accepts exactly three parts.
    // Giving a variant without a step, as in "lseend:ami", is therefore refused.
    if (spec == "lseend") return std::pair{ModelNames::LSEEND::defaultVariant, ModelNames::LSEEND::defaultStep};
    const std::map<std::string, V> variants{
        {"ami", V::ami}, {"callhome", V::callhome}, {"dihard2", V::dihard2}, {"dihard3", V::dihard3}};
    std::vector<std::string> parts;
    std::stringstream stream(spec);
    for (std::string part; std::getline(stream, part, ':');) parts.push_back(part);
    if (parts.size() != 3 || parts[0] != "lseend" || !variants.count(parts[1])) return std::nullopt;
    // The step is matched against the description of each known step, so the accepted spellings
    // follow that enumeration and no second list has to be kept here. "lseend:ami:100ms" pairs the
    // ami variant with the step described as "100ms".
    for (const auto step : allCases<ModelNames::LSEEND::StepSize>())
        if (ModelNames::LSEEND::description(step) == parts[2]) return std::pair{variants.at(parts[1]), step};
    return std::nullopt;
}

std::vector<Turn> streamingLSEEND(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize step,
                                  const std::string& recording, const StreamOptions& options) {
    LSEENDDiarizer diarizer(
        LSEENDModel::loadFromHuggingFace(variant, step, std::nullopt, platform::ComputeUnits::cpuOnly, showProgress),
        std::nullopt);
    std::fprintf(stderr, "\n");
    return runStreaming(diarizer, recording, options);
}

// The order matters: the manager is initialized before it is asked for voice embeddings, and the
// known voices are seeded before the first block. One manager handles all the blocks, so they
// share the known speakers.
std::vector<Turn> chunked(const std::string& recording, const StreamOptions& options) {
    DiarizerManager manager;
    manager.initialize(DiarizerModels::load(std::nullopt, std::nullopt, showProgress));
    std::fprintf(stderr, "\n");
    // NAME is passed twice to each Speaker because the turns below print a segment's speakerId and
    // not a separate display name.
    std::vector<Speaker> known;
    for (const auto& [name, file] : options.known)
        known.emplace_back(name, name, manager.extractSpeakerEmbedding(AudioConverter().resampleAudioFile(file)));
    manager.initializeKnownSpeakers(known);
    const auto samples = AudioConverter().resampleAudioFile(recording);
    // At 16000 samples a second, 2.5 s makes blocks of 40000. A 6 s recording of 96000 samples
    // then goes in as 40000, 40000 and 16000 samples, at 0, 2.5 and 5 s. Without the option the
    // block is the whole recording and the loop runs once.
    const auto block = options.blockSeconds ? static_cast<std::size_t>(*options.blockSeconds * 16000) : samples.size();
    std::vector<Turn> turns;
    // The lower bound of 1 keeps the loop advancing if the block length should come out as 0. An
    // empty recording never enters the loop and gives no turns.
    for (std::size_t start = 0; start < samples.size(); start += std::max<std::size_t>(block, 1)) {
        const auto length = std::min(std::max<std::size_t>(block, 1), samples.size() - start);
        // The third argument is the block's start in seconds. Segment times are used below just as
        // they come back, with no offset added, so leaving it out would make later blocks look as
        // if they began at zero.
        const auto result = manager.performCompleteDiarization(std::span(samples).subspan(start, length), 16000,
                                                               static_cast<double>(start) / 16000);
        for (const auto& segment : result.segments)
            turns.push_back({segment.speakerId, segment.startTimeSeconds, segment.endTimeSeconds, segment.qualityScore});
    }
    return turns;
}

// "nemotron3" or "nemotron3:PRESET".
std::optional<Nemotron3Config> nemotron3Config(const std::string& spec) {
    if (spec == "nemotron3") return Nemotron3Config::fast();
    if (!spec.starts_with("nemotron3:")) return std::nullopt;
    // Skips the 10 characters of "nemotron3:", so "nemotron3:fast" asks for "fast".
    return Nemotron3Config::preset(spec.substr(10));
}

// Both paths end with the same two values, a flat array of probabilities and a frame count, and
// one piece of code turns these into turns. The threshold and the minimum duration therefore act
// alike on streamed and whole-file runs.
std::vector<Turn> nemotron3(const Nemotron3Config& config, const std::string& recording,
                            const StreamOptions& options) {
    Nemotron3Diarizer diarizer(config, Nemotron3Models::loadFromHuggingFace(config, std::nullopt,
                                                                            platform::ComputeUnits::all, showProgress));
    std::fprintf(stderr, "\n");
    const auto audio = AudioConverter().resampleAudioFile(recording);
    // One row per frame with one value per slot, rows end to end: slot s of frame t is at t *
    // speakers + s.
    std::vector<float> rows;
    int frames = 0;
    if (options.streamGiven) {
        // 16 samples make a millisecond at 16000 samples a second, so 20 ms is 320 samples.
        const auto block = static_cast<std::size_t>(std::max(1, options.blockMilliseconds)) * 16;
        const auto start = std::chrono::steady_clock::now();
        // Appends the probabilities and adds up the frames in one place, because the two must stay
        // in step: the index arithmetic further down relies on rows holding `frames` full rows.
        // One call may bring no results, one or several.
        const auto keep = [&](const std::vector<Nemotron3ChunkResult>& results) {
            for (const auto& result : results) {
                rows.insert(rows.end(), result.probabilities.begin(), result.probabilities.end());
                frames += result.frameCount;
            }
        };
        for (std::size_t at = 0; at < audio.size(); at += block) {
            if (options.realtime)
                std::this_thread::sleep_until(start + std::chrono::microseconds(at * 1000000 / 16000));
            diarizer.appendAudio(std::span<const float>(audio).subspan(at, std::min(block, audio.size() - at)));
            // Called after every append, so results are taken as soon as the buffered audio yields
            // them.
            keep(diarizer.processBufferedAudio());
        }
        // Collects what the stream still gives once no more audio will come. Without it the end of
        // the recording could be missing from the rows.
        keep(diarizer.finishStream());
    } else {
        auto whole = diarizer.processComplete(audio);
        rows = std::move(whole.probabilities);
        frames = whole.frameCount;
        if (options.profile) {
            const auto& p = diarizer.lastProfile();
            std::printf("profile: mel %.3f s, windows %.3f s, inference %.3f s (inputs %.3f, predict %.3f, outputs %.3f),"
                        " state %.3f s, append %.3f s, total %.3f s; %d chunks, %d skipped\n",
                        p.melSeconds, p.chunkSliceSeconds, p.inferenceSeconds, p.inputPrepSeconds, p.predictSeconds,
                        p.readbackSeconds, p.stateUpdateSeconds, p.outputAppendSeconds, p.totalSeconds, p.chunkCount,
                        p.skippedChunks);
        }
    }
    constexpr int speakers = Nemotron3Config::numSpeakers;
    std::vector<Turn> turns;
    // 0.01f is the length of a row in seconds, the same value used below to turn times back into
    // rows. The two must agree or the mean would be taken over the wrong rows.
    for (const auto& segment : Nemotron3Diarizer::segments(rows, frames, speakers, options.threshold, 0.01f,
                                                           options.minDuration)) {
        // Rounds instead of truncating, because a float quotient can land just under the whole
        // number and lose a row. A start of 1.20 s gives row 120 and an end of 1.25 s gives 125.
        const int first = static_cast<int>(std::lround(segment.startSeconds / 0.01f));
        const int last = static_cast<int>(std::lround(segment.endSeconds / 0.01f));
        float sum = 0;
        // Sums one slot's column over rows first to last - 1. Five rows of 0.6, 0.8, 0.7, 0.9 and
        // 0.5 sum to 3.5, an activity of 0.7. The test below avoids dividing by zero when the
        // range is empty.
        for (int t = first; t < last; ++t) sum += rows[static_cast<std::size_t>(t) * speakers + segment.speakerIndex];
        turns.push_back({slotLabel(segment.speakerIndex), segment.startSeconds, segment.endSeconds,
                         last > first ? sum / static_cast<float>(last - first) : 0.0f});
    }
    return turns;
}

// The diarizers this program knows, by the name given to --diarizer (the streaming one also with a variant).
using Run = std::vector<Turn> (*)(const std::string&, const StreamOptions&);
// Holds only the diarizers that take no further specification. Names with variants or presets go
// through their own parsers, and main looks here when those have all declined.
const std::map<std::string, Run> diarizers{
    {"sortformer-offline", sortformerOffline},
    {"chunked", chunked},
};

}  // namespace

// Reads all the arguments before doing any work, so a mistake in the last option is reported
// before a model is downloaded. Options may come in any order, before or after the recording.
int main(int argc, char** argv) {
    std::optional<std::string> diarizer;
    std::optional<SortformerConfig> streaming;
    std::optional<std::pair<ModelNames::LSEEND::Variant, ModelNames::LSEEND::StepSize>> lseend;
    std::optional<Nemotron3Config> nemotron;
    std::optional<std::string> reference;
    std::optional<std::string> recording;
    double collar = 0.25;
    StreamOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Takes the next argument and moves the loop index past it, so it must be called once per
        // option. It gives nothing at the end of the line, and it does not check whether the value
        // itself looks like an option.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (argument == "--diarizer") {
            if (!(diarizer = value())) return usage();
            // All three parsers see the specification, but each demands its own leading name, so
            // at most one accepts it. They are assigned afresh each time, so if --diarizer is
            // repeated the last one decides.
            streaming = sortformerConfig(*diarizer);
            lseend = lseendChoice(*diarizer);
            nemotron = nemotron3Config(*diarizer);
            if (!streaming && !lseend && !nemotron && !diarizers.count(*diarizer)) return usage();
        } else if (argument == "--stream-ms") {
            const auto raw = value();
            const auto parsed = raw ? TextValue::parseInteger(*raw) : std::nullopt;
            // The limits are checked before the cast to int below, so the narrowing cannot change
            // the value.
            if (!parsed || *parsed < 1 || *parsed > 60000) return usage();
            options.blockMilliseconds = static_cast<int>(*parsed);
            options.streamGiven = true;
        } else if (argument == "--threshold" || argument == "--min-duration") {
            const auto raw = value();
            const auto parsed = raw ? TextValue::parseDouble(*raw) : std::nullopt;
            // Written as negated comparisons so that NaN, for which every comparison is false, is
            // refused as well. The upper limit also shuts out infinity.
            if (!parsed || !(*parsed >= 0) || !(*parsed < 1e6)) return usage();
            (argument == "--threshold" ? options.threshold : options.minDuration) = static_cast<float>(*parsed);
        } else if (argument == "--profile") {
            options.profile = true;
        } else if (argument == "--realtime") {
            options.realtime = true;
        } else if (argument == "--complete") {
            options.complete = true;
        } else if (argument == "--enroll") {
            const auto raw = value();
            // A missing value is treated like a value without "=", so the single test below covers
            // both. The split is at the first "=": "guest=a=b.wav" names the voice "guest" and the
            // file "a=b.wav". An empty name is refused.
            const auto equals = raw ? raw->find('=') : std::string::npos;
            if (equals == std::string::npos || equals == 0) return usage();
            options.enrolments.emplace_back(raw->substr(0, equals), raw->substr(equals + 1));
        } else if (argument == "--known") {
            const auto raw = value();
            const auto equals = raw ? raw->find('=') : std::string::npos;
            if (equals == std::string::npos || equals == 0) return usage();
            options.known.emplace_back(raw->substr(0, equals), raw->substr(equals + 1));
        } else if (argument == "--block-seconds") {
            const auto raw = value();
            const auto parsed = raw ? TextValue::parseDouble(*raw) : std::nullopt;
            // The least value is one sample at 16000 a second. The upper limit keeps the product
            // in `chunked` within what a 64-bit size can hold.
            if (!parsed || !(*parsed >= 1.0 / 16000) || !(*parsed < 1e9)) return usage();
            options.blockSeconds = *parsed;
        } else if (argument == "--reference") {
            if (!(reference = value())) return usage();
        } else if (argument == "--collar") {
            const auto raw = value();
            const auto parsed = raw ? TextValue::parseDouble(*raw) : std::nullopt;
            if (!parsed || !(*parsed >= 0)) return usage();
            collar = *parsed;
        } else if (!argument.starts_with("--") && !recording) {
            recording = argument;
        } else {
            return usage();
        }
    }
    if (!diarizer || !recording) return usage();

    try {
        // At most one of the three optionals is set. If none is, the name is known to be in the
        // table, because the argument loop refused all others, so `at` finds it.
        auto turns = streaming  ? streamingSortformer(*streaming, *recording, options)
                     : lseend   ? streamingLSEEND(lseend->first, lseend->second, *recording, options)
                     : nemotron ? nemotron3(*nemotron, *recording, options)
                                : diarizers.at(*diarizer)(*recording, options);
        // The run functions may return turns grouped by speaker, so they are put in order of time
        // here. The stable sort keeps the order in which they were collected for turns that start
        // together.
        std::stable_sort(turns.begin(), turns.end(), [](const Turn& a, const Turn& b) { return a.start < b.start; });
        for (const auto& turn : turns)
            std::printf("%s\t%.2f\t%.2f\tactivity %.3f\n", turn.speaker.c_str(), turn.start, turn.end, turn.activity);
        // Scoring comes after the turns are printed, so an unreadable reference still leaves them
        // on standard output before the program ends with 1.
        if (reference) {
            std::ifstream file(*reference);
            if (!file) throw std::runtime_error("cannot read " + *reference);
            std::stringstream text;
            text << file.rdbuf();
            std::vector<DERSpeakerSegment> hypothesis;
            for (const auto& turn : turns) hypothesis.push_back({turn.speaker, turn.start, turn.end});
            const auto score = DiarizationDER::compute(DiarizationDER::parseRTTM(text.str()), hypothesis, 0.01, collar);
            std::printf(
                "DER %.2f%% (collar %.2f s): miss %.2f s, false alarm %.2f s, confusion %.2f s of %.2f s of speech\n",
                score.der * 100, collar, score.miss, score.falseAlarm, score.confusion, score.totalRefSpeech);
            // Pairs each of this run's labels with the reference speaker it was matched to, which
            // is how "S1" can be read against the names in the RTTM file.
            for (const auto& [ours, theirs] : score.mapping)
                std::printf("speaker %s is %s\n", ours.c_str(), theirs.c_str());
        }
    } catch (const std::exception& error) {
        std::cerr << "diarize-wav: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
