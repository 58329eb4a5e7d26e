// The diarizer adapter over the offline diarizer on the generated model set, fetched from a local hub.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/testing/GeneratedOfflineDiarizerSet.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "LorvanVirel/CommunityDiarizer.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace LorvanVirel;
using Span = LorvanCore::SpeakerReconciler::Span;
namespace fs = std::filesystem;

class CountingFallback : public LorvanCore::WindowDiarizing {
public:
    std::vector<Span> cluster(std::span<const float>, int64_t windowStartMs, const std::vector<Span>&,
                              double) override {
        ++calls;
        return {{"acoustic", windowStartMs, windowStartMs + 1}};
    }
    int calls = 0;
};

// An engine over the offline diarizer whose models live under `root`.
std::shared_ptr<CommunityDiarizer::Engine> engineAt(const fs::path& root,
                                                    std::function<void(std::string_view)> log = {},
                                                    std::function<bool()> fetchable = {}) {
    return std::make_shared<CommunityDiarizer::Engine>(CommunityDiarizer::Engine::Options{
        [root] { return DuzudAdeve::makeOfflineDiarizer({.family = "offline-diarizer", .modelsDirectory = root}); },
        root, std::move(log), std::move(fetchable)});
}

TEST(OfflineDiarizerAdapterModel, AWindowGetsItsTwoVoicesFromTheOfflineDiarizerNotTheFallback) {
    DuzudAdeve::testing::LocalHub hub;
    DuzudAdeve::ModelRegistry::setBaseURL(hub.baseURL());
    DuzudAdeve::testing::serveOfflineDiarizerSet(hub, OFFLINE_DIARIZER_TEST_MODELS);
    DuzudAdeve::testing::ScratchFolder scratch;
    const fs::path root = scratch / "Models";
    std::vector<std::string> log;
    auto engine = engineAt(root, [&](std::string_view line) { log.emplace_back(line); });
    auto fallback = std::make_shared<CountingFallback>();
    CommunityDiarizer diarizer(fallback, engine);

    const std::vector<float> audio = DuzudAdeve::testing::alternatingVoices(32);
    const auto spans = diarizer.cluster(audio, 60'000, {{"speech", 60'000, 92'000}}, 16000);

    EXPECT_EQ(fallback->calls, 0);
    ASSERT_FALSE(spans.empty());
    std::set<std::string> labels;
    for (const auto& span : spans) {
        labels.insert(span.label);
        EXPECT_GE(span.startMs, 60'000);
        EXPECT_LE(span.endMs, 92'000 + 17);  // the last frame may reach past the end
    }
    EXPECT_EQ(labels, (std::set<std::string>{"voice-S1", "voice-S2"}));
    // The second turn (4 s to 8 s) belongs to the other voice than the first.
    const auto speakerAt = [&](int64_t ms) {
        for (const auto& span : spans)
            if (span.startMs <= ms && ms < span.endMs) return span.label;
        return std::string();
    };
    EXPECT_NE(speakerAt(62'000), speakerAt(66'000));
    EXPECT_EQ(speakerAt(62'000), speakerAt(70'000));
    EXPECT_TRUE(CommunityDiarizer::isDownloaded(*engine));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("community-1: 2 voices", 0), 0u) << log.back();
}

// A meeting without the models on a hub that has none: the first window's attempt asks the hub, the
// windows after it do not; once the models pane has fetched them, the next window is the package's.
TEST(OfflineDiarizerAdapterModel, WindowsAfterAFailedFetchWaitForTheModelsToArrive) {
    DuzudAdeve::testing::LocalHub hub;
    DuzudAdeve::ModelRegistry::setBaseURL(hub.baseURL());
    DuzudAdeve::testing::ScratchFolder scratch;
    const fs::path root = scratch / "Models";
    auto engine = engineAt(root);
    auto fallback = std::make_shared<CountingFallback>();
    CommunityDiarizer diarizer(fallback, engine);
    const std::vector<float> audio = DuzudAdeve::testing::alternatingVoices(32);
    const std::vector<Span> speech{{"speech", 0, 32'000}};

    EXPECT_FALSE(engine->lastFetchFailure());
    diarizer.cluster(audio, 0, speech, 16000);
    const auto asked = hub.server().requests().size();
    EXPECT_GT(asked, 0u);
    // The failed fetch is kept for the models pane to tell.
    EXPECT_TRUE(engine->lastFetchFailure());
    for (int window = 1; window < 4; ++window) diarizer.cluster(audio, window * 30'000, speech, 16000);
    EXPECT_EQ(hub.server().requests().size(), asked);
    EXPECT_EQ(fallback->calls, 4);

    DuzudAdeve::testing::serveOfflineDiarizerSet(hub, OFFLINE_DIARIZER_TEST_MODELS);
    CommunityDiarizer::download(*engine);
    ASSERT_TRUE(CommunityDiarizer::isDownloaded(*engine));
    EXPECT_FALSE(engine->lastFetchFailure());
    const auto spans = diarizer.cluster(audio, 0, speech, 16000);
    EXPECT_EQ(fallback->calls, 4);
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans.front().label.rfind("voice-", 0), 0u) << spans.front().label;
}

// A hub that is not a mirror publishes these models in a form this runtime cannot read: nothing asks it for
// them (not the setup's download, the pane's preparation, nor a meeting's windows), and the meeting is
// diarized by the fallback; models put in their folder by hand are used.
TEST(OfflineDiarizerAdapterModel, ModelsThatCannotBeFetchedAreNeverAskedForAndTheFallbackAnswers) {
    DuzudAdeve::testing::LocalHub hub;
    DuzudAdeve::ModelRegistry::setBaseURL(hub.baseURL());
    DuzudAdeve::testing::serveOfflineDiarizerSet(hub, OFFLINE_DIARIZER_TEST_MODELS);
    DuzudAdeve::testing::ScratchFolder scratch;
    const fs::path root = scratch / "Models";
    std::vector<std::string> log;
    auto engine = engineAt(
        root, [&log](std::string_view line) { log.emplace_back(line); }, [] { return false; });
    auto fallback = std::make_shared<CountingFallback>();
    CommunityDiarizer diarizer(fallback, engine);
    const std::vector<float> audio = DuzudAdeve::testing::alternatingVoices(32);
    const std::vector<Span> speech{{"speech", 0, 32'000}};

    CommunityDiarizer::download(*engine);
    CommunityDiarizer::prepare(*engine);
    diarizer.cluster(audio, 0, speech, 16000);
    EXPECT_TRUE(hub.server().requests().empty());
    EXPECT_EQ(fallback->calls, 1);
    EXPECT_FALSE(engine->lastFetchFailure());
    EXPECT_FALSE(CommunityDiarizer::isDownloaded(*engine));
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.front().find("converted bundle in " + CommunityDiarizer::bundleFolder(*engine).string()),
              std::string::npos)
        << log.front();

    // Converted and put in place by hand (here: fetched by an engine that may): used as it is, no request.
    auto fetching = engineAt(root);
    CommunityDiarizer::download(*fetching);
    ASSERT_TRUE(CommunityDiarizer::isDownloaded(*engine));
    const auto asked = hub.server().requests().size();
    CommunityDiarizer fresh(fallback, engine);
    const auto spans = fresh.cluster(audio, 0, speech, 16000);
    EXPECT_EQ(hub.server().requests().size(), asked);
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans.front().label.rfind("voice-", 0), 0u) << spans.front().label;
}

}  // namespace
