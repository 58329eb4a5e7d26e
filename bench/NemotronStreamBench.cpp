// Ten minutes of tone-spelled speech streamed unpaced in 20-ms blocks through the English Nemotron
// recogniser with 560-ms chunks over the generated set: the time outside the model predictions (mel
// features, the mel cache, the step arrays, the arg-max and the bookkeeping; each prediction timed by a
// wrapper of the models) as a share of the audio's duration, in CPU time of the thread that streams (the
// wall figure is printed beside it). The same share for the end-of-utterance
// recogniser at 160 ms is printed before it.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "DuzudAdeve/ASR/NemotronStreaming/StreamingNemotronAsrManager.h"
#include "DuzudAdeve/ASR/ParakeetEOU/StreamingEouAsrManager.h"
#include "DuzudAdeve/testing/ToneSpelledSpeech.h"
#include "TimedModel.h"
#include "platform/foundation/JsonLibrary.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace DuzudAdeve;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double audioSeconds = 600;

// A word every 240 ms (tones of 80 ms), cycling through the set's words, with a pause every ten words.
std::vector<float> speech(const fs::path& tonesJson, const std::function<int(const nlohmann::json&, int)>& bandOf,
                          int words) {
    std::ifstream in(tonesJson);
    const auto tones = nlohmann::json::parse(in);
    std::vector<DuzudAdeve::testing::SpelledTone> spelled;
    const int frames = static_cast<int>(audioSeconds / 0.08);
    for (int frame = 2, k = 0; frame < frames; frame += (k % 10 == 9 ? 9 : 3), ++k) {
        spelled.push_back({bandOf(tones, k % words), frame});
    }
    return DuzudAdeve::testing::toneSpelledSpeech(spelled, static_cast<std::size_t>(audioSeconds * 16000));
}

// What one run cost: wall seconds in all and in the model predictions, and the streaming thread's CPU
// seconds outside the predictions (the recogniser works on the thread that feeds it).
struct Cost {
    double total = 0, model = 0, outsideCpu = 0;
};

// Best of three runs by the CPU figure. The wall time outside the predictions also holds whatever the
// runtime's pool does on the same cores after a prediction returns, which changes from run to run.
Cost measure(const std::function<void()>& run) {
    Cost best{0, 0, 1e300};
    for (int round = 0; round < 3; ++round) {
        miravo::bench::TimedModel::wallNanos = 0;
        miravo::bench::TimedModel::cpuNanos = 0;
        const double cpu = miravo::bench::threadCpuSeconds();
        const auto start = Clock::now();
        run();
        const double total = std::chrono::duration<double>(Clock::now() - start).count();
        const double outsideCpu = miravo::bench::threadCpuSeconds() - cpu -
                                  static_cast<double>(miravo::bench::TimedModel::cpuNanos.load()) * 1e-9;
        if (outsideCpu < best.outsideCpu)
            best = {total, static_cast<double>(miravo::bench::TimedModel::wallNanos.load()) * 1e-9, outsideCpu};
    }
    return best;
}

template <class Manager>
void stream(Manager& manager, const std::vector<float>& samples) {
    for (std::size_t at = 0; at < samples.size(); at += 320) {
        const auto count = std::min<std::size_t>(320, samples.size() - at);
        manager.appendAudio(platform::PcmBlock::mono(std::span(samples).subspan(at, count), 16000));
        manager.processBufferedAudio();
    }
}

const auto timedLoader = [](const fs::path& bundle, const platform::ModelConfiguration& configuration) {
    return std::shared_ptr<platform::NeuralModel>(
        std::make_shared<miravo::bench::TimedModel>(platform::loadModel(bundle, configuration)));
};

}  // namespace

int main() {
    const fs::path eouModels = PARAKEETEOU_TEST_MODELS;
    const auto eouSpeech = speech(eouModels / "tones.json",
                                  [](const nlohmann::json& t, int k) { return t["bands"][std::to_string(k)].get<int>(); }, 18);
    StreamingEouAsrManager eou({StreamingChunkSize::ms160}, timedLoader);
    eou.loadModels(eouModels / "parakeet-eou-streaming" / "160ms");
    std::string eouText;
    const Cost eouCost = measure([&] {
        eou.reset();
        stream(eou, eouSpeech);
        eouText = eou.finish();
    });
    std::printf("end of utterance, 160 ms: %.3f s in all, model predictions %.3f s, outside them %.5f of the "
                "audio in CPU time (%zu characters of text)\n",
                eouCost.total, eouCost.model, eouCost.outsideCpu / audioSeconds, eouText.size());

    const fs::path nemotronModels = NEMOTRONSTREAMING_TEST_MODELS;
    const auto nemotronSpeech = speech(nemotronModels / "tones.json", [](const nlohmann::json& t, int k) {
        return t["bands"][std::to_string(t["ids"][k].get<int>())].get<int>();
    }, 18);
    StreamingNemotronAsrManager nemotron({NemotronChunkSize::ms560, std::nullopt}, timedLoader);
    nemotron.loadModels(nemotronModels / "nemotron_coreml_560ms");
    std::string text;
    const Cost cost = measure([&] {
        nemotron.reset();
        stream(nemotron, nemotronSpeech);
        text = nemotron.finish();
    });
    std::printf("English Nemotron, 560 ms: %.3f s in all, model predictions %.3f s; outside them %.5f of the "
                "audio in wall time (%zu characters of text)\n",
                cost.total, cost.model, (cost.total - cost.model) / audioSeconds, text.size());
    std::printf("nemotron-stream: %.5f of the audio's duration spent outside the model predictions, CPU time of "
                "the streaming thread (10 minutes in 20-ms blocks, 560-ms chunks; goal <= 0.0008)\n",
                cost.outsideCpu / audioSeconds);
    return 0;
}
