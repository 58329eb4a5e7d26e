// The transducer decoder against a bare loop of the same prediction and joint network calls on the
// generated Parakeet models: what the decoding around the model calls costs.
#include <cstdio>
#include <mutex>

#include "bench/BenchReport.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDecoderV3.h"
#include "platform/neural/NeuralModel.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace DuzudAdeve;
using platform::ArrayDataType;
using platform::MultiArray;

const std::string modelsFolder = std::string(PARAKEET_TEST_MODELS) + "/parakeet-tdt-0.6b-v3";
constexpr int frames = 188;  // one 15 s window

using CallLog = std::vector<std::pair<bool, platform::DictionaryFeatureProvider>>;  // (is joint, inputs)

// Logs every call's inputs (deep copies) so the bare loop can replay exactly the same calls.
class RecordingModel final : public platform::NeuralModel {
public:
    // The log is held by reference, so it has to outlive the recorder; the wrapped model is
    // shared.
    RecordingModel(std::shared_ptr<platform::NeuralModel> inner, bool isJoint, CallLog& log)
        : inner_(std::move(inner)), isJoint_(isJoint), log_(log) {}
    const std::string& name() const override { return inner_->name(); }
    const platform::ModelDescription& description() const override { return inner_->description(); }
    platform::DictionaryFeatureProvider prediction(const platform::FeatureProvider& input,
                                                   const platform::PredictionOptions& options) const override {
        // The inputs are cloned before the call is passed on, because a decoder that reuses its
        // arrays for the next step would otherwise overwrite what was logged. The method is const,
        // yet may append, since the log is a reference to an object outside.
        platform::FeatureMap copy;
        for (const auto& name : input.featureNames()) copy.emplace(name, input.featureValue(name)->clone());
        log_.emplace_back(isJoint_, platform::DictionaryFeatureProvider(std::move(copy)));
        return inner_->prediction(input, options);
    }

private:
    std::shared_ptr<platform::NeuralModel> inner_;
    bool isJoint_;
    // Both recorders write to the same log, which is what keeps the order in which decoder and
    // joint calls alternate.
    CallLog& log_;
};

struct Setup {
    std::shared_ptr<platform::NeuralModel> decoder;
    std::shared_ptr<platform::NeuralModel> joint;
    MultiArray encoder{{1, 1024, frames}, ArrayDataType::float32};
    CallLog calls;
    std::size_t jointCalls = 0;

    Setup() {
        platform::ModelConfiguration configuration;
        // Both benchmarks run these same two loaded models, so the thread setting bears on both
        // sides of the ratio.
        configuration.intraOpThreads = 1;
        decoder = platform::loadModel(modelsFolder + "/Decoder.mlmodelc", configuration);
        joint = platform::loadModel(modelsFolder + "/JointDecisionv3.mlmodelc", configuration);
        // A token every third frame, a pair at one frame every ninth, blanks between.
        for (std::int64_t t = 0; t < frames; ++t) {
            // Writes one channel of frame t. Frame 9 sets channels 9, 13 and 16, frame 12 sets 12
            // and 17, frame 10 sets 15 and 17.
            auto set = [&](std::int64_t index, double value) {
                encoder.setValue(std::vector<std::int64_t>{0, index, t}, value);
            };
            // Tested before the multiples of three, which include the multiples of nine. The 188
            // frames split into 21 with a pair, 42 with one token and 125 blank ones.
            if (t % 9 == 0) {
                set(t % 15, 1.0);
                set((t + 4) % 15, 0.8);
                set(16 + 0, 1.0);
            } else if (t % 3 == 0) {
                set(t % 15, 1.0);
                set(16 + 1, 1.0);
            } else {
                set(15, 1.0);
                set(16 + 1, 1.0);
            }
        }
        // One recorded decode gives the call sequence the bare loop replays.
        const RecordingModel recordingDecoder(decoder, false, calls);
        // The recorders last only as long as this constructor; the log keeps the cloned inputs,
        // and the benchmarks call the models directly.
        const RecordingModel recordingJoint(joint, true, calls);
        TdtDecoderState state(2);
        TdtDecoderV3(ASRConfig::standard())
            .decodeWithTimings(encoder, frames, frames, recordingDecoder, recordingJoint, state, 0, true, 0);
        // One joint call counts as one decoding step; calls to the prediction network are left
        // out.
        for (const auto& call : calls) jointCalls += call.first ? 1 : 0;
    }
};

// Loads the models and records the decode on the first call. main makes that call before the
// benchmarks start, so none of it is timed.
Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_Decoder(benchmark::State& state) {
    Setup& s = setup();
    const TdtDecoderV3 decoder(ASRConfig::standard());
    for (auto _ : state) {
        // A new state for every pass, as in the recorded decode. With a state carried over, a pass
        // could start from the end of the previous one and make other calls than the log holds.
        TdtDecoderState decoderState(2);
        auto hypothesis =
            decoder.decodeWithTimings(s.encoder, frames, frames, *s.decoder, *s.joint, decoderState, 0, true, 0);
        benchmark::DoNotOptimize(hypothesis.ySequence.data());
    }
    state.counters["steps"] = static_cast<double>(s.jointCalls);
}

void BM_BareLoop(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        // Replays the log in its order with the logged inputs. No output feeds a later call, so
        // what remains is the cost of the models and a plain loop.
        for (const auto& [isJoint, inputs] : s.calls) {
            auto outputs = (isJoint ? s.joint : s.decoder)->prediction(inputs);
            benchmark::DoNotOptimize(outputs.features().size());
        }
    }
}

BENCHMARK(BM_Decoder)->MinTime(0.3)->Repetitions(7)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_BareLoop)->MinTime(0.3)->Repetitions(7)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    setup();
    auto seconds = miravo::bench::runAll(argc, argv);
    // On a standard map, [] gives zero for a name that did not run, and the check below then ends
    // with 1 instead of dividing by it.
    const double decoder = seconds["BM_Decoder"];
    const double bare = seconds["BM_BareLoop"];
    if (decoder <= 0 || bare <= 0) return 1;
    // Both rates use the joint calls, so they compare directly: 300 steps in 0.1 s are 3,000
    // steps/s, even where the log holds more calls.
    const double steps = static_cast<double>(setup().jointCalls);
    std::printf("decoding: %.0f steps/s; bare loop of the same %zu calls: %.0f steps/s\n", steps / decoder,
                setup().calls.size(), steps / bare);
    std::printf("tdt-decode: %.3f ratio to the bare model calls (goal <= 1.1)\n", decoder / bare);
    return 0;
}
