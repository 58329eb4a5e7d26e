// A pasted paragraph (about 1,500 characters) through the front door of every registered engine on its
// generated repository: it must be spoken, not refused, and the process's peak memory must stay near that
// of a process speaking only the longest piece the door (or, for an engine that chunks below the door,
// the longest sentence) at once. Each memory figure is the resident high-water mark (VmHWM) of a fresh
// run of this program (--speak ENGINE < TEXT: load the engine, speak once, report); the benchmark itself
// times the paragraph in one process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "DuzudAdeve/TTS/Synthesizer.h"
#include "DuzudAdeve/src/TTS/SynthesizerDoor.h"
#include "DuzudAdeve/testing/SynthesizerContract.h"

using namespace DuzudAdeve;
using DuzudAdeve::testing::ContractEngine;
namespace fs = std::filesystem;

namespace {

// Built once and kept for the life of the process, because engineNamed hands out pointers into it.
const std::vector<ContractEngine>& engines() {
    static const auto rows = DuzudAdeve::testing::contractEngines(
        {KOKORO_TEST_MODELS, LUXTTS_TEST_MODELS, SUPERTONIC3_TEST_MODELS, CHATTERBOX_TEST_MODELS,
         CHATTERBOXNANO_TEST_MODELS, STYLETTS2_TEST_MODELS, POCKETTTS_TEST_MODELS, NEUTTS_TEST_MODELS,
         INFLECT_TEST_MODELS});
    return rows;
}

// The name is the one synthesizerName gives, which is also what the parent puts on the child's
// command line. Returns null when no engine has it.
const ContractEngine* engineNamed(const std::string& name) {
    for (const auto& engine : engines()) {
        if (synthesizerName(engine.backend) == name) return &engine;
    }
    return nullptr;
}

// Drops the six characters of the label; stol then skips the blanks and stops at the unit, so
// "VmHWM:   51200 kB" gives 51200. Returns -1 when the line is absent, which main treats like a
// run that failed.
long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// The hub is declared first so that it stands while the synthesizer loads and speaks. Both are
// gone on return, but the high-water mark does not fall when memory is released, so the caller can
// still read the peak.
SynthesizedSpeech speakOnce(const ContractEngine& engine, const std::string& text) {
    const DuzudAdeve::testing::ContractHub hub(engine);
    auto synthesizer = makeSynthesizer({engine.backend, "", std::nullopt, TtsComputeUnitPreset::cpuOnly});
    synthesizer->initialize();
    return synthesizer->speak(engine.request(text));
}

// The child's side: speaks standard input, then prints its peak and the longest piece the door spoke.
int speakAndReport(const std::string& name) {
    const auto* engine = engineNamed(name);
    if (!engine) return 2;
    // Stream buffer iterators keep blanks and line breaks, so the engine gets the text byte for
    // byte.
    const std::string text(std::istreambuf_iterator<char>(std::cin), {});
    try {
        const auto speech = speakOnce(*engine, text);
        // Stays empty when the details hold no "piece" entry, which tells main that the door did
        // not split the text. Length is counted in bytes, and the first of equally long pieces
        // wins.
        std::string longest;
        for (const auto& [key, value] : speech.details) {
            if (key == "piece" && value.size() > longest.size()) longest = value;
        }
        // freshRun reads this back line by line and finds each value by its leading word and
        // blank, so a change here must be made there too.
        std::printf("peak %ld\nseconds %.3f\nlongest %s\n", peakKilobytes(),
                    static_cast<double>(speech.samples.size()) / speech.sampleRate, longest.c_str());
        return 0;
    } catch (const std::exception& error) {
        // Goes to standard output because the parent discards standard error. No peak line is
        // printed, so the parent's peak stays -1.
        std::printf("refused %s\n", error.what());
        return 1;
    }
}

// The defaults describe a child that reported nothing. A child that dies without a word leaves
// peak at -1 and refusal empty.
struct Run {
    long peak = -1;
    double seconds = 0;
    std::string longest, refusal;
};

Run freshRun(const std::string& name, const std::string& text) {
    // The name depends on the engine alone, so two runs of one engine must not overlap; main runs
    // them one after the other.
    const auto input = fs::temp_directory_path() / ("tts-door-" + name + ".txt");
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the child opens it.
    std::ofstream(input) << text;
    // The link is resolved here, in this process: inside the shell that popen starts,
    // /proc/self/exe would name the shell's own program.
    const std::string command =
        "'" + fs::read_symlink("/proc/self/exe").string() + "' --speak " + name + " < '" + input.string() + "' 2>/dev/null";
    Run run;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[8192];
        std::string output;
        while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        ::pclose(pipe);
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line)) {
            // Each prefix is cut off by its length, five characters for "peak " and eight for the
            // others: "peak 51200" gives 51200.
            if (line.rfind("peak ", 0) == 0) run.peak = std::stol(line.substr(5));
            if (line.rfind("seconds ", 0) == 0) run.seconds = std::stod(line.substr(8));
            if (line.rfind("longest ", 0) == 0) run.longest = line.substr(8);
            if (line.rfind("refused ", 0) == 0) run.refusal = line.substr(8);
        }
    }
    fs::remove(input);
    return run;
}

