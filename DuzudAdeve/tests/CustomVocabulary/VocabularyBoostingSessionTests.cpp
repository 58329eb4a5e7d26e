/*
 * Checks the boosting session around a scripted encoder: how it prepares a vocabulary, which
 * thresholds it passes on, what rescore returns and what it logs. A session is built from a
 * vocabulary, a model set and a logger; rescore then takes a transcript, its token timings and the
 * audio, and answers with an output or with nothing. Tests with ScriptedCtc decide through its
 * frames what the encoder hears. The tests that need a tokenizer on disk redirect the data home
 * first, so that home must be created before the session.
 */
#include <gtest/gtest.h>

#include <future>

#include "DuzudAdeve/ASR/CustomVocabulary/VocabularyBoostingSession.h"
#include "DuzudAdeve/src/ASR/CustomVocabulary/VocabularyBoostingSessionInternals.h"
#include "DuzudAdeve/tests/CustomVocabulary/RescorerFixture.h"

using namespace DuzudAdeve;
using namespace DuzudAdeve::testing;
using SessionInternals = VocabularyBoostingSessionInternals;

namespace {

// Unlike the fixture's term, this carries no token ids, which is what makes a session load the
// tokenizer.
CustomVocabularyTerm untokenized(const std::string& text) { return CustomVocabularyTerm(text); }

}  // namespace

// Each block has its own log, because the assertions compare the complete list of lines.
TEST(VocabularyBoostingSession, BuildingTokenizesAndReports) {
    TokenizerHome home;
    const ScriptedCtc ctc(FrameMatrix(188).logProbs);
    {
        LogLines log;
        const VocabularyBoostingSession session(vocabularyOf({term("Kubernetes")}), ctc.models, std::nullopt,
                                                log.logger("VocabBoosting"));
        EXPECT_TRUE(log.lines->empty());  // every term had its ids: the tokenizer is not even read
        EXPECT_EQ(session.vocabulary(), vocabularyOf({term("Kubernetes")}));
    }
    {
        LogLines log;
        // Only the second term lacks ids, so the count in the log is 1 and not 2. Its ids equal
        // the fixture's because TokenizerHome copied the same tokenizer file.
        const VocabularyBoostingSession session(vocabularyOf({term("Kubernetes"), untokenized("Zelkova")}), ctc.models,
                                                std::nullopt, log.logger("VocabBoosting"));
        EXPECT_EQ(*log.lines, (std::vector<std::string>{"Tokenized 1 vocabulary term(s) with the CTC tokenizer"}));
        ASSERT_EQ(session.vocabulary().terms.size(), 2u);
        EXPECT_EQ(session.vocabulary().terms[1].ctcTokenIds(), characterTokenizer().encode("Zelkova"));
    }
    {
        LogLines log;
        // An empty vocabulary is accepted with a line in the log, not refused with an exception.
        const VocabularyBoostingSession session(vocabularyOf({}), ctc.models, std::nullopt, log.logger("VocabBoosting"));
        EXPECT_EQ(*log.lines,
                  (std::vector<std::string>{"Vocabulary boosting configured with no usable terms; rescoring will be a no-op"}));
    }
    // A term the encoder gives nothing is dropped with a warning.
    LogLines log;
    const auto kept = SessionInternals::tokenizeVocabulary(
        vocabularyOf({untokenized("Miravo"), untokenized("...")}),
        [](const std::string& text) { return text == "..." ? std::vector<int>{} : std::vector<int>{1, 2}; },
        log.logger("VocabBoosting"));
    EXPECT_EQ(kept.terms.size(), 1u);
    EXPECT_EQ(*log.lines, (std::vector<std::string>{"Tokenized 1 vocabulary term(s) with the CTC tokenizer",
                                                    "Vocabulary term '...' produced no CTC tokens; dropped"}));
    // A missing tokenizer fails the build.
    ScratchFolder empty("no-tokenizer");
    // Points the data home at an empty folder for the rest of the test. The term has to be
    // untokenized here: with ids already present the tokenizer would not be looked for and nothing
    // would be thrown.
    ScopedEnv nowhere("XDG_DATA_HOME", empty.path().c_str());
    EXPECT_THROW(VocabularyBoostingSession(vocabularyOf({untokenized("Zelkova")}), ctc.models, std::nullopt),
                 CtcTokenizer::Error);
}

