// G2PModel::phonemize on 1,000 words of 4 to 12 letters against the encoder and decoder runs inside it,
// timed by a decorator the model loader wraps around each loaded model: what the object adds to the model
// work (input and mask buffers, the greedy scan, the token lookups).
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "TimedModel.h"
#include "DuzudAdeve/TTS/FrontEnd/G2PModel.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using Clock = std::chrono::steady_clock;
using miravo::bench::TimedModel;
double wholeSeconds = 0;

std::vector<std::string> words() {
    std::mt19937 gen(1000);
    std::uniform_int_distribution<int> length(4, 12), letter(0, 25);
    std::vector<std::string> out;
    for (int i = 0; i < 1000; ++i) {
        std::string w;
        for (int k = length(gen); k > 0; --k) w += static_cast<char>('a' + letter(gen));
        out.push_back(w);
    }
    return out;
}

void BM_G2PDecode(benchmark::State& state) {
    const std::filesystem::path folder =
        std::filesystem::path(G2P_TEST_CACHE) / "duzudadeve" / "Models" / "kokoro";
    DuzudAdeve::G2PModel g2p(folder, [](const std::filesystem::path& bundle, platform::ModelConfiguration configuration) {
        configuration.intraOpThreads = 1;
        return std::make_shared<TimedModel>(platform::loadModel(bundle, configuration));
    });
    g2p.loadIfNeeded();
    const auto list = words();
    TimedModel::wallNanos = 0;
    wholeSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const auto& w : list) benchmark::DoNotOptimize(g2p.phonemize(w));
        wholeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
}
BENCHMARK(BM_G2PDecode)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    miravo::bench::runAll(argc, argv);
    const double modelSeconds = static_cast<double>(TimedModel::wallNanos) * 1e-9;
    std::printf("model runs %.1f ms of %.1f ms in all\n", modelSeconds * 1e3, wholeSeconds * 1e3);
    std::printf("g2p-decode: %.3f ratio of phonemize to its encoder and decoder runs on 1,000 words (goal <= 1.15)\n",
                wholeSeconds / modelSeconds);
    return 0;
}
