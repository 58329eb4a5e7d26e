// The offline diarizer on the generated model set through ONNX Runtime, fetched from a local hub.
#include <gtest/gtest.h>

#include <set>

#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/Diarizer/DiarizerError.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationError.h"
#include "DuzudAdeve/Diarizer/OfflineDiarizer.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerManager.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/testing/GeneratedOfflineDiarizerSet.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::LocalHub;
using DuzudAdeve::testing::ScratchFolder;
namespace fs = std::filesystem;

// The fixture's SetUp hands this folder to the local hub, so the models are served from files
// built beforehand.
const fs::path generated = OFFLINE_DIARIZER_TEST_MODELS;

// The samples are encoded at 16000 per second, so a 24 s clip stays 24 s long when it is read
// back. Building the string from an iterator pair keeps zero bytes, where building it from a C
// string would stop at the first one.
void writeWav(const fs::path& path, const std::vector<float>& samples) {
    const auto bytes = AudioWAV::data(samples, 16000, false);
    DuzudAdeve::testing::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// Each test gets a hub and a scratch folder of its own, so a test that needs models has to call
// prepareModels or loadModels itself. The base URL is set on the class and not on an object, so it
// outlasts a test; SetUp sets it again for the next one.
class OfflineDiarizerModels_ : public ::testing::Test {
protected:
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        DuzudAdeve::testing::serveOfflineDiarizerSet(hub, generated);
    }

    // The segments' speaker at each whole second (skipping the turn edges), against the voice there.
    static void expectVoicesFollowTurns(const DiarizationResult& result, double seconds) {
        // Exactly two labels must come back: two voices merged into one, or a stray third speaker,
        // fail here before turns are compared.
        std::set<std::string> ids;
        for (const auto& s : result.segments) ids.insert(s.speakerId);
        EXPECT_EQ(ids, (std::set<std::string>{"S1", "S2"}));
        // The voice is bound to whichever label it meets first, so the check does not depend on
        // voice 0 being S1.
        std::map<int, std::string> voiceToSpeaker;
        for (double t = 1.0; t < seconds - 1; t += 1.0) {
            // t holds whole seconds, so the remainder is 0, 1, 2 or 3 and just the multiples of 4
            // are skipped. For 40 s the loop samples 1, 2, 3, 5, 6, 7 and so on up to 38.
            if (std::fmod(t, 4.0) < 0.5 || std::fmod(t, 4.0) > 3.5) continue;
            std::string speaker;
            // The start counts as inside and the end does not, so adjoining segments never both
            // claim t. Where segments overlap, the later one in the list wins.
            for (const auto& s : result.segments)
                if (s.startTimeSeconds <= t && t < s.endTimeSeconds) speaker = s.speakerId;
            // A failed ASSERT returns from this helper alone; the calling test carries on after
            // it.
            ASSERT_FALSE(speaker.empty()) << "nobody at " << t;
            const int voice = DuzudAdeve::testing::alternatingVoiceAt(t);
            // emplace leaves an existing entry as it is, so at->second is the speaker first seen
            // for this voice, and a later change of label shows up in the comparison.
            const auto [at, inserted] = voiceToSpeaker.emplace(voice, speaker);
            EXPECT_EQ(at->second, speaker) << "at " << t;
        }
        EXPECT_NE(voiceToSpeaker[0], voiceToSpeaker[1]);
    }

    LocalHub hub;
    ScratchFolder scratch;
    // Built from scratch, so it must stay declared after it: members are initialised in order of
    // declaration.
    fs::path root = scratch / "Models";
};

TEST_F(OfflineDiarizerModels_, TwoAlternatingVoicesComeBackAsTwoSpeakers) {
    OfflineDiarizerManager manager;
    manager.prepareModels(root);
    ASSERT_TRUE(manager.models());
    EXPECT_EQ(manager.models()->pldaPsi.size(), 128u);
    EXPECT_TRUE(fs::exists(root / "speaker-diarization" / "FBank.mlmodelc" / "model.onnx"));

    const std::vector<float> audio = DuzudAdeve::testing::alternatingVoices(40);
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    // Guards the vector in case the progress callback runs on another thread. The reads below need
    // no lock, as they come after process has returned.
    std::mutex lock;
    const DiarizationResult result =
        manager.process(std::span<const float>(audio), [&](std::int64_t done, std::int64_t all) {
            std::lock_guard guard(lock);
            progress.emplace_back(done, all);
        });
    expectVoicesFollowTurns(result, 40);
    // Windows start every 2 s, so 40 s give 640000 / 32000 = 20 reports. This has to be an ASSERT,
    // because front() and back() on an empty vector are undefined.
    ASSERT_EQ(progress.size(), 20u);
    EXPECT_EQ(progress.front(), std::make_pair(std::int64_t{1}, std::int64_t{20}));
    EXPECT_EQ(progress.back(), std::make_pair(std::int64_t{20}, std::int64_t{20}));
    ASSERT_TRUE(result.speakerDatabase);
    EXPECT_EQ(result.speakerDatabase->size(), 2u);
    ASSERT_TRUE(result.timings);
    EXPECT_GT(result.timings->segmentationSeconds, 0);

    // A second preparation does not load again.
    const auto before = hub.fileRequests("FBank.mlmodelc/model.onnx").size();
    manager.prepareModels(root);
    // Compared with the count taken after the first load and not with a fixed number, so the test
    // does not care how many requests that load needed.
    EXPECT_EQ(hub.fileRequests("FBank.mlmodelc/model.onnx").size(), before);
}

