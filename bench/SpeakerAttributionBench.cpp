// speaker-attribution: 10,000 attributions against a speaker database of 1,000 speakers (256 values,
// unit length), each query a noisy take of one stored voice so that it joins (and refines) that
// speaker, against plain dot products of the same queries with the same 1,000 embeddings held in one
// contiguous matrix, keeping the best: the search any attribution must do.
#include <cstdio>
#include <random>
#include <vector>

#include "DuzudAdeve/Diarizer/Speakers/SpeakerManager.h"
#include "DuzudAdeve/Diarizer/VDSPOperations.h"
#include "bench/BenchReport.h"
#include "platform/dsp/VectorOps.h"

namespace {

constexpr std::size_t speakers = 1000;
constexpr std::size_t dimension = 256;
constexpr std::size_t queries = 10000;

// Normally distributed values scaled to unit length point in a uniformly random direction. With
// 256 values two such voices are nearly orthogonal, their dot product typically within a few times
// 1/16 of zero.
std::vector<float> randomUnit(std::mt19937& random) {
    std::normal_distribution<float> normal;
    std::vector<float> v(dimension);
    for (auto& x : v) x = normal(random);
    return DuzudAdeve::VDSPOperations::l2Normalize(v);
}

struct Data {
    std::vector<std::vector<float>> voices;
    std::vector<std::vector<float>> queries;
};

const Data& data() {
    // The fixed seed gives every run the same voices and queries; changing the order of the draws
    // changes the data.
    static const Data d = [] {
        std::mt19937 random(43);
        Data out;
        for (std::size_t s = 0; s < speakers; ++s) out.voices.push_back(randomUnit(random));
        // A deviation of 0.02 over 256 values adds a vector about 0.02 * 16 = 0.32 long, so a
        // query keeps a cosine of about 0.95 with its own voice. Queries are not scaled back to
        // unit length.
        std::normal_distribution<float> noise(0.0f, 0.02f);
        for (std::size_t q = 0; q < queries; ++q) {
            auto v = out.voices[random() % speakers];
            for (auto& x : v) x += noise(random);
            out.queries.push_back(std::move(v));
        }
        return out;
    }();
    return d;
}

void attribution(benchmark::State& state) {
    const auto& d = data();
    DuzudAdeve::AppLogger::setMinimumLevel(DuzudAdeve::AppLogger::Level::warning);
    // Made anew for each run of this function and filled outside the timed loop, but kept across
    // its iterations, so later passes search voices already refined by earlier ones.
    DuzudAdeve::SpeakerManager database(0.84f, 0.56f, 1.0f, 2.0f);
    for (std::size_t s = 0; s < speakers; ++s) {
        database.upsertSpeaker(std::to_string(s + 1), std::nullopt, d.voices[s], 5.0f, {}, 1, std::nullopt,
                               std::nullopt, false);
    }
    for (auto _ : state) {
        for (const auto& query : d.queries) {
            benchmark::DoNotOptimize(database.assignSpeaker(query, 2.0f, 1.0f, std::nullopt, std::nullopt));
        }
    }
    // A query that failed to join would enlarge the database and lengthen later searches, so the
    // comparison with 1,000 fixed rows would no longer hold.
    if (database.speakerCount() != speakers) state.SkipWithError("a query started a new speaker");
}

void plainDotProducts(benchmark::State& state) {
    const auto& d = data();
    std::vector<float> matrix;
    // Row s starts at s * 256, so voice 3 begins at element 768.
    for (const auto& v : d.voices) matrix.insert(matrix.end(), v.begin(), v.end());
    for (auto _ : state) {
        for (const auto& query : d.queries) {
            // Lower than any dot product these vectors can reach, so the first row always replaces
            // it.
            float best = -2.0f;
            std::size_t bestRow = 0;
            for (std::size_t s = 0; s < speakers; ++s) {
                const float similarity = platform::dot(query.data(), matrix.data() + s * dimension, dimension);
                // The comma joins both assignments under the one if. The strict comparison keeps
                // the earlier row on a tie.
                if (similarity > best) best = similarity, bestRow = s;
            }
            benchmark::DoNotOptimize(bestRow);
        }
    }
}

}  // namespace

BENCHMARK(attribution)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(plainDotProducts)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest);

int main(int argc, char** argv) {
    auto t = miravo::bench::runAll(argc, argv);
    const double ours = t["attribution"], reference = t["plainDotProducts"];
    std::printf("speaker-attribution: %.2f ratio to plain dot products with the stored embeddings (%.1f ms vs %.1f ms "
                "for 10,000 attributions against 1,000 speakers; goal <= 2)\n",
                ours / reference, ours * 1e3, reference * 1e3);
    return 0;
}
