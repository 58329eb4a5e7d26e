// The multilingual streaming recogniser on its bench-sized generated sets (make_nemotronmultilingual_models.py
// --bench), one thread per model.
//   MultilingualBench lookahead: 200 chunks of tone-spelled speech handed over at once to the set whose
//     encoder costs about what a chunk's decoding costs: the time per chunk with the next chunk's mel and
//     encoder step run ahead, against the same run with DUZUDADEVE_DISABLE_TRIPLE_STAGE set (both must give
//     the same text and timings); perfect overlap is 0.5.
//   MultilingualBench speculative: ten minutes of mostly blank tone-spelled speech (one token a second)
//     over the 13,088 classes with a batched joint of K = 8: the decoding time (decNanos) through the
//     speculative windows against the per-frame loop (DUZUDADEVE_ENABLE_SMART_SPECULATIVE=0) on the same
//     stream, both giving the same tokens and timings; the headline is the decode models' calls of each.
//   MultilingualBench decode: ten minutes of tone-spelled speech through the B1 path over the published
//     13,088 classes: the decoding time the recogniser counts (decNanos) less the wall time of the decode
//     model's predictions inside it (timed by a wrapper), per decoder step.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "DuzudAdeve/ASR/NemotronMultilingual/StreamingNemotronMultilingualAsrManager.h"
#include "DuzudAdeve/testing/ToneSpelledSpeech.h"
#include "bench/TimedModel.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/foundation/JsonLibrary.h"

