// The diarizer adapter over the offline diarizer on the generated model set, fetched from a local hub.
#include <gtest/gtest.h>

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

TEST(OfflineDiarizerAdapterModel, AWindowGetsItsTwoVoicesFromTheOfflineDiarizerNotTheFallback) {
    DuzudAdeve::testing::LocalHub hub;
    DuzudAdeve::ModelRegistry::setBaseURL(hub.baseURL());
    DuzudAdeve::testing::serveOfflineDiarizerSet(hub, OFFLINE_DIARIZER_TEST_MODELS);
    DuzudAdeve::testing::ScratchFolder scratch;
    const fs::path root = scratch / "Models";
    std::vector<std::string> log;
    auto engine = std::make_shared<CommunityDiarizer::Engine>(
        CommunityDiarizer::Engine::Options{
            [root] { return DuzudAdeve::makeOfflineDiarizer({.family = "offline-diarizer", .modelsDirectory = root}); },
            root,
                                           [&](std::string_view line) { log.emplace_back(line); }});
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

}  // namespace
