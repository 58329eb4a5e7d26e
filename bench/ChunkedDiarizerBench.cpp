// chunked-diarizer: 60 minutes of two voices (the two-voice recording forty times over) through
// performCompleteDiarization on the generated models, against a bare loop replaying the same
// segmentation and embedding predictions on the same inputs, recorded by a wrapper around each model:
// what the chunking, masks, database and segments around the model calls cost.
#include <cstdio>
#include <memory>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Diarizer/ChunkedDiarizer/DiarizerManager.h"
#include "bench/BenchReport.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/neural/NeuralModel.h"

namespace {

using namespace DuzudAdeve;

using CallLog = std::vector<std::pair<const platform::NeuralModel*, platform::DictionaryFeatureProvider>>;

// Logs every call's inputs (deep copies) so the bare loop can replay exactly the same calls.
class RecordingModel final : public platform::NeuralModel {
public:
    RecordingModel(std::shared_ptr<platform::NeuralModel> inner, CallLog* log) : inner_(std::move(inner)), log_(log) {}
    const std::string& name() const override { return inner_->name(); }
    const platform::ModelDescription& description() const override { return inner_->description(); }
    platform::DictionaryFeatureProvider prediction(const platform::FeatureProvider& input,
                                                   const platform::PredictionOptions& options) const override {
        if (log_) {
            platform::FeatureMap copy;
            for (const auto& name : input.featureNames()) copy.emplace(name, input.featureValue(name)->clone());
            log_->emplace_back(inner_.get(), platform::DictionaryFeatureProvider(std::move(copy)));
        }
        return inner_->prediction(input, options);
    }

private:
    std::shared_ptr<platform::NeuralModel> inner_;
    CallLog* log_;
};

struct Setup {
    std::shared_ptr<platform::NeuralModel> segmentation;
    std::shared_ptr<platform::NeuralModel> embedding;
    std::vector<float> hour;
    CallLog calls;

    Setup() {
        const std::string folder = std::string(CHUNKEDDIARIZER_TEST_MODELS) + "/speaker-diarization-coreml";
        platform::ModelConfiguration configuration;
        configuration.intraOpThreads = 1;
        segmentation = platform::loadModel(folder + "/pyannote_segmentation.mlmodelc", configuration);
        embedding = platform::loadModel(folder + "/wespeaker_v2.mlmodelc", configuration);
        const auto recording = AudioConverter().resampleAudioFile(std::string(TWO_VOICES_FIXTURES) + "/two-voices.wav");
        for (int i = 0; i < 40; ++i) hour.insert(hour.end(), recording.begin(), recording.end());
        // One recorded run gives the call sequence the bare loop replays.
        DiarizerManager manager;
        manager.initialize(DiarizerModels(std::make_shared<RecordingModel>(segmentation, &calls),
                                          std::make_shared<RecordingModel>(embedding, &calls), 0));
        manager.performCompleteDiarization(hour);
    }
};

const Setup& setup() {
    static const Setup s;
    return s;
}

void diarizer(benchmark::State& state) {
    const auto& s = setup();
    for (auto _ : state) {
        DiarizerManager manager;
        manager.initialize(DiarizerModels(s.segmentation, s.embedding, 0));
        benchmark::DoNotOptimize(manager.performCompleteDiarization(s.hour));
    }
}

void replayedModelCalls(benchmark::State& state) {
    const auto& s = setup();
    for (auto _ : state) {
        for (const auto& [model, inputs] : s.calls) benchmark::DoNotOptimize(model->prediction(inputs));
    }
}

}  // namespace

BENCHMARK(diarizer)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(replayedModelCalls)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", miravo::bench::fastest);

int main(int argc, char** argv) {
    DuzudAdeve::AppLogger::setMinimumLevel(DuzudAdeve::AppLogger::Level::warning);
    auto t = miravo::bench::runAll(argc, argv);
    const double ours = t["diarizer"], reference = t["replayedModelCalls"];
    std::printf("chunked-diarizer: %.3f ratio to the replayed model calls (%.0f ms vs %.0f ms for 60 minutes of two "
                "voices, %zu predictions; goal <= 1.1)\n",
                ours / reference, ours * 1e3, reference * 1e3, setup().calls.size());
    return 0;
}
