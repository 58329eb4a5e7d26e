// The Nemotron 3 diarizer streaming 60 minutes of the two-voice recording (espeak-ng speech, repeated)
// in unpaced 20-ms blocks on the generated `fast` model: the time outside the model predictions (timed
// by a wrapper: the front end, windows, input fills, output conversion, state updates and compressions)
// against computeFlatTransposed of the same audio in the same blocks, the incremental front end every
// streaming diarizer pays. The split graph `c128-split` (its CPU projection included) as a second line.
// OpenBLAS runs on one thread.
#include <cblas.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/src/Diarizer/Nemotron3/Nemotron3Internals.h"
#include "bench/TimedModel.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace DuzudAdeve;
namespace fs = std::filesystem;
const fs::path repository = fs::path(NEMOTRON3_TEST_MODELS) / "nemotron-3-diarization-coreml";

std::vector<float> floatsOfFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<float> values(fs::file_size(file) / sizeof(float));
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
    return values;
}

std::vector<float> hourOfSpeech() {
    const auto recording = AudioConverter().resampleAudioFile(fs::path(TWO_VOICES_FIXTURES) / "two-voices.wav");
    std::vector<float> hour;
    while (hour.size() < 3600u * 16000u) hour.insert(hour.end(), recording.begin(), recording.end());
    hour.resize(3600u * 16000u);
    return hour;
}

constexpr std::size_t block = 320;

// Seconds outside the predictions, best of two rounds.
double outsidePredictions(const Nemotron3Config& config, const std::vector<float>& samples) {
    platform::ModelConfiguration one;
    one.intraOpThreads = 1;
    auto model = std::make_shared<miravo::bench::TimedModel>(
        platform::loadModel(repository / config.hubSubdirectory() / config.modelFileName, one));
    std::optional<std::vector<float>> projection;
    if (config.splitGraph) projection = floatsOfFile(repository / "pre_encode_proj_t.bin");
    Nemotron3Diarizer diarizer(config, Nemotron3Models(config, model, floatsOfFile(repository / "learnable_sil_emb.bin"),
                                                       projection, 0));
    double best = 1e300;
    for (int round = 0; round < 2; ++round) {
        diarizer.reset();
        miravo::bench::TimedModel::wallNanos = 0;
        std::size_t rows = 0;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < samples.size(); at += block) {
            diarizer.appendAudio(std::span(samples).subspan(at, std::min(block, samples.size() - at)));
            for (const auto& result : diarizer.processBufferedAudio()) rows += static_cast<std::size_t>(result.frameCount);
        }
        for (const auto& result : diarizer.finishStream()) rows += static_cast<std::size_t>(result.frameCount);
        const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, total - static_cast<double>(miravo::bench::TimedModel::wallNanos.load()) * 1e-9);
        if (rows != static_cast<std::size_t>(diarizer.streamedFrameCount())) std::abort();
    }
    return best;
}

double frontEndAlone(const std::vector<float>& samples) {
    double best = 1e300;
    for (int round = 0; round < 2; ++round) {
        auto mel = nemotron3MelSpectrogram(0.97f);
        float last = 0;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < samples.size(); at += block) {
            const auto piece = std::span(samples).subspan(at, std::min(block, samples.size() - at));
            const auto frames = mel.computeFlatTransposed(piece, last);
            last = piece.back();
            if (frames.mel.empty()) std::abort();
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main() {
    // One core, as the other benchmarks measure: OpenBLAS's own threads would time the machine's load.
    openblas_set_num_threads(1);
    const auto samples = hourOfSpeech();
    const double frontEnd = frontEndAlone(samples);
    const double split = outsidePredictions(*Nemotron3Config::preset("c128-split"), samples);
    std::printf("c128-split: %.3f s outside the model predictions, computeFlatTransposed alone %.3f s: %.3f\n", split,
                frontEnd, split / frontEnd);
    const double fast = outsidePredictions(Nemotron3Config::fast(), samples);
    std::printf("fast: %.3f s outside the model predictions, computeFlatTransposed alone %.3f s\n", fast, frontEnd);
    std::printf("nemotron3-stream: %.3f ratio of the time outside the model predictions to computeFlatTransposed "
                "(60 minutes in 20-ms blocks, fast; goal <= 2.0)\n", fast / frontEnd);
    return 0;
}
