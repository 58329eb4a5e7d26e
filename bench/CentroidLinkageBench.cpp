// centroid-linkage: the centroid-linkage routine on 5,000 clustered 256-dimensional vectors, against the
// full pairwise distance matrix of the same data by one dgemm (the n²·d work any exact method does), on
// one core. Also the peak memory the routine adds at 1,250, 2,500 and 5,000 vectors: it must grow
// linearly with n (no n × n table).
#include <cblas.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include "DuzudAdeve/FastCluster/fastcluster.h"
#include "bench/BenchReport.h"

namespace {

constexpr std::size_t dim = 256;

// Unit vectors around 30 voices, as the diarizer hands them to the routine.
std::vector<double> voices(std::size_t n) {
    std::mt19937_64 random(7);
    std::normal_distribution<double> noise(0, 1);
    std::vector<std::vector<double>> centres(30, std::vector<double>(dim));
    for (auto& c : centres)
        for (double& x : c) x = noise(random);
    std::vector<double> data(n * dim);
    for (std::size_t i = 0; i < n; ++i) {
        double norm = 0;
        for (std::size_t l = 0; l < dim; ++l) {
            const double x = centres[i % centres.size()][l] + 0.8 * noise(random);
            data[i * dim + l] = x;
            norm += x * x;
        }
        for (std::size_t l = 0; l < dim; ++l) data[i * dim + l] /= std::sqrt(norm);
    }
    return data;
}

const std::size_t benchN = 5000;
const std::vector<double>& data() {
    static const std::vector<double> d = voices(benchN);
    return d;
}

void linkage(benchmark::State& state) {
    std::vector<double> out(4 * (benchN - 1));
    for (auto _ : state) {
        if (fastcluster_compute_centroid_linkage(data().data(), benchN, dim, out.data(), out.size()) != FASTCLUSTER_OK)
            state.SkipWithError("linkage failed");
        benchmark::DoNotOptimize(out.data());
    }
}

// Squared distances d_ij = |x_i|² + |x_j|² − 2 x_i·x_j with the Gram matrix from one dgemm.
void dgemmDistances(benchmark::State& state) {
    const auto& x = data();
    std::vector<double> gram(benchN * benchN);
    std::vector<double> norms(benchN);
    for (auto _ : state) {
        cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(benchN), int(benchN), int(dim), 1.0, x.data(),
                    int(dim), x.data(), int(dim), 0.0, gram.data(), int(benchN));
        for (std::size_t i = 0; i < benchN; ++i) norms[i] = gram[i * benchN + i];
        for (std::size_t i = 0; i < benchN; ++i)
            for (std::size_t j = 0; j < benchN; ++j)
                gram[i * benchN + j] = norms[i] + norms[j] - 2 * gram[i * benchN + j];
        benchmark::ClobberMemory();
    }
}

// Peak resident memory the routine adds over its input and output, in MB.
double addedPeakMegabytes(std::size_t n) {
    const std::vector<double> input = voices(n);
    std::vector<double> out(4 * (n - 1), 1.0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = miravo::bench::statusKilobytes("VmHWM");
    fastcluster_compute_centroid_linkage(input.data(), n, dim, out.data(), out.size());
    return double(miravo::bench::statusKilobytes("VmHWM") - before) / 1024.0;
}

}  // namespace

BENCHMARK(linkage)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(dgemmDistances)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", miravo::bench::fastest);

int main(int argc, char** argv) {
    openblas_set_num_threads(1);
    const double quarter = addedPeakMegabytes(benchN / 4);
    const double half = addedPeakMegabytes(benchN / 2);
    const double full = addedPeakMegabytes(benchN);
    auto t = miravo::bench::runAll(argc, argv);
    const double ours = t["linkage"], reference = t["dgemmDistances"];
    std::printf(
        "added peak memory: %.1f MB at 1,250 vectors, %.1f MB at 2,500, %.1f MB at 5,000 "
        "(the distance matrix alone would be %.0f MB)\n",
        quarter, half, full, double(benchN * benchN * 8) / 1048576.0);
    std::printf(
        "centroid-linkage: %.2f ratio to the full distance matrix by dgemm (%.3f s vs %.3f s for 5,000 "
        "256-dimensional vectors on one core; goal <= 10)\n",
        ours / reference, ours, reference);
    return 0;
}
