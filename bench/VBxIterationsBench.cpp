// vbx-iterations: 20 VBx iterations over 10,000 embeddings, 30 speakers and 128 dimensions, against the
// same three matrix products (occupancies, gammaᵀ·rho, rho·alphaᵀ) run 20 times, on one core: what the
// iterations cost beyond their BLAS work.
#include <cblas.h>

#include <cstdio>
#include <random>
#include <vector>

#include "DuzudAdeve/Diarizer/Offline/VBxClustering.h"
#include "bench/BenchReport.h"

namespace {

// All matrices are flat and row-major, so element (t, k) of the features sits at t * D + k. The
// closing printf spells these sizes and the 20 iterations out as text, so it has to change with
// them.
constexpr std::size_t N = 10000, S = 30, D = 128;
constexpr int iterations = 20;

struct Data {
    std::vector<double> features = std::vector<double>(N * D);
    std::vector<double> gamma = std::vector<double>(N * S, 0.0);
    std::vector<double> phi = std::vector<double>(D);
};

const Data& data() {
    // Built on the first call, which both benchmarks make before their timed loop. The fixed seed
    // gives each the same input on every run.
    static const Data d = [] {
        Data d;
        std::mt19937_64 random(30);
        std::normal_distribution<double> noise(0, 1);
        std::vector<double> centres(S * D);
        for (double& c : centres) c = 2 * noise(random);
        for (std::size_t t = 0; t < N; ++t) {
            // Rows are dealt to speakers in turn: row 31 belongs to speaker 1, so each speaker
            // gets 333 or 334 rows.
            const std::size_t s = t % S;
            for (std::size_t k = 0; k < D; ++k) d.features[t * D + k] = centres[s * D + k] + noise(random);
            // About one row in five is credited to the next speaker, with 29 wrapping to 0. Each
            // row still holds a single 1, so it sums to 1.
            d.gamma[t * S + (random() % 5 == 0 ? (s + 1) % S : s)] = 1.0;  // a noisy warm start
        }
        for (std::size_t k = 0; k < D; ++k) d.phi[k] = 0.5 + 0.01 * double(k);
        return d;
    }();
    return d;
}

void vbx(benchmark::State& state) {
    const Data& d = data();
    for (auto _ : state) {
        // A tolerance of 0 never stops early: all 20 iterations run.
        auto result =
            DuzudAdeve::VBxClustering::runVBx(d.features, N, D, d.phi, d.gamma, S, iterations, 0.0, 0.07, 0.8, 7.0);
        // A shorter history means fewer iterations ran, and the time could not be set against the
        // 20 rounds in products.
        if (result.elbos.size() != std::size_t(iterations)) state.SkipWithError("stopped early");
        benchmark::DoNotOptimize(result.gamma.data());
    }
}

void products(benchmark::State& state) {
    const Data& d = data();
    std::vector<double> occupancy(S), alpha(S * D), logp(N * S);
    const std::vector<double> ones(N, 1.0);
    for (auto _ : state) {
        for (int i = 0; i < iterations; ++i) {
            // Multiplying by a vector of ones sums each column of gamma. The zero beta here and
            // below overwrites the output, so no buffer is cleared between rounds.
            cblas_dgemv(CblasRowMajor, CblasTrans, int(N), int(S), 1.0, d.gamma.data(), int(S), ones.data(), 1, 0.0,
                        occupancy.data(), 1);
            cblas_dgemm(CblasRowMajor, CblasTrans, CblasNoTrans, int(S), int(D), int(N), 1.0, d.gamma.data(), int(S),
                        d.features.data(), int(D), 0.0, alpha.data(), int(D));
            // Reads the S x D alpha written just above, so the order of the two products matters.
            cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(N), int(S), int(D), 1.0, d.features.data(), int(D),
                        alpha.data(), int(D), 0.0, logp.data(), int(S));
        }
        benchmark::DoNotOptimize(logp.data());
    }
}

}  // namespace

BENCHMARK(vbx)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(products)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

int main(int argc, char** argv) {
    // Must come before the benchmarks run, or BLAS could spread the products over several cores.
    openblas_set_num_threads(1);
    auto t = miravo::bench::runAll(argc, argv);
    const double ours = t["vbx"], reference = t["products"];
    std::printf(
        "vbx-iterations: %.2f ratio to its three matrix products (%.1f ms vs %.1f ms for 20 iterations over "
        "10,000 x 128 features and 30 speakers on one core; goal <= 2)\n",
        ours / reference, ours * 1000, reference * 1000);
    return 0;
}
