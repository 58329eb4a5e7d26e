// voice-compare: which voices of a one-hour call sound like one person split in two, as the recorded
// meeting asks it (`likelyDuplicates` over the call's track file with the speaker-embedding model
// generated for the tests), against the embeddings of the same clips computed bare: the filterbank
// features and one prediction of the same model per clip, the clips already in memory. Goal ≤ 1.3.
//
// The call: six espeak-ng voices taking turns for an hour; one of them is labelled as two speakers on
// alternate turns, as a diarizer that split a voice would leave it. The generated model is no speaker
// model: which voices it pairs says nothing of quality, only the cost is measured.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "LorvanApp/Controllers/Meetings/Recorded/SpeakerVoiceComparison.h"
#include "audio/Files/AudioFileReader.h"
#include "audio/Speakers/NeuralSpeakerEmbedder.h"
#include "audio/Voice/KaldiFbank.h"
#include "audio/testing/DiarizerVoices.h"
#include "bench/BenchReport.h"
#include "platform/audio/WavFormat.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/neural/NeuralModel.h"

namespace {

namespace fs = std::filesystem;
using LorvanApp::SpeakerVoiceComparison;

const fs::path modelFile = fs::path(AUDIO_SPEAKER_MODELS) / LorvanAudio::NeuralSpeakerEmbedder::modelFileName;

struct Call {
    fs::path track;
    std::vector<LorvanCore::AttributedSegment> segments;
    std::vector<float> samples;
};

Call& call() {
    static Call c = [] {
        Call made;
        auto meeting = LorvanAudio::testing::voiceMeeting(6, 3600, 7);
        int splitTurns = 0;
        for (const auto& turn : meeting.turns) {
            std::string speaker = "Speaker " + std::to_string(turn.speaker + 1);
            if (turn.speaker == 5 && splitTurns++ % 2 == 1) speaker = "Speaker 7";
            made.segments.push_back({double(turn.startMs) / 1000, double(turn.endMs) / 1000, "", speaker,
                                     LorvanCore::AttributionSource::voiceSeparation});
        }
        made.track = fs::temp_directory_path() / ("voice-compare-" + std::to_string(getpid()) + ".wav");
        const auto bytes = platform::wav::monoPcm16(meeting.samples, 16000, platform::wav::Pcm16::rounded);
        std::ofstream(made.track, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          std::streamsize(bytes.size()));
        made.samples = std::move(meeting.samples);
        return made;
    }();
    return c;
}

// The clips the comparison reads, in the order it read them, kept by the first run.
std::vector<std::vector<float>> recordedClips;

SpeakerVoiceComparison::Sources sources(const std::shared_ptr<LorvanAudio::NeuralSpeakerEmbedder>& embedder,
                                        bool record) {
    SpeakerVoiceComparison::Sources s;
    s.read = [record](const fs::path& url, double start, double seconds) {
        auto clip = LorvanAudio::AudioFileReader::samples(url, SpeakerVoiceComparison::sampleRate, start, seconds);
        if (record) recordedClips.push_back(clip);
        return clip;
    };
    s.embed = [embedder](std::span<const float> clip) -> std::optional<SpeakerVoiceComparison::Voiceprint> {
        auto e = embedder->embed(clip, SpeakerVoiceComparison::sampleRate);
        if (!e) return std::nullopt;
        return std::move(e->values);
    };
    return s;
}

std::shared_ptr<const platform::NeuralModel> bareModel() {
    platform::ModelConfiguration configuration;
    configuration.computeUnits = platform::ComputeUnits::cpuOnly;
    configuration.intraOpThreads = 1;  // as the embedder loads it
    return platform::loadModel(modelFile, configuration);
}

void bareEmbeddings(const platform::NeuralModel& model) {
    for (const auto& clip : recordedClips) {
        const auto frames = LorvanAudio::KaldiFbank::features(clip);
        std::vector<float> flat;
        flat.reserve(frames.size() * LorvanAudio::KaldiFbank::melBands);
        for (const auto& frame : frames) flat.insert(flat.end(), frame.begin(), frame.end());
        const auto feats = platform::MultiArray::of<float>(
            {1, std::int64_t(frames.size()), LorvanAudio::KaldiFbank::melBands}, std::move(flat));
        benchmark::DoNotOptimize(
            model.prediction(platform::DictionaryFeatureProvider({{"feats", feats}}, model.name())));
    }
}

void likelyDuplicates(benchmark::State& state) {
    auto embedder = std::make_shared<LorvanAudio::NeuralSpeakerEmbedder>(modelFile);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            SpeakerVoiceComparison::likelyDuplicates(call().segments, call().track, 0, sources(embedder, false)));
}

void bare(benchmark::State& state) {
    const auto model = bareModel();
    for (auto _ : state) bareEmbeddings(*model);
}

}  // namespace

BENCHMARK(likelyDuplicates)->Unit(benchmark::kMillisecond);
BENCHMARK(bare)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!LorvanAudio::testing::diarizerVoicesAvailable()) {
        std::printf("voice-compare: the voices were not rendered (espeak-ng missing)\n");
        return 1;
    }
    auto embedder = std::make_shared<LorvanAudio::NeuralSpeakerEmbedder>(modelFile);
    const auto found =
        SpeakerVoiceComparison::likelyDuplicates(call().segments, call().track, 0, sources(embedder, true));
    double clipSeconds = 0;
    for (const auto& clip : recordedClips) clipSeconds += double(clip.size()) / 16000;
    std::printf("%zu segments, %zu clips read (%.1f s of speech); likely duplicates:", call().segments.size(),
                recordedClips.size(), clipSeconds);
    for (const auto& [speaker, same] : found) std::printf(" %s → %s;", speaker.c_str(), same.c_str());
    std::printf("\n");

    miravo::bench::runAll(argc, argv);
    const auto model = bareModel();
    const auto best = miravo::bench::alternatingFastest(
        10,
        [&] {
            benchmark::DoNotOptimize(
                SpeakerVoiceComparison::likelyDuplicates(call().segments, call().track, 0, sources(embedder, false)));
        },
        [&] { bareEmbeddings(*model); });
    std::error_code ignored;
    fs::remove(call().track, ignored);
    std::printf("comparison %.1f ms, bare embeddings of its clips %.1f ms (fastest of 10 alternating rounds, CPU)\n",
                best.first * 1e3, best.second * 1e3);
    std::printf("voice-compare: %.2f x bare embeddings of the same clips (goal <= 1.3)\n", best.first / best.second);
    return 0;
}
