// The generated detector models through ONNX Runtime and the hub: an espeak-ng recording of sentences
// with pauses, segmented by both detectors and streamed, against where ffmpeg's silencedetect hears speech.
#include <gtest/gtest.h>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/VAD/FsmnVadManager.h"
#include "DuzudAdeve/VAD/VADFamily.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/JsonLibrary.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::readFile;
namespace fs = std::filesystem;

// The folder comes from a macro that the build has to define; the recording, its description and
// the model sets are read from below it.
const fs::path generated = VAD_TEST_MODELS;

// Both ends are in seconds from the start of the recording.
struct Stretch {
    double start, end;
};

struct Recording {
    std::vector<float> samples;
    std::vector<Stretch> speech;            // ffmpeg's
    // Each inner list holds indices into `speech`. A group {0, 1} means that the first two
    // stretches are expected within one segment, the pause between them being bridged.
    std::vector<std::vector<int>> groups;  // sentences one segment holds
};

// Loaded on first use and kept for the rest of the run, so the tests in this process share one
// read-only copy and the file is converted once.
const Recording& recording() {
    static const Recording value = [] {
        Recording r;
        r.samples = AudioConverter().resampleAudioFile(generated / "sentences.wav");
        const auto json = nlohmann::json::parse(readFile(generated / "sentences.json"));
        // Each entry is a pair, start before end.
        for (const auto& s : json["speech"]) r.speech.push_back({s[0].get<double>(), s[1].get<double>()});
        r.groups = json["groups"].get<std::vector<std::vector<int>>>();
        return r;
    }();
    return value;
}

class VadHub : public ::testing::Test {
protected:
    // The registry is pointed at the local hub before a test creates a manager, so downloads go
    // there. Each test gets a new hub and an empty scratch folder: request counts start at zero
    // and no earlier test's download can be mistaken for a cached model.
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        for (auto repo : {Repo::vad, Repo::fsmnVad}) {
            // The generator lays each set out under its repository's name.
            const auto remote = ModelHub::hubRepository(repo).remotePath;
            // Only the last component of the remote path names the local folder, while the files
            // are registered under the full remote path.
            const auto folder = generated / fs::path(remote).filename();
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                if (entry.is_regular_file())
                    hub.addFile(remote, fs::relative(entry.path(), folder).string(), readFile(entry.path()));
            }
        }
    }
    DuzudAdeve::testing::LocalHub hub;
    DuzudAdeve::testing::ScratchFolder scratch{"vad-hub"};
};

// Every stretch ffmpeg hears lies inside one segment; the sentences of a group share it; its edges lie
// within `lead` before the group's first stretch and `tail` after its last.
template <class Segment>
void expectSegmentsFollowTheSpeech(const std::vector<Segment>& segments, double lead, double tail,
                                   double (*start)(const Segment&), double (*end)(const Segment&)) {
    // The segment type is named explicitly at the calls: it cannot be deduced from a lambda, and
    // once it is fixed the captureless lambdas convert to these function pointers.
    const auto& r = recording();
    ASSERT_EQ(r.speech.size(), 7u);
    // Must stop the helper on a mismatch, because the loop uses the group's number to index the
    // segments.
    ASSERT_EQ(segments.size(), r.groups.size());
    for (std::size_t g = 0; g < r.groups.size(); ++g) {
        SCOPED_TRACE("group " + std::to_string(g));
        const auto& first = r.speech[r.groups[g].front()];
        const auto& last = r.speech[r.groups[g].back()];
        // The first pair of checks demands that the segment covers the speech, the second that it
        // does not reach much further. Without the second, one segment as long as the recording
        // would cover everything.
        EXPECT_LE(start(segments[g]), first.start);
        EXPECT_GE(end(segments[g]), last.end);
        EXPECT_GE(start(segments[g]), first.start - lead);
        EXPECT_LE(end(segments[g]), last.end + tail);
    }
}

TEST_F(VadHub, TheRecurrentDetectorLoadsThroughTheHubAndSegmentsSentences) {
    auto manager = makeVADFamily({VadConfig{}, scratch.path(), {}});
    EXPECT_TRUE(manager->isAvailable());
    EXPECT_TRUE(fs::exists(scratch / "Models" / "silero-vad" / "silero-vad-unified-256ms-v6.2.1.mlmodelc"));
    // Counts fetches of the model file. A second manager on the same folder must leave the number
    // at one, which shows that it loaded the copy on disk.
    const auto requests = hub.fileRequests("silero-vad-unified-256ms-v6.2.1.mlmodelc/model.onnx").size();
    EXPECT_EQ(requests, 1u);
    VadManager again(VadConfig{}, scratch.path());
    EXPECT_EQ(hub.fileRequests("silero-vad-unified-256ms-v6.2.1.mlmodelc/model.onnx").size(), requests);

    // One chunk is 4,096 samples plus padding: the edges may lie that far from the speech.
    const double reach = (4096.0 + 1600.0) / 16000;
    // The lead is 5696 / 16000 = 0.356 s. At the end another 12000 samples, 0.75 s, are allowed,
    // so a segment may run 1.106 s past the speech.
    expectSegmentsFollowTheSpeech<VadSegment>(
        manager->segmentSpeech(recording().samples), reach, reach + 12000.0 / 16000,
        [](const VadSegment& s) { return s.startTime; }, [](const VadSegment& s) { return s.endTime; });
}

