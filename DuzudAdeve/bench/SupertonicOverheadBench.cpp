// A 300-character English text (five chunks) through Supertonic3Manager with 8 steps and the bucketed
// estimator on the bench-sized generated models, against a bare loop replaying the same predictions on the
// recorded inputs: what the engine adds around its model calls. The second line is the text processing
// (chunking, normalisation, ids) in µs per chunk.
#include <chrono>
#include <cstdio>
#include <random>

#include "bench/BenchReport.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Manager.h"
#include "DuzudAdeve/src/TTS/Supertonic3/Supertonic3ManagerInternals.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/neural/NeuralModel.h"
#include "platform/neural/testing/RecordingModel.h"

namespace {

using namespace DuzudAdeve;

const std::filesystem::path generated = SUPERTONIC3_BENCH_MODELS;

// The recorded synthesis, the timed synthesis and the text benchmark all take this one string, so
// the chunk count of the recorded result is also the right divisor for the text timing.
const std::string text =
    "The morning train left the station on time, full of sleepy people. "
    "Outside, the wide fields were still wet with the night's cold dew. "
    "A conductor walked slowly through the cars, checking every ticket. "
    "By noon the green hills had given way to tall and snowy mountains. "
    "Everyone looked up from their books as the long tunnel came near.";

// Runs one synthesis with recording on, which leaves in calls the model and inputs of each
// prediction for the bare loop. calls and models are declared before manager because the loader
// fills them by reference: members are destroyed in reverse order, so both outlive the manager.
struct Setup {
    platform::RecordedCalls calls;
    std::vector<std::shared_ptr<platform::RecordingModel>> models;
    std::unique_ptr<Supertonic3Manager> manager;
    Supertonic3VoiceStyle style;
    Supertonic3Synthesis result;

    Setup() {
        // Held by shared pointer so that copies of the lambda below draw from one sequence; a
        // captured engine would be copied with its state. The fixed seed makes every process start
        // with the same numbers.
        auto engine = std::make_shared<std::mt19937>(1);
        // The shift keeps the top 24 of 32 bits and 16777216 is 2^24, so the result lies in [0, 1)
        // and fits a float exactly. A draw of 0x80000000 becomes 8388608 and gives 0.5; the
        // largest gives just under 1.
        auto random = [engine] { return static_cast<float>((*engine)() >> 8) / 16777216.0f; };
        const auto loader = platform::recordingLoader(calls, models);
        manager = std::make_unique<Supertonic3Manager>(generated, platform::ComputeUnits::cpuOnly,
                                                       Supertonic3VectorEstimator::defaultOption(), random, loader);
        manager->initialize();
        style = Supertonic3VoiceStyle::load(generated / "supertonic-3" / "voice_styles" / "M1.json");
        // Takes the same text, language, style, steps and speed as BM_Manager; changing one
        // without the other would compare different work.
        result = manager->synthesize(text, "en", style, 8, Supertonic3Constants::defaultSpeed);
        // Must follow the one recorded synthesis. Left on, the timed syntheses would go on adding
        // to calls and the cost of recording would be charged to the manager.
        for (auto& model : models) model->recording = false;
    }
};

// Built on the first call and kept until the process ends. main makes that call, so loading and
// recording fall outside the timings.
Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_Manager(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        auto result = s.manager->synthesize(text, "en", s.style, 8, Supertonic3Constants::defaultSpeed);
        benchmark::DoNotOptimize(result.samples.data());
    }
}

void BM_BareLoop(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        // Replays the calls in the order they were recorded, with inputs already built, so no time
        // goes into preparing tensors or passing results from one model to the next.
        for (const auto& [model, inputs] : s.calls) {
            // inputs: the recorded int32 and float32 [1, ...] tensors -> outputs: as the model returns them.
            auto outputs = model->prediction(inputs);
            benchmark::DoNotOptimize(outputs.features().size());
        }
    }
}

// Chunking, normalisation and ids of the whole text, as the manager and the synthesizer do them.
void BM_TextProcessing(benchmark::State& state) {
    Setup& s = setup();
    // Borrowed from the initialised manager, so the ids come from the very processor that
    // synthesis uses.
    const auto& processor = Supertonic3ManagerInternals::synthesizer(*s.manager)->processor();
    for (auto _ : state) {
        // One iteration covers the whole text, not one chunk; main divides by the number of
        // chunks. Each chunk is encoded as a batch of one.
        for (const auto& chunk : Supertonic3TextChunker::chunk(text, Supertonic3Constants::maxChunkLengthLatin)) {
            auto encoded = processor.encode({chunk}, {"en"});
            benchmark::DoNotOptimize(encoded.ids.data());
        }
    }
}

BENCHMARK(BM_Manager)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_BareLoop)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_TextProcessing)->MinTime(0.2)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    setup();
    auto seconds = miravo::bench::runAll(argc, argv);
    const double manager = seconds["BM_Manager"];
    const double bare = seconds["BM_BareLoop"];
    const double textProcessing = seconds["BM_TextProcessing"];
    // bare is a divisor below, so a time that is missing or zero ends the run before a meaningless
    // ratio is printed.
    if (manager <= 0 || bare <= 0) return 1;
    const auto& result = setup().result;
    // The cast comes before the division, so the seconds keep their fraction.
    const double audio = static_cast<double>(result.samples.size()) / result.sampleRate;
    std::printf("%zu chunks (%.2f s of audio): %.1f ms through the manager; the same %zu model calls bare: %.1f ms "
                "(%.1f ms per second of audio)\n",
                result.chunks.size(), audio, manager * 1000, setup().calls.size(), bare * 1000, bare * 1000 / audio);
    // Seconds for the whole text become microseconds for one chunk: 0.0005 s over five chunks
    // prints 100.0 us.
    std::printf("text processing (chunking, normalisation, ids): %.1f us per chunk\n",
                textProcessing * 1e6 / static_cast<double>(result.chunks.size()));
    // For example 0.55 s against 0.50 s prints 1.100. The goal is only printed; the exit code
    // stays 0 when it is missed.
    std::printf("supertonic-overhead: %.3f ratio to the bare model calls (goal <= 1.1)\n", manager / bare);
    return 0;
}
