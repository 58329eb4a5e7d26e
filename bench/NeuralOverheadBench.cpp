// The neural layer's per-call cost against a bare ONNX Runtime Run on the same model, one thread.
#include <onnxruntime_cxx_api.h>

#include <cstdio>
#include <vector>

#include "BenchReport.h"
#include "platform/neural/NeuralModel.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

// Times the same bundle along two paths, once through a raw session and once through the
// platform's model layer, each with one intra-op thread and an input row filled with 0.01. Each
// path is registered for a larger and a tiny model, and main pairs the results by benchmark name,
// so renaming a function means changing its key in main.
const std::string kModels = BENCH_MODELS;

struct Bare {
    explicit Bare(const std::string& bundle, std::size_t inputs) : input(inputs, 0.01f) {
        Ort::SessionOptions options;
        options.SetIntraOpNumThreads(1);
        options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
        session = Ort::Session(env, (kModels + "/" + bundle + "/model.onnx").c_str(), options);
    }
    // Members are destroyed in reverse order, so env, declared ahead of session, outlives it as
    // ONNX Runtime requires.
    Ort::Env env{ORT_LOGGING_LEVEL_WARNING, "bench"};
    Ort::Session session{nullptr};
    std::vector<float> input;
    Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
};

void bareRun(benchmark::State& state, const char* bundle, const char* in, const char* out, std::int64_t width) {
    Bare bare(bundle, static_cast<std::size_t>(width));
    const std::int64_t shape[] = {1, width};
    for (auto _ : state) {
        // The tensor borrows bare.input instead of copying it, so the vector must outlive the Run,
        // and its length must equal the product of the shape; both come from width. Wrapping it
        // inside the loop counts it as part of the bare call.
        auto x = Ort::Value::CreateTensor<float>(bare.memory, bare.input.data(), bare.input.size(), shape, 2);
        auto result = bare.session.Run(Ort::RunOptions{nullptr}, &in, &x, 1, &out, 1);
        benchmark::DoNotOptimize(result[0].GetTensorData<float>());
    }
}

void layerRun(benchmark::State& state, const char* bundle, const char* in, const char* out, std::int64_t width) {
    platform::ModelConfiguration configuration;
    configuration.intraOpThreads = 1;
    auto model = platform::loadModel(kModels + "/" + bundle, configuration);
    platform::MultiArray x({1, width}, platform::ArrayDataType::float32);
    x.fill(0.01);
    for (auto _ : state) {
        // The feature map and its provider are rebuilt on each pass, so their cost counts towards
        // the layer; loading the model and filling x stay outside the timing.
        auto result = model->prediction(platform::DictionaryFeatureProvider(platform::FeatureMap{{in, x}}));
        benchmark::DoNotOptimize(result.require(out).data());
    }
}

void BM_BareJoint(benchmark::State& s) {
    bareRun(s, "Joint.mlmodelc", "x", "logits", 640);
}
void BM_LayerJoint(benchmark::State& s) {
    layerRun(s, "Joint.mlmodelc", "x", "logits", 640);
}
void BM_BareTiny(benchmark::State& s) {
    bareRun(s, "Tiny.mlmodelc", "x", "y", 4);
}
void BM_LayerTiny(benchmark::State& s) {
    layerRun(s, "Tiny.mlmodelc", "x", "y", 4);
}

// The fastest of several repetitions: load from elsewhere on the machine only adds time.
BENCHMARK(BM_BareJoint)->MinTime(0.2)->Repetitions(9)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_LayerJoint)->MinTime(0.2)->Repetitions(9)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_BareTiny)->MinTime(0.1)->Repetitions(9)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_LayerTiny)->MinTime(0.1)->Repetitions(9)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    const auto seconds = miravo::bench::runAll(argc, argv);
    const double joint = seconds.at("BM_LayerJoint") / seconds.at("BM_BareJoint");
    const double tinyBare = seconds.at("BM_BareTiny");
    // A difference rather than a ratio, since a near-empty model has almost no work of its own to
    // compare with: 3.5 us against 2.0 us bare gives 1.5 us extra.
    const double tinyExtra = seconds.at("BM_LayerTiny") - tinyBare;
    std::printf("per-call overhead on a near-empty model: %.2f us (bare Run %.2f us)\n", tinyExtra * 1e6,
                tinyBare * 1e6);
    std::printf("neural-overhead: %.3f ratio to bare ONNX Runtime Run on a 640x8193 joint product (goal <= 1.05)\n",
                joint);
    return 0;
}