TEST_F(VadHub, StreamingTheRecordingGivesOneStartAndEndPerGroup) {
    VadManager manager(VadConfig{}, scratch.path());
    const auto& samples = recording().samples;
    auto state = manager.makeStreamState();
    std::vector<VadSegment> spans;
    for (std::size_t at = 0; at < samples.size(); at += VadManager::chunkSize) {
        // The last piece holds whatever is left and may be shorter than a chunk.
        const auto piece = std::span(samples).subspan(at, std::min<std::size_t>(VadManager::chunkSize, samples.size() - at));
        const auto step = manager.processStreamingChunk(piece, state, {}, true, 3);
        // The state returned has to go into the next call: it carries the network's memory and
        // whether speech is open, and with a stale one the events would not pair up.
        state = step.state;
        if (!step.event) continue;
        // The end of -1 marks a span still open. Should no end event arrive, it stays and fails
        // the check that the segment reaches the end of its speech.
        if (step.event->isStart()) spans.push_back({*step.event->time, -1});
        else spans.back().endTime = *step.event->time;
    }
    // Speech that is still open when the samples run out gets its end here, since no further chunk
    // would bring the event.
    if (const auto closing = manager.finishStreaming(state, {}, true, 3)) spans.back().endTime = *closing->time;
    const double reach = (4096.0 + 1600.0) / 16000;
    // Both margins are 0.356 s: the end gets no extra 0.75 s here, unlike the segmentation of the
    // whole recording.
    expectSegmentsFollowTheSpeech<VadSegment>(
        spans, reach, reach, [](const VadSegment& s) { return s.startTime; }, [](const VadSegment& s) { return s.endTime; });
}

TEST_F(VadHub, TheFrameDetectorDownloadsOnceAndSegmentsSentences) {
    const auto root = scratch / "Models";
    // The first argument forces a download. With false, files already present are kept; with true,
    // as used further down, the model is fetched again although it is there, which raises the
    // count to two.
    const auto folder = FsmnVadModels::download(false, {}, root);
    EXPECT_EQ(folder, root / "fsmn-vad");
    EXPECT_TRUE(FsmnVadModels::modelsExist(folder));
    const auto fetched = hub.fileRequests("FsmnVad.mlmodelc/model.onnx").size();
    EXPECT_EQ(fetched, 1u);
    // Loading goes through the same root and finds the files complete, so the count does not move.
    auto manager = FsmnVadManager::load({}, root);
    EXPECT_EQ(hub.fileRequests("FsmnVad.mlmodelc/model.onnx").size(), fetched);
    FsmnVadModels::download(true, {}, root);
    EXPECT_EQ(hub.fileRequests("FsmnVad.mlmodelc/model.onnx").size(), fetched + 1);

    // 35 frames of lead and 70 of tail on top of the vote's delay.
    const auto segments = manager->detect(generated / "sentences.wav");
    // The lead of 0.36 s is the 35 frames, 0.35 s, plus one frame. The tail of 0.9 s is 70 frames,
    // 0.7 s, with 0.2 s left for the delay. Segment times are in milliseconds and are turned into
    // seconds for the comparison.
    expectSegmentsFollowTheSpeech<FsmnVadSegment>(
        segments, 0.36, 0.9, [](const FsmnVadSegment& s) { return s.startMs / 1000.0; },
        [](const FsmnVadSegment& s) { return s.endMs / 1000.0; });
}

// A bundle kept as an uncompiled package is compiled on load; the renamed outputs are found.
TEST(VadModels, PackagesCompileAndRenamedOutputsAreFound) {
    DuzudAdeve::testing::ScratchFolder scratch("vad-package");
    // One model is laid out as a package and the other as a compiled bundle, so a single load has
    // to handle both forms side by side.
    fs::create_directories(scratch / "FsmnVadPreprocessor.mlpackage");
    fs::copy(generated / "fsmn-vad-coreml" / "FsmnVadPreprocessor.mlmodelc", scratch / "FsmnVadPreprocessor.mlpackage",
             fs::copy_options::recursive);
    fs::copy(generated / "fsmn-vad-coreml" / "FsmnVad.mlmodelc", scratch / "FsmnVad.mlmodelc", fs::copy_options::recursive);
    FsmnVadManager manager(FsmnVadModels::load(scratch.path()));
    EXPECT_EQ(manager.detect(std::span(recording().samples)).size(), recording().groups.size());
    // Still the two entries put there: loading leaves no compiled copy beside the package.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 2);

    VadManager renamed(VadConfig{}, platform::loadModel(generated / "silero-vad-renamed" /
                                                        "silero-vad-unified-256ms-v6.2.1.mlmodelc"));
    // Samples 16000 to 20095, from 1.0 s to 1.256 s of the recording, a stretch that has to lie
    // within speech for the check to hold.
    const auto speech = renamed.processChunk(std::span(recording().samples).subspan(16000, 4096));
    EXPECT_GT(speech.probability, 0.99f);  // the declared output, not its complement
    // The recurrent state after speech is kept on purpose and only the 64 context samples are
    // cleared, so the low probability has to come from the silent chunk itself.
    VadState quiet = speech.outputState;
    quiet.context.assign(VadState::contextLength, 0.0f);  // the speech's tail would count as speech
    const auto silence = renamed.processChunk(std::vector<float>(4096, 0.0f), quiet);
    EXPECT_LT(silence.probability, 0.01f);
}

}  // namespace
