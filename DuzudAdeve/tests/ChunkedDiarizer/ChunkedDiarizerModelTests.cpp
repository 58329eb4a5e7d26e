// The generated chunked-diarizer pair through ONNX Runtime and a local hub: downloaded once into the
// speaker-diarization folder, repaired after damage, and the two-voice recording diarized whole, in
// blocks, and with voice B enrolled.
#include <gtest/gtest.h>

#include <cmath>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Diarizer/ChunkedDiarizer/DiarizerManager.h"
#include "DuzudAdeve/Diarizer/OfflineDiarizer.h"
#include "DuzudAdeve/Diarizer/Scoring/DiarizationDER.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;
namespace fs = std::filesystem;

const fs::path generated = fs::path(CHUNKEDDIARIZER_TEST_MODELS) / "speaker-diarization-coreml";
const fs::path voices = TWO_VOICES_FIXTURES;
// One segmentation frame: 270 samples at 16 kHz, 270 / 16000 = 0.016875 s.
constexpr double step = 0.016875;

// The file is decoded on the first call and kept for the whole run, so the returned reference and
// spans over it stay valid across tests.
const std::vector<float>& recording() {
    static const auto samples = AudioConverter().resampleAudioFile(voices / "two-voices.wav");
    return samples;
}

std::vector<DERSpeakerSegment> hypothesis(const std::vector<TimedSpeakerSegment>& segments) {
    std::vector<DERSpeakerSegment> out;
    for (const auto& s : segments) out.push_back({s.speakerId, s.startTimeSeconds, s.endTimeSeconds});
    return out;
}

class ChunkedDiarizerHub : public ::testing::Test {
protected:
    // The registry must point at the local hub before any test calls models(). Only regular files
    // are offered, each under its path relative to the generated folder, such as
    // wespeaker_v2.mlmodelc/model.onnx, placed below the remote path that ModelHub itself gives
    // for the repository.
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        remote = ModelHub::hubRepository(Repo::diarizer).remotePath;
        for (const auto& entry : fs::recursive_directory_iterator(generated)) {
            if (entry.is_regular_file())
                hub.addFile(remote, fs::relative(entry.path(), generated).string(), readFile(entry.path()));
        }
    }
    // Requests for this one file stand for a download of the embedding bundle. The hub is a
    // member, so the count starts from zero in each test.
    std::size_t fetches() { return hub.fileRequests("wespeaker_v2.mlmodelc/model.onnx").size(); }
    // Every call loads from the same scratch folder: the first has to download, later ones find
    // the files in place.
    DiarizerModels models() { return DiarizerModels::load(scratch / "Models" / "speaker-diarization"); }

    DuzudAdeve::testing::LocalHub hub;
    std::string remote;
    ScratchFolder scratch{"chunked-hub"};
};

// Every reference turn is covered: each of its segments starts and ends within two frame steps of the
// turn's own edges or of a chunk's edges (a chunk's frames end 0.06 s before the next chunk begins).
void expectSegmentsFollowTheTurns(const std::vector<TimedSpeakerSegment>& segments,
                                  const std::map<std::string, std::string>& idOf) {
    const auto ref = DiarizationDER::parseRTTM(readFile(voices / "two-voices.rttm"));
    // The tolerance is 2 * 0.016875 = 0.03375 s, with 1e-4 added for float rounding.
    const auto near = [](double t, double edge) { return std::abs(t - edge) <= 2 * step + 1e-4; };
    const auto nearChunkEdge = [&](double t) {
        // Start of the 10 s chunk that holds t. The 1e-6 lets a time a hair under a boundary, such
        // as 19.999999, count as 20. For t = 19.94 the chunk starts at 10 and its 589 frames end
        // at 10 + 9.939375 = 19.939375, so t passes as a chunk edge.
        const double chunk = std::floor(t / 10 + 1e-6) * 10;
        return near(t, chunk) || near(t, chunk + 589 * step) || near(t, chunk - 10 + 589 * step);
    };
    for (const auto& segment : segments) {
        SCOPED_TRACE(segment.speakerId + " " + std::to_string(segment.startTimeSeconds) + "-" +
                     std::to_string(segment.endTimeSeconds));
        // Finds the first turn of the same voice that overlaps the segment; merely touching is not
        // enough. The at() call throws for a reference speaker missing from idOf, so the map must
        // name every speaker in the RTTM file.
        const auto turn = std::find_if(ref.begin(), ref.end(), [&](const DERSpeakerSegment& r) {
            return idOf.at(r.speaker) == segment.speakerId && r.start < segment.endTimeSeconds &&
                   segment.startTimeSeconds < r.end;
        });
        // Stops before turn is dereferenced. A failed ASSERT leaves only this helper, and the
        // calling test goes on.
        ASSERT_NE(turn, ref.end());
        EXPECT_TRUE(near(segment.startTimeSeconds, turn->start) || nearChunkEdge(segment.startTimeSeconds));
        EXPECT_TRUE(near(segment.endTimeSeconds, turn->end) || nearChunkEdge(segment.endTimeSeconds));
    }
}