TEST(VocabularyBoostingSession, ThresholdsFollowTheVocabulary) {
    TokenizerHome home;
    const ScriptedCtc ctc(FrameMatrix(188).logProbs);
    // Builds a session with the given number of terms and returns the arguments it would hand to
    // the rescorer.
    const auto withTerms = [&](int count, float minSimilarity) {
        std::vector<CustomVocabularyTerm> terms;
        for (int i = 0; i < count; ++i) terms.push_back(term("term" + std::to_string(i)));
        auto vocabulary = vocabularyOf(terms);
        vocabulary.minSimilarity = minSimilarity;
        return SessionInternals::arguments(VocabularyBoostingSession(vocabulary, ctc.models, std::nullopt));
    };
    struct Row {
        int terms;
        float vocabularyMinimum;
        float expected;
    };
    // With a vocabulary minimum of 0 the size decides: 10 terms give 0.50, the eleventh moves it
    // to 0.55, and 101 terms give 0.60. A minimum of 0.7 lies above all three and comes out
    // unchanged at every size.
    for (const Row& row : std::vector<Row>{{10, 0.0f, 0.50f}, {11, 0.0f, 0.55f}, {101, 0.0f, 0.60f},
                                           {10, 0.7f, 0.7f}, {11, 0.7f, 0.7f}, {101, 0.7f, 0.7f}}) {
        const auto arguments = withTerms(row.terms, row.vocabularyMinimum);
        EXPECT_FLOAT_EQ(arguments.minSimilarity, row.expected) << row.terms << " terms";
        // The boost and the margin do not move with the vocabulary's size or its minimum.
        EXPECT_FLOAT_EQ(arguments.cbw, 4.5f);
        EXPECT_DOUBLE_EQ(arguments.marginSeconds, 0.5);
    }
    const auto& preset = VocabularyBoostingSession::itnDefaultConfig();
    EXPECT_FLOAT_EQ(preset.spotterRescueMinSimilarity, 0.3f);
    EXPECT_FLOAT_EQ(preset.spotterRescueMultiWordMinSimilarity, 0.5f);
    // Comparing addresses shows that the preset is one shared object and not a fresh copy for each
    // call.
    EXPECT_EQ(&preset, &VocabularyBoostingSession::itnDefaultConfig());
}

TEST(VocabularyBoostingSession, RescoreAnswers) {
    TokenizerHome home;
    // Gives 48 frames, which the scripted encoder extends with silence to 188. The spotter's
    // frames are slightly shorter than the fixture's 0.08 s, but "rocks" at frame 24 still starts
    // at about 1.915 s, next to its timing of 1.92 s.
    const auto heard = framesHearing({"kubernetes", "", "rocks"});
    const ScriptedCtc ctc(heard.logProbs);
    LogLines log;
    const VocabularyBoostingSession session(vocabularyOf({term("Kubernetes")}), ctc.models, std::nullopt,
                                            log.logger("VocabBoosting"));
    const auto tokens = wordTokens({"kuber", "netes", "rocks"});

    // No timings or no audio: nothing, and the model is not asked.
    EXPECT_EQ(session.rescore("kuber netes rocks", {}, windowOfAudio()), std::nullopt);
    EXPECT_EQ(session.rescore("kuber netes rocks", tokens, {}), std::nullopt);
    // Has to be checked before the first real rescore, which does run the encoder.
    EXPECT_EQ(ctc.encoder->predictionCount(), 0u);

    const auto boosted = session.rescore("kuber netes rocks", tokens, windowOfAudio());
    ASSERT_TRUE(boosted);
    EXPECT_EQ(boosted->text, "Kubernetes rocks");
    EXPECT_TRUE(boosted->wasModified);
    EXPECT_EQ(boosted->detectedTerms, (std::vector<std::string>{"Kubernetes"}));
    EXPECT_TRUE(log.contains("Vocabulary rescoring applied 1 replacement(s)"));
    EXPECT_TRUE(log.contains("  'kuber netes' → 'Kubernetes'"));

    // Heard but already written: the text as given, unmodified, with the term.
    const auto same = session.rescore("Kubernetes  rocks", wordTokens({"Kubernetes", "rocks"}), windowOfAudio());
    ASSERT_TRUE(same);
    EXPECT_EQ(same->text, "Kubernetes  rocks");
    EXPECT_FALSE(same->wasModified);
    EXPECT_EQ(same->detectedTerms, (std::vector<std::string>{"Kubernetes"}));

    // Concurrent calls give the same answer.
    std::vector<std::future<std::optional<VocabularyRescorer::RescoreOutput>>> runs;
    // The lambdas refer to the session and tokens by reference; the get calls below wait for all
    // four runs before those go out of scope. Equality covers the whole output, not just the text.
    for (int i = 0; i < 4; ++i)
        runs.push_back(std::async(std::launch::async,
                                  [&] { return session.rescore("kuber netes rocks", tokens, windowOfAudio()); }));
    for (auto& run : runs) EXPECT_EQ(run.get(), boosted);
}

