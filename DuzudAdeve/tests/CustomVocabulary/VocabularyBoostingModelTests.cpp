// Vocabulary boosting end to end through ONNX Runtime: the generated Parakeet set transcribes a crafted
// recording as "big cat" while the generated CTC 110M set hears the term "Bigcat" in the same frames.
#include <gtest/gtest.h>

#include "DuzudAdeve/ASR/CustomVocabulary/VocabularyBoostingSession.h"
#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"
#include "DuzudAdeve/testing/GeneratedBoostingSpeech.h"
#include "DuzudAdeve/testing/GeneratedParakeetSet.h"
#include "DuzudAdeve/testing/TestSupport.h"

using namespace DuzudAdeve;
using namespace DuzudAdeve::testing;
namespace fs = std::filesystem;

namespace {

// The CTC set where the session looks for it, reached through a symbolic link as a user's folder may be.
class CtcHome {
public:
    CtcHome() : folder_("boost-home"), env_("XDG_DATA_HOME", folder_.path().c_str()) {
        const fs::path target = CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m);
        fs::create_directories(target.parent_path());
        fs::create_directory_symlink(fs::path(CTC_TEST_MODELS) / "parakeet-ctc-110m-coreml", target);
        models = CtcModels::loadDirect(target, CtcModelVariant::ctc110m);
        tokenizer = CtcTokenizer::load(target);
    }
    CtcModels models;
    std::shared_ptr<const CtcTokenizer> tokenizer;

private:
    ScratchFolder folder_;
    ScopedEnv env_;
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