TEST_F(ChunkedDiarizerHub, DownloadsOnceAndDiarizesTheTwoVoices) {
    DiarizerManager manager;
    manager.initialize(models());
    EXPECT_TRUE(fs::exists(scratch / "Models" / "speaker-diarization" / "wespeaker_v2.mlmodelc" / "model.onnx"));
    EXPECT_EQ(fetches(), 1u);
    // The returned models are dropped; only the requests this second load makes, or does not make,
    // matter.
    models();
    EXPECT_EQ(fetches(), 1u);  // present: no request

    const auto result = manager.performCompleteDiarization(recording());
    const auto ref = DiarizationDER::parseRTTM(readFile(voices / "two-voices.rttm"));
    const auto score = DiarizationDER::compute(ref, hypothesis(result.segments), 0.01, 0.25);
    EXPECT_LT(score.der, 0.05) << "miss " << score.miss << ", false alarm " << score.falseAlarm << ", confusion "
                               << score.confusion;
    // Voice A speaks first.
    EXPECT_EQ(score.mapping, (std::map<std::string, std::string>{{"1", "A"}, {"2", "B"}}));
    EXPECT_EQ(manager.speakerManager().speakerIds(), (std::vector<std::string>{"1", "2"}));
    // This map runs from reference label to speaker id, the reverse of score.mapping.
    expectSegmentsFollowTheTurns(result.segments, {{"A", "1"}, {"B", "2"}});

    // The same recording handed over in three blocks of 30 s, each with its time: the same ids.
    DiarizerManager blocks;
    // A new manager starts with no speakers, so the ids below are earned from the blocks and not
    // inherited from the first run.
    blocks.initialize(models());
    std::vector<TimedSpeakerSegment> joined;
    // Blocks are 480000 samples. As 30 s is a multiple of the 10 s chunk, chunk edges fall where
    // they did in the whole run, which the edge check relies on. The last block may be shorter.
    for (std::size_t start = 0; start < recording().size(); start += 30 * 16000) {
        const auto length = std::min<std::size_t>(30 * 16000, recording().size() - start);
        // The start time puts each block's segments on the recording's time line: the second block
        // begins at 480000 / 16000 = 30 s. Without it the joined segments would all pile up near
        // zero.
        const auto part = blocks.performCompleteDiarization(std::span(recording()).subspan(start, length), 16000,
                                                            static_cast<double>(start) / 16000);
        joined.insert(joined.end(), part.segments.begin(), part.segments.end());
    }
    EXPECT_EQ(DiarizationDER::compute(ref, hypothesis(joined), 0.01, 0.25).mapping, score.mapping);
    expectSegmentsFollowTheTurns(joined, {{"A", "1"}, {"B", "2"}});
}

TEST_F(ChunkedDiarizerHub, AnEnrolledVoiceKeepsItsName) {
    DiarizerManager manager;
    manager.initialize(models());
    const auto voiceB = AudioConverter().resampleAudioFile(voices / "voice-b.wav");
    const auto embedding = manager.extractSpeakerEmbedding(voiceB);
    ASSERT_EQ(embedding.size(), 256u);
    // Enrolment has to come before diarization, so that voice B is matched to Bea when first
    // heard. Voice A is unknown and still receives the first number, "1".
    manager.initializeKnownSpeakers({Speaker("Bea", "Bea", embedding)});
    const auto result = manager.performCompleteDiarization(recording());
    const auto ref = DiarizationDER::parseRTTM(readFile(voices / "two-voices.rttm"));
    const auto score = DiarizationDER::compute(ref, hypothesis(result.segments), 0.01, 0.25);
    EXPECT_LT(score.der, 0.05);
    EXPECT_EQ(score.mapping, (std::map<std::string, std::string>{{"1", "A"}, {"Bea", "B"}}));
}

TEST_F(ChunkedDiarizerHub, ADamagedBundleIsFetchedAgainAndTheFrontDoorServesIt) {
    models();
    // The file still exists but no longer holds a model, so a load that only looked for its
    // presence would not fetch again.
    writeFile(scratch / "Models" / "speaker-diarization" / "wespeaker_v2.mlmodelc" / "model.onnx", "damaged");
    DiarizerManager manager;
    manager.initialize(models());
    EXPECT_EQ(fetches(), 2u);
    // A second of silence is enough to prove that the fetched model runs, since the length of the
    // answer is all that is checked.
    EXPECT_EQ(manager.extractSpeakerEmbedding(std::vector<float>(16000, 0.0f)).size(), 256u);

    // The factory gets the parent Models folder and finds the speaker-diarization set inside it;
    // the unchanged fetch count shows it reused the repaired files.
    auto diarizer = makeOfflineDiarizer({"chunked", scratch / "Models"});
    diarizer->loadModels();
    EXPECT_EQ(fetches(), 2u);
    EXPECT_FALSE(diarizer->diarize(recording()).segments.empty());
}

}  // namespace