TEST(VocabularyBoostingSession, NothingHeardOrAFailingSpotterGivesNothing) {
    TokenizerHome home;
    // Silence in every frame means no term is detected, and that is reported as no result, not as
    // an unmodified text.
    const ScriptedCtc silent(FrameMatrix(188).logProbs);
    const VocabularyBoostingSession quiet(vocabularyOf({term("Kubernetes")}), silent.models, std::nullopt);
    EXPECT_EQ(quiet.rescore("hello world", wordTokens({"hello", "world"}), windowOfAudio()), std::nullopt);

    const ScriptedCtc failing(FrameMatrix(188).logProbs);
    // Replaces the responder through the pointer shared with the model set. The exception must not
    // leave rescore: it turns into an empty result and one log line holding its message.
    failing.encoder->setResponder([](const platform::FeatureMap&) -> platform::FeatureMap {
        throw std::runtime_error("the encoder broke");
    });
    LogLines log;
    const VocabularyBoostingSession session(vocabularyOf({term("Kubernetes")}), failing.models, std::nullopt,
                                            log.logger("VocabBoosting"));
    EXPECT_EQ(session.rescore("hello", wordTokens({"hello"}), windowOfAudio()), std::nullopt);
    EXPECT_TRUE(log.contains("Vocabulary rescoring failed: the encoder broke"));

    // An output the spotter cannot read is a failure like any other.
    const ScriptedCtc wrong(FrameMatrix(188).logProbs);
    // The shape is the one the scripted encoder normally returns; just the output's name differs
    // from "ctc_head_raw_output".
    wrong.encoder->setResponder([](const platform::FeatureMap&) {
        return platform::FeatureMap{{"logits", platform::MultiArray({1, 188, 41}, platform::ArrayDataType::float32)}};
    });
    const VocabularyBoostingSession unreadable(vocabularyOf({term("Kubernetes")}), wrong.models, std::nullopt,
                                               log.logger("VocabBoosting"));
    EXPECT_EQ(unreadable.rescore("hello", wordTokens({"hello"}), windowOfAudio()), std::nullopt);
    // The log is shared with the failing session above, so this is one line for each of the two
    // failures. Building the sessions added none, since their term had its ids.
    EXPECT_EQ(log.lines->size(), 2u);
}

TEST(VocabularyBoostingSession, DetectedTermsOnceEachByFirstAppearance) {
    const auto at = [](const std::string& text, double start) {
        KeywordDetection d{CustomVocabularyTerm(text)};
        d.startTime = start;
        return d;
    };
    // In time order the list is Zelkova 0.5, MIRAVO 0.9, miravo 1.0, then Zelkova and Quixotic at
    // 3.0. Case is ignored when repeats are dropped, and the earliest spelling stays, hence MIRAVO
    // and not miravo.
    EXPECT_EQ(SessionInternals::detectedTerms({at("Zelkova", 3.0), at("miravo", 1.0), at("Zelkova", 0.5),
                                               at("MIRAVO", 0.9), at("Quixotic", 3.0)}),
              (std::vector<std::string>{"Zelkova", "MIRAVO", "Quixotic"}));
    EXPECT_TRUE(SessionInternals::detectedTerms({}).empty());
}

// Without a folder the rescorer reads the tokenizer of its spotter's own model variant.
TEST(VocabularyRescorer, CreateReadsTheTokenizerOfTheSpottersVariant) {
    ScratchFolder home("variant-home");
    ScopedEnv env("XDG_DATA_HOME", home.path().c_str());
    // Asked after the variable is set, so the path lies in the scratch folder. Only this variant's
    // folder receives a tokenizer, which lets the two calls below tell the variants apart.
    const auto large = CtcModels::defaultCacheDirectory(CtcModelVariant::ctc06b);
    std::filesystem::create_directories(large);
    std::filesystem::copy_file(characterTokenizer().folder() / "tokenizer.json", large / "tokenizer.json");
    CtcModels models;
    models.variant = CtcModelVariant::ctc06b;
    EXPECT_NO_THROW(VocabularyRescorer::create(CtcKeywordSpotter(models, 40), vocabularyOf({term("Kubernetes")}),
                                               VocabularyRescorer::Config::standard(), std::nullopt));
    // A new spotter is built from the changed set, so the same call now looks in the other folder.
    models.variant = CtcModelVariant::ctc110m;  // its folder holds no tokenizer here
    EXPECT_THROW(VocabularyRescorer::create(CtcKeywordSpotter(models, 40), vocabularyOf({term("Kubernetes")}),
                                            VocabularyRescorer::Config::standard(), std::nullopt),
                 CtcTokenizer::Error);
}
