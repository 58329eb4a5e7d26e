// MultilingualG2PModel::phonemize on 1,000 French words of 4 to 12 letters (accented letters among them)
// against the encoder and decoder runs inside it, timed by a decorator the model loader wraps around each
// loaded model: what the object adds to the model work (the byte ids, the reused decoder input, the greedy
// scan, the UTF-8 check and the cut into characters).
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "TimedModel.h"
#include "DuzudAdeve/TTS/FrontEnd/MultilingualG2PModel.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using Clock = std::chrono::steady_clock;
using miravo::bench::TimedModel;
double wholeSeconds = 0;

std::vector<std::string> words() {
    static const std::vector<std::string> letters{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "l", "m", "n",
                                                  "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "é",
                                                  "è", "à", "ç", "ê", "ô"};
    std::mt19937 gen(1000);
    std::uniform_int_distribution<int> length(4, 12);
    std::uniform_int_distribution<std::size_t> letter(0, letters.size() - 1);
    std::vector<std::string> out;
    for (int i = 0; i < 1000; ++i) {
        std::string w;
        for (int k = length(gen); k > 0; --k) w += letters[letter(gen)];
        out.push_back(w);
    }
    return out;
}

void BM_MultilingualG2PDecode(benchmark::State& state) {
    const std::filesystem::path folder =
        std::filesystem::path(MULTILINGUALG2P_TEST_CACHE) / "duzudadeve" / "Models" / "kokoro";
    DuzudAdeve::MultilingualG2PModel g2p(
        folder, [](const std::filesystem::path& bundle, platform::ModelConfiguration configuration) {
            configuration.intraOpThreads = 1;
            return std::make_shared<TimedModel>(platform::loadModel(bundle, configuration));
        });
    g2p.ensureModelsAvailable();
    const auto list = words();
    TimedModel::wallNanos = 0;
    wholeSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const auto& w : list) benchmark::DoNotOptimize(g2p.phonemize(w, DuzudAdeve::MultilingualG2PLanguage::french));
        wholeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
}
BENCHMARK(BM_MultilingualG2PDecode)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    miravo::bench::runAll(argc, argv);
    const double modelSeconds = static_cast<double>(TimedModel::wallNanos) * 1e-9;
    std::printf("model runs %.1f ms of %.1f ms in all\n", modelSeconds * 1e3, wholeSeconds * 1e3);
    std::printf("multilingual-g2p-decode: %.3f ratio of phonemize to its encoder and decoder runs on 1,000 French "
                "words (goal <= 1.15)\n",
                wholeSeconds / modelSeconds);
    return 0;
}
