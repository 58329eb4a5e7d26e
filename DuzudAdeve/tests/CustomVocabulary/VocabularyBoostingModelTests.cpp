// Vocabulary boosting end to end through ONNX Runtime: the generated Parakeet set transcribes a crafted
// recording as "big cat" while the generated CTC 110M set hears the term "Bigcat" in the same frames.
#include <gtest/gtest.h>

#include "DuzudAdeve/ASR/CustomVocabulary/VocabularyBoostingSession.h"
#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"
#include "DuzudAdeve/ASR/Streaming/SlidingWindowAsrManager.h"
#include "DuzudAdeve/testing/GeneratedBoostingSpeech.h"
#include "DuzudAdeve/testing/GeneratedParakeetSet.h"
#include "DuzudAdeve/testing/TestSupport.h"

using namespace DuzudAdeve;
using namespace DuzudAdeve::testing;
namespace fs = std::filesystem;

namespace {

// The CTC set where the session looks for it.
struct CtcHome : GeneratedCtcHome {
    CtcHome() : GeneratedCtcHome(fs::path(CTC_TEST_MODELS) / "parakeet-ctc-110m-coreml") {}
};

CustomVocabularyContext vocabulary(const std::vector<std::string>& texts) {
    CustomVocabularyContext context;
    for (const auto& text : texts) context.terms.emplace_back(text);
    return context;
}

}  // namespace

TEST(VocabularyBoostingSession, TurnsTheHeardTermIntoTheTranscript) {
    CtcHome home;
    const auto audio = bigCatRecording(*home.tokenizer);
    AsrManager manager(ASRConfig::standard(), loadGeneratedSet(AsrModelVersion::v3));
    TdtDecoderState state = TdtDecoderState::make(manager.decoderLayerCount());
    const ASRResult raw = manager.transcribe(audio, state);
    ASSERT_EQ(raw.text, "big cat");
    ASSERT_TRUE(raw.tokenTimings);

    const VocabularyBoostingSession session(vocabulary({"Bigcat", "Zelkova"}), home.models, std::nullopt);
    const auto boosted = session.rescore(raw.text, *raw.tokenTimings, audio);
    ASSERT_TRUE(boosted);
    EXPECT_EQ(boosted->text, "Bigcat");
    EXPECT_TRUE(boosted->wasModified);
    EXPECT_EQ(boosted->detectedTerms, (std::vector<std::string>{"Bigcat"}));
    ASSERT_EQ(boosted->replacements.size(), 1u);
    EXPECT_EQ(boosted->replacements[0].originalWord, "big cat");
    EXPECT_EQ(boosted->replacements[0].replacementWord, "Bigcat");

    // The same audio with a vocabulary that lacks the term: nothing to say.
    const VocabularyBoostingSession without(vocabulary({"Zelkova", "Quixotic"}), home.models, std::nullopt);
    EXPECT_EQ(without.rescore(raw.text, *raw.tokenTimings, audio), std::nullopt);
}

// The sliding-window recogniser rewrites its window with the session it was given.
TEST(VocabularyBoostingSession, RewritesSlidingWindows) {
    CtcHome home;
    const auto audio = bigCatRecording(*home.tokenizer);
    const auto stream = [&](bool boosted) {
        // A 10.88-s chunk keeps every window on a frame boundary, which the generated model needs.
        SlidingWindowAsrManager manager(SlidingWindowAsrConfig::custom(10.88, 0.85));
        manager.loadModels(loadGeneratedSet(AsrModelVersion::v3));
        if (boosted) manager.configureVocabularyBoosting(vocabulary({"Bigcat", "Zelkova"}), home.models);
        const auto updates = manager.transcriptionUpdates();
        manager.startStreaming();
        for (std::size_t at = 0; at < audio.size(); at += 320)
            manager.streamAudio(platform::PcmBlock::mono(std::span(audio).subspan(at, 320), 16000));
        const std::string text = manager.finish();
        updates->finish();
        std::vector<SlidingWindowTranscriptionUpdate> published;
        while (auto update = updates->next()) published.push_back(std::move(*update));
        return std::make_pair(text, published);
    };
    const auto [boostedText, boostedUpdates] = stream(true);
    EXPECT_EQ(boostedText, "Bigcat");
    ASSERT_EQ(boostedUpdates.size(), 1u);
    EXPECT_EQ(boostedUpdates[0].text, "Bigcat");
    EXPECT_EQ(boostedUpdates[0].ctcDetectedTerms, (std::vector<std::string>{"Bigcat"}));
    EXPECT_EQ(boostedUpdates[0].ctcAppliedTerms, (std::vector<std::string>{"Bigcat"}));

    const auto [plainText, plainUpdates] = stream(false);
    EXPECT_EQ(plainText, "big cat");
    ASSERT_EQ(plainUpdates.size(), 1u);
    EXPECT_FALSE(plainUpdates[0].ctcDetectedTerms.has_value());
}