namespace {

using namespace DuzudAdeve;
namespace fs = std::filesystem;
const fs::path sets = MULTILINGUAL_BENCH_MODELS;

// Words cycling through the 24 pieces, a tone every 240 ms and a pause after every eighth; with `sparse`,
// one a second.
std::vector<float> speech(double seconds, bool sparse = false) {
    std::ifstream in(sets / "tones.json");
    const auto bands = nlohmann::json::parse(in)["bands"];
    std::vector<testing::SpelledTone> tones;
    const int frames = static_cast<int>(seconds / 0.08);
    for (int frame = 2, k = 0; frame < frames - 2; frame += sparse ? (k % 2 == 0 ? 12 : 13) : (k % 8 == 7 ? 12 : 3), ++k) {
        tones.push_back({bands[k % 24].get<int>(), frame});
    }
    return testing::toneSpelledSpeech(tones, static_cast<std::size_t>(seconds * 16000));
}

// Which models a TimedModel wraps: none, decoder_joint, or every decode model (all but the encoder).
enum class Timed { none, decoderJoint, decodeModels };

NemotronMultilingualStreamOptions options(Timed timed) {
    NemotronMultilingualStreamOptions options;
    platform::ModelConfiguration configuration;
    configuration.computeUnits = platform::ComputeUnits::cpuOnly;
    configuration.intraOpThreads = 1;
    options.modelConfiguration = configuration;
    options.loader = [timed](const fs::path& bundle, const platform::ModelConfiguration& configuration) {
        auto model = platform::loadModel(bundle, configuration);
        if ((timed == Timed::decoderJoint && bundle.stem() == "decoder_joint") ||
            (timed == Timed::decodeModels && bundle.stem() != "encoder")) {
            return std::shared_ptr<platform::NeuralModel>(std::make_shared<miravo::bench::TimedModel>(model));
        }
        return model;
    };
    return options;
}

struct Run {
    double seconds = 0;
    std::string text;
    std::vector<TokenTiming> timings;
};

Run once(StreamingNemotronMultilingualAsrManager& manager, const std::vector<float>& samples) {
    manager.reset();
    const auto start = std::chrono::steady_clock::now();
    manager.process(samples);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto finished = manager.finishWithTokenTimings();
    run.text = finished.text;
    run.timings = finished.timings;
    return run;
}

bool same(const Run& a, const Run& b) {
    if (a.text != b.text || a.timings.size() != b.timings.size()) return false;
    for (std::size_t i = 0; i < a.timings.size(); ++i) {
        if (a.timings[i].tokenId != b.timings[i].tokenId || a.timings[i].startTime != b.timings[i].startTime) return false;
    }
    return true;
}

int runLookahead() {
    constexpr int chunks = 200;
    const auto samples = speech(chunks * 1.12);
    StreamingNemotronMultilingualAsrManager manager(options(Timed::none));
    manager.loadModels(sets / "lookahead");
    std::optional<Run> ahead, inline_;
    double overlapFloor = 1;
    for (int round = 0; round < 3; ++round) {
        unsetenv("DUZUDADEVE_DISABLE_TRIPLE_STAGE");
        const auto start = manager.status();
        const Run a = once(manager, samples);
        const auto end = manager.status();
        if (!ahead || a.seconds < ahead->seconds) ahead = a;
        if (round == 0) {
            std::printf("with the look-ahead, per chunk on the recogniser's thread: mel %.3f ms, encoder %.3f ms, "
                        "decoding %.3f ms\n", static_cast<double>(end.prepNanos - start.prepNanos) / 1e6 / chunks,
                        static_cast<double>(end.encNanos - start.encNanos) / 1e6 / chunks,
                        static_cast<double>(end.decNanos - start.decNanos) / 1e6 / chunks);
        }
        setenv("DUZUDADEVE_DISABLE_TRIPLE_STAGE", "1", 1);
        const auto before = manager.status();
        const Run b = once(manager, samples);
        const auto after = manager.status();
        if (!inline_ || b.seconds < inline_->seconds) inline_ = b;
        const double stagedAhead = static_cast<double>((after.prepNanos - before.prepNanos) + (after.encNanos - before.encNanos));
        const double decoding = static_cast<double>(after.decNanos - before.decNanos);
        // With the mel and encoder step of the next chunk wholly hidden behind this chunk's decoding (or the
        // other way round), a chunk costs the larger of the two: the best the look-ahead can give.
        if (stagedAhead + decoding > 0) overlapFloor = std::min(overlapFloor, std::max(stagedAhead, decoding) / (stagedAhead + decoding));
        if (round == 0) {
            std::printf("without the look-ahead, per chunk: mel %.3f ms, encoder %.3f ms, decoding %.3f ms\n",
                        static_cast<double>(after.prepNanos - before.prepNanos) / 1e6 / chunks,
                        static_cast<double>(after.encNanos - before.encNanos) / 1e6 / chunks,
                        decoding / 1e6 / chunks);
        }
    }
    if (!same(*ahead, *inline_) || ahead->timings.empty()) {
        std::fprintf(stderr, "the look-ahead changed the result\n");
        return 1;
    }
    std::printf("%d chunks, %zu tokens: %.3f ms a chunk with the look-ahead, %.3f ms without\n", chunks,
                ahead->timings.size(), ahead->seconds * 1000 / chunks, inline_->seconds * 1000 / chunks);
    std::printf("perfect overlap of these stages: %.3f (the larger of mel with encoder and decoding, over their sum)\n",
                overlapFloor);
    std::printf("multilingual-lookahead: %.3f ratio of the time per chunk with the look-ahead to without "
                "(goal <= 0.65; perfect overlap 0.5 when the stages cost alike)\n", ahead->seconds / inline_->seconds);
    return 0;
}

int runDecode() {
    const auto samples = speech(600);
    StreamingNemotronMultilingualAsrManager manager(options(Timed::decoderJoint));
    manager.loadModels(sets / "decode");
    double best = 1e300, bestDecode = 0, bestModels = 0;
    long long bestSteps = 0;
    std::size_t tokens = 0;
    for (int round = 0; round < 3; ++round) {
        const auto before = manager.status().decNanos;
        miravo::bench::TimedModel::wallNanos = 0;
        miravo::bench::TimedModel::calls = 0;
        const Run run = once(manager, samples);
        const double decode = static_cast<double>(manager.status().decNanos - before) * 1e-9;
        const double models = static_cast<double>(miravo::bench::TimedModel::wallNanos.load()) * 1e-9;
        const long long steps = miravo::bench::TimedModel::calls.load();
        if (steps > 0 && (decode - models) / static_cast<double>(steps) < best) {
            best = (decode - models) / static_cast<double>(steps);
            bestDecode = decode;
            bestModels = models;
            bestSteps = steps;
            tokens = run.timings.size();
        }
    }
    if (bestSteps == 0) return 1;
    std::printf("10 minutes, 13,088 classes, %zu tokens: decoding %.3f s, its %lld decoder steps %.3f s "
                "(ratio %.3f, no goal)\n",
                tokens, bestDecode, bestSteps, bestModels, bestDecode / bestModels);
    // The generated decoder is tiny, so a ratio to it measures its smallness; the time around each step does not.
    std::printf("multilingual-decode: %.2f us of our own time per decoder step (decoding time less the decoder's "
                "predictions, path B1; goal <= 15 us)\n",
                best * 1e6);
    return 0;
}

int runSpeculative() {
    const auto samples = speech(600, true);
    StreamingNemotronMultilingualAsrManager manager(options(Timed::decodeModels));
    manager.loadModels(sets / "speculative");
    struct Best {
        Run run;
        double decode = 1e300;
        long long calls = 0;
        NemotronMultilingualStreamStatus status;
    } speculative, frameLoop;
    const auto measure = [&](Best& best) {
        const auto before = manager.status();
        miravo::bench::TimedModel::calls = 0;
        Run run = once(manager, samples);
        const auto after = manager.status();
        const double decode = static_cast<double>(after.decNanos - before.decNanos) * 1e-9;
        if (decode < best.decode) {
            best.run = std::move(run);
            best.decode = decode;
            best.calls = miravo::bench::TimedModel::calls.load();
            best.status = after;
            best.status.specWindowsTotal -= before.specWindowsTotal;
            best.status.specWindowsAllBlank -= before.specWindowsAllBlank;
            best.status.specWindowsHitNonBlank -= before.specWindowsHitNonBlank;
        }
    };
    for (int round = 0; round < 3; ++round) {
        unsetenv("DUZUDADEVE_ENABLE_SMART_SPECULATIVE");
        measure(speculative);
        setenv("DUZUDADEVE_ENABLE_SMART_SPECULATIVE", "0", 1);
        measure(frameLoop);
    }
    unsetenv("DUZUDADEVE_ENABLE_SMART_SPECULATIVE");
    if (!same(speculative.run, frameLoop.run) || speculative.run.timings.empty() || speculative.status.specWindowsTotal == 0) {
        std::fprintf(stderr, "the speculative windows changed the result, or none was scored\n");
        return 1;
    }
    std::printf("10 minutes, 13,088 classes, K = 8, %zu tokens: speculative %.3f s of decoding, %lld decode-model "
                "calls (%lld windows, %lld all blank); frame by frame %.3f s, %lld calls\n",
                speculative.run.timings.size(), speculative.decode, speculative.calls,
                static_cast<long long>(speculative.status.specWindowsTotal),
                static_cast<long long>(speculative.status.specWindowsAllBlank), frameLoop.decode, frameLoop.calls);
    std::printf("decoding time with speculative windows against the per-frame loop: ratio %.3f (no goal)\n",
                speculative.decode / frameLoop.decode);
    // Every window begins with a decoder step and restarts after a hit, so the calls are the algorithm's floor.
    std::printf("speculative-blank: %.3f ratio of the decode-model calls with speculative windows to the per-frame "
                "loop's (goal <= 0.45)\n",
                static_cast<double>(speculative.calls) / static_cast<double>(frameLoop.calls));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "lookahead") return runLookahead();
    if (mode == "decode") return runDecode();
    if (mode == "speculative") return runSpeculative();
    std::fprintf(stderr, "usage: MultilingualBench lookahead|decode|speculative\n");
    return 2;
}
