// A pasted paragraph (about 1,500 characters) through the front door of every registered engine on its
// generated repository: it must be spoken, not refused, and the call's peak memory must stay near that of
// the longest piece the door (or the engine) speaks at once. Each peak is the resident high-water mark
// over the call, reset just before it (/proc/self/clear_refs), less the resident size at that moment.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "DuzudAdeve/TTS/Synthesizer.h"
#include "DuzudAdeve/src/TTS/SynthesizerDoor.h"
#include "DuzudAdeve/testing/SynthesizerContract.h"

using namespace DuzudAdeve;

namespace {

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    }
    return -1;
}

// The call's peak resident growth in kB.
template <class Call>
long peakGrowth(Call&& call) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKilobytes("VmRSS:");
    call();
    return statusKilobytes("VmHWM:") - before;
}

// The longest piece the door spoke alone; for an engine that chunks below the door, the paragraph's
// longest sentence (the longest piece its own chunking can make of it).
std::string longestPiece(const SynthesizedSpeech& speech) {
    std::string longest;
    for (const auto& [key, value] : speech.details) {
        if (key == "piece" && value.size() > longest.size()) longest = value;
    }
    if (!longest.empty()) return longest;
    std::vector<std::string> pending{DuzudAdeve::testing::paragraph}, sentences;
    while (!pending.empty()) {
        const auto text = pending.back();
        pending.pop_back();
        const auto halves = splitNearMiddle(text);
        const bool sentenceCut = halves && !halves->first.empty() &&
                                 std::string(".!?").find(halves->first.back()) != std::string::npos;
        if (!sentenceCut) {
            sentences.push_back(text);
            continue;
        }
        pending.push_back(halves->first);
        pending.push_back(halves->second);
    }
    for (const auto& sentence : sentences) {
        if (sentence.size() > longest.size()) longest = sentence;
    }
    return longest;
}

struct Figures {
    std::size_t pieces = 0;
    double seconds = 0;
    long paragraphKb = 0, pieceKb = 0;
};
std::map<std::string, Figures> figures;

void BM_DoorParagraph(benchmark::State& state, const DuzudAdeve::testing::ContractEngine& engine) {
    const DuzudAdeve::testing::ContractHub hub(engine);
    auto synthesizer = makeSynthesizer({engine.backend, "", std::nullopt, TtsComputeUnitPreset::cpuOnly});
    synthesizer->initialize();
    const auto warm = synthesizer->speak(engine.request(DuzudAdeve::testing::paragraph));
    const auto piece = longestPiece(warm);
    auto& f = figures[synthesizerName(engine.backend)];
    for (auto _ : state) {
        SynthesizedSpeech spoken;
        f.paragraphKb = peakGrowth([&] { spoken = synthesizer->speak(engine.request(DuzudAdeve::testing::paragraph)); });
        f.pieceKb = peakGrowth([&] { benchmark::DoNotOptimize(synthesizer->speak(engine.request(piece))); });
        f.seconds = static_cast<double>(spoken.samples.size()) / spoken.sampleRate;
        f.pieces = static_cast<std::size_t>(
            std::count_if(spoken.details.begin(), spoken.details.end(), [](const auto& d) { return d.first == "piece"; }));
    }
    state.counters["paragraph_kB"] = static_cast<double>(f.paragraphKb);
    state.counters["piece_kB"] = static_cast<double>(f.pieceKb);
}

}  // namespace

int main(int argc, char** argv) {
    const auto engines = DuzudAdeve::testing::contractEngines(
        {KOKORO_TEST_MODELS, LUXTTS_TEST_MODELS, SUPERTONIC3_TEST_MODELS, CHATTERBOX_TEST_MODELS,
         CHATTERBOXNANO_TEST_MODELS, STYLETTS2_TEST_MODELS, POCKETTTS_TEST_MODELS, NEUTTS_TEST_MODELS,
         INFLECT_TEST_MODELS});
    for (const auto& engine : engines) {
        benchmark::RegisterBenchmark(("BM_DoorParagraph/" + synthesizerName(engine.backend)).c_str(), BM_DoorParagraph,
                                     engine)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    double worst = 0;
    for (const auto& [name, f] : figures) {
        // A growth below a megabyte is the allocator's noise, not the text's.
        const double ratio = static_cast<double>(std::max(f.paragraphKb, 1024L)) / std::max(f.pieceKb, 1024L);
        worst = std::max(worst, ratio);
        std::printf("%s: %zu-byte paragraph in %zu door pieces, %.1f s of audio; peak growth %ld kB, its longest "
                    "piece alone %ld kB (%.2fx)\n",
                    name.c_str(), DuzudAdeve::testing::paragraph.size(), std::max<std::size_t>(f.pieces, 1),
                    f.seconds, f.paragraphKb, f.pieceKb, ratio);
    }
    std::printf("tts-door-paragraph: %.2f worst ratio of the paragraph's peak memory to its longest piece's "
                "(goal <= 1.5, every engine speaking it)\n",
                worst);
    return figures.size() == engines.size() ? 0 : 1;
}
