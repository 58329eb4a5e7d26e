// One hour of the espeak-ng sentences through the voice activity detector's chunk loop with the
// generated model, against bare model runs on the same 4,160-sample inputs and states in the same run.
// As a second opinion without a goal, the meeting pipeline's energy detector cuts the same sentences and
// the distance of its segments from the detector's is printed.
#include <cstdio>
#include <cmath>
#include <cstring>

#include "bench/BenchReport.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/VAD/VadManager.h"
#include "LorvanCore/Meetings/MeetingConfiguration.h"
#include "audio/Voice/VoiceActivityDetector.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace DuzudAdeve;

// Members are initialised in declaration order: models must stay ahead of model, whose initialiser
// uses the path, and the constructor body needs both.
struct Setup {
    std::filesystem::path models = VAD_TEST_MODELS;
    std::shared_ptr<platform::NeuralModel> model =
        platform::loadModel(models / "silero-vad-coreml" / "silero-vad-unified-256ms-v6.2.1.mlmodelc");
    std::vector<float> hour;
    std::vector<VadResult> results;  // the manager's chain, whose states the bare runs are given
    Setup() {
        const auto sentences = AudioConverter().resampleAudioFile(models / "sentences.wav");
        while (hour.size() < 3600u * 16000u) hour.insert(hour.end(), sentences.begin(), sentences.end());
        // The loop above appends whole recordings and usually overshoots; this trims the result to
        // exactly 57,600,000 samples.
        hour.resize(3600u * 16000u);
        // Runs once, outside the timings. The bare runs take both their chunk count and their
        // starting states from these results.
        results = VadManager(VadConfig{}, model).process(hour);
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_VadManager(benchmark::State& state) {
    Setup& s = setup();
    // Made before the timed loop and given the already loaded model, so neither loading nor
    // construction is measured.
    VadManager manager(VadConfig{}, s.model);
    for (auto _ : state) benchmark::DoNotOptimize(manager.process(s.hour));
}

void BM_BareModel(benchmark::State& state) {
    Setup& s = setup();
    // The three arrays are wrapped in one provider and refilled in place for each chunk. This
    // relies on the provider reading the same storage that the copies below write to.
    const platform::MultiArray audio({1, 4160}, platform::ArrayDataType::float32);
    const platform::MultiArray hidden({1, 128}, platform::ArrayDataType::float32);
    const platform::MultiArray cell({1, 128}, platform::ArrayDataType::float32);
    const platform::DictionaryFeatureProvider input(
        platform::FeatureMap{{"audio_input", audio}, {"hidden_state", hidden}, {"cell_state", cell}});
    const VadState initial = VadState::initial();
    for (auto _ : state) {
        float sum = 0;
        for (std::size_t i = 0; i < s.results.size(); ++i) {
            // Chunk i starts from the state the manager left after chunk i - 1, and chunk 0 from
            // the initial state. The bare loop therefore does no state keeping of its own.
            const VadState& from = i == 0 ? initial : s.results[i - 1].outputState;
            // An hour is not a whole number of chunks: 14,062 full ones end at sample 57,597,952
            // and leave 2,048. Without the min, a chunk starting there would read past the end of
            // hour.
            const std::size_t at = i * 4096, count = std::min<std::size_t>(4096, s.hour.size() - at);
            // The model input is 64 samples of context carried in the state, followed by up to
            // 4,096 new ones, which makes the 4,160 of the array's shape.
            std::memcpy(audio.dataPointer<float>(), from.context.data(), 64 * sizeof(float));
            std::memcpy(audio.dataPointer<float>() + 64, s.hour.data() + at, count * sizeof(float));
            std::memcpy(hidden.dataPointer<float>(), from.hiddenState.data(), 128 * sizeof(float));
            std::memcpy(cell.dataPointer<float>(), from.cellState.data(), 128 * sizeof(float));
            // Reading the output and adding it up keeps each prediction in use until the sum is
            // handed to DoNotOptimize.
            sum += static_cast<float>(s.model->prediction(input).require("vad_output").value(0));
        }
        benchmark::DoNotOptimize(sum);
    }
}

// One iteration is a full pass over the hour, so the count is fixed at one and the minimum is
// taken over five repetitions.
BENCHMARK(BM_VadManager)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_BareModel)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

// Each energy segment against the nearest of the package's: how far apart their edges lie.
void compareWithTheEnergyDetector() {
    Setup& s = setup();
    // The recording is used once through here, not repeated to an hour, so each sentence is
    // compared a single time.
    const auto sentences = AudioConverter().resampleAudioFile(s.models / "sentences.wav");
    const auto ours = VadManager(VadConfig{}, s.model).segmentSpeech(sentences);
    LorvanAudio::VoiceActivityDetector energy(LorvanCore::MeetingConfiguration::defaultConfiguration(), 16000, 3.0f,
                                              0.0008f, 600);
    auto theirs = energy.append(sentences, LorvanCore::AudioTrack::microphone);
    // Flushing comes after the whole recording is appended and yields at most one further segment,
    // which would otherwise be missing from the count and the list.
    if (auto last = energy.flush(LorvanCore::AudioTrack::microphone)) theirs.push_back(*last);
    std::printf("energy detector: %zu segments, the package's: %zu\n", theirs.size(), ours.size());
    for (const auto& segment : theirs) {
        // Converted from milliseconds because the package's segments are in seconds.
        const double start = segment.startMs / 1000.0, end = segment.endMs / 1000.0;
        const VadSegment* nearest = nullptr;
        // Nearness is judged by start time alone, and a tie keeps the earlier candidate. Several
        // energy segments may share one neighbour; if the package found none, nothing is printed
        // for the segment. A start of 1.50 s against 1.30 s prints as +0.20, so plus means the
        // energy detector's edge is later.
        for (const auto& candidate : ours)
            if (!nearest || std::abs(candidate.startTime - start) < std::abs(nearest->startTime - start)) nearest = &candidate;
        if (nearest)
            std::printf("  %.2f-%.2f s: start %+.2f s, end %+.2f s from %.2f-%.2f s\n", start, end,
                        start - nearest->startTime, end - nearest->endTime, nearest->startTime, nearest->endTime);
    }
}

int main(int argc, char** argv) {
    // Loads the model and computes the reference results before any benchmark starts.
    setup();
    compareWithTheEnergyDetector();
    const auto timings = miravo::bench::runAllTimings(argc, argv);
    const double manager = timings.real.at("BM_VadManager");
    const double bare = timings.real.at("BM_BareModel");
    std::printf("vad-chunks: %.3f ratio of the detector's chunk loop to bare model runs on the same %zu chunks of an "
                "hour (%.3f s vs %.3f s) (goal <= 1.15)\n",
                manager / bare, setup().results.size(), manager, bare);
    return 0;
}