// Runs the same 24 s clip through the diarizer from makeOfflineDiarizer and through a manager used
// directly, both on the same models folder, and expects equal results.
TEST_F(OfflineDiarizerModels_, TheFrontDoorsDiarizerFindsWhatTheManagerFinds) {
    const auto diarizer = makeOfflineDiarizer({.family = "offline-diarizer", .modelsDirectory = root});
    // Making the diarizer loads nothing; it becomes available through loadModels and stops being
    // so after cleanup.
    EXPECT_FALSE(diarizer->isAvailable());
    diarizer->loadModels();
    ASSERT_TRUE(diarizer->isAvailable());

    const std::vector<float> audio = DuzudAdeve::testing::alternatingVoices(24);
    OfflineDiarizerManager direct;
    direct.prepareModels(root);
    const DiarizationResult expected = direct.process(std::span<const float>(audio));
    const DiarizationResult found = diarizer->diarize(audio);
    // Segment ids are drawn afresh for every turn; everything else is the same.
    ASSERT_EQ(found.segments.size(), expected.segments.size());
    // The loop indexes expected by the size of found, which is why the sizes are asserted first.
    for (std::size_t i = 0; i < found.segments.size(); ++i) {
        TimedSpeakerSegment same = found.segments[i];
        // With the id levelled on a copy, one == compares the whole segment and not a chosen few
        // fields.
        same.id = expected.segments[i].id;
        EXPECT_EQ(same, expected.segments[i]) << i;
    }
    EXPECT_EQ(found.speakerDatabase, expected.speakerDatabase);
    expectVoicesFollowTurns(found, 24);

    diarizer->cleanup();
    EXPECT_FALSE(diarizer->isAvailable());
}

TEST(OfflineDiarizerFrontDoor, AnUnknownFamilyIsTheDiarizersErrorNamingTheKnownOnes) {
    // Another name, an empty one, and the known name in different case: the last shows that
    // families are matched case-sensitively.
    for (const std::string family : {"sortformer", "", "Offline-Diarizer"}) {
        try {
            makeOfflineDiarizer({.family = family, .modelsDirectory = {}});
            // ADD_FAILURE does not return, so the remaining families are still tried.
            ADD_FAILURE() << "\"" << family << "\" was made";
        } catch (const DiarizerError& error) {
            EXPECT_EQ(error.kind(), DiarizerError::Kind::processingFailed);
            // The quotes matter for the empty family, where a search for the bare name would match
            // any text. The next search is case-sensitive, so \"Offline-Diarizer\" quoted back
            // does not satisfy it.
            EXPECT_NE(error.detail().find("\"" + family + "\""), std::string::npos) << error.detail();
            EXPECT_NE(error.detail().find("offline-diarizer"), std::string::npos) << error.detail();
        }
    }
}

TEST_F(OfflineDiarizerModels_, ProcessingAFileDeletesItsTemporaryFileWhateverTheOutcome) {
    // A folder that does not exist sets ec and counts as zero files. The folder is asked for on
    // each call, so the lambda may be defined before the cache variable is set below.
    const auto temporaries = [] {
        std::size_t n = 0;
        std::error_code ec;
        for (auto it = fs::directory_iterator(AudioSourceFactory::temporaryFolder(), ec);
             !ec && it != fs::directory_iterator(); ++it)
            ++n;
        return n;
    };
    // Must come before the first process(wav) and stay in scope to the end, so that all the counts
    // are taken under the same setting.
    DuzudAdeve::testing::ScopedEnv cache("XDG_CACHE_HOME", (scratch / "cache").c_str());
    const fs::path wav = scratch / "voices.wav";
    const std::vector<float> audio = DuzudAdeve::testing::alternatingVoices(24);
    writeWav(wav, audio);

    OfflineDiarizerManager manager;
    manager.prepareModels(root);
    expectVoicesFollowTurns(manager.process(wav), 24);
    EXPECT_EQ(temporaries(), 0u);

    // Silence: preparation succeeds without embeddings, the clustering step fails.
    const fs::path quiet = scratch / "quiet.wav";
    // 12 s of zeros, which is longer than one 10 s window.
    writeWav(quiet, std::vector<float>(16000 * 12, 0.0f));
    try {
        manager.process(quiet);
        FAIL() << "silence diarized";
    } catch (const OfflineDiarizationError& error) {
        EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::noSpeechDetected);
        EXPECT_STREQ(error.what(), "No speech detected in audio");
    }
    EXPECT_EQ(temporaries(), 0u);

    // Cancelled during preparation.
    std::stop_source stop;
    // Stopping before the call makes the outcome independent of timing. The same file succeeded
    // above, so the exception comes from the token.
    stop.request_stop();
    EXPECT_THROW(manager.process(wav, {}, stop.get_token()), platform::CancellationError);
    EXPECT_EQ(temporaries(), 0u);

    // A file that cannot be read fails before any work.
    EXPECT_ANY_THROW(manager.process(scratch / "missing.wav"));
}

TEST_F(OfflineDiarizerModels_, AFilledCacheLoadsOfflineWithoutTheHub) {
    OfflineDiarizerManager first;
    first.prepareModels(root);
    // A second barrier behind offline mode: a download tried in spite of it would find no server.
    ModelRegistry::setBaseURL("http://127.0.0.1:9");  // nothing listens
    ModelHub::setOfflineMode(true);
    // A fresh manager is needed, because the first already holds its models and would not load
    // again.
    OfflineDiarizerManager second;
    // EXPECT and not ASSERT: the test must go on to switch offline mode off, or the static setting
    // would leak into later tests in this process.
    EXPECT_NO_THROW(second.prepareModels(root));
    ModelHub::setOfflineMode(false);
    EXPECT_TRUE(second.models());
}

}  // namespace