// The paragraph's longest sentence: what an engine that chunks below the door speaks at most at once.
std::string longestSentence(const std::string& text) {
    // Works through a stack of pieces. A split counts only if its first half ends in a sentence
    // mark; both halves then go back to be split further. Otherwise the piece is taken whole and
    // measured, so a sentence is not cut at a comma or blank.
    std::vector<std::string> pending{text};
    std::string longest;
    while (!pending.empty()) {
        // Copied, not referenced, since pop_back destroys the element. The second half is pushed
        // last and popped first, so of two equally long sentences the later one is kept.
        const auto piece = pending.back();
        pending.pop_back();
        const auto halves = splitNearMiddle(piece);
        if (halves && std::string(".!?").find(halves->first.back()) != std::string::npos) {
            pending.push_back(halves->first);
            pending.push_back(halves->second);
        } else if (piece.size() > longest.size()) {
            longest = piece;
        }
    }
    return longest;
}

// The engine is loaded before the loop, so only speaking is timed.
void BM_DoorParagraph(benchmark::State& state, const ContractEngine& engine) {
    const DuzudAdeve::testing::ContractHub hub(engine);
    auto synthesizer = makeSynthesizer({engine.backend, "", std::nullopt, TtsComputeUnitPreset::cpuOnly});
    synthesizer->initialize();
    for (auto _ : state) benchmark::DoNotOptimize(synthesizer->speak(engine.request(DuzudAdeve::testing::paragraph)));
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before the benchmark library sees the arguments, so a child speaks and exits without
    // registering or running benchmarks.
    if (argc == 3 && std::string(argv[1]) == "--speak") return speakAndReport(argv[2]);
    for (const auto& engine : engines()) {
        benchmark::RegisterBenchmark(("BM_DoorParagraph/" + synthesizerName(engine.backend)).c_str(), BM_DoorParagraph,
                                     engine)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    double worst = 0;
    bool allSpoke = true;
    for (const auto& engine : engines()) {
        const auto name = synthesizerName(engine.backend);
        // Paragraph and piece each need a process of their own: the high-water mark only rises, so
        // a second measurement in the same process could not show a smaller peak.
        const auto paragraph = freshRun(name, DuzudAdeve::testing::paragraph);
        const bool split = !paragraph.longest.empty();
        const auto pieceText = split ? paragraph.longest : longestSentence(DuzudAdeve::testing::paragraph);
        const auto piece = freshRun(name, pieceText);
        // The piece's peak is the divisor below, so zero is turned away as well. An engine that
        // fails either run is left out of worst but makes the program exit with 1.
        if (paragraph.peak < 0 || piece.peak <= 0) {
            allSpoke = false;
            std::printf("%s: refused: %s%s\n", name.c_str(), paragraph.refusal.c_str(), piece.refusal.c_str());
            continue;
        }
        // A paragraph peak of 150000 kB against 100000 kB for the piece gives 1.5, just within the
        // goal.
        const double ratio = static_cast<double>(paragraph.peak) / static_cast<double>(piece.peak);
        worst = std::max(worst, ratio);
        std::printf("%s: %zu-byte paragraph, %.1f s of audio, peak %ld kB; its longest %s (%zu bytes) alone %.1f s, "
                    "peak %ld kB: %.3fx\n",
                    name.c_str(), DuzudAdeve::testing::paragraph.size(), paragraph.seconds, paragraph.peak,
                    split ? "door piece" : "sentence", pieceText.size(), piece.seconds, piece.peak, ratio);
    }
    std::printf("tts-door-paragraph: %.3f worst ratio of a paragraph run's peak memory to its longest piece's "
                "(goal <= 1.5, every engine speaking it: %s)\n",
                worst, allSpoke ? "yes" : "no");
    // Only a failed run changes the exit code; a ratio above the goal is printed and nothing more.
    // If no engine spoke, the ratio printed is 0.000.
    return allSpoke ? 0 : 1;
}
